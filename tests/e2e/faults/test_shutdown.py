"""Shutdown under stress: the interrupt key pressed twice, pressed while the node
reports its publishers, and a shutdown while a publisher floods the node. Each ends
with exit status 0, everything withdrawn from the master, and nothing on standard
error but what a subscription being torn down may report.

Under wine the interrupt (SIGINT to the wine process) arrives in the program as the
CTRL_C_EVENT of the console, which is the event the node handles; so these run
unchanged there. SIGTERM, which wine turns into no console event, is not used."""
import pytest

from support.listener import registrations_of
from support.node_calls import call
from support.rosout_client import RosoutClient
from support.talkers import Burster, Talker
from support.watched_node import REPORT

# What the subscription may report while it is torn down, when one side of an internal
# hand-off is already gone; nothing else may appear.
TEARDOWN_TEXTS = ("Failed to send data to subscriber", "Failed to send connection info for subscriber",
                  "Subscriber data stream to topic has already been killed",
                  "Subscriber failed to connect to data stream", "Subscriber failed to disconnect from data stream",
                  "Failed to remove excess data from message queue")


def assert_clean_end(listener, master):
    assert listener.finish() == 0
    assert registrations_of(master, "/listener") == []
    unexpected = [line for line in listener.err.lines if not any(text in line for text in TEARDOWN_TEXTS)]
    assert unexpected == [], listener.err.lines
    listener.check_memory()


def test_interrupt_twice_while_messages_come(node, master, peers):
    listener = node().wait_ready()
    peers(Talker(master, prefix="tick", interval=0.01))
    listener.wait_received("tick 5")
    assert listener.answers()
    listener.interrupt()
    listener.interrupt()
    assert_clean_end(listener, master)


def test_interrupt_during_a_report(node, master, peers):
    listener = node(["_log_names:=true", "x"]).wait_ready()
    talker = peers(Talker(master, prefix="tick"))
    reported = f'{REPORT}["{talker.uri}"]'
    listener.out.wait_line(reported)
    # Right as a report has been made, while the reporting loop is at work.
    listener.out.wait_count(reported, 2)
    listener.interrupt()
    assert_clean_end(listener, master)
    lines = listener.out.lines
    second = [i for i, line in enumerate(lines) if line == reported][1]
    # At most one more report after the one that the interrupt followed.
    assert sum(line.startswith(REPORT) for line in lines[second + 1:]) <= 1, lines


@pytest.mark.parametrize("how", ["interrupt", "shutdown-method"])
def test_shutdown_during_a_burst(node, master, peers, how):
    listener = node().wait_ready()
    rosout = peers(RosoutClient(listener.uri, caller_id="/burst_watcher"))
    burster = peers(Burster(master, count=None, size=64))
    listener.out.wait(lambda lines: sum(line.startswith("[INFO @ src/main2.cpp:29]: Received: burst ")
                                        for line in lines) >= 200, what="200 messages of the burst")
    rosout.wait(lambda records: len(records) >= 50, what="records of the burst on /rosout")
    assert listener.answers()
    if how == "interrupt":
        listener.interrupt()
    else:
        listener.memory.sample()
        assert call(listener.uri, "shutdown", "/fault_suite", "burst") == [1, "Shutdown", 0]
    assert_clean_end(listener, master)
    assert burster.frames_sent > 200
