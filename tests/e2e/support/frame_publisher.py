"""A fake std_msgs/String publisher of our own that sends frames the real tools
cannot: it registers at the master, answers requestTopic, takes one subscriber's
connection header, answers with a correct one and then sends the frames it is given."""
import socket
import struct
import threading
import xmlrpc.client
from xmlrpc.server import SimpleXMLRPCServer

from .tcpros_wire import header_block, string_frame  # noqa: F401

STRING_MD5 = b"992ce8a1687cec8c8bd883ec73ca41d1"


class FramePublisher:
    def __init__(self, master_uri, topic, frames, caller_id="/frame_publisher"):
        self.frames = frames
        self.done = threading.Event()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.rpc = SimpleXMLRPCServer(("127.0.0.1", 0), logRequests=False, allow_none=True)
        self.rpc.register_function(
            lambda caller, topic, protocols: [1, "ready", ["TCPROS", "127.0.0.1", self.listener.getsockname()[1]]],
            "requestTopic")
        self.rpc.register_function(lambda caller: [1, "", 0], "getPid")
        self.rpc.register_function(lambda caller, topic, pubs: [1, "", 0], "publisherUpdate")
        threading.Thread(target=self.rpc.serve_forever, daemon=True).start()
        threading.Thread(target=self._serve, args=(caller_id,), daemon=True).start()
        master = xmlrpc.client.ServerProxy(master_uri)
        uri = f"http://localhost:{self.rpc.server_address[1]}/"
        code, msg, _ = master.registerPublisher(caller_id, topic, "std_msgs/String", uri)
        if code != 1:
            raise RuntimeError(f"registerPublisher failed: {msg}")

    def _serve(self, caller_id):
        conn, _ = self.listener.accept()
        with conn:
            (total,) = struct.unpack("<I", conn.recv(4, socket.MSG_WAITALL))
            conn.recv(total, socket.MSG_WAITALL)
            conn.sendall(header_block({b"md5sum": STRING_MD5, b"type": b"std_msgs/String",
                                       b"callerid": caller_id.encode()}))
            for frame in self.frames:
                conn.sendall(frame)
            self.done.set()
            conn.settimeout(30)
            try:
                conn.recv(1)
            except OSError:
                pass

    def close(self):
        self.rpc.shutdown()
        self.rpc.server_close()
        self.listener.close()
