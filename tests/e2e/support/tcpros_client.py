"""Raw TCPROS subscriber clients of our own, for driving the node's /rosout publication
with good and bad connection headers."""
import socket
import struct

from .tcpros_wire import header_block, read_exactly, read_header  # noqa: F401

ROSOUT_MD5 = "acffd30cd6b6de30f120938c17c593fb"


def decode_log(payload):
    """The fields of a rosgraph_msgs/Log payload as a dict."""
    at = 0

    def u32():
        nonlocal at
        (v,) = struct.unpack_from("<I", payload, at)
        at += 4
        return v

    def text():
        nonlocal at
        n = u32()
        s = payload[at:at + n].decode()
        at += n
        return s

    record = {"seq": u32(), "secs": u32(), "nsecs": u32(), "frame_id": text()}
    record["level"] = payload[at]
    at += 1
    for key in ("name", "msg", "file", "function"):
        record[key] = text()
    record["line"] = u32()
    record["topics"] = [text() for _ in range(u32())]
    return record


def read_log(conn):
    (n,) = struct.unpack("<I", read_exactly(conn, 4))
    return decode_log(read_exactly(conn, n))


def connect(port, timeout=30):
    conn = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    return conn


def closed_without_answer(conn):
    """True when the peer closes the connection (orderly or by reset) without sending a byte."""
    try:
        return conn.recv(1) == b""
    except ConnectionResetError:
        return True
