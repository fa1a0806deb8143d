"""The node's /rosout publication against the real master, `rostopic echo` and raw
TCPROS clients of our own (tests/tools/rosout_node)."""
import re
import subprocess
import time

import pytest

from support.ros import program, ros_tool, ros_tool_popen, wait_for
from support.tcpros_client import (ROSOUT_MD5, closed_without_answer, connect, header_block, read_header,
                                   read_log)

GOOD = [("callerid", "/raw"), ("md5sum", "*"), ("type", "*"), ("topic", "/rosout")]
CALLER = "/rosout_node"


class RosoutNode:
    def __init__(self, master, *args):
        self.proc = subprocess.Popen(program("rosout_node") + list(args), env=master.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        ready = self.proc.stdout.readline().split()
        if not ready or ready[0] != "ready":
            self.proc.kill()
            raise AssertionError(f"rosout_node did not start: {ready} {self.proc.stderr.read()}")
        self.port, self.line = int(ready[1]), int(ready[2])

    def stop(self):
        """Kills the node and gives its standard error."""
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            _, err = self.proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            _, err = self.proc.communicate()
        return err


@pytest.fixture
def node(master):
    n = RosoutNode(master)
    yield n
    n.stop()


def echo_messages(env, count, timeout=90):
    """`rostopic echo -n count /rosout`, split into one text per message."""
    out = ros_tool(["rostopic", "echo", "-n", str(count), "/rosout"], env, timeout=timeout).stdout
    return [m for m in out.split("---\n") if m.strip()]


def field(message, pattern):
    found = re.search(pattern, message, re.M)
    assert found, f"{pattern!r} not in {message!r}"
    return found.group(1)


def test_rostopic_echo_decodes_the_records(master, node):
    messages = echo_messages(master.env, 4)
    assert len(messages) == 4
    seqs = []
    for m in messages:
        assert field(m, r'^name: "?([^"\n]*)"?$') == CALLER
        assert re.fullmatch(r"hello \d+", field(m, r'^msg: "?([^"\n]*)"?$'))
        assert field(m, r'^file: "?([^"\n]*)"?$') == "tests/tools/rosout_node.cpp"
        assert int(field(m, r"^line: (\d+)$")) == node.line
        assert int(field(m, r"^level: (\d+)$")) == 2
        assert field(m, r"^topics: \n((?:  - .*\n?)*)").split() == ["-", "/rosout"]
        assert int(field(m, r"^\s+secs: (\d+)$")) > 1_600_000_000  # the wall clock, 2020 or later
        seqs.append(int(field(m, r"^\s+seq: (\d+)$")))
    assert seqs == list(range(seqs[0], seqs[0] + 4))
    # The master knows the publication; its records carry the node's full name.
    pubs = dict((t, nodes) for t, nodes in master.proxy.getSystemState("/e2e")[2][0])
    assert CALLER in pubs["/rosout"]


BAD = [
    ([("md5sum", "abc"), ("type", "std_msgs/String"), ("topic", "/rosout"), ("callerid", "/a")],
     f"Data field 'md5sum' within header mismatched. Expected: '{ROSOUT_MD5}' Actual: 'abc'"),
    ([("topic", "/rosout"), ("callerid", "/b")], "Data field 'md5sum' within header missing"),
    ([("md5sum", "*"), ("type", "std_msgs/String"), ("topic", "/rosout"), ("callerid", "/c")],
     "Data field 'type' within header mismatched. Expected: 'rosgraph_msgs/Log' Actual: 'std_msgs/String'"),
    ([("md5sum", "*"), ("type", "*"), ("topic", "/rosout2"), ("callerid", "/d")],
     "Data field 'topic' within header mismatched. Expected: '/rosout' Actual: '/rosout2'"),
    ([("md5sum", "*"), ("type", "*"), ("topic", "/rosout")], "Data field 'callerid' within header missing"),
    ([("md5sum", "*"), b"no_equals_sign"], "Map rows need to have a format of key=value"),
]


def test_bad_handshakes_are_refused_and_others_served(master, node):
    # A client that connects and never sends goes first: the others are handshaken
    # beside it, and it is refused once its own time limit is up.
    silent = connect(node.port)
    bad = []
    for fields, _ in BAD:
        conn = connect(node.port)
        conn.sendall(header_block(fields))
        bad.append(conn)
    half = connect(node.port)
    half.sendall(header_block(GOOD)[:20])
    half.close()
    good = connect(node.port)
    good.sendall(header_block(GOOD))

    header = read_header(good)
    assert header["callerid"] == CALLER.encode()
    assert header["md5sum"] == ROSOUT_MD5.encode()
    assert header["type"] == b"rosgraph_msgs/Log"
    assert header["topic"] == b"/rosout"
    assert len(header["message_definition"]) == 1111
    assert set(header) == {"callerid", "md5sum", "type", "topic", "message_definition"}
    records = [read_log(good) for _ in range(3)]
    assert [r["seq"] for r in records] == [records[0]["seq"] + i for i in range(3)]
    assert all(r["name"] == CALLER and r["msg"].startswith("hello ") for r in records)
    assert all(r["secs"] > 0 for r in records)

    assert closed_without_answer(silent)
    for conn in bad:
        assert closed_without_answer(conn)
    # rostopic is served as well, after all of that.
    assert len(echo_messages(master.env, 1)) == 1

    err = node.stop()
    causes = re.findall(r"\] Failed to connect to topic '/rosout'\n    Caused by:(.*)", err)
    # Each refusal is written when its handshake ends: the silent client's last.
    expected = [text for _, text in BAD] + ["failed to fill whole buffer"]
    assert sorted(causes[:-1]) == sorted(expected) and causes[-1:] == ["timed out waiting for the peer"], causes
    assert re.search(r"^\[\S+ ERROR graph::tcpros::publisher\] Failed to connect to topic '/rosout'$", err, re.M)


def test_a_subscriber_that_leaves_is_dropped_and_others_keep_receiving(master, node):
    stays = connect(node.port)
    stays.sendall(header_block(GOOD))
    read_header(stays)
    leaves = connect(node.port)
    leaves.sendall(header_block(GOOD))
    read_header(leaves)
    read_log(leaves)
    leaves.close()
    first = read_log(stays)
    later = [read_log(stays) for _ in range(10)]
    assert [r["seq"] for r in later] == list(range(first["seq"] + 1, first["seq"] + 11))


def test_withdrawing_unregisters_and_closes(master):
    n = RosoutNode(master, "30")
    try:
        conn = connect(n.port)
        conn.sendall(header_block(GOOD))
        read_header(conn)
        got = []
        try:
            while True:
                got.append(read_log(conn)["msg"])
        except (EOFError, ConnectionResetError):
            pass  # the publication closed the connection when it was withdrawn
        numbers = [int(m.split()[1]) for m in got]
        assert numbers and numbers == list(range(numbers[0], numbers[0] + len(numbers)))
        assert numbers[-1] <= 29
        assert n.proc.wait(30) == 0
        state = master.proxy.getSystemState("/e2e")[2][0]
        assert all(t != "/rosout" or CALLER not in nodes for t, nodes in state)
    finally:
        n.stop()
