"""Peers of our publications: raw TCPROS subscribers of our own (one thread each, every
message kept), the roscpp subscriber that the tests build from tests/roscpp_peer, and
the publish tool (tests/tools/publish_tool.cpp)."""
import fcntl
import os
import re
import shutil
import socket
import struct
import subprocess
import threading

from support.listener import TIMEOUT, Listener, node_uri
from support.node_calls import call
from support.ros import ros_env
from support.tcpros_wire import PeerClosed, header_block, read_exactly, read_header

STRING_MD5 = "992ce8a1687cec8c8bd883ec73ca41d1"
ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "../../.."))
ROSCPP_CONFIG = "/usr/lib/x86_64-linux-gnu/cmake/roscpp/roscppConfig.cmake"
ROSCPP_PEER_SOURCE = os.path.join(ROOT, "tests", "roscpp_peer")
# Linux-native whatever the build under test, so one folder for every preset.
ROSCPP_PEER_BUILD = os.path.join(ROOT, "build", "roscpp-peer")


def tcpros_port(uri, topic, caller):
    """requestTopic(caller, topic, TCPROS) on the node at `uri`: the port it names."""
    code, text, params = call(uri, "requestTopic", caller, topic, [["TCPROS"]])
    assert code == 1 and params[0] == "TCPROS", (code, text, params)
    return params[2]


class RawSubscriber:
    """A std_msgs/String subscriber on plain sockets: asks the node at `uri` for `topic`,
    sends its header and keeps every message's text (`texts`), on a thread of its own.
    `receive_buffer` (bytes) is set on the socket before it connects. With read=False
    it reads the header and then nothing more, holding the connection open: a stalled
    subscriber whose buffers fill."""

    def __init__(self, uri, topic, caller, read=True, receive_buffer=None):
        self.caller = caller
        self.texts = []
        self.header = None
        self.failure = None
        self.cond = threading.Condition()
        self.closed = False
        port = tcpros_port(uri, topic, caller)
        self.sock = socket.socket()
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.settimeout(TIMEOUT)
        self.sock.connect(("127.0.0.1", port))
        self.sock.sendall(header_block({"callerid": caller, "topic": topic, "md5sum": STRING_MD5,
                                        "type": "std_msgs/String", "tcp_nodelay": "1"}))
        self.header = read_header(self.sock)
        if read:
            self.sock.settimeout(None)
            threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        try:
            while True:
                (length,) = struct.unpack("<I", read_exactly(self.sock, 4))
                payload = read_exactly(self.sock, length)
                (n,) = struct.unpack_from("<I", payload)
                text = payload[4:4 + n].decode()
                with self.cond:
                    self.texts.append(text)
                    self.cond.notify_all()
        except (PeerClosed, OSError) as failure:
            with self.cond:
                self.failure = failure
                self.closed = True
                self.cond.notify_all()

    def wait(self, predicate, timeout=TIMEOUT, what="messages"):
        """Waits until predicate(texts) holds (or the connection ends); gives the texts."""
        with self.cond:
            if not self.cond.wait_for(lambda: predicate(self.texts) or self.closed, timeout) or \
                    not predicate(self.texts):
                raise AssertionError(f"{self.caller}: timed out waiting for {what} "
                                     f"({len(self.texts)} so far, failure {self.failure!r})")
            return list(self.texts)

    def stop(self):
        try:
            self.sock.close()
        except OSError:
            pass


PUBLISHED = re.compile(r"^published (\d+) longest_publish_us=(\d+)$")


class PublishTool(Listener):
    """The publish tool beside `master`: publish_tool TOPIC COUNT RATE QUEUE SUBSCRIBERS
    SIZE [latch] [release]."""

    def __init__(self, master, home, topic, count, rate, queue, subscribers, size, latch=False, release=False,
                 **env):
        args = [topic, str(count), str(rate), str(queue), str(subscribers), str(size)] + \
            (["latch"] if latch else []) + (["release"] if release else [])
        super().__init__(master, home, args, binary="publish_tool", **env)
        self.master = master

    def wait_advertised(self):
        self.out.wait_line("advertised")
        return node_uri(self.master, "/publish_tool")

    def wait_published(self, timeout=TIMEOUT):
        """Waits until it has published everything; gives (count, longest publish call in s)."""
        line = self.out.wait(lambda lines: next((x for x in lines if PUBLISHED.match(x)), None), timeout,
                             what="the end of publishing")
        count, micros = PUBLISHED.match(line).groups()
        return int(count), int(micros) / 1e6


def roscpp_echo_program():
    """The roscpp subscriber's program, configured and built on first use (one build at a
    time across test workers); None with the reason when roscpp's development files are
    not installed (scripts/lib/install-packages installs libroscpp-dev). A failing build
    raises: that is a fault of ours, not a missing package."""
    if not os.path.exists(ROSCPP_CONFIG):
        return None, f"libroscpp-dev is not installed ({ROSCPP_CONFIG} missing)"
    os.makedirs(ROSCPP_PEER_BUILD, exist_ok=True)
    program = os.path.join(ROSCPP_PEER_BUILD, "roscpp_echo")
    with open(os.path.join(ROSCPP_PEER_BUILD, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for step in (["cmake", "-S", ROSCPP_PEER_SOURCE, "-B", ROSCPP_PEER_BUILD, "-G", "Ninja"],
                     ["cmake", "--build", ROSCPP_PEER_BUILD, "-j", "2"]):
            done = subprocess.run(step, capture_output=True, text=True, timeout=600)
            if done.returncode != 0:
                raise RuntimeError(f"{' '.join(step)} failed:\n{done.stdout}\n{done.stderr}")
    return program, None


class RoscppEcho(Listener):
    """The roscpp subscriber on `topic` beside `master`, its standard output line-buffered
    into the pipe; its lines "heard: <data>". Its node name is /roscpp_echo unless given:
    a second node of the same name would make the master shut the first one down."""

    def __init__(self, program, master, home, topic, name=None):
        self.env = ros_env(master.uri, home)
        command = [shutil.which("stdbuf") or "stdbuf", "-oL", program, topic] + ([f"__name:={name}"] if name else [])
        self.proc = self._popen(command, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, encoding="utf-8", errors="replace")
        from support.listener import Stream
        self.out = Stream(self.proc.stdout)
        self.err = Stream(self.proc.stderr)

    def heard(self):
        return [line[len("heard: "):] for line in self.out.snapshot() if line.startswith("heard: ")]
