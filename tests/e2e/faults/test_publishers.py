"""Faults of publishers: one killed outright, one that never sends its header, one that
announces frames the node cannot or should not hold, and frames that do not decode.
After each, a later publisher must still be heard."""
import time

import pytest

from support.fake_tcpros import good_header, string_frame
from support.listener import TIMEOUT, Publisher, publishers_of
from support.fake_xmlrpc import http_reply, ros_reply
from support.node_calls import call
from support.talkers import Misbehaving, Talker

FAILED_TO_CONNECT = "Failed to connect to topic '/chatter'\n    Caused by:"
# The header time limit of the node's subscriber connections is 10 s.
HEADER_LIMIT = 10
# The time limit on a requestTopic call to a publisher is 10 s.
REQUEST_TOPIC_LIMIT = 10


def test_publisher_killed_and_another_one_comes(node, master, ros_home, peers):
    listener = node().wait_ready()
    first = peers(Publisher(master, ros_home, "/chatter", "data: first", rate=20, name="first_pub"))
    listener.wait_received("first")
    first.proc.kill()
    first.proc.wait()
    # Killed, it stays registered at the master; the node is not told, and its
    # connection simply ends.
    assert "/first_pub" in publishers_of(master, "/chatter")
    peers(Publisher(master, ros_home, "/chatter", "data: second", rate=20, name="second_pub"))
    listener.wait_received("second")
    count = listener.received().count("second")
    listener.out.wait(lambda lines: listener.received().count("second") >= count + 5, what="more of second")
    assert listener.answers()
    # A publisher that goes away is no failure.
    assert listener.err.snapshot() == []
    listener.check_memory()
    listener.interrupt()
    assert listener.finish() == 0


def test_publisher_that_never_sends_its_header(node, master, peers):
    listener = node().wait_ready()
    silent = peers(Misbehaving(master, None, name="/silent"))
    assert silent.connected.wait(TIMEOUT)
    # Announced while the subscription waits for the silent one's header.
    peers(Talker(master, prefix="later"))
    listener.wait_diagnostic(FAILED_TO_CONNECT, timeout=HEADER_LIMIT + TIMEOUT)
    assert silent.closed_by_subscriber.wait(TIMEOUT)
    listener.wait_received("later 3")
    failures = listener.error_lines("Failed to connect to topic '/chatter'")
    assert len(failures) == 1 and "ERROR graph::tcpros::subscriber] " in failures[0], listener.err.lines
    cause = listener.err.snapshot()[listener.err.snapshot().index(failures[0]) + 1]
    assert cause == "    Caused by:timed out waiting for the peer", listener.err.lines
    assert listener.answers()
    listener.check_memory()


def test_publisher_endpoint_that_never_answers(node, master, peers, fake_xmlrpc):
    listener = node().wait_ready()
    mute = fake_xmlrpc(lambda request: None)
    talker = peers(Talker(None, prefix="later"))
    # One list that names the mute endpoint first: its requestTopic runs out of the
    # node's time limit (10 s), and the next publisher of the list is still taken. The
    # caller is not kept waiting for the mute one: the answer comes after a second, as
    # a success, and the failure is told by the diagnostic.
    reply = call(listener.uri, "publisherUpdate", "/fault_suite", "/chatter", [mute.uri, talker.uri],
                 timeout=REQUEST_TOPIC_LIMIT + TIMEOUT)
    assert reply == [1, "Publishers updated", 0], reply
    listener.wait_received("later 3")
    expected = (f"Failed to connect to publisher '{mute.uri}': Could not connect to /chatter\n"
                f"    Caused by:Client error: Failed to perform call to server: HTTP request to {mute.uri} failed: "
                f"no complete reply within 10000 ms")
    listener.wait_diagnostic(expected)
    assert listener.answers()
    listener.check_memory()


HUGE_REPLIERS = 10


