"""A fake TCPROS publisher that records the connection header a real subscriber sends.

It registers as the publisher of a topic at the master, answers requestTopic on its
own XML-RPC endpoint with a raw TCP listener, and keeps the first header that arrives
there. With `rostopic echo` as the subscriber this gives the type identity (md5sum,
message_definition) that the standard message tools produce, without reading any of
their files."""
import threading

from .fake_tcpros import FakePublisher
from .ros import ros_tool_popen


def capture_subscriber_header(master, topic, msg_type, timeout=90):
    """Runs `rostopic echo <topic>` against a fake publisher and returns the connection
    header that rostopic sent (dict of key to raw bytes)."""
    arrived = threading.Event()
    captured = {}

    def record(conn, header):
        captured.update({key: value.encode() for key, value in header.items()})
        arrived.set()

    publisher = FakePublisher(record, name="/tcpros_capture")
    publisher.register(master, topic, msg_type)
    echo = ros_tool_popen(["rostopic", "echo", topic], master.env, stdout=open("/dev/null", "w"),
                          stderr=open("/dev/null", "w"))
    try:
        if not arrived.wait(timeout):
            raise AssertionError(f"rostopic echo {topic} never connected")
        return captured
    finally:
        echo.terminate()
        try:
            echo.wait(10)
        except Exception:
            echo.kill()
            echo.wait()
        publisher.stop()


if __name__ == "__main__":
    # Prints the captured identities as C++ string constants (run on /usr/bin/python3
    # from tests/e2e: python3 -m support.tcpros_capture).
    import tempfile
    from .ros import Master
    home = tempfile.mkdtemp()
    master = Master(home)
    try:
        for topic, msg_type in (("/rosout", "rosgraph_msgs/Log"), ("/clock", "rosgraph_msgs/Clock")):
            header = capture_subscriber_header(master, topic, msg_type)
            definition = header["message_definition"]
            print(f"// {msg_type} md5sum={header['md5sum'].decode()} {len(definition)} bytes")
            for line in definition.decode().splitlines():
                print('    "' + line.replace("\\", "\\\\").replace('"', '\\"') + '\\n"')
    finally:
        master.stop()
