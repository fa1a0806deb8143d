"""Peers that stall hold up nothing they need not, and a stop request ends the process
whatever is blocked:

- The master sends a node its next publisherUpdate only once the node has answered the
  one before. So the node answers each within a second, whether or not the publishers
  it names have answered by then: publishers that never answer must not hold up, in the
  master's queue, the news of a live one.
- After the shutdown method, the withdrawal from a master that has stopped answering
  runs beside the I/O loop, not on it: messages go on being logged until the end.
- The report blocked on a full standard output does not keep the process from ending,
  under wall time and under simulated time.
- A publisher list that keeps changing opens no second connection to a publisher the
  node is still connected to: descriptors and memory stay flat, each message is logged
  once."""
import collections
import os
import signal
import subprocess
import time

import pytest

from support.broadcaster import Broadcaster
from support.clock_publisher import ClockPublisher
from support.listener import TIMEOUT, node_uri, registrations_of, wait_registered
from support.memory import peak_rss_kb, program_pid
from support.node_calls import PendingCall, call
from support.process_info import descriptors
from support.ros import SLOWDOWN, UNDER_TSAN, UNDER_WINE, ros_tool, wait_for
from support.rosout_client import RosoutClient
from support.silent_peer import SilentServer
from support.talkers import Burster, Talker
from test_exit import LATE, SHUTDOWN, SIGINT, SIGTERM, StopRequest, wait_writer_stuck

RECEIVED = "[INFO @ src/main2.cpp:29]: Received: "
REPORT_RECORD = "Publisher uris: "
UPDATED = [1, "Publishers updated", 0]
# The node's time limit on a requestTopic call: what a silent publisher costs a
# negotiation, and so a reply that waits for it.
REQUEST_TOPIC_LIMIT = 10.0


# The master's queue of updates.

# A publisherUpdate is answered within this, however the publishers it names behave.
UPDATE_ANSWERED_WITHIN = 1.5 * SLOWDOWN
# A live publisher's first message, from its registration, when its update waits at the
# master behind updates that name silent publishers.
LIVE_HEARD_WITHIN = 3.0 * SLOWDOWN
SILENT_PUBLISHERS = 3


def test_silent_publishers_do_not_hold_up_the_masters_queue(run_listener, master, peers):
    listener = run_listener()
    wait_registered(master, "/listener", "subscriber", "/chatter")
    silent = [peers(SilentServer()) for _ in range(SILENT_PUBLISHERS)]
    first = time.monotonic()
    for n, peer in enumerate(silent):
        peer.register(master, caller_id=f"/silent_pub_{n}")
    # Each registration queues one publisherUpdate for the node at the master, sent once
    # the node has answered the one before. The node asks each silent publisher as its
    # update arrives; once the last has been asked, the live publisher's update waits
    # behind at most that one, which names all three.
    asked = []
    for peer in silent:
        assert peer.wait_contacted(timeout=SILENT_PUBLISHERS * REQUEST_TOPIC_LIMIT + TIMEOUT), \
            f"silent publishers asked {[round(t, 1) for t in asked]} s after the first registration, then no more"
        asked.append(time.monotonic() - first)

    registered = time.monotonic()
    peers(Talker(master, prefix="live", name="/live_talker"))
    heard = listener.out.wait_timed(lambda line: line.startswith(RECEIVED + "live "),
                                    timeout=SILENT_PUBLISHERS * REQUEST_TOPIC_LIMIT + TIMEOUT,
                                    what="the live publisher's first message")
    assert heard - registered <= LIVE_HEARD_WITHIN, \
        (f"the live publisher's first message came {heard - registered:.1f} s after its registration; the "
         f"silent publishers were asked {[round(t, 1) for t in asked]} s after the first one's registration")


@pytest.mark.parametrize("count", [1, 3])
def test_publisher_update_naming_silent_publishers_is_answered_at_once(run_listener, master, peers, count):
    run_listener()
    wait_registered(master, "/listener", "subscriber", "/chatter")
    uri = node_uri(master, "/listener")
    silent = [peers(SilentServer()) for _ in range(count)]
    began = time.monotonic()
    reply = call(uri, "publisherUpdate", "/e2e", "/chatter", [peer.uri for peer in silent],
                 timeout=REQUEST_TOPIC_LIMIT + TIMEOUT)
    took = time.monotonic() - began
    assert (reply, took <= UPDATE_ANSWERED_WITHIN) == (UPDATED, True), f"answered {reply} after {took:.2f} s"
    # Answered before they were, not instead of asking them.
    wait_for(lambda: all(peer.contacted() for peer in silent), timeout=TIMEOUT, what="every silent publisher asked")


# The shutdown method with a master that has stopped answering.

# Both withdrawals run into their shared time limit.
STALLED_EXIT_WITHIN = 7.0 * SLOWDOWN
# Between two logged messages of a 20 msg/s publisher; the last stretch, from the
# subscription's release to the end, holds the topic's own withdrawal (the 0.5 s that
# the shared limit leaves it).
DELIVERY_GAP = 1.0 * SLOWDOWN


