"""The topic subscription as peers see it, through a stand-in node (tests/tools/subscribe_tool)
that registers at the real master: messages from rostopic pub, publishers that come and
go, and fake publishers that break the protocol."""
import signal
import subprocess
import threading

import pytest

from support.fake_tcpros import FakePublisher, good_header, header_block, string_frame, STRING_MD5
from support.ros import program, ros_env, ros_tool_popen, stop_process, wait_for

TOPIC = "/chatter"


class Tool:
    """subscribe_tool running on TOPIC, its output collected line by line."""

    def __init__(self, master, ros_home):
        env = ros_env(master.uri, ros_home, GRAPH_LOG_STYLE="never")
        self.proc = subprocess.Popen(program("subscribe_tool") + [TOPIC], env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.out, self.err = [], []
        threading.Thread(target=self._collect, args=(self.proc.stdout, self.out), daemon=True).start()
        threading.Thread(target=self._collect, args=(self.proc.stderr, self.err), daemon=True).start()
        wait_for(lambda: "ready" in self.out, timeout=60, what="subscribe_tool to register")

    @staticmethod
    def _collect(stream, lines):
        for line in stream:
            lines.append(line.rstrip("\n"))

    def received(self):
        return [line for line in self.out if line.startswith("Received: ")]

    def stderr(self):
        return "\n".join(self.err)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(30)


@pytest.fixture
def tool(master, ros_home):
    t = Tool(master, ros_home)
    yield t
    t.stop()


@pytest.fixture
def fake_publishers(master):
    started = []

    def start(behave):
        publisher = FakePublisher(behave)
        started.append(publisher)
        publisher.register(master, TOPIC)
        return publisher

    yield start
    for publisher in started:
        publisher.stop()




def test_messages_from_rostopic_pub_and_a_publisher_that_comes_later(tool, master, ros_home):
    env = ros_env(master.uri, ros_home)
    first = ros_tool_popen(["rostopic", "pub", "-r", "5", TOPIC, "std_msgs/String", "data: hello"], env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: "Received: hello" in tool.received(), timeout=60, what="hello")
    finally:
        stop_process(first, signal.SIGINT, 20)
    second = ros_tool_popen(["rostopic", "pub", "-r", "5", TOPIC, "std_msgs/String", "data: again"], env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: "Received: again" in tool.received(), timeout=60, what="again")
    finally:
        stop_process(second, signal.SIGINT, 20)
    # A publisher that goes away is not a failure.
    assert "Failed" not in tool.stderr(), tool.stderr()


def mismatch(field, actual, expected):
    return (f"Failed to connect to topic '{TOPIC}'\n    Caused by:Data field '{field}' within header mismatched. "
            f"Expected: '{expected}' Actual: '{actual}'")


@pytest.mark.parametrize("header, expected", [
    (good_header(md5sum="0123456789abcdef0123456789abcdef"),
     mismatch("md5sum", "0123456789abcdef0123456789abcdef", STRING_MD5)),
    (good_header(md5sum="*"), mismatch("md5sum", "*", STRING_MD5)),
    (good_header(type="*"), mismatch("type", "*", "std_msgs/String")),
    (header_block({"error": "no such topic"}),
     f"Failed to connect to topic '{TOPIC}'\n    Caused by:Data field 'md5sum' within header missing"),
], ids=["wrong-md5sum", "md5sum-star", "type-star", "error-field"])
def test_a_refused_header_is_reported_and_closed(tool, fake_publishers, header, expected):
    publisher = fake_publishers(lambda conn, _: conn.sendall(header))
    wait_for(lambda: expected in tool.stderr(), timeout=60, what="the refusal")
    assert publisher.closed_by_subscriber.wait(20)
    assert "ERROR graph::tcpros::subscriber] " + expected.split("\n")[0] in tool.stderr()


def test_the_subscriber_header(tool, fake_publishers):
    seen = {}

    def behave(conn, header):
        seen.update(header)
        conn.sendall(good_header())

    publisher = fake_publishers(behave)
    assert publisher.connected.wait(60)
    assert seen == {"message_definition": "string data\n", "callerid": "/subscribe_tool", "topic": TOPIC,
                    "md5sum": STRING_MD5, "type": "std_msgs/String"}


@pytest.mark.parametrize("bad_frame, reason", [
    (string_frame(b"\xff"), "invalid utf-8 sequence of 1 bytes from index 0"),
    (b"\x00\x00\x00\x00", "failed to fill whole buffer"),
], ids=["invalid-utf8", "empty-frame"])
def test_an_undecodable_frame_is_skipped_and_the_connection_stays(tool, fake_publishers, bad_frame, reason):
    def behave(conn, _):
        conn.sendall(good_header() + bad_frame + string_frame("ok"))

    publisher = fake_publishers(behave)
    wait_for(lambda: "Received: ok" in tool.received(), timeout=60, what="the good frame")
    assert "ERROR graph::tcpros::subscriber] Failed to decode message: " + reason in tool.stderr()
    assert tool.received() == ["Received: ok"]
    assert not publisher.closed_by_subscriber.is_set()


def test_an_oversized_frame_closes_the_connection(tool, fake_publishers):
    def behave(conn, _):
        conn.sendall(good_header() + (0xFFFFFFF0).to_bytes(4, "little"))

    publisher = fake_publishers(behave)
    assert publisher.closed_by_subscriber.wait(60)
    wait_for(lambda: "message frame of 4294967280 bytes exceeds the limit of 268435456 bytes" in tool.stderr(),
             timeout=20, what="the refusal")
    assert "Closed the connection to publisher '/fake_pub' on topic '/chatter'" in tool.stderr()
    assert tool.proc.poll() is None


def test_a_silent_publisher_holds_up_no_other_connection(tool, master):
    silent = FakePublisher(None, name="/silent_pub")
    good = FakePublisher(lambda conn, _: conn.sendall(good_header() + string_frame("through")), name="/good_pub")
    try:
        silent.register(master, TOPIC)
        assert silent.connected.wait(60)
        good.register(master, TOPIC)
        wait_for(lambda: "Received: through" in tool.received(), timeout=60, what="the good publisher")
        # Heard while the silent one's header was still waited for (10 s).
        assert not silent.closed_by_subscriber.is_set()
        assert silent.closed_by_subscriber.wait(20)
        expected = f"Failed to connect to topic '{TOPIC}'\n    Caused by:timed out waiting for the peer"
        wait_for(lambda: expected in tool.stderr(), timeout=60, what="the silent publisher's failure")
    finally:
        silent.stop()
        good.stop()


def test_a_failed_negotiation_is_reported_and_tried_again_by_the_next_list(tool, master):
    udp = FakePublisher(lambda conn, _: None, name="/udp_pub", protocol="UDPROS")
    try:
        udp.register(master, TOPIC)
        expected = (f"ERROR graph::node::subscriptions] Failed to connect to publisher '{udp.uri}': Failure in "
                    "communication with ROS API: Publisher responded with a non-TCPROS protocol: UDPROS")
        wait_for(lambda: expected in tool.stderr(), timeout=60, what="the negotiation failure")
        # Not a known publisher: the next list that names it negotiates again.
        other = FakePublisher(lambda conn, _: conn.sendall(good_header() + string_frame("other")), name="/other_pub")
        try:
            other.register(master, TOPIC)
            wait_for(lambda: tool.stderr().count(expected) == 2, timeout=60, what="a second negotiation")
            wait_for(lambda: "Received: other" in tool.received(), timeout=60, what="the other publisher")
        finally:
            other.stop()
    finally:
        udp.stop()
