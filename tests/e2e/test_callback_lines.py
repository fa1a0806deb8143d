"""The listener's lines for messages that arrive together go out together: a burst of
thousands of messages costs far fewer writes than lines, and every line is still whole
and in order."""
import re

import pytest

from support.listener import TIMEOUT, wait_registered
from support.ros import UNDER_WINE, wait_for
from support.talkers import Burster

RECEIVED = "[INFO @ src/main2.cpp:29]: Received: "
LINE = re.compile(re.escape(RECEIVED) + r"burst (\d+)\.*$")
COUNT = 20000


def write_calls(pid):
    """The write system calls the process has made so far (/proc/<pid>/io: write,
    writev and their kin; sends on sockets are not among them)."""
    with open(f"/proc/{pid}/io") as io:
        for row in io:
            if row.startswith("syscw:"):
                return int(row.split()[1])
    raise AssertionError("no syscw in /proc/<pid>/io")


@pytest.mark.skipif(UNDER_WINE, reason="on Windows the loop reads the connections: each callback writes its line")
def test_a_burst_is_written_in_far_fewer_writes_than_lines(run_listener, master, peers):
    listener = run_listener()
    wait_registered(master, "/listener", "subscriber", "/chatter")
    before = write_calls(listener.proc.pid)
    burster = peers(Burster(master, count=COUNT, size=64))
    wait_for(lambda: burster.frames_sent == COUNT, timeout=TIMEOUT, what="the whole burst sent")
    # The last message is the newest: drop-oldest never drops it.
    listener.out.wait(lambda lines: any(line.startswith(f"{RECEIVED}burst {COUNT - 1}.") for line in lines),
                      what="the line of the burst's last message")
    writes = write_calls(listener.proc.pid) - before
    numbers = []
    for line in listener.out.snapshot():
        if line.startswith(RECEIVED):
            match = LINE.match(line)
            assert match, f"a line not whole: {line!r}"
            numbers.append(int(match.group(1)))
    assert numbers == sorted(numbers) and len(set(numbers)) == len(numbers), "lines out of order or repeated"
    assert len(numbers) > 1000, f"only {len(numbers)} of {COUNT} messages made a line"
    assert writes * 4 < len(numbers), f"{writes} writes for {len(numbers)} lines"

