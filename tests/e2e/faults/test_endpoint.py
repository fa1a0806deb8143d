"""Faults at the node XML-RPC endpoint: clients that connect and stay silent or
trickle, bodies built to blow up a parser or to fill memory, and a burst of
publisherUpdate calls. The endpoint must go on answering and the node on logging."""
import http.client
import os
import resource
import select
import socket
import threading
import time
import xmlrpc.client

import pytest

from support.listener import TIMEOUT
from support.node_calls import call, host_port, post_head, raw_request
from support.ros import SANITIZED, UNDER_TSAN, UNDER_WINE
from support.talkers import Talker
from support.trickling_clients import TricklingClients

SILENT_CLIENTS = 100
# The endpoint's connections at once.
SLOTS = 256
# The endpoint's time limit for one whole request is 15 s.
READ_LIMIT = 15


def ticking_listener(node, master, peers):
    """The listener, ready and logging the messages of a talker of ours: (listener, talker)."""
    listener = node().wait_ready()
    talker = peers(Talker(master, prefix="tick"))
    listener.wait_received("tick 1")
    return listener, talker


def open_clients(uri, count):
    host, port = host_port(uri)
    clients = []
    for _ in range(count):
        clients.append(socket.create_connection((host, port), timeout=TIMEOUT))
    return clients


def closed_by_peer(sock, deadline):
    """True when the other side closes `sock` (after any reply) before the monotonic
    `deadline`."""
    try:
        while True:
            sock.settimeout(max(0.1, deadline - time.monotonic()))
            if sock.recv(65536) == b"":
                return True
    except ConnectionResetError:
        return True
    except OSError:
        return False


def send_unfinished_bodies(uri, clients, size):
    """Sends on every client, each from a thread of its own, a request announcing a body
    of `size` bytes and all of it but the last byte; waits for the senders (up to
    TIMEOUT: a node that stops reading makes them give up) and gives that deadline."""
    def send(client):
        try:
            client.sendall(post_head(uri, size) + b"<" + b"a" * (size - 2))
        except OSError:
            pass

    senders = [threading.Thread(target=send, args=(client,), daemon=True) for client in clients]
    for sender in senders:
        sender.start()
    deadline = time.monotonic() + TIMEOUT
    for sender in senders:
        sender.join(max(0.1, deadline - time.monotonic()))
    return deadline


@pytest.mark.parametrize("trickle", [False, True], ids=["silent", "trickling"])
def test_clients_that_send_nothing_or_almost(node, master, peers, trickle):
    listener, talker = ticking_listener(node, master, peers)
    clients = open_clients(listener.uri, SILENT_CLIENTS)
    stop = threading.Event()
    if trickle:
        # One byte of a request line per client each half second: never a whole request.
        def trickle_bytes():
            request = b"POST / HTTP/1.1\r\nHost: x\r\n" * 100
            at = 0
            while not stop.wait(0.5):
                for client in clients:
                    try:
                        client.send(request[at:at + 1])
                    except OSError:
                        pass
                at += 1
        threading.Thread(target=trickle_bytes, daemon=True).start()
    try:
        started = time.monotonic()
        # A good client is answered while they hold their connections.
        assert listener.answers(timeout=TIMEOUT)
        listener.wait_received(f"tick {talker.sent() + 3}")
        # The read limit ends each of them; a client that never completes a request
        # cannot hold a connection for ever.
        deadline = started + READ_LIMIT + TIMEOUT
        assert all(closed_by_peer(client, deadline) for client in clients)
        assert listener.answers()
    finally:
        stop.set()
        for client in clients:
            client.close()
    # A client that sends nothing is no error of the node's.
    assert listener.err.snapshot() == []
    listener.check_memory()


def laughs(levels=10, fan_out=10):
    """A methodCall whose method name would be 10**levels "lol"s if entities were expanded."""
    entities = ['<!ENTITY lol0 "lol">'] + [
        f'<!ENTITY lol{i} "{"".join(f"&lol{i - 1};" for _ in range(fan_out))}">' for i in range(1, levels)]
    return (f'<?xml version="1.0"?><!DOCTYPE methodCall [{"".join(entities)}]>'
            f"<methodCall><methodName>&lol{levels - 1};</methodName><params></params></methodCall>").encode()


