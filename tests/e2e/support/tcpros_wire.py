"""The TCPROS wire format for our test peers: connection header blocks and
std_msgs/String frames, written and read with plain sockets."""
import struct


class PeerClosed(ConnectionError, EOFError):
    """The peer closed the connection before everything expected had arrived."""


def _bytes(text):
    return text if isinstance(text, bytes) else str(text).encode()


def header_block(fields):
    """A connection header block from a mapping or from (key, value) pairs, keys and
    values as str or bytes; an item that is bytes on its own is sent as the raw field
    text (for fields without "=")."""
    items = fields.items() if hasattr(fields, "items") else fields
    body = b""
    for item in items:
        text = item if isinstance(item, bytes) else _bytes(item[0]) + b"=" + _bytes(item[1])
        body += struct.pack("<I", len(text)) + text
    return struct.pack("<I", len(body)) + body


def string_frame(data):
    """One std_msgs/String message as a frame."""
    data = _bytes(data)
    return struct.pack("<I", 4 + len(data)) + struct.pack("<I", len(data)) + data


def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise PeerClosed("connection closed")
        data += chunk
    return data


def parse_header(block):
    """The fields of a header block's body (after its length), as str keys and bytes values."""
    fields, at = {}, 0
    while at + 4 <= len(block):
        (length,) = struct.unpack_from("<I", block, at)
        key, _, value = block[at + 4:at + 4 + length].partition(b"=")
        fields[key.decode()] = value
        at += 4 + length
    return fields


def read_header(conn):
    """Reads one whole header block from the connection."""
    (total,) = struct.unpack("<I", read_exactly(conn, 4))
    return parse_header(read_exactly(conn, total))
