"""The first publisher list at start-up, and publishers that hang in their handshake.

Subscribing waits (up to 2 s) for the negotiations of the first publisher list, so the
first once-a-second report already names a publisher that was running before the
start, and the failures of that list are reported before it. A stop request that comes
while the first list is still held up by a silent publisher does not lose the failures
seen so far. A publisher that accepts the connection and never sends its header stalls
no other publisher's messages, whether it is named at the start or comes later."""
import io
import json
import re
import subprocess
import time

import pytest

from support.fake_xmlrpc import fault, http_reply
from support.hung_publisher import HungPublisher
from support.listener import START_TIMEOUT, TIMEOUT, Listener, node_uri, publishers_of, wait_registered
from support.node_calls import PendingCall, call
from support.ros import SLOWDOWN, stopped_at_end, wait_for
from support.silent_peer import SilentServer
from support.talkers import Talker

RECEIVED = "[INFO @ src/main2.cpp:29]: Received: "
REPORT = "[INFO @ src/main2.cpp:38]: Publisher uris: "
FIRST_LINE = "The first argument can be the topic name!"
# Any failed requestTopic whose reply is an XML-RPC fault reads "error".
SUBSCRIBE_FAILED = "Failed to subscribe to all publishers of topic '/chatter': error"
DIAGNOSTIC = re.compile(r"\[\S+ ERROR [\w:]+\] (.*)")
# What the silent publisher's requestTopic gives at its time limit.
REQUEST_TOPIC_TIMED_OUT = "no complete reply within"

# Starts in a row, each of which must name the running publisher in its first report.
STARTS = 10
# The time limits on a publisher's requestTopic and on its connection header.
REQUEST_TOPIC_LIMIT = 10.0
HEADER_LIMIT = 10.0
# The stop request of the held-up first list: after the subscribe wait, well before the
# silent publisher's limit.
STOP_AFTER = 3.0
# The live publisher talks every 50 ms; a pause longer than this in what the listener
# logs of it is a stall.
LONGEST_GAP = 1.0 * SLOWDOWN
# The live publisher's first message after the start, with a hung one listed before it.
LIVE_WITHIN = 3.0 * SLOWDOWN
# How long the live publisher is watched after the hung one was reached: past the
# hung one's header limit, so that its whole handshake is covered.
WATCH = HEADER_LIMIT + 2.0


class MergedOutput(Listener):
    """The listener with standard error written into the pipe of its standard output, so
    that `out` holds the lines of both in the order the node wrote them (two pipes read
    on two threads cannot tell which of two close lines came first). `err` stays empty."""

    def _popen(self, command, **kwargs):
        kwargs["stderr"] = subprocess.STDOUT
        proc = super()._popen(command, **kwargs)
        proc.stderr = io.StringIO()
        return proc


@pytest.fixture
def run_merged(master, ros_home):
    """Starts the listener with merged output: run_merged(args, **env) -> MergedOutput."""
    yield from stopped_at_end(lambda args=(), **env: MergedOutput(master, ros_home, args, **env))


def first_index(lines, matches):
    return next((i for i, line in enumerate(lines) if matches(line)), None)


def is_report(line):
    return line.startswith(REPORT)


def is_subscribe_failure(line):
    found = DIAGNOSTIC.fullmatch(line)
    return found is not None and found.group(1) == SUBSCRIBE_FAILED


def register_faulty(master, fake_xmlrpc, answer_after=0.0):
    """A publisher at the master whose requestTopic is answered with an XML-RPC fault,
    `answer_after` seconds after the request."""
    def respond(_request):
        time.sleep(answer_after)
        return http_reply("200 OK", fault(1, "error"))

    faulty = fake_xmlrpc(respond)
    code, text, _ = master.proxy.registerPublisher("/faulty", "/chatter", "std_msgs/String", faulty.uri)
    assert code == 1, text
    return faulty


# The first report.