def process_state(pid):
    """The state letter of /proc/<pid>/stat: R, S, T (stopped) ..."""
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


@pytest.fixture
def freeze_master(master):
    """Stops the real master's process (SIGSTOP): the system still queues the node's
    connections to it, and nothing answers them. Let go again (SIGCONT) at the end so
    that the master fixture can stop it."""
    frozen = []

    def freeze():
        frozen.append(master.proc)
        master.proc.send_signal(signal.SIGSTOP)
        wait_for(lambda: process_state(master.proc.pid) == "T", timeout=TIMEOUT, what="the master to stop")

    yield freeze
    for proc in frozen:
        proc.send_signal(signal.SIGCONT)


def test_messages_keep_coming_while_the_shutdown_method_waits_for_a_stalled_master(
        run_listener, master, peers, freeze_master):
    listener = run_listener()
    wait_registered(master, "/listener", "subscriber", "/chatter")
    uri = node_uri(master, "/listener")
    peers(Talker(master, prefix="tick", interval=0.05))
    listener.out.wait(lambda lines: sum(line.startswith(RECEIVED + "tick ") for line in lines) >= 5,
                      what="the first messages")
    freeze_master()

    asked = time.monotonic()
    reply = PendingCall(uri, "shutdown", "/e2e", "stop with a stalled master", timeout=TIMEOUT)
    try:
        listener.proc.wait(STALLED_EXIT_WITHIN + LATE)
    except subprocess.TimeoutExpired:
        listener.stop()
        pytest.fail(f"still running {STALLED_EXIT_WITHIN + LATE:.0f} s after the shutdown method")
    ended = time.monotonic()
    status = listener.finish()

    # Lines still in the pipe at the end were written before it.
    arrivals = [min(t, ended) for t, line in listener.out.timed()
                if line.startswith(RECEIVED + "tick ") and t >= asked]
    marks = [asked] + arrivals + [ended]
    gaps = [(later - earlier, earlier - asked) for earlier, later in zip(marks, marks[1:])]
    longest, _ = max(gaps)
    assert (ended - asked <= STALLED_EXIT_WITHIN, status, longest <= DELIVERY_GAP) == (True, 0, True), \
        (f"ended {ended - asked:.1f} s after the shutdown method with status {status}; {len(arrivals)} messages "
         f"logged meanwhile; gaps over {DELIVERY_GAP / 2:.1f} s (length, from s after the method): "
         f"{[(round(gap, 2), round(at, 2)) for gap, at in gaps if gap > DELIVERY_GAP / 2]}")
    assert reply.done.wait(TIMEOUT) and reply.value == [1, "Shutdown", 0], (reply.value, reply.failure)


# The report stuck on a full standard output.

EXIT_WITHIN = 2.0 * SLOWDOWN
# ThreadSanitizer runs a signal's handler only once the thread that took the signal
# enters a call that it intercepts; a thread stuck on the full pipe (waiting for the
# stream's lock, or in its write) never does, so there only the shutdown method is a way.
_TSAN_SIGNALS = "ThreadSanitizer defers a signal taken by a thread stuck on the full pipe"
STOP_WAYS = [pytest.param(SIGINT, marks=pytest.mark.skipif(UNDER_TSAN, reason=_TSAN_SIGNALS)),
             pytest.param(SIGTERM, marks=pytest.mark.skipif(
                 UNDER_WINE or UNDER_TSAN,
                 reason="wine ends the process on SIGTERM without a console event; " + _TSAN_SIGNALS)),
             SHUTDOWN]


@pytest.mark.parametrize("clock", ["wall", "simulated"])
@pytest.mark.parametrize("way", STOP_WAYS)
def test_exit_while_the_report_is_stuck_on_standard_output(run_listener, master, peers, way, clock):
    simulated = clock == "simulated"
    if simulated:
        assert ros_tool(["rosparam", "set", "/use_sim_time", "true"], master.env, timeout=60).returncode == 0
        # A tenth of a second of simulated time every 10 ms: ten reports a second.
        peers(ClockPublisher(master, step=0.1, interval=0.01))
    listener = run_listener(["_log_names:=true", "x"], read_stdout=False)
    wait_registered(master, "/listener", "subscriber", "/chatter")
    uri = node_uri(master, "/listener")
    # The report runs (under simulated time: the clock reaches it); its records on
    # /rosout show it while nobody reads standard output.
    watcher = RosoutClient(uri, caller_id="/report_watcher")
    watcher.wait(lambda records: any(record["msg"].startswith(REPORT_RECORD) for record in records),
                 timeout=TIMEOUT, what="a report on /rosout")
    watcher.stop()
    # Lines of about 300 bytes as fast as the node takes them: the pipe fills, and the
    # report's next log call blocks the main thread.
    flood = peers(Burster(master, size=256, prefix="flood"))
    wait_writer_stuck(listener.proc.stdout)
    assert flood.frames_sent > 0
    StopRequest(listener, way, uri).assert_ends(EXIT_WITHIN)
    # Everything withdrawn; under simulated time the clock's subscription stays.
    assert registrations_of(master, "/listener") == ([("subscriber", "/clock")] if simulated else [])


