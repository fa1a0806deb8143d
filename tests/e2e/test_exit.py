"""A stop request always ends the process soon, whatever its peers are doing: within
2 s with exit status 0 after the interrupt key (SIGINT), SIGTERM, the shutdown method
of its endpoint or `rosnode kill`, while it negotiates with publishers that never
answer, while its callback is stuck writing to a full standard output, and under
simulated time with no clock; within 7 s, after two "Error while unloading"
diagnostics, when the master has stopped answering.

Under wine SIGINT arrives as the console's CTRL_C_EVENT; SIGTERM ends the wine process
without any console event, so it is not a stop request there."""
import fcntl
import signal
import subprocess
import termios
import threading
import time

import pytest

from support.listener import TIMEOUT, Listener, node_uri, registrations_of, wait_registered
from support.node_calls import PendingCall
from support.ros import SLOWDOWN, UNDER_WINE, ros_tool, stopped_at_end, wait_for
from support.silent_peer import SilentServer
from support.stalling_master import StallingMaster
from support.talkers import Burster

REPORT = "[INFO @ src/main2.cpp:38]: Publisher uris: "
UNLOADING = "Error while unloading: "

EXIT_WITHIN = 2.0 * SLOWDOWN
# Two withdrawals from a master that takes the calls and never answers, given up after
# their shared time limit.
STALLED_EXIT_WITHIN = 7.0 * SLOWDOWN
# How long past its bound an end is still waited for, to tell how late it came.
LATE = 12.0

SIGINT = "SIGINT"
SIGTERM = "SIGTERM"
SHUTDOWN = "shutdown-method"
ROSNODE_KILL = "rosnode-kill"

_sigterm = pytest.param(SIGTERM, marks=pytest.mark.skipif(
    UNDER_WINE, reason="wine ends the process on SIGTERM without a console event"))
# Every way of asking; `rosnode kill` needs a master that answers.
WAYS = [SIGINT, _sigterm, SHUTDOWN, ROSNODE_KILL]
WAYS_WITHOUT_MASTER = [SIGINT, _sigterm, SHUTDOWN]


@pytest.fixture
def run_beside(ros_home):
    """Starts the listener beside a master of our own: run_beside(fake, args, **options)."""
    yield from stopped_at_end(lambda beside, args=(), **options: Listener(beside, ros_home, args, **options))


class StopRequest:
    """One stop request made to the listener (`uri`: its endpoint) in one of the ways;
    `started` is when it was made (for `rosnode kill`: when the tool, having made its
    shutdown call, has ended)."""

    def __init__(self, listener, way, uri, env=None):
        self.listener = listener
        self.way = way
        self.reply = None
        if way == ROSNODE_KILL:
            kill = ros_tool(["rosnode", "kill", "/listener"], env, timeout=60)
            self.started = time.monotonic()
            assert kill.returncode == 0 and "killed" in kill.stdout, kill.stdout + kill.stderr
            return
        self.started = time.monotonic()
        if way == SIGINT:
            listener.interrupt()
        elif way == SIGTERM:
            listener.proc.send_signal(signal.SIGTERM)
        else:
            self.reply = PendingCall(uri, "shutdown", "/e2e", "stop request of the test", timeout=TIMEOUT)

    def seconds_to_end(self, bound):
        """Seconds from the request to the end of the process, or None when it still runs
        LATE seconds past `bound`."""
        try:
            self.listener.proc.wait(max(0.0, self.started + bound + LATE - time.monotonic()))
        except subprocess.TimeoutExpired:
            return None
        return time.monotonic() - self.started

    def assert_ends(self, bound=EXIT_WITHIN):
        """The process ends within `bound` seconds with exit status 0 (and the shutdown
        method was answered)."""
        took = self.seconds_to_end(bound)
        if took is None:
            self.listener.stop()
            pytest.fail(f"still running {bound + LATE:.0f} s after the {self.way} request")
        status = self.listener.finish()
        assert took <= bound and status == 0, f"ended {took:.2f} s after the {self.way} request, status {status}"
        if self.reply is not None:
            assert self.reply.done.wait(TIMEOUT) and self.reply.value == [1, "Shutdown", 0], \
                (self.reply.value, self.reply.failure)


def assert_withdrawn(master):
    assert registrations_of(master, "/listener") == []


@pytest.mark.parametrize("way", WAYS)
def test_exit_when_idle(run_listener, master, way):
    listener = run_listener()
    wait_registered(master, "/listener", "subscriber", "/chatter")
    StopRequest(listener, way, node_uri(master, "/listener"), master.env).assert_ends()
    assert_withdrawn(master)
    assert listener.err.lines == []


# Negotiations in flight.

