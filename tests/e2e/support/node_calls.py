"""Calls to a node XML-RPC endpoint with a time limit, and raw HTTP exchanges with it,
for peers that misbehave on purpose."""
import http.client
import socket
import threading
import urllib.parse
import xmlrpc.client


def host_port(uri):
    parts = urllib.parse.urlsplit(uri)
    host = "127.0.0.1" if parts.hostname == "localhost" else parts.hostname
    return host, parts.port


def call(uri, method, *params, timeout=30):
    """One XML-RPC call on a connection of its own; gives the reply's value. Raises
    OSError (a time-out included) when the endpoint does not answer."""
    host, port = host_port(uri)
    connection = http.client.HTTPConnection(host, port, timeout=timeout)
    try:
        connection.request("POST", "/", xmlrpc.client.dumps(params, method), {"Content-Type": "text/xml"})
        response = connection.getresponse()
        body = response.read()
        if response.status != 200:
            raise OSError(f"HTTP {response.status} from {uri}")
        (value,), _ = xmlrpc.client.loads(body)
        return value
    finally:
        connection.close()


class PendingCall:
    """One XML-RPC call made on a thread of its own, so that the test can go on while
    the node takes its time: `sent` is set once the whole request has been written,
    `done` once the reply (`value`) or a failure (`failure`, the exception) has come."""

    def __init__(self, uri, method, *params, timeout=30):
        self.sent = threading.Event()
        self.done = threading.Event()
        self.value = None
        self.failure = None
        threading.Thread(target=self._run, args=(uri, method, params, timeout), daemon=True).start()

    def _run(self, uri, method, params, timeout):
        host, port = host_port(uri)
        connection = http.client.HTTPConnection(host, port, timeout=timeout)
        try:
            connection.request("POST", "/", xmlrpc.client.dumps(params, method), {"Content-Type": "text/xml"})
            self.sent.set()
            response = connection.getresponse()
            body = response.read()
            if response.status != 200:
                raise OSError(f"HTTP {response.status} from {uri}")
            (self.value,), _ = xmlrpc.client.loads(body)
        except (OSError, http.client.HTTPException, xmlrpc.client.Error) as failure:
            self.failure = failure
        finally:
            connection.close()
            self.done.set()


def get_pid(uri, timeout=30):
    """The pid that the node answers, after checking the reply's code and text."""
    code, text, pid = call(uri, "getPid", "/fault_suite", timeout=timeout)
    assert (code, text) == (1, "PID") and isinstance(pid, int), (code, text, pid)
    return pid


class RawReply:
    """What came back for a raw request: the HTTP status (None when the connection was
    closed or reset without a status line), the body and the bytes read in all."""

    def __init__(self, status, body, size):
        self.status, self.body, self.size = status, body, size

    def __repr__(self):
        return f"RawReply(status={self.status}, body={self.body[:200]!r}, size={self.size})"


def _read_reply(sock, limit=1 << 20):
    data = b""
    try:
        while len(data) < limit:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    except (ConnectionResetError, BrokenPipeError):
        pass
    head, _, body = data.partition(b"\r\n\r\n")
    status = None
    if head.startswith(b"HTTP/1."):
        try:
            status = int(head.split(b" ", 2)[1])
        except (IndexError, ValueError):
            status = None
    return RawReply(status, body, len(data))


def raw_request(uri, head, body_chunks, timeout=60):
    """Sends `head` (the request line and headers, up to the empty line) and then each
    piece of `body_chunks` as long as the node takes them, then reads the reply until
    the node closes or ends it. A node that refuses the body early (a reply and a
    close while we are still sending) gives that reply."""
    host, port = host_port(uri)
    sock = socket.create_connection((host, port), timeout=timeout)
    try:
        try:
            sock.sendall(head)
            for chunk in body_chunks:
                sock.sendall(chunk)
            sock.shutdown(socket.SHUT_WR)
        except (BrokenPipeError, ConnectionResetError):
            pass
        return _read_reply(sock)
    finally:
        sock.close()


def post_head(uri, length=None, chunked=False):
    host, port = host_port(uri)
    lines = [b"POST / HTTP/1.1", f"Host: {host}:{port}".encode(), b"Content-Type: text/xml", b"Connection: close"]
    if chunked:
        lines.append(b"Transfer-Encoding: chunked")
    elif length is not None:
        lines.append(f"Content-Length: {length}".encode())
    return b"\r\n".join(lines) + b"\r\n\r\n"
