"""A callback held up by a standard output that nobody reads does not hold up the
reading of its subscription's connections: while it waits, the node goes on reading
them and the callback queue drops the oldest frames, so the kernel holds no backlog
of the publisher's messages, and once the output flows again the lines jump forward
to the newest messages instead of working through what piled up."""
import fcntl
import os
import re
import threading
import time

from support.listener import TIMEOUT, wait_registered
from support.ros import SLOWDOWN, wait_for
from support.talkers import Talker

RECEIVED = "[INFO @ src/main2.cpp:29]: Received: "
# A pipe of one page: a few dozen lines fill it, so the callback blocks at once.
PIPE_BYTES = 4096
STALL_SECONDS = 1.5
# About 1 000 messages a second.
INTERVAL = 0.001
# The most the node's end of the connection may hold unread during the stall; the
# publisher sends about 30 kB a second, so a connection nobody reads passes it.
MOST_QUEUED = 64 * 1024
LINE = re.compile(re.escape(RECEIVED) + r"stall (\d+)")
_F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)


def receive_queue(port):
    """Bytes waiting unread in the receive queue of the connection whose far end is
    `port` on 127.0.0.1 (the node's end of it), from /proc/net/tcp; None while none is
    listed."""
    with open("/proc/net/tcp") as table:
        next(table)
        for row in table:
            fields = row.split()
            remote_port = int(fields[2].split(":")[1], 16)
            if remote_port == port:
                return int(fields[4].split(":")[1], 16)
    return None


class PausingReader:
    """Reads the listener's standard output line by line, noting each message number,
    and stops reading while `paused` is set."""

    def __init__(self, pipe):
        self.numbers = []
        self.resumed_at = None  # index into numbers where reading went on after the pause
        self.paused = threading.Event()
        self.resume = threading.Event()
        self._pipe = pipe
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self._pipe:
            match = LINE.match(line)
            if match:
                self.numbers.append(int(match.group(1)))
            if self.paused.is_set():
                self.resume.wait()
                self.paused.clear()
                self.resumed_at = len(self.numbers)


def test_a_stalled_standard_output_keeps_the_connections_read(run_listener, master, peers):
    listener = run_listener(read_stdout=False)
    fcntl.fcntl(listener.proc.stdout.fileno(), _F_SETPIPE_SZ, PIPE_BYTES)
    reader = PausingReader(listener.proc.stdout)
    wait_registered(master, "/listener", "subscriber", "/chatter")
    talker = peers(Talker(master, prefix="stall", interval=INTERVAL))
    wait_for(lambda: len(reader.numbers) > 200, timeout=TIMEOUT, what="the first messages")
    wait_for(lambda: receive_queue(talker.publisher.port) is not None, timeout=TIMEOUT,
             what="the node's connection in /proc/net/tcp")

    reader.paused.set()
    wait_for(lambda: reader.paused.is_set() and len(reader.numbers) > 0, timeout=TIMEOUT, what="the pause")
    sent_at_stall = talker.sent()
    most = 0
    stall_ends = time.monotonic() + STALL_SECONDS
    while time.monotonic() < stall_ends:
        queued = receive_queue(talker.publisher.port)
        most = max(most, queued or 0)
        time.sleep(0.01)  # the sampling's pace over the stall's time
    sent_during = talker.sent() - sent_at_stall
    reader.resume.set()
    wait_for(lambda: reader.resumed_at is not None and len(reader.numbers) > reader.resumed_at + 200,
             timeout=TIMEOUT * SLOWDOWN, what="lines after the stall")
    talker.stop()

    assert sent_during > 300, f"the publisher sent only {sent_during} messages during the stall"
    assert most < MOST_QUEUED, f"{most} bytes waited unread in the node's receive queue during the stall"
    after = reader.numbers[reader.resumed_at:]
    # In order, and at some point a jump over most of what came during the stall: the
    # lines in the pipe are older, the ones after them the newest.
    assert after == sorted(after), "lines out of order after the stall"
    jump = max(b - a for a, b in zip(after, after[1:]))
    assert jump > sent_during // 2, (
        f"the lines after the stall went on from {after[:3]} without jumping over the {sent_during} "
        f"messages sent during it (largest step {jump})")
