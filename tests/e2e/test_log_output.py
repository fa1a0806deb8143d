"""Real output of the diagnostics logger and of the log call's console line, through
the log_probe tool: streams, layout, colour, filter warnings, and what becomes of
diagnostics that standard error cannot take."""
import os
import pty
import re
import subprocess

import pytest

from support.listener import Stream
from support.ros import UNDER_WINE, program

STAMP = r"\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ "
VARIABLES = ("GRAPH_LOG", "GRAPH_LOG_STYLE", "CLICOLOR", "CLICOLOR_FORCE", "NO_COLOR", "TERM")


def probe(*args, **env):
    full_env = {k: v for k, v in os.environ.items() if k not in VARIABLES}
    full_env.update(env)
    return subprocess.run(program("log_probe") + list(args), env=full_env, capture_output=True, timeout=120)


def diag_lines(stderr):
    return [line for line in stderr.decode().splitlines() if not line.startswith("warning:")]


SAMPLE = ["switch_on",
          "diag", "error", "graph::tcpros::subscriber", "Failed to decode message: short frame",
          "diag", "info", "graph::node::xmlrpc", "Server is shutting down because: bye",
          "diag", "debug", "graph::tcpros::publisher", "debug detail"]


def test_default_filter_keeps_errors_only():
    r = probe(*SAMPLE)
    assert r.returncode == 0
    lines = r.stderr.decode().splitlines()
    assert len(lines) == 1, lines
    assert re.fullmatch(STAMP + r"ERROR graph::tcpros::subscriber\] Failed to decode message: short frame", lines[0])
    assert b"\x1b" not in r.stderr
    assert r.stdout == b""


def test_info_setting_shows_the_shutdown_line():
    r = probe(*SAMPLE, GRAPH_LOG="info")
    lines = r.stderr.decode().splitlines()
    assert len(lines) == 2, lines
    assert re.fullmatch(STAMP + r"INFO  graph::node::xmlrpc\] Server is shutting down because: bye", lines[1])


def test_prefix_directive_selects_a_group():
    r = probe(*SAMPLE, GRAPH_LOG="warn,graph::tcpros=debug")
    texts = [line.split("] ", 1)[1] for line in r.stderr.decode().splitlines()]
    assert texts == ["Failed to decode message: short frame", "debug detail"]


def test_text_filter():
    r = probe("switch_on", "diag", "error", "c", "Failed to connect to topic '/x'",
              "diag", "error", "c", "Failed to decode message: m", GRAPH_LOG="error/connect")
    texts = [line.split("] ", 1)[1] for line in r.stderr.decode().splitlines()]
    assert texts == ["Failed to connect to topic '/x'"]


def test_warnings_are_plain_lines_before_any_diagnostic():
    cases = {
        "X=3": "warning: invalid logging spec '3', ignoring it",
        "a/b/c": "warning: invalid logging spec 'a/b/c', ignoring it (too many '/'s)",
        "a=b=c": "warning: invalid logging spec 'a=b=c', ignoring it",
    }
    for setting, warning in cases.items():
        r = probe(*SAMPLE, GRAPH_LOG=setting, GRAPH_LOG_STYLE="always")
        lines = r.stderr.decode().splitlines()
        assert lines[0] == warning, setting
        # Only errors remain, and the warning itself carries no colour.
        assert len(lines) == 2 and "ERROR" in lines[1] and "\x1b" in lines[1], setting
    r = probe(*SAMPLE, GRAPH_LOG="/[")
    lines = r.stderr.decode().splitlines()
    assert lines[0].startswith("warning: invalid regex filter - ") and len(lines[0]) > 32
    assert len(lines) == 2 and "ERROR" in lines[1]


def test_continuation_lines_are_indented():
    r = probe("switch_on", "diag", "error", "", "Failed\\nCaused by:one\\nCaused by:two")
    out = r.stderr.decode()
    assert re.fullmatch(STAMP + r"ERROR\] Failed\n    Caused by:one\n    Caused by:two\n", out), out


def test_style_setting_decides_colour_on_a_redirected_stream():
    coloured = probe(*SAMPLE, GRAPH_LOG_STYLE="always")
    assert coloured.stderr.startswith(b"\x1b[0m\x1b[38;5;8m[\x1b[0m")
    assert b"\x1b[0m\x1b[1m\x1b[31mERROR\x1b[0m graph::tcpros::subscriber\x1b[0m\x1b[38;5;8m]\x1b[0m " in coloured.stderr
    for style in ("ALWAYS", "auto", "never", ""):
        r = probe(*SAMPLE, GRAPH_LOG_STYLE=style)
        assert b"\x1b" not in r.stderr and b"ERROR" in r.stderr, style


def probe_on_terminal(*args, **env):
    """Runs log_probe with standard error on a pseudo-terminal (standard output a
    pipe); gives what it wrote to the terminal. Values are bytes, so that a
    variable can hold bytes that are not UTF-8."""
    full_env = {k: v for k, v in os.environb.items() if k.decode(errors="replace") not in VARIABLES}
    full_env.update({k.encode(): v for k, v in env.items()})
    leader, follower = pty.openpty()
    try:
        proc = subprocess.Popen(program("log_probe") + list(args), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=follower, env=full_env)
        os.close(follower)
        follower = -1
        data = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the terminal is gone once the probe has ended
                break
            if not chunk:
                break
            data += chunk
        assert proc.wait(60) == 0
    finally:
        os.close(leader)
        if follower >= 0:
            os.close(follower)
    return data


