"""What the node holds for its peers: a small fixed set of threads whatever the number
of connections, a descriptor per connection and few beyond, and, at the process's
descriptor limit, failures it survives and recovers from.

Read from /proc on Linux; the Windows build under wine runs inside wine's own process,
whose threads and descriptors are wine's, so these do not apply there."""
import threading
import time

import pytest

from support.held_connections import HeldConnections
from support.listener import node_uri, wait_registered
from support.node_calls import call, get_pid, host_port
from support.process_info import descriptors, sanitizer_threads, thread_count, thread_names, thread_nice_values
from support.ros import SANITIZED, UNDER_WINE, wait_for
from support.rosout_client import RosoutClient
from support.talkers import Talker
from support.tcpros_wire import header_block

pytestmark = pytest.mark.skipif(UNDER_WINE, reason="threads and descriptors of a program under wine are wine's")

RECEIVED = "[INFO @ src/main2.cpp:29]: Received: "

# Idle with one subscription: main, console events, the I/O loop's one thread, the
# subscription's callback thread and the diagnostics writer.
IDLE_THREADS = 5
# How long the idle figure must hold once reached: a thread that comes and goes while
# the node is idle would show within it.
IDLE_HOLDS = 1.0
ROSOUT_SUBSCRIBERS = 50
IDLE_HTTP_CONNECTIONS = 50
PUBLISHERS = 3
ADDED_THREADS = 2
# Beyond the one socket of each of those connections.
ADDED_DESCRIPTORS = 60


def most_threads(pid, seconds=1.0):
    """The most threads seen over `seconds`, sampled ten times a second."""
    most = 0
    deadline = time.monotonic() + seconds
    while True:
        most = max(most, thread_count(pid))
        if time.monotonic() >= deadline:
            return most
        time.sleep(0.1)


def started_idle(run_listener, master, **options):
    """The listener, subscribed and registered: (listener, its pid, its URI)."""
    listener = run_listener(**options)
    wait_registered(master, "/listener", "subscriber", "/chatter")
    wait_registered(master, "/listener", "publisher", "/rosout")
    return listener, listener.proc.pid, node_uri(master, "/listener")


def wait_idle_threads(pid, own):
    """Waits until the node runs exactly its idle threads (the start-up's name look-ups
    and master calls over), then gives the most seen while that lasts IDLE_HOLDS."""
    wait_for(lambda: thread_count(pid) - own == IDLE_THREADS, timeout=20,
             what=f"the node to settle at {IDLE_THREADS} threads (it has {thread_count(pid) - own})")
    return most_threads(pid, IDLE_HOLDS)


def test_threads_tell_what_they_are_at_the_system_level(run_listener, master):
    # The main thread keeps the program's name; the others carry their own, so that
    # top -H and a debugger tell them apart.
    listener, pid, _ = started_idle(run_listener, master)
    wait_idle_threads(pid, sanitizer_threads(pid))
    names = thread_names(pid)
    expected = ["listener", "io-0", "console-events", "diagnostics", "sub /chatter"]
    # A sanitizer's own thread may go by the program's name too.
    assert set(expected) <= set(names), names


def test_the_large_request_thread_runs_below_the_loop(run_listener, master):
    # Requests of megabytes are parsed beside the loop; on a machine with few cores that
    # thread must take only the time that the loop and the callbacks leave. It lives
    # while it has a request to parse: large ones are sent until it is seen.
    listener, pid, uri = started_idle(run_listener, master)
    seen = {}
    done = threading.Event()

    def send_large():
        while not done.is_set():
            call(uri, "getPid", "/tester", [1] * 30000)  # some 850 KB of XML

    sender = threading.Thread(target=send_large, daemon=True)
    sender.start()
    try:
        def large_thread_seen():
            seen.update(thread_nice_values(pid))
            return "xmlrpc-large" in seen
        wait_for(large_thread_seen, timeout=30, interval=0.01, what="the large-request thread")
    finally:
        done.set()
        sender.join(timeout=60)
    assert seen["xmlrpc-large"] > seen["io-0"], seen


