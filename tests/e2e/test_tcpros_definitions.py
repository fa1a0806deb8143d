"""The type identities that our node sends are the ones the standard tools send."""
import subprocess

import pytest

from support.ros import program
from support.tcpros_capture import capture_subscriber_header


def our_identities():
    out = subprocess.run(program("tcpros_definitions"), capture_output=True, text=True, timeout=120, check=True)
    identities = {}
    for line in out.stdout.splitlines():
        name, md5sum, definition = line.strip().split(" ")
        identities[name] = (md5sum.encode(), bytes.fromhex(definition))
    return identities


@pytest.mark.parametrize("topic,msg_type", [
    ("/chatter", "std_msgs/String"),
    ("/rosout", "rosgraph_msgs/Log"),
    ("/clock", "rosgraph_msgs/Clock"),
])
def test_identity_matches_what_rostopic_sends(master, topic, msg_type):
    ours = our_identities()[msg_type]
    header = capture_subscriber_header(master, topic, msg_type)
    assert header["type"] == msg_type.encode()
    assert header["md5sum"] == ours[0]
    assert header["message_definition"] == ours[1]
