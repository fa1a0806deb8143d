"""graph-echo against the real rostopic echo: the same message published once by
`rostopic pub` (latched), both echoes running at once, the same lines."""
import importlib
import re
import signal
import struct
import subprocess

import pytest

from support.fake_tcpros import FakePublisher, good_header
from support.graph_tool import GraphTool
from support.listener import START_TIMEOUT
from support.message_table import CASES
from support.ros import ros_env, ros_tool_popen, stop_process, wait_for

# rostopic pub fills a header's seq per connection, so the two echoes may see
# different numbers for the one message: those lines are compared by their form only.
SEQ = re.compile(r"^(\s*)seq: \d+$")


@pytest.fixture
def run_echo(master, ros_home, peers):
    return lambda *args: peers(GraphTool("graph-echo", master, ros_home, args))


@pytest.fixture
def tool(master, ros_home, peers):
    """A ROS tool run beside the master, stopped at the end."""

    class Tool:
        def __init__(self, args):
            self.proc = ros_tool_popen(args, ros_env(master.uri, ros_home), stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, text=True)

        def stop(self):
            stop_process(self.proc, signal.SIGINT, 20)

    return lambda *args: peers(Tool(list(args)))


def masked(lines):
    return [SEQ.sub(r"\1seq: N", line) for line in lines]


@pytest.mark.parametrize("type_name,message,options", CASES)
def test_prints_what_rostopic_echo_prints(type_name, message, options, tool, run_echo):
    tool("rostopic", "pub", "/echoed", type_name, message)
    reference = tool("rostopic", "echo", "-n", "1", *options, "/echoed")
    echo = run_echo("/echoed", "-n", "1", *options)
    assert echo.proc.wait(START_TIMEOUT) == 0, echo.err.snapshot()
    expected, _ = reference.proc.communicate(timeout=START_TIMEOUT)
    got = echo.out.wait_closed(10)
    assert masked(got) == masked(expected.rstrip("\n").split("\n"))


def test_non_ascii_text_is_printed_as_it_is_where_rostopic_escapes_it(tool, run_echo):
    # The one difference from rostopic echo that the README documents: PyYAML's default
    # writes every character beyond ASCII as an escape; we keep the UTF-8 text.
    tool("rostopic", "pub", "/unicode", "std_msgs/String", "data: caf\u00e9 \u2615")
    reference = tool("rostopic", "echo", "-n", "1", "/unicode")
    echo = run_echo("/unicode", "-n", "1")
    assert echo.proc.wait(START_TIMEOUT) == 0, echo.err.snapshot()
    expected, _ = reference.proc.communicate(timeout=START_TIMEOUT)
    assert expected.rstrip("\n").split("\n") == ['data: "caf\\xE9 \\u2615"', "---"]
    assert echo.out.wait_closed(10) == ['data: "caf\u00e9 \u2615"', "---"]


def test_count_ends_after_that_many_messages_and_withdraws(master, tool, run_echo):
    tool("rostopic", "pub", "-r", "20", "/counted", "std_msgs/String", "data: x")
    echo = run_echo("/counted", "-n", "3")
    assert echo.proc.wait(START_TIMEOUT) == 0, echo.err.snapshot()
    assert echo.out.wait_closed(10) == ['data: "x"', "---"] * 3
    wait_for(lambda: not [r for r in registrations_of_echo(master)], what="withdrawn registrations")


def registrations_of_echo(master):
    pubs, subs, _ = master.proxy.getSystemState("/e2e")[2]
    return [(t, n) for t, nodes in pubs + subs for n in nodes if n.startswith("/graph_echo_")]


def test_interrupt_ends_it_cleanly(master, tool, run_echo):
    tool("rostopic", "pub", "-r", "20", "/stopped", "std_msgs/String", "data: x")
    echo = run_echo("/stopped")
    echo.out.wait_line("---", START_TIMEOUT)
    names = {n for _, n in registrations_of_echo(master)}
    assert len(names) == 1 and re.fullmatch(r"/graph_echo_\d+_\d+", names.pop())
    echo.proc.send_signal(signal.SIGINT)
    assert echo.proc.wait(START_TIMEOUT) == 0
    assert registrations_of_echo(master) == []


@pytest.mark.parametrize("args,text", [((), "which topic?"), (("/a", "-n", "0"), "-n takes a positive number"),
                                       (("/a", "/b"), "one topic only")])
def test_bad_command_line_is_a_usage_error(args, text, run_echo):
    echo = run_echo(*args)
    assert echo.proc.wait(START_TIMEOUT) == 2
    assert any(text in line for line in echo.err.wait_closed(10))


def twist(*values):
    return struct.pack("<6d", *values)


def joint_state(frame_id=b"", names=(), positions=(), name_count=None, frame_id_length=None):
    """A sensor_msgs/JointState payload; the counts may lie about what follows."""
    payload = struct.pack("<3I", 7, 1, 2)
    payload += struct.pack("<I", len(frame_id) if frame_id_length is None else frame_id_length) + frame_id
    payload += struct.pack("<I", len(names) if name_count is None else name_count)
    payload += b"".join(struct.pack("<I", len(n)) + n for n in names)
    payload += struct.pack("<I", len(positions)) + struct.pack(f"<{len(positions)}d", *positions)
    return payload + struct.pack("<2I", 0, 0)


