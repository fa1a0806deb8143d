"""Faults of /rosout subscribers. One that stops reading: the other subscribers are
served without a gap all the while (each subscriber has its own queue of 100 frames,
and the stalled one's drops its oldest), and the stalled subscriber is dropped after
the write time limit (10 s). Clients that
connect and never send their header: each refused after its own handshake time limit
(5 s), while the subscribers behind them are handshaken beside them; as many as the
node handshakes at once (64), each announcing the largest header, cost it next to
nothing, and the subscriber behind them is taken once one of them is refused.
Subscribers that come while the node has no descriptor left: reported, tried again,
and served once descriptors are free. And clients that connect and close at once, many
of them, while nobody reads the node's standard error: their diagnostics wait for the
stream (or are dropped and counted) and hold up nothing else."""
import os
import re
import resource
import socket
import struct
import time

import pytest

from support.fake_tcpros import header_block, read_header
from support.held_connections import HeldConnections
from support.listener import TIMEOUT
from support.node_calls import call
from support.ros import SANITIZED, SLOWDOWN, UNDER_WINE
from support.rosout_client import RosoutClient
from support.talkers import Talker
from test_exit import wait_writer_stuck

WRITE_LIMIT = 10
HANDSHAKE_LIMIT = 5
QUEUE = 100
MAX_HANDSHAKES = 64
HEADER_CAP = 1 << 20
# The endpoint answers within this however many diagnostics wait for standard error.
ANSWERED_WITHIN = 1.0 * SLOWDOWN
BROKEN_HANDSHAKE = ("ERROR graph::tcpros::publisher] Failed to connect to topic '/rosout'")
DROPPED = re.compile(r"\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ WARN  graph::log::diagnostics\] "
                     r"(\d+) diagnostic lines dropped")


def test_rosout_subscriber_that_stops_reading(node, master, peers):
    listener = node().wait_ready()
    stalled = peers(RosoutClient(listener.uri, reading=False, caller_id="/stalled", receive_buffer=4096))
    served = peers(RosoutClient(listener.uri, caller_id="/served"))
    # Records of 16 kB each, up to 50 a second: the stalled client's buffers fill
    # within seconds, and its own queue then drops its oldest until its write time
    # limit drops it; the served client is not held up meanwhile.
    talker = peers(Talker(master, prefix="tick", interval=0.02, size=16000))
    # Long enough for the stalled client's buffers to fill (a few seconds) and its write
    # time limit to run out after that; its draining below must come after the drop.
    span = WRITE_LIMIT + 10
    served.wait(lambda records: len(records) > 1 and records[-1]["arrived"] - records[0]["arrived"] > span,
                timeout=TIMEOUT + span, what=f"{span} s of records for the served client")
    # The stalled client was dropped by the node once its write time was up: after
    # what the system had buffered for it, its reads end.
    assert stalled.closed_by_node(TIMEOUT)
    last = talker.sent()
    served.wait(lambda records: any(r["msg"].startswith(f"Received: tick {last + 5}.") for r in records),
                timeout=TIMEOUT, what="records after the stalled client was dropped")
    # Every record reached the served client, in order, all through the stall: held up
    # for the write time limit (500 records), its queue of 100 would have dropped some.
    seqs = [r["seq"] for r in served.snapshot()]
    assert seqs == list(range(seqs[0], seqs[0] + len(seqs))), seqs
    assert listener.answers()
    # Dropping a subscriber and dropping queued frames are silent.
    assert listener.err.snapshot() == []
    listener.check_memory()


def test_rosout_subscriber_that_never_sends_its_header(node, master, peers):
    listener = node().wait_ready()
    _, _, (_, host, port) = call(listener.uri, "requestTopic", "/silent", "/rosout", [["TCPROS"]])
    silent = socket.create_connection(("127.0.0.1" if host == "localhost" else host, port), timeout=TIMEOUT)
    try:
        # Handshaken beside the silent one, which is refused once its time limit has run out.
        served = peers(RosoutClient(listener.uri, caller_id="/served", timeout=HANDSHAKE_LIMIT + TIMEOUT))
        listener.wait_diagnostic("Failed to connect to topic '/rosout'\n    Caused by:timed out waiting for the peer")
        failures = listener.error_lines("Failed to connect to topic '/rosout'")
        assert len(failures) == 1 and "ERROR graph::tcpros::publisher] " in failures[0], listener.err.lines
        peers(Talker(master, prefix="tick"))
        served.wait(lambda records: any(r["msg"] == "Received: tick 3" for r in records), what="tick 3 on /rosout")
        listener.wait_received("tick 3")
        silent.settimeout(TIMEOUT)
        assert silent.recv(1) == b""
    finally:
        silent.close()
    assert listener.answers()
    listener.check_memory()


