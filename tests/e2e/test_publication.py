"""Publishing from an application: the talker (std_msgs/String "hello world N" at
10 Hz on its topic) heard by `rostopic echo` and by our own listener; its
registration, getPublications and requestTopic; a subscriber with the wrong type
refused with an error header; and its withdrawal at exit, also with a master that
stopped answering."""
import re
import socket
import struct
import subprocess
import threading
import time

import pytest

from support import node_calls
from support.listener import TIMEOUT, node_uri, registrations_of, wait_registered
from support.ros import SLOWDOWN, ros_env, ros_tool_popen, stopped_at_end, wait_for
from support.stalling_master import StallingMaster
from support.tcpros_wire import header_block, read_header

STRING_MD5 = "992ce8a1687cec8c8bd883ec73ca41d1"
HELLO = re.compile(r"^\[INFO @ src/talker\.cpp:\d+\]: hello world (\d+)$")
EXIT_WITHIN = 2.0 * SLOWDOWN
# Two withdrawals (the talker's topic, /rosout) from a master that never answers.
STALLED_EXIT_WITHIN = 7.0 * SLOWDOWN


@pytest.fixture
def run_talker_beside(ros_home):
    """Starts the talker beside a master of our own."""
    from support.listener import Listener
    yield from stopped_at_end(lambda beside, args=(): Listener(beside, ros_home, args, binary="talker"))


