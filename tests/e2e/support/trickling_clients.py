"""Clients that hold connections to an endpoint by sending the header of a request one
byte at a time, a byte each beat, and never finishing it. A client that the endpoint
closes connects again at the next beat and starts over, so the pressure on the
endpoint's connections lasts as long as the clients run. One thread drives them all."""
import select
import socket
import threading

# Longer than any client lives: the header never ends.
HEADER = b"POST / HTTP/1.1\r\nHost: slow\r\nX-Slow: " + b"s" * 4096


class TricklingClients:
    """`count` clients of (host, port), each sending one byte of HEADER every
    `interval` seconds. `beats` counts the rounds done, `reconnects` the connections
    made again after the endpoint closed one. Runs until stop()."""

    def __init__(self, host, port, count, interval=1.0, timeout=10):
        self.address = (host, port)
        self.count = count
        self.interval = interval
        self.timeout = timeout
        self.reconnects = 0
        self.beats = 0
        self._cond = threading.Condition()
        self._stop = threading.Event()
        # Each client: [socket or None, bytes of HEADER sent on it].
        self._clients = [[self._connect(), 0] for _ in range(count)]
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _connect(self):
        try:
            sock = socket.create_connection(self.address, timeout=self.timeout)
        except OSError:
            return None
        sock.setblocking(False)
        return sock

    def _closed_by_peer(self):
        """The clients whose connection the endpoint has closed (end of file or reset)."""
        poller = select.poll()
        by_fd = {}
        for client in self._clients:
            if client[0] is not None:
                poller.register(client[0], select.POLLIN)
                by_fd[client[0].fileno()] = client
        closed = []
        for fd, _ in poller.poll(0):
            client = by_fd[fd]
            try:
                if client[0].recv(65536) == b"":
                    closed.append(client)
            except BlockingIOError:
                pass
            except OSError:
                closed.append(client)
        return closed

    def _beat(self):
        for client in self._closed_by_peer():
            client[0].close()
            client[0], client[1] = None, 0
        for client in self._clients:
            if client[0] is None:
                client[0], client[1] = self._connect(), 0
                self.reconnects += 1
                if client[0] is None:
                    continue
            try:
                client[0].send(HEADER[client[1]:client[1] + 1])
                client[1] += 1
            except OSError:
                client[0].close()
                client[0], client[1] = None, 0

    def _run(self):
        while not self._stop.is_set():
            self._beat()
            with self._cond:
                self.beats += 1
                self._cond.notify_all()
            self._stop.wait(self.interval)

    def wait_beats(self, n, timeout=60):
        """Waits until `n` more rounds have been done."""
        with self._cond:
            target = self.beats + n
            if not self._cond.wait_for(lambda: self.beats >= target, timeout):
                raise AssertionError(f"the trickling clients did only {self.beats} of {target} rounds")

    def stop(self):
        self._stop.set()
        self._thread.join(self.timeout + 5)
        for client in self._clients:
            if client[0] is not None:
                client[0].close()