def test_first_report_names_a_publisher_running_before_the_start(run_listener, master, publishers):
    publishers("/chatter", "data: hi", rate=10, name="talker")
    wait_for(lambda: "/talker" in publishers_of(master, "/chatter"), TIMEOUT, what="the publisher at the master")
    uri = node_uri(master, "/talker")
    firsts = []
    # One start in two used to report "[]" first: each start is a new draw of the race
    # between the first list's negotiation and the first report.
    for _ in range(STARTS):
        listener = run_listener(["_log_names:=true", "x"])
        listener.out.wait(lambda lines: any(is_report(line) for line in lines), START_TIMEOUT, what="a first report")
        firsts.append(next(line for line in listener.out.snapshot() if is_report(line)))
        listener.interrupt()
        assert listener.finish() == 0
    missing = [start for start, line in enumerate(firsts) if uri not in json.loads(line[len(REPORT):])]
    assert missing == [], f"the first report of starts {missing} (of {STARTS}) does not name {uri}: {firsts}"


# The first list's failures.

@pytest.mark.parametrize("answer_after", [pytest.param(0.0, id="fails-at-once"),
                                          pytest.param(0.5, id="fails-after-half-a-second")])
def test_first_list_failure_is_reported_before_the_first_report(run_merged, master, fake_xmlrpc, answer_after):
    # Subscribing waits up to 2 s for the first list, so a failure within that time is
    # reported before the first report. Half a second is well inside that wait, and
    # long after the first report of a node that does not wait.
    register_faulty(master, fake_xmlrpc, answer_after)
    listener = run_merged(["_log_names:=true", "x"])
    listener.out.wait(lambda lines: any(is_report(line) for line in lines), START_TIMEOUT, what="a first report")
    listener.out.wait(lambda lines: any(is_subscribe_failure(line) for line in lines), TIMEOUT,
                      what=repr(SUBSCRIBE_FAILED))
    lines = listener.out.snapshot()
    report, failure = first_index(lines, is_report), first_index(lines, is_subscribe_failure)
    assert failure < report, f"the failure came after the first report: {lines[:failure + 1]}"
    # Nobody could be reached.
    assert lines[report] == REPORT + "[]"
    listener.interrupt()
    assert listener.finish() == 0
    # Reported once, for the one list.
    assert sum(map(is_subscribe_failure, listener.out.lines)) == 1, listener.out.lines


def test_first_list_failure_is_reported_when_stopped_before_the_list_ends(run_merged, master, fake_xmlrpc, peers):
    # The list names a silent publisher, whose requestTopic holds the list's end back
    # until its 10 s limit, and one that fails at once.
    silent = peers(SilentServer())
    silent.register(master)
    faulty = register_faulty(master, fake_xmlrpc)
    listener = run_merged(["_log_names:=true", "x"])
    assert silent.wait_contacted(timeout=START_TIMEOUT), "the silent publisher was never asked"
    asked = time.monotonic()
    # Subscribing is over (the first report comes after it) and the failing one was asked.
    listener.out.wait(lambda lines: any(is_report(line) for line in lines), TIMEOUT, what="a first report")
    wait_for(lambda: faulty.requests, TIMEOUT, what="the failing publisher asked")
    # Nothing to wait on between the failure and the stop: the request must come past
    # the subscribe wait, when the failure has long been known, and well before the
    # silent publisher's limit.
    time.sleep(max(0.0, asked + STOP_AFTER - time.monotonic()))
    stopped = time.monotonic()
    listener.interrupt()
    try:
        listener.proc.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        pytest.fail(f"still running {TIMEOUT} s after the stop request")
    ended = time.monotonic()
    assert listener.finish() == 0
    lines = listener.out.lines
    assert ended - asked < REQUEST_TOPIC_LIMIT, \
        f"ended {ended - stopped:.1f} s after the stop request, past the silent publisher's limit: {lines}"
    assert not any(REQUEST_TOPIC_TIMED_OUT in line for line in lines), lines
    assert sum(map(is_subscribe_failure, lines)) == 1, \
        f"{SUBSCRIBE_FAILED!r} should be written once before the end: {lines}"


# Hung publishers.

