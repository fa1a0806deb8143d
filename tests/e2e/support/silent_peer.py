"""A peer that accepts TCP connections and never says a word: registered at the master
as a publisher (its address as the XML-RPC URI, under a caller id of our own), it is a
publisher whose requestTopic never returns."""
import socket
import threading

from support.ros import free_port


class SilentServer:
    """Listens on 127.0.0.1; every connection is accepted, never read from nor written
    to, and held open until stop().

    The port comes from below the system's ephemeral range (support.ros.free_port), so
    the URI sorts before that of any peer whose port the system picked, such as the
    XML-RPC servers of support.talkers: as a publisher it is listed first."""

    def __init__(self):
        self.sock = socket.socket()
        for _ in range(20):
            try:
                self.sock.bind(("127.0.0.1", free_port()))
                break
            except OSError:
                continue  # taken between the probe and our bind
        else:
            raise RuntimeError("no free port for a silent peer")
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]
        self.uri = f"http://127.0.0.1:{self.port}/"
        self._held = []
        self._accepted = 0
        self._stopped = False
        self._cond = threading.Condition()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with self._cond:
                if self._stopped:
                    conn.close()
                    return
                self._held.append(conn)
                self._accepted += 1
                self._cond.notify_all()

    def contacted(self):
        """How many connections it has accepted so far."""
        with self._cond:
            return self._accepted

    def wait_contacted(self, count=1, timeout=30):
        """True once `count` connections have been accepted within `timeout` seconds."""
        with self._cond:
            return self._cond.wait_for(lambda: self._accepted >= count, timeout)

    def register(self, master, topic="/chatter", caller_id="/silent_pub", msg_type="std_msgs/String"):
        """Registers its URI at `master` as a publisher of `topic`."""
        code, text, _ = master.proxy.registerPublisher(caller_id, topic, msg_type, self.uri)
        assert code == 1, text

    def stop(self):
        with self._cond:
            self._stopped = True
            held, self._held = self._held, []
        try:
            # Wakes the accepting thread; a close alone would leave it listening.
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        for conn in held:
            conn.close()
