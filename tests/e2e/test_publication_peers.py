"""Our publications against real ROS 1 peers: the talker heard by a roscpp subscriber of
our own (tests/roscpp_peer); `rosbag record` of the talker and `rosbag play` of that bag
to our listener; 50 raw subscribers beside one that reads nothing, each getting every
message in order while publish never waits, with the node's threads, descriptors and
memory bounded; subscribers that come and go while it publishes; a latched message
(publish_tool's, graph-pub -l's) heard by `rostopic echo` and roscpp subscribers started
after it was published; and, in the Windows run, our listener under wine hearing the
Linux talker (the tests above then run our programs under wine against the Linux peers)."""
import os
import re
import signal
import subprocess
import threading
import time

import pytest

from support.listener import TIMEOUT, Listener, Stream, publishers_of, wait_registered
from support.memory import PeakMemory
from support.process_info import descriptors, sanitizer_threads, thread_count
from support.publication_peers import PUBLISHED as PUBLISHED_LINE
from support.publication_peers import ROOT, STRING_MD5, PublishTool, RawSubscriber, RoscppEcho, roscpp_echo_program
from support.ros import SLOWDOWN, UNDER_TSAN, UNDER_WINE, ros_env, ros_tool, ros_tool_popen, stop_process, wait_for
from support.watched_node import SANITIZER_OPTIONS

RECEIVED = "[INFO @ src/main2.cpp:29]: Received: "
HELLO = re.compile(r"hello world (\d+)")
LINUX_ONLY = pytest.mark.skipif(UNDER_WINE, reason="threads, descriptors and memory of a program under wine are wine's")


def numbers(texts):
    return [int(HELLO.fullmatch(t).group(1)) for t in texts]


def consecutive(values):
    return values == list(range(values[0], values[0] + len(values)))


def first_lines(prefix, count):
    """For Stream.wait: the first `count` lines that start with `prefix`, without it,
    once there are that many."""
    def found(lines):
        got = [line[len(prefix):] for line in lines if line.startswith(prefix)]
        return got[:count] if len(got) >= count else None
    return found


@pytest.fixture(scope="session")
def roscpp_echo_binary():
    program, reason = roscpp_echo_program()
    if program is None:
        pytest.skip(reason)
    return program


@pytest.fixture
def run_roscpp_echo(roscpp_echo_binary, master, ros_home, peers):
    return lambda topic="chatter", name=None: peers(RoscppEcho(roscpp_echo_binary, master, ros_home, topic, name))


# Either order: a subscriber already there is told of the talker by publisherUpdate; a
# later one finds it in registerSubscriber's answer.
@pytest.mark.parametrize("first", ["subscriber", "talker"])
def test_the_talker_is_heard_by_a_roscpp_subscriber(run_roscpp_echo, run_talker, master, first):
    if first == "subscriber":
        echo = run_roscpp_echo()
        wait_registered(master, "/roscpp_echo", "subscriber", "/chatter")
        talker = run_talker()
    else:
        talker = run_talker()
        wait_registered(master, "/talker", "publisher", "/chatter")
        echo = run_roscpp_echo()
    heard = echo.out.wait(first_lines("heard: ", 5), what="five messages heard by roscpp")
    assert all(HELLO.fullmatch(t) for t in heard), heard
    # Every message in order from the first one heard: none lost, none twice.
    assert consecutive(numbers(heard)), heard
    talker.out.wait(lambda lines: any(line.endswith(f"]: {heard[-1]}") for line in lines),
                    what=f"the talker's log line of {heard[-1]!r}")
    assert not any("ERROR" in line for line in echo.err.snapshot()), echo.err.snapshot()


ROSCPP_MESSAGES = 1000
ROSCPP_RATE = 500


def test_a_roscpp_subscriber_hears_every_message_of_a_fast_publication(run_roscpp_echo, master, ros_home, peers):
    # Frames back to back, sent by the publishing thread and by the loop in turn: roscpp
    # reads every one whole and in order (its queue of 100 is a fifth of a second here).
    tool = peers(PublishTool(master, ros_home, "/fast", ROSCPP_MESSAGES, ROSCPP_RATE, 100, 1, 0))
    tool.wait_advertised()
    echo = run_roscpp_echo("/fast")
    tool.out.wait_line("subscribers 1")
    heard = echo.out.wait(first_lines("heard: ", ROSCPP_MESSAGES), timeout=TIMEOUT + ROSCPP_MESSAGES / ROSCPP_RATE,
                          what=f"{ROSCPP_MESSAGES} messages heard by roscpp")
    assert heard == [f"msg {n}" for n in range(ROSCPP_MESSAGES)]


RECORDED = 5


