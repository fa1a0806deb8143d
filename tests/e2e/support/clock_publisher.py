"""A /clock publisher of our own, for runs under simulated time: rosgraph_msgs/Clock
frames that move the simulated time on by `step` seconds every `interval` seconds of
wall time, on every connection, until stopped. Registered at the master, which
announces it to the node's /clock subscription."""
import struct
import threading

from rosgraph_msgs.msg import Clock  # reference data only: the type's identity

from support.fake_tcpros import FakePublisher, header_block

CLOCK_TYPE = Clock._type
CLOCK_MD5 = Clock._md5sum
NS = 1_000_000_000


def clock_frame(nanoseconds):
    """One rosgraph_msgs/Clock message as a frame: uint32 seconds, uint32 nanoseconds."""
    payload = struct.pack("<II", *divmod(nanoseconds, NS))
    return struct.pack("<I", len(payload)) + payload


class ClockPublisher:
    # Simulated time starts well after zero: a time of zero reads as "no clock yet".
    def __init__(self, master, step=0.1, interval=0.01, start=100.0, name="/sim_clock"):
        self.name = name
        self.interval = interval
        self._step_ns = round(step * NS)
        self._now_ns = round(start * NS)
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self.publisher = FakePublisher(self._tick, name=name)
        self.publisher.register(master, "/clock", CLOCK_TYPE)
        self.uri = self.publisher.uri

    def _next(self):
        # One time line for every connection: a reconnecting subscriber never sees the
        # clock jump back.
        with self._lock:
            self._now_ns += self._step_ns
            return self._now_ns

    def _tick(self, conn, _header):
        conn.sendall(header_block({"callerid": self.name, "md5sum": CLOCK_MD5, "type": CLOCK_TYPE}))
        while not self._stop.wait(self.interval):
            conn.sendall(clock_frame(self._next()))

    def stop(self):
        self._stop.set()
        self.publisher.stop()
