"""Fake XML-RPC servers that misbehave on purpose, for the master client's tests.

A FakeXmlRpc listens on 127.0.0.1 on a free port and answers every connection with
the bytes that its `respond(request_bytes)` gives (None: never answer, keep the
connection open until the server is stopped). It keeps every request it read."""
import socket
import threading


def http_reply(status, body, extra_headers=""):
    body = body.encode() if isinstance(body, str) else body
    head = f"HTTP/1.1 {status}\r\nContent-Type: text/xml\r\nContent-Length: {len(body)}\r\n{extra_headers}\r\n"
    return head.encode() + body


def method_response(inner_value_xml):
    return ('<?xml version="1.0"?><methodResponse><params><param>'
            + inner_value_xml + "</param></params></methodResponse>\n")


def ros_reply(code, message, value_xml):
    return method_response(f"<value><array><data><value><i4>{code}</i4></value>"
                           f"<value><string>{message}</string></value>{value_xml}</data></array></value>")


def fault(code, text):
    return ('<?xml version="1.0"?><methodResponse><fault><value><struct>'
            f"<member><name>faultCode</name><value><int>{code}</int></value></member>"
            f"<member><name>faultString</name><value><string>{text}</string></value></member>"
            "</struct></value></fault></methodResponse>\n")


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


class FakeXmlRpc:
    def __init__(self, respond):
        self.respond = respond
        self.requests = []
        self._stop = threading.Event()
        self._held = []
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.sock.settimeout(0.1)
        self.port = self.sock.getsockname()[1]
        self.uri = f"http://127.0.0.1:{self.port}/"
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stop.is_set():
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            conn.settimeout(30)
            try:
                request = read_request(conn)
                self.requests.append(request)
                reply = self.respond(request)
            except OSError:
                conn.close()
                continue
            if reply is None:
                self._held.append(conn)
                continue
            try:
                conn.sendall(reply)
            except OSError:
                pass
            conn.close()

    def stop(self):
        self._stop.set()
        self._thread.join(5)
        for conn in self._held:
            conn.close()
        self.sock.close()
