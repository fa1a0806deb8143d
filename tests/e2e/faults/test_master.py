"""Faults of the master: one that dies mid-run, and one that takes a call and never
answers it."""
import pytest

from support.listener import START_TIMEOUT
from support.node_calls import call
from support.stalling_master import StallingMaster
from support.talkers import Talker

UNLOADING = "Error while unloading: Client error: Failed to perform call to server: "


def test_master_killed_mid_run(node, master, peers):
    talker = peers(Talker(master, prefix="tick"))
    listener = node().wait_ready()
    listener.wait_received("tick 2")

    master.proc.kill()
    master.proc.wait()
    # A publisher already connected keeps sending, and the node keeps logging.
    after = talker.sent()
    listener.wait_received(f"tick {after + 5}")
    assert listener.answers()
    listener.check_memory()

    listener.interrupt()
    assert listener.finish() == 0
    # The publication's withdrawal, then the subscription's, both failing.
    unloading = listener.error_lines(UNLOADING)
    assert len(unloading) == 2, listener.err.lines
    assert all("ERROR graph::node::topics] " in line for line in unloading), unloading


def stall_at_register_publisher(method, params):
    return method == "registerPublisher"


def stall_at_register_subscriber(method, params):
    return method == "registerSubscriber"


def stall_at_log_names(method, params):
    return method == "getParam" and params[1] == "/listener/log_names"


@pytest.mark.parametrize("stall", [stall_at_register_publisher, stall_at_register_subscriber, stall_at_log_names],
                         ids=["registerPublisher", "registerSubscriber", "getParam-log_names"])
def test_master_that_never_answers(node, peers, stall):
    fake = peers(StallingMaster(stall))
    listener = node(beside=fake)
    assert fake.stalled.wait(START_TIMEOUT), fake.methods()
    # The node waits for the answer, as long as it takes; meanwhile its endpoint,
    # which is up before the first register call, goes on answering.
    listener.wait_ready(uri=fake.caller_api)
    assert listener.answers()
    assert listener.proc.poll() is None

    if stall is stall_at_log_names:
        # The subscription exists: a publisher list brought by any caller is applied,
        # and its messages are logged while the main thread still waits.
        talker = peers(Talker(None, prefix="despite"))
        assert call(listener.uri, "publisherUpdate", "/fault_suite", "/chatter", [talker.uri]) == \
            [1, "Publishers updated", 0]
        listener.wait_received("despite 3")
    assert listener.answers()
    assert listener.proc.poll() is None
    assert listener.err.snapshot() == []
    listener.check_memory()
