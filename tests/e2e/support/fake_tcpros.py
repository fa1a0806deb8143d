"""A fake TCPROS publisher that misbehaves on purpose, for the subscription's tests.

It answers requestTopic on an XML-RPC server of its own with its TCPROS port, and
runs `behave(conn, subscriber_header)` on every TCPROS connection it accepts. The test
registers it at the master (register()), which announces it to subscribers."""
import socket
import struct
import threading
import time
import xmlrpc.server

from .tcpros_wire import header_block, string_frame, read_exactly, PeerClosed  # noqa: F401
from .tcpros_wire import read_header as _read_header


def read_header(conn):
    """The subscriber's header, with its values as text."""
    return {k: v.decode() for k, v in _read_header(conn).items()}


STRING_MD5 = "992ce8a1687cec8c8bd883ec73ca41d1"


def good_header(**overrides):
    fields = {"callerid": "/fake_pub", "md5sum": STRING_MD5, "type": "std_msgs/String"}
    fields.update(overrides)
    return header_block(fields)


def wait_closed(conn):
    """Blocks until the subscriber closes the connection."""
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass


class FakePublisher:
    """`behave` None: a publisher that accepts the connection and never answers.
    `connected_at` is the monotonic time of the first connection; `rpc_port` 0 lets the
    system pick the XML-RPC port."""

    def __init__(self, behave, name="/fake_pub", protocol="TCPROS", rpc_port=0):
        self.name = name
        self.behave = behave
        self.closed_by_subscriber = threading.Event()
        self.connected = threading.Event()
        self.connected_at = None
        # First, so that a port taken meanwhile fails before anything else is open.
        self.rpc = xmlrpc.server.SimpleXMLRPCServer(("127.0.0.1", rpc_port), logRequests=False, allow_none=True)
        self.tcp = socket.socket()
        self.tcp.bind(("127.0.0.1", 0))
        self.tcp.listen(8)
        self.port = self.tcp.getsockname()[1]
        self.rpc.register_function(
            lambda caller, topic, protocols: [1, "ready", [protocol, "127.0.0.1", self.port]], "requestTopic")
        self.uri = f"http://127.0.0.1:{self.rpc.server_address[1]}/"
        self.connections = []
        threading.Thread(target=self.rpc.serve_forever, daemon=True).start()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.tcp.accept()
            except OSError:
                return
            self.connections.append(conn)
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            if self.behave is None:
                self._mark_connected()
            else:
                header = read_header(conn)
                self._mark_connected()
                self.behave(conn, header)
            wait_closed(conn)
            self.closed_by_subscriber.set()
        except (OSError, ConnectionError):
            self.closed_by_subscriber.set()

    def _mark_connected(self):
        if self.connected_at is None:
            self.connected_at = time.monotonic()
        self.connected.set()

    def register(self, master, topic, msg_type="std_msgs/String"):
        code, text, _ = master.proxy.registerPublisher(self.name, topic, msg_type, self.uri)
        assert code == 1, text

    def unregister(self, master, topic):
        master.proxy.unregisterPublisher(self.name, topic, self.uri)

    def stop(self):
        self.rpc.shutdown()
        self.rpc.server_close()
        self.tcp.close()
        for conn in self.connections:
            try:
                conn.close()
            except OSError:
                pass
