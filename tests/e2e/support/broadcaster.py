"""A std_msgs/String publisher that behaves as a ROS publisher does towards a subscriber
with several connections to it: each message "<prefix> <n>" goes to every connection
open at that moment, so a subscriber that holds two connections gets every message
twice. (support.talkers.Talker numbers each connection's messages apart, which hides
that.) Not registered anywhere: the test names it in publisherUpdate calls itself."""
import socket
import threading

from support.fake_tcpros import FakePublisher, good_header, string_frame, wait_closed


class Broadcaster:
    def __init__(self, prefix, interval=0.02, name=None):
        self.prefix = prefix
        self.name = name or f"/{prefix}"
        self.interval = interval
        self._open = []
        self._accepted = 0
        self._sent = 0
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self.publisher = FakePublisher(self._serve, name=self.name)
        self.uri = self.publisher.uri
        threading.Thread(target=self._send, daemon=True).start()

    def _serve(self, conn, _header):
        conn.sendall(good_header(callerid=self.name))
        with self._lock:
            self._open.append(conn)
            self._accepted += 1
        try:
            wait_closed(conn)
        finally:
            with self._lock:
                self._open.remove(conn)

    def _send(self):
        while not self._stop.wait(self.interval):
            with self._lock:
                n, self._sent = self._sent, self._sent + 1
                open_now = list(self._open)
            frame = string_frame(f"{self.prefix} {n}")
            for conn in open_now:
                try:
                    # Never blocks: a connection whose reader has stopped is given up
                    # (a part-sent frame would break its framing anyway), so it cannot
                    # hold up the others.
                    conn.sendall(frame, socket.MSG_DONTWAIT)
                except BlockingIOError:
                    self._give_up(conn)
                except OSError:
                    pass  # closed by the subscriber; its reader takes it off the list

    @staticmethod
    def _give_up(conn):
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def sent(self):
        """How many messages have been sent so far (the next one is numbered so)."""
        with self._lock:
            return self._sent

    def accepted(self):
        """How many connections it has taken so far."""
        with self._lock:
            return self._accepted

    def open_now(self):
        """How many of its connections are open."""
        with self._lock:
            return len(self._open)

    def stop(self):
        self._stop.set()
        self.publisher.stop()