def test_a_bag_recorded_from_the_talker_plays_back_to_our_listener(run_talker, run_listener, master, ros_home,
                                                                   tmp_path):
    env = ros_env(master.uri, ros_home)
    talker = run_talker()
    wait_registered(master, "/talker", "publisher", "/chatter")
    bag = str(tmp_path / "chatter.bag")
    # -l: the recorder ends by itself once it has that many messages of the topic.
    record = ros_tool(["rosbag", "record", "-q", "-O", bag, "-l", str(RECORDED), "/chatter"], env, timeout=TIMEOUT)
    assert record.returncode == 0, record.stderr
    talker.interrupt()
    assert talker.finish() == 0
    listed = ros_tool(["rostopic", "echo", "-b", bag, "-p", "/chatter"], env, timeout=TIMEOUT)
    assert listed.returncode == 0, listed.stderr
    recorded = [line.split(",", 1)[1] for line in listed.stdout.splitlines()[1:]]
    assert len(recorded) == RECORDED and consecutive(numbers(recorded)), recorded

    listener = run_listener()
    wait_registered(master, "/listener", "subscriber", "/chatter")
    # The player waits for its subscriber's connection before the first message.
    play = ros_tool(["rosbag", "play", "-q", "--wait-for-subscribers", bag], env, timeout=TIMEOUT)
    assert play.returncode == 0, play.stderr
    listener.out.wait_line(RECEIVED + recorded[-1])
    got = [line[len(RECEIVED):] for line in listener.out.snapshot() if line.startswith(RECEIVED)]
    assert got == recorded


SUBSCRIBERS = 50
RATE = 100
MESSAGES = 400  # 4 s at RATE
SIZE = 1024
QUEUE = 100  # a second of messages: a reader thread held up that long still loses none
# A publish encodes the message, queues one frame and, when the sending is idle, writes
# it without waiting to the subscribers that are up to date: microseconds per subscriber
# (about 7 ms at most for 51 here, under AddressSanitizer). The bound is far above that
# because a loaded machine may hold a thread off the CPU for tens of milliseconds; what
# it catches is a publish that waits for a subscriber, which the one that reads nothing
# would hold for the rest of the run.
PUBLISH_BOUND = 0.05 * SLOWDOWN
# Idle, a node with one publication and no subscription: main, console events, the I/O
# loop and the diagnostics writer (the README's 5 less the subscription's thread). A
# publication and its subscribers add none; name look-ups may add up to 2 meanwhile.
IDLE_THREADS = 4
ADDED_THREADS = 2
# Each subscriber costs its connection's socket; a few beyond that at most.
ADDED_DESCRIPTORS = 10


class Sampler:
    """Samples the most threads and descriptors of `pid` and its peak memory on a thread
    of its own, ten times a second, until stopped."""

    def __init__(self, pid, memory):
        self.pid = pid
        self.memory = memory
        self.threads = 0
        self.descriptors = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while True:
            try:
                self.threads = max(self.threads, thread_count(self.pid))
                self.descriptors = max(self.descriptors, sum(descriptors(self.pid).values()))
            except OSError:
                return
            self.memory.sample()
            if self._stop.wait(0.1):
                return

    def stop(self):
        self._stop.set()
        self._thread.join(10)


@LINUX_ONLY
def test_many_subscribers_get_every_message_beside_one_that_reads_nothing(master, ros_home, peers):
    asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), SANITIZER_OPTIONS]))
    tool = peers(PublishTool(master, ros_home, "/many", MESSAGES, RATE, QUEUE, SUBSCRIBERS + 1, SIZE,
                             ASAN_OPTIONS=asan))
    uri = tool.wait_advertised()
    pid = tool.proc.pid
    own = sanitizer_threads(pid)
    idle = sum(descriptors(pid).values())
    idle_threads = thread_count(pid)
    memory = PeakMemory(tool.proc)
    memory.mark_started()

    stalled = peers(RawSubscriber(uri, "/many", "/stalled", read=False, receive_buffer=4096))
    readers = [peers(RawSubscriber(uri, "/many", f"/reader_{n}")) for n in range(SUBSCRIBERS)]
    sampler = Sampler(pid, memory)
    try:
        tool.out.wait_line(f"subscribers {SUBSCRIBERS + 1}")
        count, longest = tool.wait_published(timeout=TIMEOUT + MESSAGES / RATE)
        expected = [f"msg {n}".ljust(SIZE, "x") for n in range(MESSAGES)]
        for reader in readers:
            texts = reader.wait(lambda got: len(got) >= MESSAGES, what=f"{MESSAGES} messages")
            assert texts == expected, f"{reader.caller}: {len(texts)} messages, first wrong at " \
                f"{next((i for i, (a, b) in enumerate(zip(texts, expected)) if a != b), len(texts))}"
    finally:
        sampler.stop()
    assert count == MESSAGES
    assert longest < PUBLISH_BOUND, f"the longest publish call took {longest * 1000:.1f} ms"
    assert stalled.header["md5sum"] == STRING_MD5.encode()
    assert idle_threads - own == IDLE_THREADS, f"{idle_threads} threads idle ({own} of them the sanitizer's)"
    assert sampler.threads - idle_threads <= ADDED_THREADS, \
        f"{SUBSCRIBERS + 1} subscribers took the node from {idle_threads} threads to {sampler.threads}"
    connections = SUBSCRIBERS + 1
    assert sampler.descriptors - idle - connections <= ADDED_DESCRIPTORS, \
        f"{connections} subscribers took the node from {idle} descriptors to {sampler.descriptors}"
    assert tool.proc.poll() is None