def test_requesttopic_replies_of_60_mib(node, master, peers, fake_xmlrpc):
    # Ten publishers at once answer requestTopic with a valid reply of 60 MiB: the node
    # reads no more of each than its reply limit (1 MiB), says why it gave up, and
    # takes the next publisher of the list.
    listener = node().wait_ready()
    padding = "<value><string>" + "x" * (60 << 20) + "</string></value>"
    huge = http_reply("200 OK", ros_reply(1, "ready on 127.0.0.1:1", padding))
    repliers = [fake_xmlrpc(lambda request: huge) for _ in range(HUGE_REPLIERS)]
    talker = peers(Talker(None, prefix="after"))
    reply = call(listener.uri, "publisherUpdate", "/fault_suite", "/chatter",
                 [replier.uri for replier in repliers] + [talker.uri], timeout=REQUEST_TOPIC_LIMIT + TIMEOUT)
    assert reply[0] in (0, 1), reply
    listener.wait_received("after 3")
    for replier in repliers:
        listener.wait_diagnostic(f"Failed to connect to publisher '{replier.uri}': Could not connect to /chatter\n"
                                 "    Caused by:Client error: Failed to perform call to server: "
                                 "Failed to read data source.")
    assert listener.answers()
    listener.check_memory()


def announce(length, then=b""):
    def behave(conn, _header):
        conn.sendall(good_header(callerid="/announcer") + length.to_bytes(4, "little") + then)
    return behave


@pytest.mark.parametrize("length", [0xFFFFFFFF, (256 << 20) + 1], ids=["4GiB", "limit+1"])
def test_frame_too_large_is_refused_and_closed(node, master, peers, length):
    listener = node().wait_ready()
    announcer = peers(Misbehaving(master, announce(length, b"x" * 65536), name="/announcer"))
    assert announcer.closed_by_subscriber.wait(TIMEOUT)
    refusal = (f"Closed the connection to publisher '/announcer' on topic '/chatter': "
               f"message frame of {length} bytes exceeds the limit of 268435456 bytes")
    listener.wait_diagnostic(refusal)
    peers(Talker(master, prefix="later"))
    listener.wait_received("later 3")
    assert listener.answers()
    listener.check_memory()


def test_frame_at_the_limit_announced_and_never_sent(node, master, peers):
    # The largest frame the node takes, announced and then never sent: the node may
    # wait for it, but must not hold memory for bytes that have not come.
    listener = node().wait_ready()
    announcer = peers(Misbehaving(master, announce(256 << 20, b"x" * 1024), name="/announcer"))
    assert announcer.connected.wait(TIMEOUT)
    peers(Talker(master, prefix="later"))
    listener.wait_received("later 3")
    assert listener.answers()
    listener.check_memory()


@pytest.mark.parametrize("bad_frame, reason", [
    (b"\x00\x00\x00\x00", "failed to fill whole buffer"),
    (string_frame(b"\xff"), "invalid utf-8 sequence of 1 bytes from index 0"),
], ids=["N=0", "invalid-utf8"])
def test_undecodable_frame_is_skipped(node, master, peers, bad_frame, reason):
    def behave(conn, _header):
        # Each frame once the node has handled the one before, so that the queue of 2
        # drops none of them.
        conn.sendall(good_header(callerid="/bad"))
        conn.sendall(string_frame("before"))
        listener.wait_received("before")
        conn.sendall(bad_frame)
        listener.wait_diagnostic(reason)
        conn.sendall(string_frame("after"))

    listener = node().wait_ready()
    bad = peers(Misbehaving(master, behave, name="/bad"))
    listener.wait_received("after")
    assert listener.received() == ["before", "after"]
    decode = listener.error_lines("Failed to decode message: ")
    assert len(decode) == 1 and decode[0].endswith("ERROR graph::tcpros::subscriber] Failed to decode message: "
                                                   + reason), listener.err.lines
    # The connection stays; a later publisher is heard as well.
    assert not bad.closed_by_subscriber.is_set()
    peers(Talker(master, prefix="later"))
    listener.wait_received("later 3")
    assert listener.answers()
    listener.check_memory()
