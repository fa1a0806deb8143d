"""Publisher lists that would swamp the node: one naming 24 000 publishers that never
answer, and negotiations that fail for lack of descriptors. Only a few negotiations
run at once, so the node holds few sockets, its loop keeps serving the publishers it
has and its endpoint, and its memory barely moves; a negotiation refused by the system
says why."""
import http.client
import os
import resource
import socket
import time

import pytest

from support.listener import TIMEOUT
from support.memory import peak_rss_kb, program_pid
from support.node_calls import get_pid, host_port
from support.process_info import descriptors
from support.ros import SANITIZED, SLOWDOWN, UNDER_TSAN, UNDER_WINE, wait_for
from support.talkers import Talker

# Negotiations in flight at once per subscription.
NEGOTIATIONS_AT_ONCE = 64
URIS = 24_000
# What the node may add to its descriptors and its peak memory meanwhile. Under
# AddressSanitizer every allocation carries guard zones and its shadow, about twice the
# memory of a block this small; ThreadSanitizer's shadow is several times more, so its
# figure says nothing about the node's own and is not bounded.
MORE_DESCRIPTORS = NEGOTIATIONS_AT_ONCE + 20
MORE_MEMORY_MB = float("inf") if UNDER_TSAN else 16 * (2 if SANITIZED else 1)
# How long the node is watched after the list: past the first negotiations' time
# limit (10 s), so that places are freed and taken again.
WATCH = 14.0
# The live publisher talks every 50 ms; the endpoint's answer and the gaps in what is
# logged of the live publisher show whether the loop was held. Reading the list's
# megabyte of XML takes the loop for a moment, far longer under the sanitizers.
LONGEST_GAP = (2.0 * SLOWDOWN) if SANITIZED else 0.5
ANSWER_WITHIN = 1.0


class Backlog:
    """A TCP port that takes connections into its backlog and never accepts one: every
    requestTopic call to it waits for its time limit."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(4096)
        self.port = self.socket.getsockname()[1]

    def stop(self):
        self.socket.close()


def publisher_update(uri, publishers, timeout=TIMEOUT):
    """publisherUpdate with the URIs as bare values (strings without their type tag),
    so that many fit in the endpoint's request limit; gives the raw reply body."""
    values = "".join(f"<value>{publisher}</value>" for publisher in publishers)
    body = ("<?xml version='1.0'?><methodCall><methodName>publisherUpdate</methodName><params>"
            "<param><value>/fault_suite</value></param><param><value>/chatter</value></param>"
            f"<param><value><array><data>{values}</data></array></value></param></params></methodCall>").encode()
    assert len(body) < 1024 * 1024, len(body)
    host, port = host_port(uri)
    connection = http.client.HTTPConnection(host, port, timeout=timeout)
    try:
        connection.request("POST", "/", body, {"Content-Type": "text/xml"})
        return connection.getresponse().read().decode()
    finally:
        connection.close()


@pytest.mark.skipif(UNDER_WINE, reason="the node's descriptors are read from Linux's /proc")
def test_a_list_of_24000_silent_publishers(node, master, peers):
    listener = node().wait_ready()
    talker = peers(Talker(master, prefix="live"))
    listener.wait_received("live 3")
    pid = listener.proc.pid
    before = sum(descriptors(pid).values())
    peak_before_kb = peak_rss_kb(program_pid(listener.proc))
    backlog = peers(Backlog())

    started = time.monotonic()
    reply = publisher_update(listener.uri, [f"http://127.0.0.1:{backlog.port}/{n}" for n in range(URIS)])
    assert "Publishers updated" in reply, reply
    most, answers = before, []
    while time.monotonic() < started + WATCH:
        most = max(most, sum(descriptors(pid).values()))
        asked = time.monotonic()
        get_pid(listener.uri, timeout=TIMEOUT)
        answers.append(time.monotonic() - asked)
        time.sleep(0.2)  # the probes' pace over the watched time
    arrivals = [t for t, line in listener.out.timed() if t >= started and "Received: live " in line]
    gaps = [later - earlier for earlier, later in zip([started] + arrivals, arrivals)]
    rise_mb = (peak_rss_kb(program_pid(listener.proc)) - peak_before_kb) / 1024.0
    assert (most - before <= MORE_DESCRIPTORS, max(answers) <= ANSWER_WITHIN, max(gaps) <= LONGEST_GAP,
            rise_mb <= MORE_MEMORY_MB) == (True, True, True, True), \
        (f"descriptors {before} before, at most {most} after the list; getPid took up to {max(answers):.2f} s; "
         f"the longest gap in the live publisher's messages {max(gaps):.2f} s; the peak memory rose by "
         f"{rise_mb:.1f} MB")
    assert talker.sent() > 0
    if not UNDER_TSAN:
        listener.check_memory()


@pytest.mark.skipif(UNDER_WINE, reason="the descriptor limit is set through Linux's prlimit")
@pytest.mark.skipif(SANITIZED, reason="the sanitizers' own checks fail at the descriptor limit")
def test_a_negotiation_without_descriptors_says_so(node, master, peers):
    listener = node().wait_ready()
    pid = listener.proc.pid
    backlog = peers(Backlog())
    soft, hard = resource.prlimit(pid, resource.RLIMIT_NOFILE)
    in_use = len(os.listdir(f"/proc/{pid}/fd"))
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (in_use + 4, hard))
    try:
        reply = publisher_update(listener.uri, [f"http://127.0.0.1:{backlog.port}/{n}" for n in range(20)])
        assert "Publishers updated" in reply or "Failed to handle publishers" in reply, reply
        refused = "failed: Too many open files"
        wait_for(lambda: any(refused in line for line in listener.err.snapshot()), timeout=TIMEOUT,
                 what="a negotiation refused for lack of descriptors")
    finally:
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (soft, hard))
    assert not any("Operation canceled" in line for line in listener.err.snapshot()), listener.err.snapshot()
    assert listener.answers()
    listener.check_memory()
