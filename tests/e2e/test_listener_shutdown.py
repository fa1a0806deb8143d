"""Ending the listener: the interrupt key and the shutdown method, what it withdraws
from the master and its exit status."""
import time

import pytest

from support.listener import TIMEOUT, registrations_of, wait_registered
from support.ros import ros_tool

REPORT = "[INFO @ src/main2.cpp:38]: Publisher uris: []"


def started(run_listener, master, reporting):
    listener = run_listener(["_log_names:=true", "x"] if reporting else [])
    wait_registered(master, "/listener", "publisher", "/rosout")
    wait_registered(master, "/listener", "subscriber", "/chatter")
    if reporting:
        listener.out.wait_line(REPORT)
    return listener


@pytest.mark.parametrize("reporting", [False, True], ids=["waiting", "reporting"])
def test_interrupt_ends_with_status_0_and_withdraws_everything(run_listener, master, reporting):
    listener = started(run_listener, master, reporting)
    listener.interrupt()
    assert listener.finish() == 0
    assert registrations_of(master, "/listener") == []
    assert listener.err.lines == []


def test_interrupt_twice_is_the_same_as_once(run_listener, master):
    listener = started(run_listener, master, reporting=False)
    listener.interrupt()
    listener.interrupt()
    assert listener.finish() == 0
    assert registrations_of(master, "/listener") == []
    assert listener.err.lines == []


@pytest.mark.parametrize("reporting", [False, True], ids=["waiting", "reporting"])
def test_rosnode_kill_ends_it_the_same_way(run_listener, master, reporting):
    listener = started(run_listener, master, reporting)
    kill = ros_tool(["rosnode", "kill", "/listener"], master.env, timeout=60)
    assert kill.returncode == 0, kill.stdout + kill.stderr
    assert listener.finish() == 0
    assert registrations_of(master, "/listener") == []
    assert listener.err.lines == []


def test_master_gone_at_shutdown_gives_two_unloading_errors(run_listener, master):
    listener = started(run_listener, master, reporting=False)
    master.stop()
    listener.interrupt()
    assert listener.finish() == 0
    unloading = [line for line in listener.err.lines if "Error while unloading: Client error: " in line]
    assert len(unloading) == 2, listener.err.lines
    assert all("ERROR graph::node::topics]" in line for line in unloading)


def test_simulated_time_leaves_the_clock_subscription_behind(run_listener, master):
    assert ros_tool(["rosparam", "set", "/use_sim_time", "true"], master.env, timeout=60).returncode == 0
    listener = started(run_listener, master, reporting=False)
    assert ("subscriber", "/clock") in registrations_of(master, "/listener")
    listener.interrupt()
    assert listener.finish() == 0
    assert registrations_of(master, "/listener") == [("subscriber", "/clock")]


def test_clock_topic_under_simulated_time_is_a_type_mismatch(run_listener, master):
    assert ros_tool(["rosparam", "set", "/use_sim_time", "true"], master.env, timeout=60).returncode == 0
    listener = run_listener(["/clock"])
    assert listener.finish() == 101
    text = "Attempted to connect to rosgraph_msgs/Clock topic '/clock' with message type std_msgs/String"
    assert listener.err.lines[0].endswith("ERROR graph::node::subscriptions] " + text), listener.err.lines
    assert listener.err.lines[1:3] == ["thread 'main' panicked at src/main2.cpp:31:6:",
                                       "a required operation failed: type mismatch: " + text]
