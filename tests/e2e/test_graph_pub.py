"""graph-pub against the real rostopic: the same values published by `rostopic pub` and
by graph-pub, each heard by `rostopic echo -n 1`, print the same lines; -1 latches its
message for an echo started after it; -r publishes at a rate; Ctrl+C ends the default
latched mode and withdraws it; bad values and command lines are diagnosed."""
import re
import signal
import subprocess
import time

import pytest

from support.graph_tool import GraphTool
from support.listener import START_TIMEOUT, publishers_of
from support.message_table import INTEGERS
from support.ros import ros_env, ros_tool_popen, stop_process, wait_for

# rostopic pub fills a header's seq itself (graph-pub sends the value given): those
# lines are compared by their form only.
SEQ = re.compile(r"^(\s*)seq: \d+$")
PUBLISHING_ONCE = "publishing and latching message for 3.0 seconds"
LATCHING = "publishing and latching message. Press ctrl-C to terminate"

CASES = [
    ("std_msgs/String", ["data: hello there"]),
    ("std_msgs/String", ["just a value"]),
    ("geometry_msgs/Twist", ["{linear: {x: 1.5, y: -2.0}, angular: {z: 0.25}}"]),
    ("geometry_msgs/Twist", ["[1.0, 2, -3.5]", "[0.0, 0.0, -1.0]"]),
    ("sensor_msgs/JointState",
     ["{header: {seq: 4, stamp: {secs: 1700000000, nsecs: 250000000}, frame_id: base}, name: [shoulder, elbow],"
      " position: [0.5, -1.25], velocity: [], effort: [2.0]}"]),
    ("geometry_msgs/PoseStamped",
     ["{header: {stamp: {secs: 12, nsecs: 345}, frame_id: map}, pose: {position: {x: 1.0, y: 2.0},"
      " orientation: {w: 1.0}}}"]),
    ("std_msgs/Header", ["7", "{secs: 3, nsecs: 4}", "frame"]),
    # The rest of the table of types that graph-echo is compared on.
    ("std_msgs/Float64MultiArray",
     ["{layout: {dim: [{label: x, size: 3, stride: 3}]}, data: [0.1, 1.0e-7, 1.2345678901234568e+17, .inf, -.inf,"
      " -0.0, 1.0e+16, 5.0e-324]}"]),
    ("std_msgs/UInt8MultiArray", ["{data: [0, 1, 255]}"]),
    ("std_msgs/Duration", ["{data: {secs: -3, nsecs: 5}}"]),
    ("sensor_msgs/Imu", ["{orientation_covariance: [1.0, 0, 0, 0, 1.0, 0, 0, 0, 1.0], linear_acceleration: {z: 9.81}}"]),
    ("sensor_msgs/LaserScan", ["{angle_min: -1.5, ranges: [1.0, .inf, 2.5], intensities: []}"]),
    ("sensor_msgs/Image", ["{height: 1, width: 3, encoding: mono8, step: 3, data: [1, 2, 250]}"]),
    ("sensor_msgs/PointCloud2",
     ["{height: 1, width: 1, fields: [{name: x, offset: 0, datatype: 7, count: 1}], point_step: 4, row_step: 4,"
      " data: [0, 0, 128, 63], is_dense: true}"]),
    ("nav_msgs/Odometry", ["{child_frame_id: base, twist: {twist: {linear: {x: 1.0}}}}"]),
    ("tf2_msgs/TFMessage",
     ["{transforms: [{header: {frame_id: a}, child_frame_id: b, transform: {rotation: {w: 1.0}}}, {}]}"]),
    ("diagnostic_msgs/DiagnosticArray",
     ["{status: [{level: 1, name: n, values: [{key: k, value: v}, {key: k2, value: ''}]},"
      " {level: 0, name: '', values: []}]}"]),
]
# std_msgs' integer types at their limits, alone and in multi-arrays.
CASES += [(type_name, [message]) for type_name, message, _ in INTEGERS]


@pytest.fixture
def run_pub(master, ros_home, peers):
    return lambda *args: peers(GraphTool("graph-pub", master, ros_home, args))


@pytest.fixture
def tool(master, ros_home, peers):
    """A ROS tool run beside the master, stopped at the end."""

    class Tool:
        def __init__(self, args):
            self.proc = ros_tool_popen(args, ros_env(master.uri, ros_home), stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True)

        def lines(self):
            out, err = self.proc.communicate(timeout=START_TIMEOUT)
            assert self.proc.returncode == 0, err
            return out.rstrip("\n").split("\n")

        def stop(self):
            stop_process(self.proc, signal.SIGINT, 20)

    return lambda *args: peers(Tool(list(args)))


