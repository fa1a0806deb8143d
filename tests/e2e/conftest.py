import os
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from support.ros import Master, stopped_at_end  # noqa: E402


@pytest.fixture
def ros_home(tmp_path):
    home = tmp_path / "ros_home"
    home.mkdir()
    return str(home)


@pytest.fixture
def master(ros_home):
    m = Master(ros_home)
    yield m
    m.stop()


@pytest.fixture
def fake_xmlrpc():
    """Starts fake XML-RPC servers: fake_xmlrpc(respond) -> FakeXmlRpc; all stopped at the end."""
    from support.fake_xmlrpc import FakeXmlRpc
    yield from stopped_at_end(FakeXmlRpc)


@pytest.fixture
def peers():
    """Collects our own peers (anything with stop()) and stops them at the end, last
    started first."""
    yield from stopped_at_end(lambda peer: peer)


@pytest.fixture
def run_listener(master, ros_home):
    """Starts the listener beside the master: run_listener(args, **env) -> Listener; all stopped at the end."""
    from support.listener import Listener
    yield from stopped_at_end(lambda args=(), **env: Listener(master, ros_home, args, **env))


@pytest.fixture
def run_talker(master, ros_home):
    """Starts the talker beside the master: run_talker(args, **env) -> Listener; all stopped at the end."""
    from support.listener import Listener
    yield from stopped_at_end(lambda args=(), **env: Listener(master, ros_home, args, binary="talker", **env))


@pytest.fixture
def publishers(master, ros_home):
    """Starts `rostopic pub` peers: publishers(topic, yaml, rate=10, name=None) -> Publisher; all stopped at the end."""
    from support.listener import Publisher
    yield from stopped_at_end(
        lambda topic, yaml_message, rate=10, name=None: Publisher(master, ros_home, topic, yaml_message, rate, name))


@pytest.fixture
def testbed():
    """Makes test beds of hosts on this machine: testbed(names) -> support.testbed.TestBed;
    each removed at the end with everything started in it. Skips where no bed can be made
    (not root, no `ip netns`)."""
    from support import testbed as beds
    reason = beds.unavailable()
    if reason:
        pytest.skip(reason)
    made = []

    def make(names):
        bed = beds.TestBed(names)
        made.append(bed)
        return bed

    yield make
    for bed in reversed(made):
        bed.remove()
