"""The platform layer seen from outside: arguments, environment, host name,
terminal test, whole-line writes and the fatal stop, through tests/tools/os_probe."""
import os
import pty
import re
import socket
import subprocess

import pytest

from support.ros import UNDER_WINE, program

REPORT_HINT = "note: run with `GRAPH_BACKTRACE=1` environment variable to display a backtrace"


def probe(*args, env_update=None, env_remove=(), **kw):
    env = dict(os.environ)
    # wine reads the Linux command line and environment in the locale's encoding.
    env["LC_ALL"] = "C.UTF-8"
    for name in env_remove:
        env.pop(name, None)
    env.update(env_update or {})
    return subprocess.run(program("os_probe") + list(args), env=env, capture_output=True, timeout=60, **kw)


def out_lines(result):
    return result.stdout.decode("utf-8").splitlines()


def test_arguments_arrive_as_utf8_verbatim():
    words = ["plain", "", "with space", "d\u00e9j\u00e0 vu", "\u65e5\u672c", "__name:=x", "\U0001F600"]
    result = probe("args", *words)
    assert result.returncode == 0
    assert out_lines(result) == [f"[{w}]" for w in words]


@pytest.mark.skipif(UNDER_WINE, reason="wine turns Linux argument bytes into UTF-16 itself; "
                    "an unpaired surrogate cannot be passed through it")
@pytest.mark.parametrize("bad,position", [(b"\xff", 3), (b"ab\xc3", 3), (b"\xed\xa0\x80", 3)])
def test_argument_that_is_not_unicode_is_an_error_naming_its_position(bad, position):
    result = subprocess.run(program("os_probe") + ["args", "ok", bad, "later"], capture_output=True, timeout=60)
    assert result.returncode == 2
    text = result.stdout.decode("utf-8")
    assert text.startswith(f"error: the command-line argument at position {position} is not valid Unicode: ")


def test_environment_empty_is_a_value_and_missing_is_unset():
    result = probe("env", "GRAPH_T_EMPTY", "GRAPH_T_SET", "GRAPH_T_MISSING",
                   env_update={"GRAPH_T_EMPTY": "", "GRAPH_T_SET": "caf\u00e9 0"}, env_remove=["GRAPH_T_MISSING"])
    assert result.returncode == 0
    assert out_lines(result) == ["GRAPH_T_EMPTY=", "GRAPH_T_SET=caf\u00e9 0", "GRAPH_T_MISSING unset"]


@pytest.mark.skipif(UNDER_WINE, reason="wine converts Linux environment bytes to UTF-16 on its own terms")
def test_environment_value_that_is_not_unicode_is_unset():
    env = dict(os.environb)
    env[b"GRAPH_T_BAD"] = b"caf\xe9"
    env[b"GRAPH_T_GOOD"] = b"caf\xc3\xa9"
    result = subprocess.run(program("os_probe") + ["env", "GRAPH_T_BAD", "GRAPH_T_GOOD"], env=env,
                            capture_output=True, timeout=60)
    assert out_lines(result) == ["GRAPH_T_BAD unset", "GRAPH_T_GOOD=caf\u00e9"]


def test_host_name_is_the_machine_name_without_domain():
    result = probe("host")
    assert out_lines(result) == [socket.gethostname().split(".")[0]]


def test_pipes_are_not_terminals():
    result = probe("terminal", stdin=subprocess.DEVNULL)
    assert out_lines(result) == ["out=0 err=0"]


def run_on_terminal(*args):
    """Runs os_probe with all three streams on a pseudo-terminal and returns what it
    wrote there. Under wine the terminal becomes a Windows console, which draws its
    own cursor sequences and line ends; those are taken out."""
    leader, follower = pty.openpty()
    env = dict(os.environ, LC_ALL="C.UTF-8")
    try:
        proc = subprocess.Popen(program("os_probe") + list(args), stdin=follower, stdout=follower,
                                stderr=follower, env=env)
        os.close(follower)
        follower = -1
        data = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
        assert proc.wait(60) == 0
    finally:
        os.close(leader)
        if follower >= 0:
            os.close(follower)
    return data.replace(b"\x1b[?25l", b"").replace(b"\x1b[?25h", b"").replace(b"\r", b"")


