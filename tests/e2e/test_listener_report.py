"""The "~log_names" switch: read once after subscribing; only a boolean true (or the
text "true") turns on the once-a-second report of known publishers."""
import time

import pytest

from support.listener import TIMEOUT, node_uri, publishers_of, wait_registered
from support.ros import ros_tool, wait_for

REPORT = "[INFO @ src/main2.cpp:38]: Publisher uris: "


def reports(lines):
    return [line for line in lines if line.startswith(REPORT)]


def test_switch_on_the_command_line_reports_each_second(run_listener, master, publishers):
    listener = run_listener(["_log_names:=true", "x"])
    listener.out.wait_line(REPORT + "[]")
    assert listener.out.snapshot()[:2] == ["The first argument can be the topic name!", "Now using 'chatter'"]
    assert master.proxy.getParam("/e2e", "/listener/log_names")[2] is True

    publishers("/chatter", "data: hello", name="talker")
    wait_for(lambda: "/talker" in publishers_of(master, "/chatter"), TIMEOUT, what="publisher")
    uri = node_uri(master, "/talker")
    listener.out.wait_count(REPORT + f'["{uri}"]', 2)
    # Reports keep coming about once a second: three more within a generous window.
    before = len(reports(listener.out.snapshot()))
    listener.out.wait(lambda lines: len(reports(lines)) >= before + 3, timeout=TIMEOUT)
    listener.interrupt()
    assert listener.finish() == 0


@pytest.mark.parametrize("value, on", [
    pytest.param("true", True, id="boolean true"),
    pytest.param("'true'", True, id="text true"),
    pytest.param("1", False, id="integer 1"),
    pytest.param("'True'", False, id="text True"),
    pytest.param("false", False, id="boolean false"),
])
def test_switch_set_with_rosparam(run_listener, master, value, on):
    set_param = ros_tool(["rosparam", "set", "/listener/log_names", value], master.env, timeout=60)
    assert set_param.returncode == 0, set_param.stderr
    listener = run_listener()
    wait_registered(master, "/listener", "subscriber", "/chatter")
    if on:
        listener.out.wait_count(REPORT + "[]", 2)
    else:
        # The switch is read once, straight after subscribing; off, nothing marks that it
        # has been read, so no report is to come in a while ample for one (about time).
        time.sleep(3)
        assert reports(listener.out.snapshot()) == []
    listener.interrupt()
    assert listener.finish() == 0
    if not on:
        assert reports(listener.out.lines) == []
        assert listener.err.lines == []