def masked(lines):
    return [SEQ.sub(r"\1seq: N", line) for line in lines]


def graph_pub_nodes(master):
    pubs, subs, _ = master.proxy.getSystemState("/e2e")[2]
    return sorted({n for _, nodes in pubs + subs for n in nodes if n.startswith("/graph_pub_")})


@pytest.mark.parametrize("type_name,values", CASES)
def test_rostopic_echo_hears_what_rostopic_pub_would_send(type_name, values, tool, run_pub):
    tool("rostopic", "pub", "/reference", type_name, *values)
    run_pub("/ours", type_name, *values)
    expected = tool("rostopic", "echo", "-n", "1", "/reference").lines()
    got = tool("rostopic", "echo", "-n", "1", "/ours").lines()
    assert masked(got) == masked(expected)
    assert got[-1] == "---"


def test_once_latches_its_message_for_an_echo_started_after_it(master, tool, run_pub):
    pub = run_pub("/once", "geometry_msgs/Twist", "{linear: {x: 2.5}}", "-1")
    # The message is published (and the line printed) before any subscriber is there.
    pub.out.wait_line(PUBLISHING_ONCE, START_TIMEOUT)
    started = time.monotonic()
    lines = tool("rostopic", "echo", "-n", "1", "/once").lines()
    assert lines[:2] == ["linear: ", "  x: 2.5"], lines
    assert pub.proc.wait(START_TIMEOUT) == 0, pub.err.snapshot()
    # Held for 3 s after publishing, then withdrawn.
    assert time.monotonic() - started < 3.0 + START_TIMEOUT
    assert graph_pub_nodes(master) == []


def test_a_rate_publishes_again_and_again(tool, run_pub):
    run_pub("/rated", "std_msgs/String", "data: again", "-r", "20")
    assert tool("rostopic", "echo", "-n", "3", "/rated").lines() == ['data: "again"', "---"] * 3


def test_the_default_latches_until_interrupted_and_then_withdraws(master, tool, run_pub):
    pub = run_pub("/held", "std_msgs/String", "data: held")
    pub.out.wait_line(LATCHING, START_TIMEOUT)
    wait_for(lambda: publishers_of(master, "/held"), what="graph-pub's registration")
    for _ in range(2):  # each new subscriber gets the latched message
        assert tool("rostopic", "echo", "-n", "1", "/held").lines() == ['data: "held"', "---"]
    names = graph_pub_nodes(master)
    assert len(names) == 1 and re.fullmatch(r"/graph_pub_\d+_\d+", names[0]), names
    pub.proc.send_signal(signal.SIGINT)
    assert pub.proc.wait(START_TIMEOUT) == 0
    assert graph_pub_nodes(master) == []


@pytest.mark.parametrize("type_name,values,text", [
    ("geometry_msgs/Twist", ["{linear: {x: abc}}"], "linear.x: expected a float64, got 'abc'"),
    ("sensor_msgs/JointState", ["{header: {stamp: {secs: -1}}}"], "header.stamp.secs"),
    ("geometry_msgs/Twist", ["{linear: {w: 1.0}}"], "linear.w"),
    ("std_msgs/UInt8", ["300"], "data"),
])
def test_bad_values_name_the_field(type_name, values, text, run_pub):
    pub = run_pub("/bad", type_name, *values)
    assert pub.proc.wait(START_TIMEOUT) == 1
    err = pub.err.wait_closed(10)
    assert any(line.startswith(f"graph-pub: bad values for {type_name}: ") and text in line for line in err), err


def test_an_unknown_type_is_named(run_pub):
    pub = run_pub("/bad", "no_such_msgs/Thing")
    assert pub.proc.wait(START_TIMEOUT) == 1
    err = pub.err.wait_closed(10)
    assert any("cannot load message type 'no_such_msgs/Thing'" in line and "no message package 'no_such_msgs'" in line
               for line in err), err


@pytest.mark.parametrize("args,text", [
    ((), "which topic?"),
    (("/a",), "which message type?"),
    (("/a", "std_msgs/String", "-r", "0"), "-r takes a positive number"),
    (("/a", "std_msgs/String", "-r"), "-r takes a positive number"),
    (("/a", "std_msgs/String", "-x"), "unknown option '-x'"),
    (("/a", "std_msgs/String", "-1", "-r", "5"), "-1 and -r exclude each other"),
])
def test_bad_command_line_is_a_usage_error(args, text, run_pub):
    pub = run_pub(*args)
    assert pub.proc.wait(START_TIMEOUT) == 2
    err = pub.err.wait_closed(10)
    assert any(text in line for line in err) and err[-1].startswith("usage: graph-pub TOPIC TYPE"), err
