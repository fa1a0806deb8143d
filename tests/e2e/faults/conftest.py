"""Fixtures of the fault suite: the real listener watched for memory, our own peers,
and a summary table of the last run (scenario, outcome, peak memory) written next to
the build under test as fault-suite.md."""
import os

import pytest

from support.ros import BUILD, UNDER_WINE

_rows = {}


@pytest.fixture
def node(master, ros_home, record_property):
    """Starts the listener beside the master (or beside another one, given as `beside`):
    node(args, beside=None, **env) -> WatchedNode, not yet waited for (call wait_ready()).
    Stopped at the end; its peak memory is recorded."""
    from support.watched_node import WatchedNode
    started = []

    def start(args=(), beside=None, **env):
        watched = WatchedNode(beside or master, ros_home, args, **env)
        started.append(watched)
        return watched

    yield start
    for watched in started:
        watched.memory.sample()
        record_property("peak_memory", watched.memory.describe())
        watched.stop()


def pytest_runtest_logreport(report):
    if "faults" not in report.nodeid:
        return
    row = _rows.setdefault(report.nodeid, {"outcome": "passed", "memory": "not measured"})
    if report.failed:
        row["outcome"] = "failed" if report.when == "call" else f"error ({report.when})"
    elif report.skipped:
        row["outcome"] = "skipped"
    for name, value in report.user_properties:
        if name == "peak_memory":
            row["memory"] = value


def pytest_sessionfinish(session):
    if not _rows:
        return
    build = "windows (wine)" if UNDER_WINE else os.path.basename(os.path.normpath(BUILD))
    lines = [f"Fault suite, {build} build", "", "| Scenario | Outcome | Peak memory |", "|---|---|---|"]
    for nodeid, row in _rows.items():
        lines.append(f"| {nodeid.split('::', 1)[1]} | {row['outcome']} | {row['memory']} |")
    try:
        with open(os.path.join(BUILD, "fault-suite.md"), "w") as table:
            table.write("\n".join(lines) + "\n")
    except OSError:
        pass