def test_a_released_publication_is_withdrawn_while_the_node_goes_on(master, ros_home, peers):
    # Released before the node ends: the master no longer lists it, its subscribers'
    # connections close, and the node itself (its /rosout) stays registered.
    tool = peers(PublishTool(master, ros_home, "/released", 3, 100, 10, 1, 8, release=True))
    uri = tool.wait_advertised()
    wait_registered(master, "/publish_tool", "publisher", "/released")
    reader = peers(RawSubscriber(uri, "/released", "/reader"))
    tool.out.wait_line("released")
    assert reader.wait(lambda got: len(got) >= 3) == [f"msg {n}".ljust(8, "x") for n in range(3)]
    wait_for(lambda: "/publish_tool" not in publishers_of(master, "/released"), timeout=TIMEOUT,
             what="the publication's withdrawal")
    with reader.cond:
        assert reader.cond.wait_for(lambda: reader.closed, TIMEOUT), "the subscriber's connection stayed open"
    assert "/publish_tool" in publishers_of(master, "/rosout")
    assert tool.proc.poll() is None


STEADY = 10
CHURN_MESSAGES = 500  # 5 s at RATE
CHURN_SIZE = 64


def message_numbers(texts):
    return [int(t.split(" ", 2)[1].rstrip("x")) for t in texts]


def test_subscribers_that_come_and_go_while_it_publishes_disturb_no_other(master, ros_home, peers):
    # Each one that joins while frames go out starts at some message and from there gets
    # every one in order (it joins up to date or behind, and catches up from its own
    # place); the steady ones lose nothing meanwhile.
    tool = peers(PublishTool(master, ros_home, "/churn", CHURN_MESSAGES, RATE, QUEUE, STEADY, CHURN_SIZE))
    uri = tool.wait_advertised()
    steady = [peers(RawSubscriber(uri, "/churn", f"/steady_{n}")) for n in range(STEADY)]
    tool.out.wait_line(f"subscribers {STEADY}")
    joined = []
    deadline = time.monotonic() + TIMEOUT + CHURN_MESSAGES / RATE
    while not any(PUBLISHED_LINE.match(line) for line in tool.out.snapshot()):
        assert time.monotonic() < deadline and tool.proc.poll() is None, "publishing did not end"
        late = RawSubscriber(uri, "/churn", f"/late_{len(joined)}")
        joined.append(late)
        # Each stays for a few messages, then leaves; some leave at once.
        if len(joined) % 3:
            try:
                late.wait(lambda got: len(got) >= 3, timeout=5, what="three messages")
            except AssertionError:
                pass  # publishing ended meanwhile
        late.stop()
    tool.wait_published()
    expected = [f"msg {n}".ljust(CHURN_SIZE, "x") for n in range(CHURN_MESSAGES)]
    for reader in steady:
        assert reader.wait(lambda got: len(got) >= CHURN_MESSAGES) == expected, reader.caller
    heard = [late for late in joined if late.texts]
    assert len(heard) >= 20, f"only {len(heard)} of the {len(joined)} that came and went got a message"
    for late in heard:
        got = message_numbers(list(late.texts))
        assert got == list(range(got[0], got[0] + len(got))), (late.caller, got)
        assert all(len(t) == CHURN_SIZE for t in late.texts), late.caller
    assert tool.proc.poll() is None


BIG = 512 * 1024
BIG_MESSAGES = 300  # 150 MB in 3 s
BIG_QUEUE = 10
# What the node may hold: the queue's 10 frames of 0.5 MB, one part-sent frame per
# subscriber, the encoding buffer, and the sanitizer's 4 MB quarantine: about 11 MB. A
# queue that grew with the stalled subscriber's backlog would hold most of the 150 MB.
# ThreadSanitizer's shadow adds several bytes for each byte the node touches (35 MB
# measured there): three times the bound, still far below an unbounded queue's figure,
# which that shadow would multiply too.
BIG_BOUND_MB = 96 if UNDER_TSAN else 32


