"""Generated message types against real peers: `rostopic pub` publishes standard types
and a node of ours that subscribes with the generated type (tests/tools/message_probe)
prints the values it decoded (std_msgs' integer types at their limits among them); for
the whole table of types our tools are compared on, it prints what it decoded, encoded
again, as rostopic echo prints it, beside rostopic echo itself."""
import re
import signal
import subprocess
import threading

import pytest

from support.listener import START_TIMEOUT
from support.message_table import CASES as TABLE
from support.message_table import INTEGERS
from support.ros import program, ros_env, ros_tool, ros_tool_popen, stop_process, wait_for


class Probe:
    """message_probe KIND TOPIC, its output collected line by line."""

    def __init__(self, master, ros_home, kind, topic, *more):
        env = ros_env(master.uri, ros_home, GRAPH_LOG_STYLE="never")
        self.proc = subprocess.Popen(program("message_probe") + [kind, topic, *more], env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.out, self.err = [], []
        threading.Thread(target=self._collect, args=(self.proc.stdout, self.out), daemon=True).start()
        threading.Thread(target=self._collect, args=(self.proc.stderr, self.err), daemon=True).start()
        wait_for(lambda: "ready" in self.out, timeout=60, what="message_probe to subscribe")

    @staticmethod
    def _collect(stream, lines):
        for line in stream:
            lines.append(line.rstrip("\r\n"))

    def stop(self):
        stop_process(self.proc, signal.SIGINT, 20)


CASES = [
    ("twist", "/cmd_vel", "geometry_msgs/Twist",
     "{linear: {x: 1.5, y: -2.0, z: 3.25}, angular: {x: 0.0, y: 0.0, z: -0.5}}",
     "Twist linear=1.5 -2 3.25 angular=0 0 -0.5"),
    ("joint_state", "/joint_states", "sensor_msgs/JointState",
     "{header: {stamp: {secs: 1700000000, nsecs: 250000000}, frame_id: base}, name: [shoulder, 'elbow é'],"
     " position: [0.5, -1.25], velocity: [], effort: [2.0]}",
     "JointState stamp=1700000000.250000000 frame=base name=shoulder,elbow é position=0.5,-1.25 velocity= effort=2"),
    ("pose_stamped", "/goal", "geometry_msgs/PoseStamped",
     "{header: {stamp: {secs: 4294967295, nsecs: 999999999}, frame_id: map},"
     " pose: {position: {x: 1.0, y: 2.0, z: 0.0}, orientation: {x: 0.0, y: 0.0, z: 0.5, w: 0.75}}}",
     "PoseStamped stamp=4294967295.999999999 frame=map position=1 2 0 orientation=0 0 0.5 0.75"),
    ("image", "/camera/image", "sensor_msgs/Image",
     "{header: {stamp: {secs: 3, nsecs: 4}, frame_id: cam}, height: 2, width: 3, encoding: mono8,"
     " is_bigendian: 0, step: 3, data: [0, 1, 2, 253, 254, 255]}",
     "Image stamp=3.4 frame=cam size=3x2 encoding=mono8 step=3 data=0,1,2,253,254,255"),
]


@pytest.mark.parametrize("kind, topic, type_name, message, expected", CASES, ids=[c[0] for c in CASES])
def test_rostopic_pub_decoded_with_the_generated_type(master, ros_home, kind, topic, type_name, message, expected):
    probe = Probe(master, ros_home, kind, topic)
    publisher = ros_tool_popen(["rostopic", "pub", "-r", "10", topic, type_name, message],
                               ros_env(master.uri, ros_home), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        wait_for(lambda: any(line.startswith(expected.split(" ")[0] + " ") for line in probe.out), timeout=60,
                 what=f"a {type_name} message")
        got = [line for line in probe.out if line.startswith(expected.split(" ")[0] + " ")]
        assert got[0] == expected, "\n".join(probe.err)
    finally:
        stop_process(publisher, signal.SIGINT, 20)
        probe.stop()
    assert probe.proc.returncode == 0
    assert not [line for line in probe.err if "Failed to decode" in line]


@pytest.mark.parametrize("type_name, message, values", INTEGERS, ids=[f"{c[0]} {c[1]}" for c in INTEGERS])
def test_integers_at_their_limits_decode_to_their_values(master, ros_home, type_name, message, values):
    probe = Probe(master, ros_home, "data", type_name, "/integers")
    publisher = ros_tool_popen(["rostopic", "pub", "-r", "10", "/integers", type_name, message],
                               ros_env(master.uri, ros_home), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    prefix = type_name.split("/")[1] + " "
    try:
        wait_for(lambda: any(line.startswith(prefix) for line in probe.out), timeout=60, what=f"a {type_name} message")
        got = [line for line in probe.out if line.startswith(prefix)]
    finally:
        stop_process(publisher, signal.SIGINT, 20)
        probe.stop()
    assert got[0] == f"{prefix}data={','.join(map(str, values))}", "\n".join(probe.err)
    assert probe.proc.returncode == 0


# rostopic pub numbers a header's seq per connection: compared by form only.
SEQ = re.compile(r"^(\s*)seq: \d+$")


def first_message(lines):
    """The lines of the first message printed (the probe's "ready" line left out)."""
    lines = [line for line in lines if line != "ready"]
    return [SEQ.sub(r"\1seq: N", line) for line in lines[:lines.index("---") + 1]] if "---" in lines else None


@pytest.mark.parametrize("type_name,message", sorted({(t, m) for t, m, options in TABLE if not options}))
def test_the_generated_type_keeps_every_value_rostopic_sends(master, ros_home, type_name, message):
    probe = Probe(master, ros_home, "echo", type_name, "/table")
    publisher = ros_tool_popen(["rostopic", "pub", "-r", "10", "/table", type_name, message],
                               ros_env(master.uri, ros_home), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        expected = ros_tool(["rostopic", "echo", "-n", "1", "/table"], ros_env(master.uri, ros_home),
                            timeout=START_TIMEOUT)
        wait_for(lambda: first_message(list(probe.out)), timeout=60, what=f"a {type_name} message")
        got = first_message(list(probe.out))
    finally:
        stop_process(publisher, signal.SIGINT, 20)
        probe.stop()
    assert got == first_message(expected.stdout.rstrip("\n").split("\n")), "\n".join(probe.err)
    assert probe.proc.returncode == 0
