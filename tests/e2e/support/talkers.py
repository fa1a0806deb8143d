"""std_msgs/String publishers of our own for the fault scenarios: one that talks at a
steady pace, one that sends bursts as fast as the socket takes them, and the
misbehaving ones. Each is a support.fake_tcpros.FakePublisher registered at the master,
so the master announces it to the listener with publisherUpdate."""
import itertools
import threading
import time

from support.fake_tcpros import FakePublisher, good_header, string_frame


class Talker:
    """Sends "<prefix> <n>" (n = 0, 1, 2 ... over all its connections), padded with dots
    to `size` characters, every `interval` seconds on every connection until stopped.
    With `master` None it is not registered anywhere (the test announces it itself)."""

    def __init__(self, master, topic="/chatter", prefix="tick", interval=0.05, name="/talker", size=0):
        self.name = name
        self.prefix = prefix
        self.interval = interval
        self.size = size
        self._sent = 0
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self.publisher = FakePublisher(self._talk, name=name)
        if master is not None:
            self.publisher.register(master, topic)
        self.uri = self.publisher.uri

    def text(self, n):
        text = f"{self.prefix} {n}"
        return text + "." * max(0, self.size - len(text))

    def _next(self):
        with self._lock:
            self._sent += 1
            return self._sent - 1

    def _talk(self, conn, _header):
        conn.sendall(good_header(callerid=self.name))
        while not self._stop.is_set():
            conn.sendall(string_frame(self.text(self._next())))
            time.sleep(self.interval)  # the talker's pace

    def sent(self):
        """How many messages have been sent so far."""
        with self._lock:
            return self._sent

    def stop(self):
        self._stop.set()
        self.publisher.stop()


class Burster:
    """Sends `count` messages "<prefix> <n>" of `size` bytes or more back to back on each
    connection (None: without end, until stopped or the connection breaks)."""

    def __init__(self, master, count=None, size=0, topic="/chatter", prefix="burst", name="/burster"):
        self.name = name
        self.count = count
        self.size = size
        self.prefix = prefix
        self._stop = threading.Event()
        self.frames_sent = 0
        self.publisher = FakePublisher(self._burst, name=name)
        self.publisher.register(master, topic)
        self.uri = self.publisher.uri

    def _text(self, n):
        text = f"{self.prefix} {n}"
        return text + "." * max(0, self.size - len(text))

    def _burst(self, conn, _header):
        conn.sendall(good_header(callerid=self.name))
        numbers = range(self.count) if self.count is not None else itertools.count()
        batch = []
        for n in numbers:
            if self._stop.is_set():
                return
            batch.append(string_frame(self._text(n)))
            if len(batch) == 64:
                conn.sendall(b"".join(batch))
                self.frames_sent += len(batch)
                batch = []
        if batch:
            conn.sendall(b"".join(batch))
            self.frames_sent += len(batch)

    def stop(self):
        self._stop.set()
        self.publisher.stop()


class Misbehaving:
    """A publisher that runs `behave(conn, subscriber_header)` on each connection (None:
    accepts the connection and never sends a byte)."""

    def __init__(self, master, behave, topic="/chatter", name="/misbehaving"):
        self.publisher = FakePublisher(behave, name=name)
        self.publisher.register(master, topic)
        self.uri = self.publisher.uri

    @property
    def connected(self):
        return self.publisher.connected

    @property
    def closed_by_subscriber(self):
        return self.publisher.closed_by_subscriber

    def stop(self):
        self.publisher.stop()