def test_terminal_is_a_terminal():
    assert run_on_terminal("terminal") == b"out=1 err=1\n"


def test_terminal_shows_unicode_arguments():
    words = ["d\u00e9j\u00e0", "\u65e5\u672c"]
    assert run_on_terminal("args", *words).decode("utf-8").splitlines() == [f"[{w}]" for w in words]


COLOUR_LINE = (b"\x1b[0m\x1b[1m\x1b[31mERROR\x1b[0m \x1b[0m\x1b[38;5;8m[\x1b[0mtext\x1b[0m"
               b"\x1b[38;5;8m]\x1b[0m\n")


def test_colour_sequences_pass_through_a_pipe_unchanged():
    assert probe("colour").stdout == COLOUR_LINE


def test_terminal_shows_colour():
    shown = run_on_terminal("colour")
    if UNDER_WINE:
        # The wine console redraws what it is given; the text and a red colour stay.
        assert re.sub(rb"\x1b\[[0-9;]*m", b"", shown) == b"ERROR [text]\n"
        assert re.search(rb"\x1b\[[0-9;]*31[0-9;]*m", shown), shown
    else:
        assert shown == COLOUR_LINE


def test_write_to_a_closed_pipe_is_an_error_not_a_signal():
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        result = subprocess.run(program("os_probe") + ["status"], stdout=write_end, stderr=subprocess.PIPE,
                                timeout=60)
    finally:
        os.close(write_end)
    assert result.returncode == 0
    report = result.stderr.decode()
    if UNDER_WINE:
        assert re.fullmatch(r"error: \S.*\n", report), report
    else:
        assert report == "error: Broken pipe\n"


def test_lines_from_many_threads_stay_whole():
    result = probe("lines")
    assert result.returncode == 0
    lines = out_lines(result)
    assert len(lines) == 400
    for line in lines:
        assert re.fullmatch(r"<(a{3000}|b{3000}|c{3000}|d{3000})>", line), line[:40]


@pytest.mark.parametrize("args,thread", [
    pytest.param([], "main", id="main"),
    pytest.param(["worker-7"], "worker-7", id="named"),
    pytest.param(["-"], "<unnamed>", id="unnamed"),
])
def test_fatal_stop_report(args, thread):
    result = probe("fatal", *args, env_remove=["GRAPH_BACKTRACE"])
    assert result.returncode == 101
    message = "stopped on a worker" if args else "stopped on purpose"
    lines = result.stderr.decode().splitlines()
    assert len(lines) == 3, lines
    assert re.fullmatch(rf"thread '{re.escape(thread)}' panicked at tests/tools/os_probe\.cpp:\d+:\d+:", lines[0])
    assert lines[1:] == [message, REPORT_HINT]
    assert result.stdout == b""


def test_fatal_stop_with_backtrace_zero_gives_the_hint():
    result = probe("fatal", env_update={"GRAPH_BACKTRACE": "0"})
    assert result.returncode == 101
    assert result.stderr.decode().splitlines()[2] == REPORT_HINT


@pytest.mark.parametrize("value", ["1", "full", ""])
def test_fatal_stop_with_backtrace_prints_frames(value):
    result = probe("fatal", env_update={"GRAPH_BACKTRACE": value})
    assert result.returncode == 101
    lines = result.stderr.decode().splitlines()
    assert lines[1] == "stopped on purpose"
    assert lines[2] == "stack backtrace:"
    frames = lines[3:]
    assert len(frames) >= 3, lines
    assert REPORT_HINT not in lines
    if UNDER_WINE:
        # The mingw build carries no symbols dbgeng can read: frames are addresses.
        assert all(re.match(r"\s*\d+# 0x[0-9A-Fa-f]+", f) for f in frames), frames
    else:
        assert any("graph::fatal_stop" in f and "fatal.cpp:" in f for f in frames), frames
        assert any(re.search(r"\bmain\b.* at .*os_probe\.cpp:\d+", f) for f in frames), frames
