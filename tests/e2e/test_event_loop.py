"""Publishers that never answer hold up nothing else: a live publisher listed after a
silent one is heard at once, the once-a-second report keeps its pace, and the node's
endpoint answers at once while publisher lists that name silent publishers are still
being applied.

A silent publisher is support.silent_peer.SilentServer: its requestTopic call is
accepted and never answered, so only the node's time limit on that call ends it."""
import time

import pytest

from support.listener import TIMEOUT, node_uri, wait_registered
from support.node_calls import PendingCall, call, get_pid
from support.silent_peer import SilentServer
from support.talkers import Talker

RECEIVED = "[INFO @ src/main2.cpp:29]: Received: "
REPORT = "[INFO @ src/main2.cpp:38]: Publisher uris: "

# The live publisher's first message, from the listener's start (or from the
# publisherUpdate that names it).
LIVE_WITHIN = 3.0
# The reports in the first seconds, at one a second.
REPORT_WINDOW = 10.0
REPORTS_IN_WINDOW = 7
# The endpoint's cheap methods while publisher lists wait.
ANSWER_WITHIN = 1.0
UPDATES_IN_FLIGHT = 10


@pytest.mark.parametrize("listed", ["at-subscribe", "by-publisherUpdate"])
def test_live_publisher_heard_at_once_after_a_silent_one(run_listener, master, peers, listed):
    silent = peers(SilentServer())
    if listed == "at-subscribe":
        # Both at the master before the listener starts: the one list that its
        # registerSubscriber gives names the silent one first.
        silent.register(master)
        talker = peers(Talker(master, prefix="live"))
        assert silent.uri < talker.uri
        listener = run_listener(["_log_names:=true", "x"])
        # Its start: its first start-up line, printed before the node initialises.
        start = listener.out.wait_timed(lambda line: line == "The first argument can be the topic name!")
    else:
        talker = peers(Talker(None, prefix="live"))
        assert silent.uri < talker.uri
        listener = run_listener(["_log_names:=true", "x"])
        wait_registered(master, "/listener", "subscriber", "/chatter")
        listener.out.wait(lambda lines: any(line.startswith(REPORT) for line in lines), what="a first report")
        start = time.monotonic()
        update = PendingCall(node_uri(master, "/listener"), "publisherUpdate", "/e2e", "/chatter",
                             [silent.uri, talker.uri], timeout=60)
        assert update.sent.wait(TIMEOUT)

    heard = listener.out.wait_timed(lambda line: line.startswith(RECEIVED + "live "),
                                    what="the live publisher's first message")
    assert silent.contacted() >= 1, "the silent publisher was never asked"
    # The reports of the window keep their pace of one a second (about time itself: the
    # whole window is watched).
    time.sleep(max(0.0, start + REPORT_WINDOW - time.monotonic()) + 0.5)
    reports = [t - start for t, line in listener.out.timed()
               if line.startswith(REPORT) and start <= t <= start + REPORT_WINDOW]
    assert (heard - start <= LIVE_WITHIN, len(reports) >= REPORTS_IN_WINDOW) == (True, True), \
        (f"the live publisher's first message came {heard - start:.1f} s after the start; "
         f"{len(reports)} reports in the first {REPORT_WINDOW:.0f} s, at {[round(t, 1) for t in reports]}")
    assert listener.proc.poll() is None


def test_endpoint_answers_while_updates_with_silent_publishers_wait(run_listener, master, peers):
    run_listener()
    wait_registered(master, "/listener", "subscriber", "/chatter")
    uri = node_uri(master, "/listener")
    silent = [peers(SilentServer()) for _ in range(UPDATES_IN_FLIGHT)]
    updates = [PendingCall(uri, "publisherUpdate", "/e2e", "/chatter", [peer.uri], timeout=300) for peer in silent]
    assert all(update.sent.wait(TIMEOUT) for update in updates)
    assert silent[0].wait_contacted(timeout=TIMEOUT) or any(peer.contacted() for peer in silent), \
        "no silent publisher was asked"
    # Each of them waits for its silent publisher, until the node's time limit.
    assert not any(update.done.is_set() for update in updates), [update.value for update in updates]

    expected = {"getPid": lambda value: value[:2] == [1, "PID"],
                "getSubscriptions": lambda value: value == [1, "List of subscriptions",
                                                            [["/chatter", "std_msgs/String"]]]}
    for _ in range(3):
        for method, good in expected.items():
            began = time.monotonic()
            try:
                value = call(uri, method, "/e2e", timeout=ANSWER_WITHIN + 4)
            except OSError as failure:
                pytest.fail(f"{method} not answered within {ANSWER_WITHIN + 4:.0f} s ({failure}) while "
                            f"{sum(not update.done.is_set() for update in updates)} publisherUpdate calls wait")
            took = time.monotonic() - began
            assert good(value), (method, value)
            assert took <= ANSWER_WITHIN, f"{method} took {took:.2f} s"
    assert get_pid(uri) > 0