# A publisher list that keeps changing.

CHURN_SECONDS = 30.0
CHURN_PERIOD = 0.01
# What the node holds once warm, against what it holds at the end.
WARM_AFTER = 3.0
ADDED_DESCRIPTORS = 20
ADDED_MB = 5.0
# Open connections to our publishers beyond which the node is plainly piling them up:
# the churn stops there rather than run the node into its descriptor limit.
RUNAWAY_CONNECTIONS = 200
# Freed blocks wait in AddressSanitizer's quarantine before their memory is used again,
# which would show as a rise the node does not hold; a small one still catches a use
# after free of anything freed recently. Other builds ignore it.
CHURN_ASAN_OPTIONS = "quarantine_size_mb=1:thread_local_quarantine_size_kb=64"


def holdings(pid):
    """(open descriptors, peak resident memory in kB) of the running node; descriptors
    are None under wine, whose process holds wine's own."""
    return (None if UNDER_WINE else sum(descriptors(pid).values())), peak_rss_kb(pid)


def received_numbers(lines, prefixes):
    """How often each message number of each prefix was logged."""
    counts = {prefix: collections.Counter() for prefix in prefixes}
    for line in lines:
        if line.startswith(RECEIVED):
            prefix, _, number = line[len(RECEIVED):].partition(" ")
            if prefix in counts:
                counts[prefix][int(number)] += 1
    return counts


def test_changing_publisher_lists_keep_one_connection_per_publisher(run_listener, master, peers):
    asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), CHURN_ASAN_OPTIONS]))
    listener = run_listener(ASAN_OPTIONS=asan)
    wait_registered(master, "/listener", "subscriber", "/chatter")
    uri = node_uri(master, "/listener")
    pid = program_pid(listener.proc)
    assert pid is not None, "the node's process was not found"
    stays, *alternating = publishers = [peers(Broadcaster(prefix)) for prefix in ("p1", "p2", "p3")]
    lists = [[stays.uri, other.uri] for other in alternating]

    # One call at a time, each waiting for its reply, as the master makes them.
    before = holdings(pid)
    unexpected, calls, warm = [], 0, None
    start = time.monotonic()
    while time.monotonic() < start + CHURN_SECONDS:
        if warm is None and time.monotonic() >= start + WARM_AFTER:
            warm = holdings(pid)
        reply = call(uri, "publisherUpdate", "/e2e", "/chatter", lists[calls % 2], timeout=TIMEOUT)
        calls += 1
        if reply != UPDATED:
            unexpected.append(reply)
        if sum(publisher.open_now() for publisher in publishers) > RUNAWAY_CONNECTIONS:
            break
        time.sleep(max(0.0, start + calls * CHURN_PERIOD - time.monotonic()))  # the churn's pace
    churned = time.monotonic() - start
    end = holdings(pid)
    # Stopped as a runaway before it was warm: against what it held before.
    base, base_what = (warm, "once warm") if warm is not None else (before, "before the churn")

    # The publisher in every list is still heard.
    after = stays.sent()
    listener.out.wait(lambda lines: any(n >= after for n in received_numbers(lines, ["p1"])["p1"]),
                      what="a message of p1 sent after the churn")
    counts = received_numbers(listener.out.snapshot(), [publisher.prefix for publisher in publishers])
    twice = {prefix: sorted(n for n, times in numbers.items() if times > 1) for prefix, numbers in counts.items()}

    problems = []
    if unexpected:
        problems.append(f"{len(unexpected)} of {calls} replies were not {UPDATED}: {unexpected[:3]}")
    if stays.accepted() != 1:
        problems.append(f"{stays.accepted()} connections to p1, listed all along")
    for prefix, numbers in twice.items():
        if numbers:
            problems.append(f"{len(numbers)} messages of {prefix} logged more than once: {numbers[:10]}")
    for publisher in alternating:
        if not counts[publisher.prefix]:
            problems.append(f"nothing of {publisher.prefix} logged ({publisher.accepted()} connections)")
    if end[0] is not None and end[0] - base[0] > ADDED_DESCRIPTORS:
        problems.append(f"descriptors {base[0]} {base_what}, {end[0]} at the end")
    if end[1] is not None and base[1] is not None and (end[1] - base[1]) / 1024.0 > ADDED_MB:
        problems.append(f"peak resident memory {base[1] / 1024.0:.1f} MB {base_what}, "
                        f"{end[1] / 1024.0:.1f} MB at the end")
    assert problems == [], f"after {calls} publisherUpdate calls in {churned:.1f} s: " + "; ".join(problems)
