"""Console events reach the program's watcher thread, once per event."""
import os
import signal
import subprocess
import threading

import pytest

from support.ros import UNDER_WINE, program


class EventProgram:
    """Runs tests/tools/os_events, collecting its output lines as they come."""

    def __init__(self, events, stderr=None):
        self.proc = subprocess.Popen(program("os_events") + [str(events)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=stderr, text=True, start_new_session=True)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def wait_line(self, text, timeout=30):
        with self.cond:
            if not self.cond.wait_for(lambda: text in self.lines, timeout):
                raise AssertionError(f"no line {text!r}; got {self.lines!r}")

    def finish(self, timeout=30):
        try:
            return self.proc.wait(timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()


SIGNALS = [
    pytest.param(signal.SIGINT, id="SIGINT"),
    # wine turns only SIGINT into a console event (CTRL_C_EVENT); SIGTERM and SIGHUP
    # end the wine process without calling any console handler.
    pytest.param(signal.SIGTERM, id="SIGTERM",
                 marks=pytest.mark.skipif(UNDER_WINE, reason="wine ends the process on SIGTERM without a console event")),
    pytest.param(signal.SIGHUP, id="SIGHUP",
                 marks=pytest.mark.skipif(UNDER_WINE, reason="wine ends the process on SIGHUP without a console event")),
]


@pytest.mark.parametrize("sig", SIGNALS)
def test_each_event_is_reported_and_the_process_lives_on(sig):
    p = EventProgram(events=3)
    p.wait_line("ready")
    for n in (1, 2, 3):
        p.proc.send_signal(sig)
        p.wait_line(f"event {n}")
    assert p.finish() == 0
    assert p.lines == ["ready", "event 1", "event 2", "event 3"]


def test_interrupt_then_input_end():
    p = EventProgram(events=5)
    p.wait_line("ready")
    p.proc.send_signal(signal.SIGINT)
    p.wait_line("event 1")
    p.proc.stdin.close()
    assert p.finish() == 0
    assert p.lines == ["ready", "event 1", "stdin closed"]


@pytest.mark.skipif(UNDER_WINE, reason="wine delivers no SIGTERM or SIGHUP as console events")
def test_mixed_signals_each_count_once():
    p = EventProgram(events=3)
    p.wait_line("ready")
    for n, sig in enumerate((signal.SIGHUP, signal.SIGINT, signal.SIGTERM), start=1):
        p.proc.send_signal(sig)
        p.wait_line(f"event {n}")
    assert p.finish() == 0
    assert p.lines == ["ready", "event 1", "event 2", "event 3"]


def test_event_handler_runs_on_the_named_watcher_thread():
    p = EventProgram(events="fatal", stderr=subprocess.PIPE)
    p.wait_line("ready")
    p.proc.send_signal(signal.SIGINT)
    assert p.finish() == 101
    report = p.proc.stderr.read().splitlines()
    assert report[0].startswith("thread 'console-events' panicked at tests/tools/os_events.cpp:")
    assert report[1] == "stopped in the event handler"
