"""A publisher that hangs in its handshake: its XML-RPC answers requestTopic at once
and correctly (["TCPROS", "127.0.0.1", port]), and its TCPROS port accepts every
connection, drops whatever the subscriber sends and never sends a byte, so only the
subscriber's own header time limit ends the connection."""
from support.fake_tcpros import FakePublisher
from support.ros import free_port


def HungPublisher(name="/hung"):
    """support.fake_tcpros.FakePublisher that never answers, on an XML-RPC port from below
    the system's ephemeral range, so that its URI sorts before that of any peer whose port
    the system picked (such as support.talkers.Talker): in a publisher list sorted by URI
    it comes first. Registered with register(master, "/chatter"), or named in a
    publisherUpdate by the test."""
    for _ in range(20):
        try:
            return FakePublisher(None, name=name, rpc_port=free_port())
        except OSError:
            continue  # taken between the probe and our bind
    raise RuntimeError("no free port for a hung publisher")