def echo(master, ros_home, topic, count):
    """`rostopic echo -n count topic`, its output once it has ended."""
    proc = ros_tool_popen(["rostopic", "echo", "-n", str(count), topic], ros_env(master.uri, ros_home),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        out, err = proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        pytest.fail(f"rostopic echo got fewer than {count} messages: {out!r} {err!r}")
    return out


def echoed_texts(out):
    return [m.group(1) for m in re.finditer(r'^data: "(.*)"$', out, re.M)]


@pytest.mark.parametrize("args, topic", [((), "/chatter"), (("news",), "/news")])
def test_the_talker_is_heard_by_rostopic_echo(run_talker, master, ros_home, args, topic):
    talker = run_talker(args)
    wait_registered(master, "/talker", "publisher", topic)
    texts = echoed_texts(echo(master, ros_home, topic, 3))
    assert len(texts) == 3, texts
    numbers = [int(re.fullmatch(r"hello world (\d+)", t).group(1)) for t in texts]
    assert numbers == list(range(numbers[0], numbers[0] + 3))
    # Each text is logged as it is published, with the talker's own source position.
    talker.out.wait(lambda lines: any(HELLO.match(line) and line.endswith(texts[-1]) for line in lines),
                    what=f"the log line of {texts[-1]!r}")
    uri = node_uri(master, "/talker")
    code, _, publications = node_calls.call(uri, "getPublications", "/e2e")
    assert code == 1 and sorted(publications) == sorted([[topic, "std_msgs/String"], ["/rosout", "rosgraph_msgs/Log"]])


def test_the_talker_is_heard_by_our_listener(run_talker, run_listener, master):
    listener = run_listener()
    wait_registered(master, "/listener", "subscriber", "/chatter")
    run_talker()
    got = listener.out.wait(
        lambda lines: [line for line in lines if re.fullmatch(r"\[INFO @ src/main2\.cpp:29\]: Received: hello world \d+",
                                                              line)][:5] or None,
        what="the talker's messages")
    assert got


def test_a_generated_type_is_heard_by_rostopic_echo(master, ros_home):
    """advertise<geometry_msgs::Twist> (graph::geometry_msgs): rostopic echo decodes its
    frames with Python's Twist, so the type's name, MD5 sum and layout are the peers'."""
    from support.listener import Listener
    talker = Listener(master, ros_home, ["/cmd_vel"], binary="twist_talker")
    try:
        wait_registered(master, "/twist_talker", "publisher", "/cmd_vel")
        out = echo(master, ros_home, "/cmd_vel", 2)
    finally:
        talker.stop()
    blocks = [b for b in out.split("---\n") if b.strip()]
    assert len(blocks) == 2, out
    xs = []
    for block in blocks:
        x = re.match(r"linear: \n  x: (\S+)\n", block)
        assert x, block
        xs.append(float(x.group(1)))
        assert block[x.end():] == "  y: -2.5\n  z: 0.125\nangular: \n  x: 0.0\n  y: 0.0\n  z: -0.5\n", block
    # Whole numbers counting up by one: the frames of one stream, in order.
    assert xs[1] == xs[0] + 1 and xs[0] == int(xs[0]), xs


def test_a_subscriber_with_the_wrong_type_is_refused_with_an_error_header(run_talker, master):
    talker = run_talker()
    wait_registered(master, "/talker", "publisher", "/chatter")
    code, _, (protocol, host, port) = node_calls.call(node_uri(master, "/talker"), "requestTopic", "/e2e", "/chatter",
                                                      [["TCPROS"]])
    assert code == 1 and protocol == "TCPROS" and host == "localhost"
    cases = [
        ({"md5sum": "0" * 32, "type": "std_msgs/String"},
         f"Data field 'md5sum' within header mismatched. Expected: '{STRING_MD5}' Actual: '{'0' * 32}'"),
        ({"md5sum": "*", "type": "std_msgs/Int32"},
         "Data field 'type' within header mismatched. Expected: 'std_msgs/String' Actual: 'std_msgs/Int32'"),
    ]
    for fields, error in cases:
        with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as conn:
            conn.sendall(header_block({"callerid": "/e2e", "topic": "/chatter", **fields}))
            assert read_header(conn) == {"error": error.encode()}
            assert conn.recv(1) == b""
        talker.err.wait(lambda lines: any("Failed to connect to topic '/chatter'" in line for line in lines)
                        and any(error in line for line in lines), what=f"the diagnostic of {error!r}")
    # A generic subscriber ("*") gets the type's full definition and the messages.
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as conn:
        conn.sendall(header_block({"callerid": "/e2e", "topic": "/chatter", "md5sum": "*", "type": "*"}))
        header = read_header(conn)
        assert header["md5sum"] == STRING_MD5.encode() and header["type"] == b"std_msgs/String"
        assert header["message_definition"] == b"string data\n" and "latching" not in header
        (n,) = struct.unpack("<I", conn.recv(4, socket.MSG_WAITALL))
        payload = conn.recv(n, socket.MSG_WAITALL)
        assert re.fullmatch(rb"hello world \d+", payload[4:]), payload


@pytest.mark.parametrize("way", ["SIGINT", "shutdown-method"])
def test_the_talker_withdraws_everything_at_exit(run_talker, master, way):
    talker = run_talker()
    wait_registered(master, "/talker", "publisher", "/chatter")
    talker.out.wait(lambda lines: any(HELLO.match(line) for line in lines), what="a first message")
    started = time.monotonic()
    if way == "SIGINT":
        talker.interrupt()
    else:
        assert node_calls.call(node_uri(master, "/talker"), "shutdown", "/e2e", "test") == [1, "Shutdown", 0]
    # The process is timed, not the end of its pipes, which wine keeps open a while
    # longer when other programs of it run.
    status = talker.proc.wait(EXIT_WITHIN + 30)
    took = time.monotonic() - started
    talker.finish()
    assert status == 0 and took <= EXIT_WITHIN, took
    assert registrations_of(master, "/talker") == []
    assert talker.err.lines == []


def test_the_talker_ends_within_the_withdrawals_limit_when_the_master_stalls(run_talker_beside, peers):
    stalling = threading.Event()
    fake = peers(StallingMaster(lambda method, params: stalling.is_set()))
    talker = run_talker_beside(fake)
    wait_for(lambda: any(m == "registerPublisher" and p[1:2] == ("/chatter",) for m, p in list(fake.calls)),
             timeout=TIMEOUT, what="the talker's registration")
    talker.out.wait(lambda lines: any(HELLO.match(line) for line in lines), what="a first message")
    stalling.set()
    started = time.monotonic()
    talker.interrupt()
    try:
        status = talker.proc.wait(STALLED_EXIT_WITHIN + 12)
    except subprocess.TimeoutExpired:
        pytest.fail("the talker did not end")
    took = time.monotonic() - started
    assert status == 0 and took <= STALLED_EXIT_WITHIN, took
    withdrawn = [p[1] for m, p in list(fake.calls) if m == "unregisterPublisher"]
    assert sorted(withdrawn) == ["/chatter", "/rosout"], fake.calls
