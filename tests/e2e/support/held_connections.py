"""Many plain TCP connections to one address, opened side by side and held open: idle
clients of an endpoint, or subscribers that send their header and then never read."""
import socket
import threading


class HeldConnections:
    """Opens `count` connections to (host, port) at once, each sending `first` when it
    is up; `opened` is how many are up (a connect the peer never completes gives up
    after `timeout` seconds). Held until stop()."""

    def __init__(self, host, port, count, first=b"", timeout=10):
        self.socks = []
        self.failures = []
        self._lock = threading.Lock()
        threads = [threading.Thread(target=self._open, args=(host, port, first, timeout), daemon=True)
                   for _ in range(count)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout + 5)

    def _open(self, host, port, first, timeout):
        try:
            sock = socket.create_connection((host, port), timeout=timeout)
        except OSError as failure:
            with self._lock:
                self.failures.append(failure)
            return
        with self._lock:
            self.socks.append(sock)
        try:
            if first:
                sock.sendall(first)
        except OSError as failure:
            with self._lock:
                self.failures.append(failure)

    @property
    def opened(self):
        with self._lock:
            return len(self.socks)

    def stop(self):
        with self._lock:
            socks, self.socks = self.socks, []
        for sock in socks:
            try:
                sock.close()
            except OSError:
                pass
