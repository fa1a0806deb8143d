"""A master of our own that answers the calls a node makes at start-up as a real master
would, until the first call for which `stall(method, params)` holds: that call, and
every call after it, is accepted and read but never answered (the connection stays open until the master
is stopped). It keeps the caller API that the node sends with its register calls, so
that a test can reach the node's endpoint while the node waits."""
import socket
import threading
import xmlrpc.client

from support.fake_xmlrpc import http_reply, read_request

# Answers as a real master gives them, for a node that nobody else talks to.
ANSWERS = {
    "getParam": lambda params: (-1, f"Parameter [{params[1]}] is not set", 0),
    "setParam": lambda params: (1, f"parameter {params[1]} set", 0),
    "registerPublisher": lambda params: (1, f"Registered [{params[0]}] as publisher of [{params[1]}]", []),
    "registerSubscriber": lambda params: (1, f"Subscribed to [{params[1]}]", []),
    "unregisterPublisher": lambda params: (1, "Unregistered", 1),
    "unregisterSubscriber": lambda params: (1, "Unregistered", 1),
}


class StallingMaster:
    def __init__(self, stall):
        self.stall = stall
        self.calls = []          # (method, params) of every call read, in order
        self.answered = []       # (method, params) of every call whose answer was sent
        self.caller_api = None   # from the first register call
        self.stalled = threading.Event()
        self._held = []
        self._lock = threading.Lock()
        self._closing = False
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.uri = f"http://localhost:{self.port}/"
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        conn.settimeout(30)
        try:
            request = read_request(conn)
            params, method = xmlrpc.client.loads(request.partition(b"\r\n\r\n")[2])
        except Exception:
            conn.close()
            return
        with self._lock:
            self.calls.append((method, params))
            if method in ("registerPublisher", "registerSubscriber") and self.caller_api is None:
                self.caller_api = params[3]
            if self.stall(method, params):
                self.stalled.set()
            if self.stalled.is_set():
                if self._closing:
                    conn.close()
                else:
                    self._held.append(conn)
                return
        answer = ANSWERS.get(method, lambda params: (-1, "unknown method", 0))(params)
        body = xmlrpc.client.dumps((list(answer),), methodresponse=True)
        try:
            conn.sendall(http_reply("200 OK", body))
        except OSError:
            pass
        conn.close()
        with self._lock:
            self.answered.append((method, params))

    def methods(self):
        with self._lock:
            return [method for method, _ in self.calls]

    def stop(self):
        with self._lock:
            self._closing = True
            held, self._held = self._held, []
        for conn in held:
            conn.close()
        try:
            # Wakes the accepting thread at once; after a close alone, the accept in
            # progress would still take one more connection.
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