@pytest.mark.parametrize("way", WAYS)
def test_exit_while_the_first_list_names_a_silent_publisher(run_listener, master, peers, way):
    silent = peers(SilentServer())
    silent.register(master)
    listener = run_listener()
    wait_registered(master, "/listener", "subscriber", "/chatter")
    assert silent.wait_contacted(timeout=TIMEOUT), "the silent publisher was never asked"
    StopRequest(listener, way, node_uri(master, "/listener"), master.env).assert_ends()
    assert_withdrawn(master)


@pytest.mark.parametrize("way", WAYS)
def test_exit_while_a_publisher_update_names_silent_publishers(run_listener, master, peers, way):
    listener = run_listener()
    wait_registered(master, "/listener", "subscriber", "/chatter")
    uri = node_uri(master, "/listener")
    silent = [peers(SilentServer()) for _ in range(3)]
    update = PendingCall(uri, "publisherUpdate", "/e2e", "/chatter", [peer.uri for peer in silent], timeout=300)
    assert update.sent.wait(TIMEOUT)
    wait_for(lambda: any(peer.contacted() for peer in silent), timeout=TIMEOUT, what="a silent publisher asked")
    StopRequest(listener, way, uri, master.env).assert_ends()
    assert_withdrawn(master)


# A callback stuck on standard output.

def pipe_pending(pipe):
    """The bytes waiting in the pipe."""
    return int.from_bytes(fcntl.ioctl(pipe.fileno(), termios.FIONREAD, b"\0" * 4), "little")


def wait_writer_stuck(pipe, timeout=TIMEOUT):
    """Waits until the pipe is full and stays so for a second while lines keep coming:
    its writer is blocked. (Full is short of the capacity by the pages' unused tails.)"""
    capacity = fcntl.fcntl(pipe.fileno(), fcntl.F_GETPIPE_SZ)

    def stuck():
        before = pipe_pending(pipe)
        if before < capacity // 2:
            return False
        time.sleep(1.0)
        return pipe_pending(pipe) == before
    wait_for(stuck, timeout=timeout, interval=0.1, what="the listener's standard output to fill up")


@pytest.mark.parametrize("way", WAYS)
def test_exit_while_the_callback_is_stuck_on_standard_output(run_listener, master, peers, way):
    listener = run_listener(read_stdout=False)
    wait_registered(master, "/listener", "subscriber", "/chatter")
    uri = node_uri(master, "/listener")
    # Lines of about 300 bytes, as fast as the node takes them.
    flood = peers(Burster(master, size=256, prefix="flood"))
    wait_writer_stuck(listener.proc.stdout)
    assert flood.frames_sent > 0
    StopRequest(listener, way, uri, master.env).assert_ends()
    assert_withdrawn(master)


# Simulated time with no clock.

@pytest.mark.parametrize("way", WAYS)
def test_exit_under_simulated_time_without_a_clock(run_listener, master, way):
    assert ros_tool(["rosparam", "set", "/use_sim_time", "true"], master.env, timeout=60).returncode == 0
    listener = run_listener(["_log_names:=true", "x"])
    wait_registered(master, "/listener", "subscriber", "/chatter")
    wait_registered(master, "/listener", "subscriber", "/clock")
    # The reporting loop waits for a first clock message, which never comes: about time
    # itself, no report is seen for a while.
    time.sleep(1.0)
    assert not any(line.startswith(REPORT) for line in listener.out.snapshot()), listener.out.snapshot()
    StopRequest(listener, way, node_uri(master, "/listener"), master.env).assert_ends()
    # The topic's subscription and /rosout are withdrawn; the clock's stays.
    assert registrations_of(master, "/listener") == [("subscriber", "/clock")]


# A master that stops answering after the start-up, or is gone.

@pytest.mark.parametrize("master_fault, bound", [pytest.param("stalled", STALLED_EXIT_WITHIN, id="stalled"),
                                                 pytest.param("gone", EXIT_WITHIN, id="gone")])
@pytest.mark.parametrize("way", WAYS_WITHOUT_MASTER)
def test_exit_when_the_master_stops_answering(run_beside, peers, way, master_fault, bound):
    stalling = threading.Event()
    fake = peers(StallingMaster(lambda method, params: stalling.is_set()))
    listener = run_beside(fake)
    # The last call of the start-up reads the report switch: the start-up is over once
    # its answer is out.
    wait_for(lambda: any(method == "getParam" and params[1:2] == ("/listener/log_names",)
                         for method, params in list(fake.answered)),
             timeout=TIMEOUT, what="the start-up's master calls")
    if master_fault == "stalled":
        # Every later call is taken and never answered.
        stalling.set()
    else:
        # Every later call is refused.
        fake.stop()
    StopRequest(listener, way, fake.caller_api).assert_ends(bound)
    unloading = [line for line in listener.err.lines if UNLOADING in line]
    assert len(unloading) == 2 and all(" ERROR " in line for line in unloading), listener.err.lines
    if master_fault == "stalled":
        methods = fake.methods()
        assert "unregisterPublisher" in methods and "unregisterSubscriber" in methods, methods