SHORT = "failed to fill whole buffer"

# (type, payloads that do not decode with the reason each gets, a good payload sent
# after them, the lines it prints). The frames around each bad payload are whole, so
# the stream stays in step and the good message still arrives.
BAD_FRAMES = [
    ("geometry_msgs/Twist", [(twist(1, 2, 3, 4, 5, 6)[:20], SHORT)], twist(0.5, 0, 0, 0, 0, -1.5),
     ["linear: ", "  x: 0.5", "  y: 0.0", "  z: 0.0", "angular: ", "  x: 0.0", "  y: 0.0", "  z: -1.5", "---"]),
    ("sensor_msgs/JointState",
     [(joint_state(b"map", frame_id_length=1 << 20), SHORT), (joint_state(names=(b"a",), name_count=1 << 30), SHORT),
      (joint_state(names=(b"a",), positions=(1.0,))[:-20], SHORT),
      (joint_state(b"ma\xffp"), "invalid utf-8 sequence of 1 bytes from index 2")],
     joint_state(b"map", (b"a", b"true"), (1.5, 2.0)),
     ["header: ", "  seq: 7", "  stamp: ", "    secs: 1", "    nsecs:         2", "  frame_id: \"map\"",
      "name: ", "  - a", "  - 'true'", "position: [1.5, 2.0]", "velocity: []", "effort: []", "---"]),
]


@pytest.mark.parametrize("type_name,bad,good,lines", BAD_FRAMES, ids=[case[0] for case in BAD_FRAMES])
def test_bad_frames_are_diagnosed_and_skipped(type_name, bad, good, lines, master, peers, run_echo):
    package, name = type_name.split("/")
    message = getattr(importlib.import_module(f"{package}.msg"), name)

    def behave(conn, _):
        conn.sendall(good_header(type=type_name, md5sum=message._md5sum, message_definition=message._full_text))
        for payload in [payload for payload, _ in bad] + [good]:
            conn.sendall(struct.pack("<I", len(payload)) + payload)

    fake = peers(FakePublisher(behave))
    fake.register(master, "/bad_frames", type_name)
    echo = run_echo("/bad_frames", "-n", "1")
    assert echo.proc.wait(START_TIMEOUT) == 0, echo.err.snapshot()
    assert echo.out.wait_closed(10) == lines
    diagnostics = [line.split("] ", 1)[1] for line in echo.err.wait_closed(10) if "Failed to decode" in line]
    assert diagnostics == [f"Failed to decode message: {type_name} payload of {len(payload)} bytes: {reason}"
                           for payload, reason in bad]


def write_bag(path):
    """A bag of three types on three topics, a few messages each; gives each topic's count."""
    import rosbag
    from geometry_msgs.msg import Twist
    from sensor_msgs.msg import JointState
    from std_msgs.msg import String

    twists = [Twist(), Twist()]
    twists[0].linear.x, twists[0].angular.z = 0.1, -1.0e-7
    twists[1].linear.y = 1.2345678901234568e+17
    joints = [JointState(name=["a", "true", ""], position=[1.5, 0.1]), JointState(velocity=[float("inf")])]
    joints[0].header.seq, joints[0].header.frame_id = 3, "base"
    messages = {"/words": [String("hello"), String(""), String("a: b")], "/twist": twists, "/joints": joints}
    with rosbag.Bag(str(path), "w") as bag:
        # Interleaved, as a recording of several topics is.
        for at in range(max(len(m) for m in messages.values())):
            for topic, items in messages.items():
                if at < len(items):
                    bag.write(topic, items[at])
    return {topic: len(items) for topic, items in messages.items()}


def test_a_played_bag_prints_as_rostopic_echo_prints_it(tmp_path, tool, run_echo):
    bag = tmp_path / "mixed.bag"
    counts = write_bag(bag)

    def play_to(start_echo):
        """One echo per topic, then the bag played once they are all connected."""
        echoes = {topic: start_echo(topic, str(count)) for topic, count in counts.items()}
        player = tool("rosbag", "play", "-q", "--wait-for-subscribers", str(bag))
        assert player.proc.wait(START_TIMEOUT) == 0
        return echoes

    reference = play_to(lambda topic, count: tool("rostopic", "echo", "-n", count, topic))
    expected = {}
    for topic, echo in reference.items():
        text, _ = echo.proc.communicate(timeout=START_TIMEOUT)
        expected[topic] = masked(text.rstrip("\n").split("\n"))
        assert expected[topic].count("---") == counts[topic]
    for topic, echo in play_to(lambda topic, count: run_echo(topic, "-n", count)).items():
        assert echo.proc.wait(START_TIMEOUT) == 0, echo.err.snapshot()
        assert masked(echo.out.wait_closed(10)) == expected[topic], topic
