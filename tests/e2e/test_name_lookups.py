"""A name server that never answers holds up only the look-ups that need it. The
listener runs in a mount namespace of its own whose resolv.conf names a server of
ours that takes every query and answers none; publishers whose requestTopic answers
name hosts only that server could resolve are given up at the negotiation's time
limit, side by side, while a publisher reached through `localhost` (the hosts file) is
heard at once."""
import os
import socket
import time

import pytest

from support.fake_xmlrpc import FakeXmlRpc, http_reply, ros_reply
from support.listener import TIMEOUT, node_uri, wait_registered
from support.node_calls import PendingCall
from support.ros import SLOWDOWN, UNDER_WINE, wait_for
from support.talkers import Talker

RECEIVED = "[INFO @ src/main2.cpp:29]: Received: "
# Where our silent name server listens: an address of the loopback network that
# nothing else uses, on the name service's port.
SILENT_DNS = "127.77.0.1"
# The negotiation's time limit (requestTopic and the host's look-up together).
NEGOTIATION_LIMIT = 10.0
SLOW_HOSTS = ["slow-1.example", "slow-2.example", "slow-3.example"]
LIVE_WITHIN = 3.0 * SLOWDOWN


class SilentNameServer:
    """A UDP socket on the name service's port that reads nothing and sends nothing."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind((SILENT_DNS, 53))

    def stop(self):
        self.socket.close()


def unavailable():
    if UNDER_WINE:
        return "the listener's resolver is set through a Linux mount namespace"
    if not hasattr(os, "geteuid") or os.geteuid() != 0:
        return "needs root for a mount namespace and the name service's port"
    probe = os.system("unshare -m true >/dev/null 2>&1")
    if probe != 0:
        return "unshare -m is not available here"
    return None


def tcpros_answer(host):
    """A requestTopic reply that names `host` and a port nobody needs to reach."""
    triple = ("<value><array><data><value><string>TCPROS</string></value>"
              f"<value><string>{host}</string></value><value><i4>9</i4></value></data></array></value>")
    return http_reply("200 OK", ros_reply(1, "ready", triple))


@pytest.mark.skipif(bool(unavailable()), reason=unavailable() or "")
def test_a_silent_name_server_holds_up_only_the_lookups_that_need_it(run_listener, master, peers, tmp_path):
    peers(SilentNameServer())
    resolv = tmp_path / "resolv.conf"
    # Each query waits longer than the negotiation's limit; one try only.
    resolv.write_text(f"nameserver {SILENT_DNS}\noptions timeout:30 attempts:1\n")
    in_own_namespace = ["unshare", "-m", "--", "sh", "-c",
                        'mount --bind "$0" /etc/resolv.conf && exec "$@"', str(resolv)]
    listener = run_listener(prefix=in_own_namespace)
    wait_registered(master, "/listener", "subscriber", "/chatter")

    slow = [peers(FakeXmlRpc(lambda request, host=host: tcpros_answer(host))) for host in SLOW_HOSTS]
    live = peers(Talker(None, prefix="live"))
    # Its URI needs a look-up too, which the hosts file answers.
    live_uri = live.uri.replace("127.0.0.1", "localhost")
    asked = time.monotonic()
    update = PendingCall(node_uri(master, "/listener"), "publisherUpdate", "/e2e", "/chatter",
                         [peer.uri for peer in slow] + [live_uri], timeout=TIMEOUT)
    assert update.sent.wait(TIMEOUT)

    heard = listener.out.wait_timed(lambda line: line.startswith(RECEIVED + "live "), timeout=TIMEOUT,
                                    what="the publisher reached through localhost")
    assert heard - asked <= LIVE_WITHIN, f"heard {heard - asked:.1f} s after the update"

    # Each slow one is given up at the negotiation's limit, all of them side by side.
    given_up = [f"Failed to connect to publisher '{peer.uri}'" for peer in slow]
    wait_for(lambda: all(any(text in line for line in listener.err.snapshot()) for text in given_up),
             timeout=TIMEOUT * 2, what="every slow publisher given up")
    ended = time.monotonic() - asked
    assert ended <= (NEGOTIATION_LIMIT + 3.0) * SLOWDOWN, f"the last slow publisher was given up after {ended:.1f} s"
    stderr = "\n".join(listener.err.snapshot())
    for host in SLOW_HOSTS:
        assert f"timed out looking up {host}" in stderr, stderr
    assert listener.proc.poll() is None
