import os
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from support.ros import Master  # noqa: E402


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
    started = []

    def start(respond):
        server = FakeXmlRpc(respond)
        started.append(server)
        return server

    yield start
    for server in started:
        server.stop()