SILENT_CLIENTS = 4
# Far below the limit of even one silent client, where one after another four of them
# held a later subscriber for 20 s.
SERVED_WITHIN = 3


def test_rosout_silent_clients_hold_up_no_subscriber(node, master, peers):
    """Handshakes run side by side, each within its own time limit: clients that connect
    and never send their header hold up no subscriber that comes after them, and each
    of them is refused once its own limit is up."""
    listener = node().wait_ready()
    peers(Talker(master, prefix="tick"))
    listener.wait_received("tick 1")  # records come every 50 ms from here on
    _, _, (_, host, port) = call(listener.uri, "requestTopic", "/silent", "/rosout", [["TCPROS"]])
    address = ("127.0.0.1" if host == "localhost" else host, port)
    silent = []
    try:
        for _ in range(SILENT_CLIENTS):
            silent.append(socket.create_connection(address, timeout=TIMEOUT))
        connected = time.monotonic()
        served = peers(RosoutClient(listener.uri, caller_id="/served"))
        first = served.wait(lambda records: records and records[0], what="a first record")
        assert first["arrived"] - connected < SERVED_WITHIN, first["arrived"] - connected
        for conn in silent:
            conn.settimeout(HANDSHAKE_LIMIT + TIMEOUT)
            assert conn.recv(1) == b""
            # Its own limit, counted from its accept: not one after another's.
            closed = time.monotonic() - connected
            assert HANDSHAKE_LIMIT - 0.5 < closed < 2 * HANDSHAKE_LIMIT, closed
    finally:
        for conn in silent:
            conn.close()
    refused = "Failed to connect to topic '/rosout'\n    Caused by:timed out waiting for the peer"
    listener.err.wait(lambda lines: "\n".join(lines).count(refused) >= SILENT_CLIENTS,
                      what=f"{SILENT_CLIENTS} refused handshakes")
    failures = listener.error_lines("Failed to connect to topic '/rosout'")
    assert len(failures) == SILENT_CLIENTS and all("ERROR graph::tcpros::publisher] " in f for f in failures), \
        listener.err.lines
    served.wait(lambda records: len(records) >= 20, what="records after the refusals")
    assert listener.answers()
    listener.check_memory()


def test_rosout_handshakes_at_the_cap_announcing_the_largest_header(node, master, peers):
    """As many clients as the node handshakes at once, each announcing a header at the
    cap (1 MiB) and sending nothing more: the buffers grow with what arrives, so they
    cost next to nothing, not a megabyte each; the subscriber behind them waits in the
    backlog until their limits run out, and is then served."""
    listener = node().wait_ready()
    peers(Talker(master, prefix="tick"))
    listener.wait_received("tick 1")
    _, _, (_, host, port) = call(listener.uri, "requestTopic", "/announcing", "/rosout", [["TCPROS"]])
    announcing = peers(HeldConnections("127.0.0.1" if host == "localhost" else host, port, MAX_HANDSHAKES,
                                       first=struct.pack("<I", HEADER_CAP), timeout=TIMEOUT))
    assert announcing.opened == MAX_HANDSHAKES, announcing.failures
    connected = time.monotonic()
    served = peers(RosoutClient(listener.uri, caller_id="/served", timeout=HANDSHAKE_LIMIT + TIMEOUT))
    # Every handshake slot was taken: it came once the first of them was refused.
    assert time.monotonic() - connected > HANDSHAKE_LIMIT / 2, time.monotonic() - connected
    served.wait(lambda records: len(records) >= 3, what="records after the wait")
    refused = "Failed to connect to topic '/rosout'\n    Caused by:timed out waiting for the peer"
    listener.err.wait(lambda lines: "\n".join(lines).count(refused) >= MAX_HANDSHAKES,
                      what=f"{MAX_HANDSHAKES} refused handshakes")
    assert listener.answers()
    listener.check_memory()


@pytest.mark.skipif(UNDER_WINE or not hasattr(resource, "prlimit") or not os.path.isdir("/proc/self/fd"),
                    reason="needs Linux descriptor limits")