@pytest.mark.skipif(UNDER_WINE, reason="wine converts Linux environment bytes to UTF-16 on its own terms")
def test_auto_style_on_a_terminal_is_off_for_any_no_color():
    assert probe_on_terminal(*SAMPLE, TERM=b"xterm").startswith(b"\x1b[0m\x1b[38;5;8m[")
    for env in ({"NO_COLOR": b""}, {"NO_COLOR": b"\xff"}, {"NO_COLOR": b"caf\xe9"}, {"TERM": b"dumb"}):
        shown = probe_on_terminal(*SAMPLE, **{"TERM": b"xterm", **env})
        assert b"ERROR" in shown and b"\x1b" not in shown, env


def test_second_switch_on_is_a_fatal_stop():
    r = probe("switch_on", "switch_on")
    assert r.returncode == 101
    assert b"The diagnostics logger is already set up" in r.stderr


def test_diagnostics_raised_before_a_fatal_stop_come_before_its_report():
    r = probe("switch_on", "diag", "error", "c", "one", "diag", "error", "c", "two", "switch_on")
    assert r.returncode == 101
    lines = r.stderr.decode().splitlines()
    assert [line.split("] ", 1)[-1] for line in lines[:2]] == ["one", "two"], lines
    assert lines[2].startswith("thread 'main' panicked at ") and lines[3] == "The diagnostics logger is already set up"


DROPPED = re.compile(STAMP + r"WARN  graph::log::diagnostics\] (\d+) diagnostic lines dropped")


# Short lines fill the queue's count of lines first, long ones its bytes.
@pytest.mark.parametrize("count, size", [(20000, 0), (3000, 2000)])
def test_diagnostics_that_find_standard_error_stuck_are_dropped_and_counted(count, size):
    full_env = {k: v for k, v in os.environ.items() if k not in VARIABLES}
    proc = subprocess.Popen(program("log_probe") + ["switch_on", "burst", str(count), str(size), "hold"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=full_env,
                            text=True)
    try:
        # Nobody reads standard error yet: raising them must not wait for it.
        Stream(proc.stdout).wait_line(f"raised {count}")
        err = Stream(proc.stderr)
        err.wait(lambda lines: any(map(DROPPED.fullmatch, lines)), what="the count of dropped lines")
        proc.stdin.close()
        assert proc.wait(60) == 0
        lines = err.wait_closed()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    # Those that found room came out whole and in order, then the one count of the rest.
    kept = len(lines) - 1
    assert 0 < kept < count
    for n, line in enumerate(lines[:-1]):
        assert re.fullmatch(STAMP + f"ERROR probe\\] burst {n} " + "b" * size, line), (n, line[:200])
    assert DROPPED.fullmatch(lines[-1]).group(1) == str(count - kept), lines[-1]


def test_diagnostics_before_switch_on_are_discarded():
    r = probe("diag", "error", "c", "early", "switch_on", "diag", "error", "c", "late")
    lines = r.stderr.decode().splitlines()
    assert len(lines) == 1 and lines[0].endswith("] late")


def test_console_lines_go_to_the_level_stream():
    r = probe("console", "2", "Received: hello", "console", "1", "d", "console", "4", "w",
              "console", "8", "e", "console", "16", "f", "console", "3", "none", "console", "0", "none",
              "console", "32", "none", "console", "2", "")
    assert r.returncode == 0
    assert r.stdout == b"[INFO @ src/main2.cpp:29]: Received: hello\n[DEBUG @ src/main2.cpp:29]: d\n" \
                       b"[INFO @ src/main2.cpp:29]: \n"
    assert r.stderr == b"[WARN @ src/main2.cpp:29]: w\n[ERROR @ src/main2.cpp:29]: e\n" \
                       b"[FATAL @ src/main2.cpp:29]: f\n"


def test_console_colour_from_the_environment():
    line = ["console", "2", "a\\e[0mb\\nc", "console", "8", "e"]
    forced = probe(*line, CLICOLOR_FORCE="1", NO_COLOR="")
    assert forced.stdout == b"\x1b[37m[INFO @ src/main2.cpp:29]: a\x1b[0m\x1b[37mb\nc\x1b[0m\n"
    assert forced.stderr == b"\x1b[31m[ERROR @ src/main2.cpp:29]: e\x1b[0m\n"
    for env in ({}, {"NO_COLOR": "1", "CLICOLOR_FORCE": "0"}, {"CLICOLOR": "1"}):
        r = probe(*line, **env)
        assert r.stdout == b"[INFO @ src/main2.cpp:29]: a\x1b[0mb\nc\n", env
        assert r.stderr == b"[ERROR @ src/main2.cpp:29]: e\n", env


def test_concurrent_lines_never_mix():
    threads, count = 6, 200
    r = probe("switch_on", "flood", str(threads), str(count))
    assert r.returncode == 0
    out = r.stdout.decode().splitlines()
    err = r.stderr.decode().splitlines()
    assert len(out) == threads * count and len(err) == threads * count
    for line in out:
        assert re.fullmatch(r"\[INFO @ src/main2\.cpp:29\]: thread \d console \d+ c{200}", line), line
    for line in err:
        assert re.fullmatch(STAMP + r"ERROR probe\] thread \d diagnostic \d+ d{200}", line), line
    for t in range(threads):
        mine = [int(line.split()[-2]) for line in out if f"thread {t} " in line]
        assert mine == list(range(count))


def test_text_is_not_built_for_a_silenced_component():
    r = probe("switch_on", "counted", "debug", "other", "counted", "debug", "graph::x",
              "counted", "error", "other", GRAPH_LOG="graph=debug")
    assert r.stdout.decode().splitlines() == ["formatted 0", "formatted 1", "formatted 0"]
    lines = r.stderr.decode().splitlines()
    assert len(lines) == 1 and re.fullmatch(STAMP + r"DEBUG graph::x\] counted 1", lines[0]), lines