EXTERNAL = (b'<?xml version="1.0"?><!DOCTYPE methodCall [<!ENTITY secret SYSTEM "file:///etc/passwd">]>'
            b"<methodCall><methodName>getPid</methodName><params><param><value><string>&secret;</string>"
            b"</value></param></params></methodCall>")


def nested(depth=24000):
    """A methodCall whose one argument is `depth` arrays deep (about 1 MB, just below the
    node's cap on request bodies, so that the parser itself meets it)."""
    return (b'<?xml version="1.0"?><methodCall><methodName>getPid</methodName><params><param>'
            + b"<value><array><data>" * depth + b"</data></array></value>" * depth
            + b"</param></params></methodCall>")


@pytest.mark.parametrize("body", [laughs(), EXTERNAL, nested()], ids=["entity-expansion", "external-entity",
                                                                     "deep-nesting"])
def test_bodies_built_against_the_parser(node, body):
    listener = node().wait_ready()
    reply = raw_request(listener.uri, post_head(listener.uri, len(body)), [body])
    # Refused, or answered without expanding anything.
    assert reply.status in (200, 400), reply
    assert b"lollol" not in reply.body and b"root:" not in reply.body, reply
    assert reply.size < 4096, reply
    assert listener.answers()
    assert listener.proc.poll() is None
    listener.check_memory()


HUNDRED_MB = 100 << 20


def hundred_mb(chunked):
    """The body in 1 MiB pieces: a methodCall whose one string is 100 MB long, as
    chunks of the chunked coding when `chunked`."""
    piece = b"a" * (1 << 20)
    prefix = b'<?xml version="1.0"?><methodCall><methodName>getPid</methodName><params><param><value><string>'
    if chunked:
        def chunk(data):
            return f"{len(data):x}\r\n".encode() + data + b"\r\n"
        yield chunk(prefix)
        for _ in range(100):
            yield chunk(piece)
        yield b"0\r\n\r\n"
    else:
        yield prefix
        for _ in range(100):
            yield piece


@pytest.mark.parametrize("chunked", [False, True], ids=["content-length", "chunked"])
def test_body_of_100_mb(node, master, peers, chunked):
    listener, talker = ticking_listener(node, master, peers)
    head = post_head(listener.uri, None if chunked else HUNDRED_MB + 96, chunked=chunked)
    reply = raw_request(listener.uri, head, hundred_mb(chunked))
    # Refused as too large, or the connection closed on it.
    assert reply.status in (413, None), reply
    listener.wait_received(f"tick {talker.sent() + 3}")
    assert listener.answers()
    listener.check_memory()


UNFINISHED_CLIENTS = 10


def test_many_large_bodies_left_unfinished(node):
    # Each client sends all of a 15 MiB body but its last byte and then waits: each
    # body alone is within the endpoint's size limit, so only a bound on what all
    # connections hold together keeps the node's memory bounded. A node that stops
    # reading instead (or refuses) bounds it too; the senders then give up.
    listener = node().wait_ready()
    size = 15 << 20
    host, port = host_port(listener.uri)
    clients = [socket.create_connection((host, port), timeout=TIMEOUT) for _ in range(UNFINISHED_CLIENTS)]

    try:
        send_unfinished_bodies(listener.uri, clients, size)
        assert listener.answers()
        listener.check_memory()
    finally:
        for client in clients:
            client.close()
    assert listener.answers()


BURST_THREADS = 50
BURST_PER_THREAD = 20


