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
