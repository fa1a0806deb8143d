"""Faults of /rosout subscribers. One that stops reading: the other subscribers are
still served, the node's queue of 100 frames drops its oldest while the sender waits,
and the stalled subscriber is dropped after the write time limit (10 s). One that
connects and never sends its header: refused after the handshake time limit (5 s), and
the subscribers behind it are then taken."""
import socket
from support.listener import TIMEOUT
from support.node_calls import call
from support.rosout_client import RosoutClient
from support.talkers import Talker

WRITE_LIMIT = 10
HANDSHAKE_LIMIT = 5
QUEUE = 100


def test_rosout_subscriber_that_stops_reading(node, master, peers):
    listener = node().wait_ready()
    stalled = peers(RosoutClient(listener.uri, reading=False, caller_id="/stalled", receive_buffer=4096))
    served = peers(RosoutClient(listener.uri, caller_id="/served"))
    # Records of 16 kB each, up to 50 a second: the stalled client's buffers fill
    # within seconds, and the sender then waits on it until its write time limit.
    talker = peers(Talker(master, prefix="tick", interval=0.02, size=16000))

    def gap(records):
        """The index of the first record after the first gap in the sequence numbers
        (at least two records ahead of it)."""
        for i in range(2, len(records)):
            if records[i]["seq"] > records[i - 1]["seq"] + 1:
                return i
        return None

    i = served.wait(gap, timeout=TIMEOUT + WRITE_LIMIT, what="a gap in the served records")
    last = talker.sent()
    served.wait(lambda records: any(r["msg"].startswith(f"Received: tick {last + 5}.") for r in records),
                timeout=TIMEOUT, what="records after the stall")
    records = served.snapshot()
    before, after = records[i - 1]["seq"], records[i]["seq"]
    # The sender stalled on the frame `before` (sent to the served client before or
    # after the stalled one). The record ahead of it came before the stall, the one
    # after the gap when the sender went on: what the queue dropped meanwhile is its
    # oldest frames. (Had it dropped the newest, the records just ahead of the gap
    # would have come in the same burst as those after it.)
    stall = records[i]["arrived"] - records[i - 2]["arrived"]
    assert stall > WRITE_LIMIT / 2, (before, after, stall)
    # After the gap, the records run on without loss: the newest frames were kept.
    tail = [r["seq"] for r in records[i:]]
    assert tail == list(range(after, after + len(tail))), tail
    assert after - before > QUEUE // 2, (before, after)
    # The stalled client was dropped by the node.
    assert stalled.closed_by_node(TIMEOUT)
    assert listener.answers()
    # Dropping a subscriber and dropping queued frames are silent.
    assert listener.err.snapshot() == []
    listener.check_memory()


def test_rosout_subscriber_that_never_sends_its_header(node, master, peers):
    listener = node().wait_ready()
    _, _, (_, host, port) = call(listener.uri, "requestTopic", "/silent", "/rosout", [["TCPROS"]])
    silent = socket.create_connection(("127.0.0.1" if host == "localhost" else host, port), timeout=TIMEOUT)
    try:
        # Waits behind the silent one, and is taken once its time limit has run out.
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
