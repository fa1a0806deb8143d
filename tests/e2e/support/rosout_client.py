"""A raw TCPROS subscriber of a node's /rosout, of our own: asks the node with
requestTopic, connects, does the handshake, and then either reads and decodes every
rosgraph_msgs/Log record or stops reading altogether (with a small receive buffer, so
that the node's writes to it soon find no room)."""
import socket
import struct
import threading
import time

from support.fake_tcpros import header_block, read_exactly, read_header
from support.node_calls import call

LOG_MD5 = "acffd30cd6b6de30f120938c17c593fb"


def _string(data, at):
    (n,) = struct.unpack_from("<I", data, at)
    return data[at + 4:at + 4 + n].decode("utf-8", "replace"), at + 4 + n


def decode_log(payload):
    """The fields of one rosgraph_msgs/Log payload that the tests look at (the reader
    adds "arrived", the monotonic time at which the record was read)."""
    seq, sec, nsec = struct.unpack_from("<III", payload, 0)
    frame_id, at = _string(payload, 12)
    level = payload[at]
    name, at = _string(payload, at + 1)
    msg, at = _string(payload, at)
    file, at = _string(payload, at)
    function, at = _string(payload, at)
    (line,) = struct.unpack_from("<I", payload, at)
    return {"seq": seq, "level": level, "name": name, "msg": msg, "file": file, "line": line}


class RosoutClient:
    """Subscribed to the /rosout of the node at `node_uri` once constructed.

    reading=True: `records` fills with the decoded records as they come.
    reading=False: nothing is ever read after the node's header."""

    def __init__(self, node_uri, reading=True, caller_id="/rosout_client", receive_buffer=None, timeout=30):
        code, _, (protocol, host, port) = call(node_uri, "requestTopic", caller_id, "/rosout", [["TCPROS"]],
                                               timeout=timeout)
        assert code == 1 and protocol == "TCPROS", (code, protocol)
        self.sock = socket.socket()
        if receive_buffer is not None:
            # Set before connecting, so that the window offered to the node stays small.
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.settimeout(timeout)
        self.sock.connect(("127.0.0.1" if host == "localhost" else host, port))
        self.sock.sendall(header_block({"callerid": caller_id, "md5sum": "*", "type": "*", "topic": "/rosout"}))
        self.header = read_header(self.sock)
        self.records = []
        self.ended = threading.Event()
        self._cond = threading.Condition()
        if reading:
            self.sock.settimeout(None)
            threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        try:
            while True:
                (n,) = struct.unpack("<I", read_exactly(self.sock, 4))
                record = decode_log(read_exactly(self.sock, n))
                record["arrived"] = time.monotonic()
                with self._cond:
                    self.records.append(record)
                    self._cond.notify_all()
        except (OSError, ConnectionError, struct.error):
            pass
        finally:
            self.ended.set()
            with self._cond:
                self._cond.notify_all()

    def wait(self, predicate, timeout=30, what="records"):
        """Waits until predicate(records) holds; gives its value."""
        with self._cond:
            # wait_for gives the predicate's last value: false only on a time-out.
            value = self._cond.wait_for(lambda: predicate(self.records), timeout)
            if not value:
                raise AssertionError(f"timed out waiting for {what}; {len(self.records)} records so far")
            return value

    def snapshot(self):
        with self._cond:
            return list(self.records)

    def closed_by_node(self, timeout):
        """True when the node closes the connection within `timeout` seconds. Reads (and
        throws away) what is still in the way, so only for a client that has stopped
        reading and is now draining."""
        self.sock.settimeout(timeout)
        try:
            while self.sock.recv(1 << 20):
                pass
            return True
        except ConnectionResetError:
            return True
        except OSError:
            return False

    def stop(self):
        try:
            self.sock.close()
        except OSError:
            pass
