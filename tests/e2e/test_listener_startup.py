"""The listener's start-up: the lines it prints, the topic it picks, and the fatal
stops of a failed initialisation and of a topic that is not a name."""
import errno
import http.client
import os
import subprocess
import xml.sax.saxutils
import xmlrpc.client

import pytest
import yaml

from support.listener import START_TIMEOUT, TIMEOUT, Listener, wait_registered
from support.node_calls import host_port
from support.ros import UNDER_WINE, free_port, ros_env, ros_tool

FIXED_LINES = ["The first argument can be the topic name!", "Now using 'chatter'"]


@pytest.mark.parametrize("args, lines, topic", [
    pytest.param([], FIXED_LINES, "/chatter", id="no argument"),
    pytest.param(["news"], ["Using topic name 'news'"], "/news", id="one argument"),
    pytest.param(["news", "more"], FIXED_LINES, "/chatter", id="two arguments"),
    pytest.param(["~news"], ["Using topic name '~news'"], "/listener/news", id="private topic"),
    pytest.param(["chatter:=moved", "x"], FIXED_LINES, "/moved", id="remapped default topic"),
])
def test_start_up_lines_and_topic(run_listener, master, args, lines, topic):
    listener = run_listener(args)
    wait_registered(master, "/listener", "subscriber", topic)
    assert listener.out.snapshot()[:len(lines)] == lines
    listener.interrupt()
    assert listener.finish() == 0
    assert listener.out.lines == lines


@pytest.mark.parametrize("topic, reason", [
    pytest.param("a b", "naming error: Illegal character in 'a b' - limited to letters, numbers and underscores",
                 id="blank"),
    pytest.param("", "naming error: Name in path is empty", id="empty"),
    pytest.param("a//b", "naming error: Name in path is empty", id="empty segment"),
    pytest.param("__name:=other",
                 "naming error: Illegal character in '__name:=other' - limited to letters, numbers and underscores",
                 id="special argument"),
])
def test_bad_topic_is_the_fatal_stop_of_the_subscribe_check(run_listener, topic, reason):
    listener = run_listener([topic])
    assert listener.finish(START_TIMEOUT) == 101
    assert listener.out.lines == [f"Using topic name '{topic}'"]
    assert listener.err.lines[:2] == ["thread 'main' panicked at src/main2.cpp:31:6:",
                                      "a required operation failed: " + reason]
    assert "GRAPH_BACKTRACE" in listener.err.lines[2]


def test_no_master_is_a_failed_initialisation(ros_home):
    env = ros_env(f"http://localhost:{free_port()}/", ros_home, GRAPH_LOG_STYLE="never")
    listener = Listener(None, ros_home, [], **env)
    assert listener.finish(START_TIMEOUT) == 101
    assert listener.out.lines == FIXED_LINES
    err = listener.err.lines
    # The read of /use_sim_time fails silently; registerPublisher of /rosout is the
    # call that fails, with its diagnostic and the withdrawal's, then the fatal stop.
    assert "ERROR graph::node::topics] Failed to register publisher for topic '/rosout': Client error: " in err[0]
    assert "ERROR graph::node::topics] Error while unloading: Client error: " in err[1]
    assert err[2].startswith("thread 'main' panicked at src/main2.cpp:")
    assert err[3].startswith("ROS init failed!: call failure: Client error: "), err


# A C library stand-in whose gethostname fails the way a system can.
FAILING_GETHOSTNAME = """
#include <errno.h>
#include <stddef.h>
int gethostname(char *name, size_t len) { (void)name; (void)len; errno = EPERM; return -1; }
"""


