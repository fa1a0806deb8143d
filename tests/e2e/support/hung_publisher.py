"""A publisher that hangs in its handshake: its XML-RPC answers requestTopic at once
and correctly (["TCPROS", "127.0.0.1", port]), and its TCPROS port accepts every
connection, drops whatever the subscriber sends and never sends a byte, so only the
subscriber's own header time limit ends the connection."""
import socket
import threading
import time
import xmlrpc.server

from support.fake_tcpros import wait_closed
from support.ros import free_port


def _rpc_server():
    """An XML-RPC server on a port from below the system's ephemeral range, so that its
    URI sorts before that of any peer whose port the system picked (such as
    support.talkers.Talker): in a publisher list sorted by URI it comes first."""
    for _ in range(20):
        try:
            return xmlrpc.server.SimpleXMLRPCServer(("127.0.0.1", free_port()), logRequests=False, allow_none=True)
        except OSError:
            continue  # taken between the probe and our bind
    raise RuntimeError("no free port for a hung publisher")


class HungPublisher:
    """Registered with register() (or named in a publisherUpdate by the test), it is a
    publisher that every subscriber reaches and none ever hears from.

    `connected` is set at the first TCPROS connection (`connected_at` its monotonic
    time), `closed_by_subscriber` once the subscriber has closed one of them."""

    def __init__(self, name="/hung"):
        self.name = name
        self.connected = threading.Event()
        self.connected_at = None
        self.closed_by_subscriber = threading.Event()
        self.requests = 0
        self._lock = threading.Lock()
        self._held = []
        self.tcp = socket.socket()
        self.tcp.bind(("127.0.0.1", 0))
        self.tcp.listen(8)
        self.port = self.tcp.getsockname()[1]
        self.rpc = _rpc_server()
        self.rpc.register_function(self._request_topic, "requestTopic")
        self.uri = f"http://127.0.0.1:{self.rpc.server_address[1]}/"
        threading.Thread(target=self.rpc.serve_forever, daemon=True).start()
        threading.Thread(target=self._accept, daemon=True).start()

    def _request_topic(self, _caller, _topic, _protocols):
        with self._lock:
            self.requests += 1
        return [1, "ready on 127.0.0.1", ["TCPROS", "127.0.0.1", self.port]]

    def _accept(self):
        while True:
            try:
                conn, _ = self.tcp.accept()
            except OSError:
                return
            with self._lock:
                self._held.append(conn)
                if self.connected_at is None:
                    self.connected_at = time.monotonic()
            self.connected.set()
            threading.Thread(target=self._hold, args=(conn,), daemon=True).start()

    def _hold(self, conn):
        # Whatever the subscriber sends (its header) stays unanswered; only its end of
        # the connection going away ends this.
        wait_closed(conn)
        self.closed_by_subscriber.set()

    def register(self, master, topic="/chatter", msg_type="std_msgs/String"):
        code, text, _ = master.proxy.registerPublisher(self.name, topic, msg_type, self.uri)
        assert code == 1, text

    def stop(self):
        self.rpc.shutdown()
        self.rpc.server_close()
        # A close alone would wake neither the accepting thread nor those holding
        # connections.
        for sock in [self.tcp] + self._taken():
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()

    def _taken(self):
        with self._lock:
            held, self._held = self._held, []
            return held