def live_arrivals(listener):
    """(arrival time, number) of each message of the live publisher so far."""
    prefix = RECEIVED + "live "
    return [(t, int(line[len(prefix):])) for t, line in listener.out.timed() if line.startswith(prefix)]


def assert_steady(listener, hung, since, until, what):
    """The live publisher's messages arrive with no pause longer than LONGEST_GAP from
    `since` to `until` (waited for), and their numbers only ever go up."""
    wait_for(lambda: any(t >= until for t, _ in live_arrivals(listener)),
             timeout=max(0.0, until - time.monotonic()) + TIMEOUT, what="the live publisher's messages to go on")
    arrivals = live_arrivals(listener)
    times = [since] + [t for t, _ in arrivals if since < t < until] + [until]
    gap, at = max((later - earlier, earlier) for earlier, later in zip(times, times[1:]))
    assert gap <= LONGEST_GAP, \
        (f"no message of the live publisher for {gap:.1f} s, from {at - since:.1f} s after {what}; "
         f"the hung one was reached at {hung_seconds(hung, since)}")
    numbers = [n for _, n in arrivals]
    assert all(a < b for a, b in zip(numbers, numbers[1:])), numbers


def hung_seconds(hung, since):
    """When the hung publisher was first connected to, in seconds from `since`."""
    return "never" if hung.connected_at is None else f"{hung.connected_at - since:.1f} s"


@pytest.mark.parametrize("announced", ["by-the-master", "by-publisherUpdate"])
def test_hung_publisher_announced_later_stalls_no_live_one(run_listener, master, peers, announced):
    hung = peers(HungPublisher())
    if announced == "by-the-master":
        live = peers(Talker(master, prefix="live"))
        listener = run_listener()
        wait_registered(master, "/listener", "subscriber", "/chatter")
    else:
        live = peers(Talker(None, prefix="live"))
        listener = run_listener()
        wait_registered(master, "/listener", "subscriber", "/chatter")
        uri = node_uri(master, "/listener")
        assert call(uri, "publisherUpdate", "/e2e", "/chatter", [live.uri])[0] == 1
    listener.out.wait(lambda lines: len(live_arrivals(listener)) >= 5, TIMEOUT, what="the live publisher delivering")

    since = time.monotonic()
    if announced == "by-the-master":
        # The master tells the node of both, the live one first.
        hung.register(master, "/chatter")
    else:
        update = PendingCall(uri, "publisherUpdate", "/e2e", "/chatter", [hung.uri, live.uri], timeout=60)
        assert update.sent.wait(TIMEOUT)
    assert hung.connected.wait(TIMEOUT), "the hung publisher was never connected to"
    what = "the master announced it" if announced == "by-the-master" else "the publisherUpdate naming it"
    assert_steady(listener, hung, since, hung.connected_at + WATCH, what)
    # Its header limit ended the hung connection meanwhile.
    assert hung.closed_by_subscriber.wait(TIMEOUT)
    assert listener.proc.poll() is None


def test_hung_publisher_listed_first_at_the_start_stalls_no_live_one(run_listener, master, peers):
    # Both at the master before the start: the first list names the hung one first,
    # whichever order the node takes it in (by the master's, or by URI).
    hung = peers(HungPublisher())
    hung.register(master, "/chatter")
    live = peers(Talker(master, prefix="live"))
    assert hung.uri < live.uri
    listener = run_listener()
    start = listener.out.wait_timed(lambda line: line == FIRST_LINE, START_TIMEOUT, what="the first start-up line")
    heard = listener.out.wait_timed(lambda line: line.startswith(RECEIVED + "live "), HEADER_LIMIT + TIMEOUT,
                                    what="the live publisher's first message")
    assert hung.connected.wait(TIMEOUT), "the hung publisher was never connected to"
    assert heard - start <= LIVE_WITHIN, \
        (f"the live publisher's first message came {heard - start:.1f} s after the start; "
         f"the hung one was reached at {hung_seconds(hung, start)}")
    assert_steady(listener, hung, heard, hung.connected_at + WATCH, "the live publisher's first message")
    assert hung.closed_by_subscriber.wait(TIMEOUT)
    assert listener.proc.poll() is None