def test_threads_and_descriptors_stay_few_under_many_connections(run_listener, master, peers):
    listener, pid, uri = started_idle(run_listener, master)
    own = sanitizer_threads(pid)
    idle_threads = wait_idle_threads(pid, own)
    idle = descriptors(pid)

    rosout = [peers(RosoutClient(uri, caller_id=f"/rosout_reader_{n}")) for n in range(ROSOUT_SUBSCRIBERS)]
    for n in range(PUBLISHERS):
        peers(Talker(master, prefix=f"talker{n}", interval=0.2, name=f"/talker_{n}"))
    for n in range(PUBLISHERS):
        listener.out.wait(lambda lines: any(line.startswith(f"{RECEIVED}talker{n} ") for line in lines),
                          what=f"a message of talker {n}")
    host, port = host_port(uri)
    idle_http = peers(HeldConnections(host, port, IDLE_HTTP_CONNECTIONS))
    assert idle_http.opened == IDLE_HTTP_CONNECTIONS, idle_http.failures
    connections = ROSOUT_SUBSCRIBERS + IDLE_HTTP_CONNECTIONS + PUBLISHERS
    # The node has taken every connection; well within the endpoint's time limit for
    # a request, so none of the idle ones has been closed yet.
    wait_for(lambda: descriptors(pid)["socket"] >= idle["socket"] + connections, timeout=10,
             what=f"a socket for each of the {connections} connections")
    # Each subscriber is served.
    for client in rosout:
        client.wait(lambda records: any(r["msg"].startswith("Received: talker") for r in records),
                    what="a record of a received message")

    loaded_threads = most_threads(pid)
    loaded = descriptors(pid)
    added = sum(loaded.values()) - sum(idle.values())
    assert (idle_threads - own == IDLE_THREADS and loaded_threads - idle_threads <= ADDED_THREADS
            and added - connections <= ADDED_DESCRIPTORS), \
        (f"{idle_threads} threads when idle with one subscription ({own} of them the sanitizer's); "
         f"{connections} connections added {loaded_threads - idle_threads} threads (to {loaded_threads}) and "
         f"{added} descriptors ({dict(idle)} -> {dict(loaded)})")
    assert get_pid(uri) == pid


FILE_LIMIT = 64
ROSOUT_CONNECTIONS = 100
# How long the node is held at its limit after its first failed accept.
HOLD = 4
# A failed accept is retried after a back-off, not at once: a loop that retried at once
# would report thousands of failures a second.
ACCEPT_FAILURES_PER_SECOND = 10
ACCEPT_FAILED = "TCP connection failed at topic '/rosout': "


@pytest.mark.skipif(SANITIZED, reason="the sanitizers' own checks fail at the descriptor limit")
def test_descriptor_limit_is_survived_and_service_resumes(run_listener, master, peers):
    limit = f"--nofile={FILE_LIMIT}:{FILE_LIMIT}"
    listener, pid, uri = started_idle(run_listener, master, prefix=["prlimit", limit, "--"])
    with open(f"/proc/{pid}/limits") as limits:
        assert any(line.startswith("Max open files") and line.split()[3:5] == [str(FILE_LIMIT)] * 2
                   for line in limits), "the descriptor limit was not applied"
    before = peers(Talker(master, prefix="before", name="/before"))
    listener.out.wait_line(RECEIVED + "before 2")

    _, _, (_, _, port) = call(uri, "requestTopic", "/crowd", "/rosout", [["TCPROS"]])
    header = header_block({"callerid": "/crowd", "md5sum": "*", "type": "*", "topic": "/rosout"})
    crowd = peers(HeldConnections("127.0.0.1", port, ROSOUT_CONNECTIONS, first=header))
    assert crowd.opened > FILE_LIMIT, crowd.failures
    listener.err.wait(lambda lines: any(ACCEPT_FAILED in line for line in lines) or listener.proc.poll() is not None,
                      what="a failed accept at the descriptor limit")
    hit = time.monotonic()
    # About time itself: the node is held at its limit, and its failed accepts counted, for a while.
    time.sleep(HOLD)
    status = listener.proc.poll()
    assert status is None, f"the node ended at its descriptor limit with status {status}: {listener.err.snapshot()}"
    failures = [line for line in listener.err.snapshot() if ACCEPT_FAILED in line]
    assert " ERROR " in failures[0], failures[0]
    assert len(failures) <= ACCEPT_FAILURES_PER_SECOND * (time.monotonic() - hit + 1), \
        f"{len(failures)} failed accepts reported in {time.monotonic() - hit:.1f} s"

    crowd.stop()
    # Descriptors free again: the endpoint answers, the publisher already connected is
    # still heard, a new one is taken, and so is a new /rosout subscriber.
    assert get_pid(uri) == pid
    listener.out.wait_line(f"{RECEIVED}before {before.sent() + 3}")
    peers(Talker(master, prefix="after", name="/after"))
    listener.out.wait_line(RECEIVED + "after 3")
    late = peers(RosoutClient(uri, caller_id="/late_reader"))
    late.wait(lambda records: any(r["msg"].startswith("Received: ") for r in records), what="records after the limit")
    assert listener.proc.poll() is None