def test_burst_of_publisher_updates(node, master, peers):
    listener, talker = ticking_listener(node, master, peers)
    good = [talker.uri]
    bad = [talker.uri, 7]
    replies, failures = [], []

    def caller(index):
        for n in range(BURST_PER_THREAD):
            # Every tenth call carries a list with a number in it, which is refused
            # and changes no connection.
            publishers = bad if n % 10 == 9 else good
            try:
                replies.append((publishers is good,
                                call(listener.uri, "publisherUpdate", "/master", "/chatter", publishers)))
            except OSError as failure:
                failures.append(failure)

    threads = [threading.Thread(target=caller, args=(i,)) for i in range(BURST_THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(TIMEOUT * 4)
    assert failures == []
    assert len(replies) == BURST_THREADS * BURST_PER_THREAD
    assert all(reply == [1, "Publishers updated", 0] for is_good, reply in replies if is_good)
    assert all(reply == [-1, "Publishers need to be strings", 0] for is_good, reply in replies if not is_good)
    # The talker stayed a known publisher throughout: negotiated once, one connection.
    assert len(talker.publisher.connections) == 1
    listener.wait_received(f"tick {talker.sent() + 3}")
    assert listener.answers()
    assert listener.err.snapshot() == []
    listener.check_memory()


def keep_alive_call(uri, method):
    """A whole HTTP/1.1 request for `method` that leaves the connection open."""
    body = xmlrpc.client.dumps(("/idle",), method).encode()
    host, port = host_port(uri)
    return (f"POST / HTTP/1.1\r\nHost: {host}:{port}\r\nContent-Type: text/xml\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode() + body


def closed_count(clients, at_least, deadline):
    """How many of `clients` the other side has closed, waiting until `at_least` of
    them are or the monotonic `deadline` passes. Reads (and drops) what they get."""
    closed = set()
    while len(closed) < at_least and time.monotonic() < deadline:
        ready, _, _ = select.select([c for c in clients if c not in closed], [], [], 0.2)
        for client in ready:
            try:
                if client.recv(65536) == b"":
                    closed.add(client)
            except OSError:
                closed.add(client)
    return len(closed)


@pytest.mark.parametrize("spoke", [False, True], ids=["silent", "idle-after-a-call"])
def test_idle_clients_on_every_slot_do_not_lock_the_master_out(node, master, peers, spoke):
    # Clients that hold every connection slot of the endpoint and send nothing (or
    # nothing more after one call): the master's publisherUpdate still gets through,
    # each on a connection of its own, as the master makes them.
    listener, talker = ticking_listener(node, master, peers)
    clients = open_clients(listener.uri, SLOTS)
    try:
        if spoke:
            for client in clients:
                client.sendall(keep_alive_call(listener.uri, "getPid"))
            for client in clients:
                assert client.recv(65536).startswith(b"HTTP/1.1 200 "), "a call answered"
        for _ in range(3):
            assert call(listener.uri, "publisherUpdate", "/master", "/chatter", [talker.uri]) == \
                [1, "Publishers updated", 0]
        assert listener.answers()
        listener.wait_received(f"tick {talker.sent() + 3}")
        # The first caller took the slot of the client idle longest, which was
        # closed (later callers may find the slots that earlier ones freed); the silent
        # ones have been idle since they connected, in order.
        if spoke:
            assert closed_count(clients, 1, time.monotonic() + TIMEOUT) >= 1
        else:
            assert closed_by_peer(clients[0], time.monotonic() + TIMEOUT)
    finally:
        for client in clients:
            client.close()
    assert listener.err.snapshot() == []
    listener.check_memory()


def raise_descriptor_limit(needed):
    """Lets this process (and the node it starts next, which inherits the limit) hold
    `needed` descriptors, as far as the hard limit allows."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != resource.RLIM_INFINITY and soft < needed:
        resource.setrlimit(resource.RLIMIT_NOFILE, (needed if hard == resource.RLIM_INFINITY else min(needed, hard),
                                                     hard))


def socket_count(pid):
    """How many sockets process `pid` has open."""
    fds = f"/proc/{pid}/fd"
    count = 0
    for fd in os.listdir(fds):
        try:
            count += os.readlink(os.path.join(fds, fd)).startswith("socket:")
        except OSError:
            pass
    return count


TRICKLING_CLIENTS = 300
PID_ROUNDS, PID_CALLS_PER_ROUND = 10, 4
# Out of the 40 calls; an answer fails only when an attacker's reconnect takes the slot
# of a caller whose request has not been read yet.
PID_ANSWERED_AT_LEAST = 36


def test_trickling_clients_beyond_every_slot(node, master, peers):
    # More clients than slots, each sending one byte of a request header a second and
    # connecting again whenever it is closed: they keep every slot held. getPid calls
    # are still answered, and the publisherUpdate by which the master announces a
    # publisher that starts meanwhile gets through (the master does not send it again):
    # that publisher's messages are logged.
    raise_descriptor_limit(TRICKLING_CLIENTS + 200)
    listener = node().wait_ready()
    host, port = host_port(listener.uri)
    clients = peers(TricklingClients(host, port, TRICKLING_CLIENTS))
    # Three bytes a client: each request has been under way for over 2 s.
    clients.wait_beats(3)
    if not UNDER_WINE:
        assert socket_count(listener.proc.pid) >= SLOTS, "the clients hold every slot"
    talker = peers(Talker(master, prefix="late"))
    answered = 0
    for _ in range(PID_ROUNDS):
        for _ in range(PID_CALLS_PER_ROUND):
            try:
                listener.answers(timeout=10)
                answered += 1
            except (OSError, http.client.HTTPException):
                pass
        clients.wait_beats(1)
    assert answered >= PID_ANSWERED_AT_LEAST, f"{answered} of {PID_ROUNDS * PID_CALLS_PER_ROUND} getPid calls answered"
    listener.wait_received("late 3")
    assert clients.reconnects > 0, "the clients were closed to make room, and came back"
    clients.stop()
    assert listener.answers()
    assert listener.err.snapshot() == []
    listener.check_memory()


def unread_bytes(port):
    """The bytes sent on established loopback connections to or from `port` that the
    receiving side has not read yet (from the kernel's socket tables)."""
    total = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as lines:
                next(lines)
                for line in lines:
                    fields = line.split()
                    local, remote, state, queues = fields[1], fields[2], fields[3], fields[4]
                    if state == "01" and port in (int(local.rsplit(":", 1)[1], 16), int(remote.rsplit(":", 1)[1], 16)):
                        total += sum(int(queue, 16) for queue in queues.split(":"))
        except OSError:
            continue
    return total


def wait_all_read(port, deadline):
    """Waits until the node has read everything sent to `port` (or closed the connections
    it came on), polling the kernel's tables: nothing else tells."""
    while unread_bytes(port) > 0:
        assert time.monotonic() < deadline, f"{unread_bytes(port)} bytes still unread"
        time.sleep(0.1)


def test_unfinished_bodies_on_every_slot(node):
    # Every slot holds a request whose body of 1 MiB (the cap on one body) lacks only its
    # last byte: what incomplete requests hold together is bounded, so the node's memory
    # stays within bounds, and getPid is still answered. The requests refused for it
    # get HTTP 503 (or a reset, when the close comes before the client has read it).
    raise_descriptor_limit(SLOTS + 200)
    listener = node().wait_ready()
    size = 1 << 20
    clients = open_clients(listener.uri, SLOTS)

    try:
        deadline = send_unfinished_bodies(listener.uri, clients, size)
        # The kernel's buffers take several MiB a connection: the senders are done long
        # before the node has read what they sent, 256 MiB in all, which a busy host
        # under an emulator reads at a few MiB a second.
        wait_all_read(host_port(listener.uri)[1], deadline + 2 * TIMEOUT)
        # ThreadSanitizer's shadow takes several times every byte the node touches, and
        # its allocator hands out fresh memory where the node's frees would be used again:
        # the rise there is mostly its own.
        if not UNDER_TSAN:
            listener.check_memory()
        assert listener.answers()
        statuses = set()
        for client in clients:
            client.setblocking(False)
            try:
                head = client.recv(65536)
            except OSError:
                continue
            if head:
                statuses.add(head.split(b"\r\n", 1)[0])
        # The bound was kept by refusing requests, each with a 503.
        assert statuses == {b"HTTP/1.1 503 Service Unavailable"}, statuses
    finally:
        for client in clients:
            client.close()
    assert listener.answers()
    assert listener.err.snapshot() == []


ACCEPT_FAILED = "Error accepting new client: Too many open files"


@pytest.mark.skipif(UNDER_WINE, reason="the descriptor limit is set through Linux's prlimit")
@pytest.mark.skipif(SANITIZED, reason="the sanitizers' own checks fail at the descriptor limit")
def test_out_of_descriptors_at_the_endpoint(node, master, peers):
    # The node runs out of descriptors while clients keep connecting: it must not
    # crash nor spin, keeps logging over the connections it has, and serves again
    # once descriptors are free.
    listener, talker = ticking_listener(node, master, peers)
    pid = listener.proc.pid
    soft, hard = resource.prlimit(pid, resource.RLIMIT_NOFILE)
    in_use = len(os.listdir(f"/proc/{pid}/fd"))
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (in_use + 4, hard))
    clients = []
    try:
        clients = open_clients(listener.uri, 20)
        listener.wait_diagnostic(ACCEPT_FAILED)
        started = time.monotonic()
        # About time itself: the rate of the retries is counted over a while at the limit.
        time.sleep(5)
        # Retried after a pause that grows to a second: a few lines, not one per try
        # of a busy loop.
        failures = len(listener.error_lines(ACCEPT_FAILED))
        assert failures <= 5 + (time.monotonic() - started) * 2, failures
        listener.wait_received(f"tick {talker.sent() + 3}")
        assert listener.proc.poll() is None
    finally:
        for client in clients:
            client.close()
    # Those it could not accept are gone too; the descriptors its own took are free.
    assert listener.answers(timeout=TIMEOUT)
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (soft, hard))
    assert listener.answers()
    assert set(line for line in listener.err.snapshot() if " ERROR " in line) <= {
        line for line in listener.error_lines(ACCEPT_FAILED)}
    listener.check_memory()


FLOOD_CLIENTS = 16
FLOOD_SECONDS = 10.0
# Legal but heavy: a getPid call whose second argument is an array of 38 000
# integers, just under the endpoint's 1 MiB request limit.
FLOOD_VALUES = 38_000


def heavy_get_pid():
    values = "<value><int>7</int></value>" * FLOOD_VALUES
    body = ("<?xml version='1.0'?><methodCall><methodName>getPid</methodName><params>"
            "<param><value><string>/flood</string></value></param>"
            f"<param><value><array><data>{values}</data></array></value></param></params></methodCall>").encode()
    assert len(body) < 1024 * 1024, len(body)
    return body


class Flood:
    """FLOOD_CLIENTS clients, each on one kept-alive connection, sending the heavy
    call again as soon as the last one is answered, until stopped. Counts the answers
    by HTTP status; a connection that breaks is made again."""

    def __init__(self, uri):
        self.host, self.port = host_port(uri)
        self.body = heavy_get_pid()
        self.statuses = {}
        self.failures = 0
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._threads = [threading.Thread(target=self._client, daemon=True) for _ in range(FLOOD_CLIENTS)]
        for thread in self._threads:
            thread.start()

    def _client(self):
        connection = None
        while not self._stop.is_set():
            try:
                if connection is None:
                    connection = http.client.HTTPConnection(self.host, self.port, timeout=TIMEOUT)
                connection.request("POST", "/", self.body, {"Content-Type": "text/xml"})
                response = connection.getresponse()
                response.read()
                with self._lock:
                    self.statuses[response.status] = self.statuses.get(response.status, 0) + 1
                if response.will_close:
                    connection.close()
                    connection = None
            except (OSError, http.client.HTTPException):
                with self._lock:
                    self.failures += 1
                if connection is not None:
                    connection.close()
                connection = None
        if connection is not None:
            connection.close()

    def stop(self):
        self._stop.set()
        for thread in self._threads:
            thread.join(TIMEOUT * 2)


@pytest.mark.skipif(UNDER_WINE, reason="a figure of the Linux builds: under wine each megabyte parses in about "
                    "300 ms and wine's own threads take the cores the loop would use, so a busy host decides it")
def test_heavy_requests_in_a_loop_leave_delivery_and_small_calls_alone(node, master, peers):
    # The heavy calls are parsed away from the thread that reads the publishers and
    # answers small calls, so a 100 msg/s publisher loses nothing and getPid stays quick.
    listener = node().wait_ready()
    talker = peers(Talker(master, prefix="live", interval=0.01))
    listener.wait_received("live 10")
    flood = Flood(listener.uri)
    try:
        first = talker.sent()
        answers = []
        ends = time.monotonic() + FLOOD_SECONDS
        while time.monotonic() < ends:
            asked = time.monotonic()
            listener.answers()
            answers.append(time.monotonic() - asked)
            time.sleep(0.05)  # the probes' pace over the flood's time
        last = talker.sent()
    finally:
        flood.stop()
    listener.wait_received(f"live {last + 5}")
    got = {int(text.split()[1]) for text in listener.received() if text.startswith("live ")}
    delivered = len(got & set(range(first, last))) / (last - first)
    answers.sort()
    median = answers[len(answers) // 2]
    answered = flood.statuses.get(200, 0)
    assert (delivered >= 0.99, median < 0.05 * (4 if SANITIZED else 1), answered >= FLOOD_CLIENTS) == \
        (True, True, True), \
        (f"{delivered:.3f} of {last - first} messages delivered; getPid median {median * 1000:.1f} ms over "
         f"{len(answers)} calls; heavy calls answered by status {flood.statuses}, {flood.failures} failed")
    # ThreadSanitizer's shadow of every megabyte parsed says nothing of the node's own.
    if not UNDER_TSAN:
        listener.check_memory()