@LINUX_ONLY
def test_a_subscriber_that_reads_nothing_costs_the_publication_its_queue_only(master, ros_home, peers):
    asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), SANITIZER_OPTIONS]))
    tool = peers(PublishTool(master, ros_home, "/big", BIG_MESSAGES, RATE, BIG_QUEUE, 2, BIG, ASAN_OPTIONS=asan))
    uri = tool.wait_advertised()
    memory = PeakMemory(tool.proc)
    memory.mark_started()
    sampler = Sampler(tool.proc.pid, memory)
    try:
        peers(RawSubscriber(uri, "/big", "/stalled", read=False, receive_buffer=4096))
        reader = peers(RawSubscriber(uri, "/big", "/reader"))
        count, longest = tool.wait_published(timeout=TIMEOUT + BIG_MESSAGES / RATE)
        last = f"msg {BIG_MESSAGES - 1}".ljust(BIG, "x")
        texts = reader.wait(lambda got: last in got, what="the last message")
    finally:
        sampler.stop()
    assert count == BIG_MESSAGES
    sent = message_numbers(texts)
    # The reader keeps up, but on a loaded machine may fall a queue behind: what it gets
    # is in order, each message whole.
    assert sent == sorted(set(sent)) and all(len(t) == BIG for t in texts)
    assert longest < PUBLISH_BOUND, f"the longest publish call took {longest * 1000:.1f} ms"
    measured = memory.measured_mb()
    assert measured is not None and measured < BIG_BOUND_MB, f"{memory.what()}: {memory.describe()}"
    assert tool.proc.poll() is None


def echo_once(master, ros_home, topic):
    """`rostopic echo -n 1 topic` to its end; gives its standard output."""
    proc = ros_tool_popen(["rostopic", "echo", "-n", "1", topic], ros_env(master.uri, ros_home),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        out, err = proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        pytest.fail(f"rostopic echo got no message: {out!r} {err!r}")
    assert proc.returncode == 0, err
    return out


def roscpp_heard_once(request, topic, name):
    """The first message that a roscpp subscriber started now hears on `topic`."""
    echo = request.getfixturevalue("run_roscpp_echo")(topic, name)
    return echo.out.wait(first_lines("heard: ", 1), what="a message heard by roscpp")[0]


GRAPH_PUB_LATCHING = "publishing and latching message. Press ctrl-C to terminate"


def latched_by_publish_tool(master, ros_home, peers):
    tool = peers(PublishTool(master, ros_home, "/latched", 1, RATE, 1, 0, 0, latch=True))
    tool.wait_advertised()
    assert tool.wait_published()[0] == 1


def latched_by_graph_pub(master, ros_home, peers):
    # Its line comes once the message is published.
    pub = peers(Listener(master, ros_home, ["/latched", "std_msgs/String", "msg 0", "-l"], binary="graph-pub"))
    pub.out.wait_line(GRAPH_PUB_LATCHING)


@pytest.mark.parametrize("peer", ["rostopic echo", "roscpp"])
@pytest.mark.parametrize("publish", [latched_by_publish_tool, latched_by_graph_pub], ids=["publish_tool", "graph-pub"])
def test_a_latched_message_reaches_subscribers_started_after_it(master, ros_home, peers, request, publish, peer):
    publish(master, ros_home, peers)
    # Kept for every later subscriber, not only the first.
    for n in range(2):
        if peer == "roscpp":
            assert roscpp_heard_once(request, "/latched", f"late_{n}") == "msg 0"
        else:
            assert echo_once(master, ros_home, "/latched") == 'data: "msg 0"\n---\n'


LINUX_BUILD = os.environ.get("GRAPH_E2E_LINUX_BUILD", os.path.join(ROOT, "build", "debug"))


@pytest.mark.skipif(not UNDER_WINE, reason="the Windows build's listener against the Linux talker")
def test_the_listener_under_wine_hears_the_linux_talker(run_listener, master, ros_home, peers):
    linux_talker = os.path.join(LINUX_BUILD, "talker")
    if not os.path.exists(linux_talker):
        pytest.skip(f"no Linux talker built at {linux_talker} (GRAPH_E2E_LINUX_BUILD)")
    listener = run_listener()
    wait_registered(master, "/listener", "subscriber", "/chatter")
    talker = peers(LinuxProgram([linux_talker], ros_env(master.uri, ros_home, GRAPH_LOG_STYLE="never")))
    got = listener.out.wait(first_lines(RECEIVED, 3), what="three of the Linux talker's messages")
    assert consecutive(numbers(got)), got
    talker.out.wait(lambda lines: any(line.endswith(f"]: {got[-1]}") for line in lines),
                    what=f"the talker's log line of {got[-1]!r}")


class LinuxProgram:
    """One of our Linux programs, whatever the build under test."""

    def __init__(self, command, env):
        self.proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.out = Stream(self.proc.stdout)
        self.err = Stream(self.proc.stderr)

    def stop(self):
        stop_process(self.proc, signal.SIGINT, 10)
