"""A fake TCPROS publisher that records the connection header a real subscriber sends.

It registers as the publisher of a topic at the master, answers requestTopic on its
own XML-RPC endpoint with a raw TCP listener, and keeps the first header that arrives
there. With `rostopic echo` as the subscriber this gives the type identity (md5sum,
message_definition) that the standard message tools produce, without reading any of
their files."""
import socket
import struct
import threading
import time
import xmlrpc.client
from xmlrpc.server import SimpleXMLRPCServer

from .ros import ros_tool_popen
from .tcpros_wire import read_exactly, parse_header  # noqa: F401


class FakePublisher:
    """Registered publisher of `topic` with `msg_type`; `header` is set once a subscriber
    has connected and sent its connection header (raw bytes per key)."""

    def __init__(self, master_uri, topic, msg_type, caller_id="/tcpros_capture"):
        self.topic = topic
        self.header = None
        self.arrived = threading.Event()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.tcp_port = self.listener.getsockname()[1]
        self.rpc = SimpleXMLRPCServer(("127.0.0.1", 0), logRequests=False, allow_none=True)
        self.rpc.register_function(self._request_topic, "requestTopic")
        self.rpc.register_function(lambda caller: [1, "", 0], "getPid")
        self.rpc.register_function(lambda caller, topic, pubs: [1, "", 0], "publisherUpdate")
        self.rpc_uri = f"http://localhost:{self.rpc.server_address[1]}/"
        threading.Thread(target=self.rpc.serve_forever, daemon=True).start()
        threading.Thread(target=self._accept, daemon=True).start()
        master = xmlrpc.client.ServerProxy(master_uri)
        code, msg, _ = master.registerPublisher(caller_id, topic, msg_type, self.rpc_uri)
        if code != 1:
            raise RuntimeError(f"registerPublisher failed: {msg}")

    def _request_topic(self, caller, topic, protocols):
        return [1, "ready", ["TCPROS", "127.0.0.1", self.tcp_port]]

    def _accept(self):
        conn, _ = self.listener.accept()
        with conn:
            (total,) = struct.unpack("<I", read_exactly(conn, 4))
            self.header = parse_header(read_exactly(conn, total))
            self.arrived.set()
            # Keep the connection until the subscriber goes, so that it reports no error.
            conn.settimeout(5)
            try:
                conn.recv(1)
            except OSError:
                pass

    def close(self):
        self.rpc.shutdown()
        self.rpc.server_close()
        self.listener.close()


def capture_subscriber_header(master_uri, env, topic, msg_type, timeout=90):
    """Runs `rostopic echo <topic>` against a fake publisher and returns the connection
    header that rostopic sent (dict of key to raw bytes)."""
    publisher = FakePublisher(master_uri, topic, msg_type)
    echo = ros_tool_popen(["rostopic", "echo", topic], env, stdout=open("/dev/null", "w"),
                          stderr=open("/dev/null", "w"))
    try:
        if not publisher.arrived.wait(timeout):
            raise AssertionError(f"rostopic echo {topic} never connected")
        return publisher.header
    finally:
        echo.terminate()
        try:
            echo.wait(10)
        except Exception:
            echo.kill()
            echo.wait()
        publisher.close()


if __name__ == "__main__":
    # Prints the captured identities as C++ string constants (run on /usr/bin/python3
    # from tests/e2e: python3 -m support.tcpros_capture).
    import tempfile
    from .ros import Master
    home = tempfile.mkdtemp()
    master = Master(home)
    try:
        for topic, msg_type in (("/rosout", "rosgraph_msgs/Log"), ("/clock", "rosgraph_msgs/Clock")):
            header = capture_subscriber_header(master.uri, master.env, topic, msg_type)
            definition = header["message_definition"]
            print(f"// {msg_type} md5sum={header['md5sum'].decode()} {len(definition)} bytes")
            for line in definition.decode().splitlines():
                print('    "' + line.replace("\\", "\\\\").replace('"', '\\"') + '\\n"')
    finally:
        master.stop()