@pytest.mark.skipif(UNDER_WINE, reason="LD_PRELOAD reaches Linux programs only")
def test_a_system_without_a_host_name_is_a_fatal_stop_with_its_error(ros_home, tmp_path):
    source = tmp_path / "no_host_name.c"
    source.write_text(FAILING_GETHOSTNAME)
    library = tmp_path / "no_host_name.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-o", str(library), str(source)], check=True, timeout=60)
    env = ros_env(f"http://localhost:{free_port()}/", ros_home, GRAPH_LOG_STYLE="never", LD_PRELOAD=str(library),
                  # The sanitizer runtime of the debug build would refuse a library loaded before it.
                  ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"])))
    del env["ROS_HOSTNAME"]
    listener = Listener(None, ros_home, ["x"], **env)
    assert listener.finish(START_TIMEOUT) == 101
    err = listener.err.lines
    assert "Unable to retrieve hostname from the system.: " + os.strerror(errno.EPERM) in err, err


def test_node_name_with_a_slash_is_a_naming_error(run_listener):
    listener = run_listener(["__name:=a/b", "x"])
    assert listener.finish(START_TIMEOUT) == 101
    assert ("ROS init failed!: naming error: Illegal character in 'a/b' - limited to letters, numbers and "
            "underscores") in listener.err.lines


def test_bad_private_parameter_value_stops_initialisation(run_listener, master):
    listener = run_listener(["_good:=1", "_bad:=~", "x"])
    assert listener.finish(START_TIMEOUT) == 101
    assert "ROS init failed!: bad parameter value: Bad YAML data provided: Illegal null value" in listener.err.lines
    # The parameter before the failing one stays stored.
    assert master.proxy.getParam("/e2e", "/listener/good") == [1, "Parameter [/listener/good]", 1]


def raw_get_param(master, key):
    """The body of the master's getParam reply as it came, before any XML parser read
    it: the master writes a carriage return raw, which every XML reader (rosparam's
    too) turns into a line feed, so only these bytes show what it stored."""
    host, port = host_port(master.uri)
    connection = http.client.HTTPConnection(host, port, timeout=TIMEOUT)
    try:
        connection.request("POST", "/", xmlrpc.client.dumps(("/e2e", key), "getParam"), {"Content-Type": "text/xml"})
        return connection.getresponse().read().decode("utf-8")
    finally:
        connection.close()


def as_xml_reads_it(text):
    return text.replace("\r\n", "\n").replace("\r", "\n")


# Texts that XML must escape beyond "&" and "<": the end of a CDATA section, which
# is not well-formed as it is, and a carriage return, which XML turns into a line
# feed unless it is sent as a reference. The YAML double quotes make "\r" a CR.
@pytest.mark.parametrize("argument, stored", [
    pytest.param("_k:=a]]>b", "a]]>b", id="cdata end"),
    pytest.param('_k:="cr\\rhere"', "cr\rhere", id="carriage return"),
    pytest.param('_k:="<a> & \\r\\n\\t]]>"', "<a> & \r\n\t]]>", id="all together"),
])
def test_private_parameter_texts_reach_the_master_unchanged(run_listener, master, argument, stored):
    listener = run_listener([argument, "x"])  # two arguments: the default topic
    wait_registered(master, "/listener", "subscriber", "/chatter")
    assert f"<string>{xml.sax.saxutils.escape(stored)}</string>" in raw_get_param(master, "/listener/k")
    code, _, value = master.proxy.getParam("/e2e", "/listener/k")
    assert (code, value) == (1, as_xml_reads_it(stored))
    shown = ros_tool(["rosparam", "get", "/listener/k"], master.env)
    assert shown.returncode == 0, shown.stderr
    assert yaml.safe_load(shown.stdout) == as_xml_reads_it(stored)
    listener.interrupt()
    assert listener.finish() == 0


def test_private_parameter_text_that_xml_cannot_carry_stops_initialisation(run_listener, master):
    listener = run_listener(["_good:=1", '_k:="one\\x01two"', "x"])
    assert listener.finish(START_TIMEOUT) == 101
    assert ("ROS init failed!: bad parameter value: Private parameter '/listener/k' cannot be stored: "
            "XML 1.0 cannot carry this text: character U+0001 at index 3") in listener.err.lines, listener.err.lines
    assert master.proxy.getParam("/e2e", "/listener/good")[0] == 1
    assert master.proxy.getParam("/e2e", "/listener/k")[0] == -1