@pytest.mark.skipif(SANITIZED, reason="the sanitizers' own checks fail at the descriptor limit")
def test_rosout_at_the_descriptor_limit(node, master, peers):
    """With every descriptor of the node in use, accepting a /rosout subscriber fails
    with a diagnostic and is tried again after a pause; the node goes on with what it
    has, and once descriptors are free again the subscribers that waited are served."""
    listener = node().wait_ready()
    served = peers(RosoutClient(listener.uri, caller_id="/served"))
    talker = peers(Talker(master, prefix="tick"))
    served.wait(lambda records: any(r["msg"] == "Received: tick 3" for r in records), what="tick 3 on /rosout")
    _, _, (_, host, port) = call(listener.uri, "requestTopic", "/late", "/rosout", [["TCPROS"]])
    address = ("127.0.0.1" if host == "localhost" else host, port)

    pid = listener.proc.pid
    soft, hard = resource.prlimit(pid, resource.RLIMIT_NOFILE)
    # No descriptor number is left free below the limit: the next one the node needs fails.
    highest = max(int(fd) for fd in os.listdir(f"/proc/{pid}/fd"))
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (highest + 1, hard))
    waiting = []
    try:
        for i in range(40):
            conn = socket.create_connection(address, timeout=TIMEOUT)
            conn.sendall(header_block({"callerid": f"/late{i}", "md5sum": "*", "type": "*", "topic": "/rosout"}))
            waiting.append(conn)
            if listener.error_lines("TCP connection failed at topic '/rosout': "):
                break
        listener.wait_diagnostic("TCP connection failed at topic '/rosout': Too many open files")
        # The node lives on and keeps serving the subscriber it has.
        last = talker.sent()
        served.wait(lambda records: any(r["msg"] == f"Received: tick {last + 5}" for r in records),
                    what="records while out of descriptors")
        assert listener.proc.poll() is None
        failures = len(listener.error_lines("TCP connection failed at topic '/rosout': "))
    finally:
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (soft, hard))
    try:
        # The pause before the next try is at most a second: the subscribers that waited
        # in the listener's backlog are taken, in order, and get records.
        for conn in waiting:
            conn.settimeout(TIMEOUT)
            assert read_header(conn)["topic"] == "/rosout"
        late = RosoutClient(listener.uri, caller_id="/after")
        peers(late)
        last = talker.sent()
        late.wait(lambda records: any(r["msg"] == f"Received: tick {last + 3}" for r in records),
                  what="records to a subscriber after the limit was lifted")
    finally:
        for conn in waiting:
            conn.close()
    # Tried again after growing pauses, not in a tight loop: a handful of reports.
    assert failures < 30, failures
    assert listener.answers()
    listener.check_memory()


# 600 diagnostics are more than the pipe holds; 5 000 are more than the pipe and the
# node's queue of diagnostics together, so that some are dropped.
@pytest.mark.parametrize("broken", [600, 5000])
def test_broken_rosout_handshakes_while_nobody_reads_standard_error(node, master, peers, broken):
    listener = node(read_stderr=False).wait_ready()
    talker = peers(Talker(master, prefix="tick"))
    listener.wait_received("tick 3")
    _, _, (_, host, port) = call(listener.uri, "requestTopic", "/broken", "/rosout", [["TCPROS"]])
    address = ("127.0.0.1" if host == "localhost" else host, port)
    # Each one is refused with a diagnostic of two lines (the failure and its cause).
    for n in range(broken):
        try:
            socket.create_connection(address, timeout=TIMEOUT).close()
        except OSError as failed:
            pytest.fail(f"connection {n} of {broken} to /rosout not taken: {failed!r}")
    wait_writer_stuck(listener.proc.stderr)
    started = time.monotonic()
    try:
        listener.answers()
    except OSError as failed:
        pytest.fail(f"getPid not answered: {failed!r}")
    answered = time.monotonic() - started
    assert answered <= ANSWERED_WITHIN, f"getPid answered after {answered:.2f} s"
    # The handshakes are taken one at a time in the order of acceptance: a subscriber
    # served after them shows that every broken one has been handled.
    served = peers(RosoutClient(listener.uri, caller_id="/served"))
    last = talker.sent()
    listener.wait_received(f"tick {last + 3}")
    served.wait(lambda records: any(r["msg"] == f"Received: tick {last + 3}" for r in records),
                what="records after the broken handshakes")
    listener.check_memory()

    # Once the stream moves, every diagnostic comes out whole, or is counted as dropped.
    err = listener.read_stderr()

    def accounted(lines):
        failures = sum(BROKEN_HANDSHAKE in line for line in lines)
        dropped = sum(int(m.group(1)) for m in map(DROPPED.fullmatch, lines) if m)
        return failures + dropped == broken
    err.wait(accounted, what=f"{broken} broken handshakes written or counted as dropped")
    lines = err.snapshot()
    for i, line in enumerate(lines):
        if BROKEN_HANDSHAKE in line:
            assert re.fullmatch(r"\[\S+Z " + re.escape(BROKEN_HANDSHAKE), line), line
            assert lines[i + 1].startswith("    Caused by:"), lines[i:i + 2]
    notices = [line for line in lines if DROPPED.fullmatch(line)]
    assert len(notices) == (0 if broken == 600 else 1), notices
