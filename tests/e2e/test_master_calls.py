"""The master client against the real rosmaster and against fake XML-RPC servers,
through tests/tools/master_tool (one master call per run)."""
import math
import subprocess
import time

import pytest
import yaml

from support.fake_xmlrpc import fault, http_reply, method_response, ros_reply
from support.ros import program, ros_env, ros_tool

API = "http://localhost:45678/"


def master_tool(master_uri, home, *args, caller="/master_tool", api=API, timeout=60):
    env = ros_env(master_uri, home)
    return subprocess.run(program("master_tool") + ["--caller", caller, "--api", api] + list(args),
                          env=env, capture_output=True, text=True, timeout=timeout)


def outcome(run):
    """The tool's stdout lines."""
    return run.stdout.splitlines()


ROUND_TRIPS = [
    ("10", 10),
    ("-7", -7),
    ("0x1F", 31),
    ("4294967297", 1),
    ("-2147483649", 2147483647),
    ("10.0", 10.0),
    ("-2.5e3", -2500.0),
    ("'10'", "10"),
    ("hello world", "hello world"),
    ("true", True),
    ("False", False),
    ("[1, two, 3.5, [false]]", [1, "two", 3.5, [False]]),
    ("{a: 1, 2: b, 2.50: c, true: d, nested: {x: [y]}}",
     {"a": 1, "2": "b", "2.50": "c", "true": "d", "nested": {"x": ["y"]}}),
    ("{0xFFFFFFFFFFFFFFFFFFFF: c, 0o777: d}", {"1208925819614629174706175": "c", "511": "d"}),
    ("[]", []),
    ("&anchor 5", 5),
    ("a & b < c > d", "a & b < c > d"),
]


@pytest.mark.parametrize("text,expected", ROUND_TRIPS, ids=[t for t, _ in ROUND_TRIPS])
def test_set_param_stores_every_yaml_kind(master, ros_home, text, expected):
    run = master_tool(master.uri, ros_home, "setParam", "/e2e/value", text)
    assert outcome(run) == ["ok"], run.stdout + run.stderr
    assert run.returncode == 0
    code, _, stored = master.proxy.getParam("/e2e", "/e2e/value")
    assert code == 1
    assert stored == expected
    assert type(stored) is type(expected)
    shown = ros_tool(["rosparam", "get", "/e2e/value"], master.env)
    assert shown.returncode == 0, shown.stderr
    assert yaml.safe_load(shown.stdout) == expected


def test_set_param_of_infinity(master, ros_home):
    run = master_tool(master.uri, ros_home, "setParam", "/e2e/inf", "-.inf")
    assert outcome(run) == ["ok"], run.stdout + run.stderr
    code, _, stored = master.proxy.getParam("/e2e", "/e2e/inf")
    assert code == 1 and math.isinf(stored) and stored < 0


@pytest.mark.parametrize("text,reason", [
    ("~", "Illegal null value"),
    ("[1, null]", "Illegal null value"),
    ("[&a 1, *a]", "Alias is not supported"),
    ("{[1, 2]: a}", "Hash keys need to be strings"),
    ("[1, 2", "[1, 2"),
    ("", ""),
])
def test_set_param_refuses_bad_yaml(master, ros_home, text, reason):
    run = master_tool(master.uri, ros_home, "setParam", "/e2e/bad", text)
    assert outcome(run) == ["failed: Bad YAML data provided: " + reason]
    assert run.returncode == 1
    assert master.proxy.getParam("/e2e", "/e2e/bad")[0] == -1


@pytest.mark.parametrize("stored,shown", [(True, "true"), (False, "false"), ("true", "true"), ("false", "false")])
def test_get_param_reads_booleans(master, ros_home, stored, shown):
    assert master.proxy.setParam("/e2e", "/e2e/flag", stored)[0] == 1
    run = master_tool(master.uri, ros_home, "getParam", "/e2e/flag")
    assert outcome(run) == ["ok", shown], run.stdout + run.stderr


def test_get_param_round_trip_of_a_set_param(master, ros_home):
    assert outcome(master_tool(master.uri, ros_home, "setParam", "/listener/log_names", "true")) == ["ok"]
    assert outcome(master_tool(master.uri, ros_home, "getParam", "/listener/log_names")) == ["ok", "true"]


@pytest.mark.parametrize("stored", [1, "True", 0.0, [True]])
def test_get_param_refuses_non_booleans(master, ros_home, stored):
    assert master.proxy.setParam("/e2e", "/e2e/flag", stored)[0] == 1
    run = master_tool(master.uri, ros_home, "getParam", "/e2e/flag")
    [line] = outcome(run)
    assert line.startswith("failed: Server error: Response data has unexpected structure: ")
    assert line.endswith("a boolean")


def test_get_param_of_an_unset_name_is_a_client_error(master, ros_home):
    run = master_tool(master.uri, ros_home, "getParam", "/e2e/never_set")
    [line] = outcome(run)
    assert line.startswith("failed: Client error: ")
    assert "/e2e/never_set" in line
    assert run.returncode == 1


def system_state(master):
    code, _, (publishers, subscribers, _services) = master.proxy.getSystemState("/e2e")
    assert code == 1
    return dict((t, sorted(n)) for t, n in publishers), dict((t, sorted(n)) for t, n in subscribers)


def test_register_and_unregister_show_in_the_system_state(master, ros_home):
    sub_api = "http://localhost:45001/"
    run = master_tool(master.uri, ros_home, "registerSubscriber", "/chatter", "std_msgs/String",
                      caller="/e2e_sub", api=sub_api)
    assert outcome(run) == ["ok"], run.stdout + run.stderr
    publishers, subscribers = system_state(master)
    assert subscribers.get("/chatter") == ["/e2e_sub"]

    # A publisher registering afterwards is told the subscriber's API ...
    run = master_tool(master.uri, ros_home, "registerPublisher", "/chatter", "std_msgs/String",
                      caller="/e2e_pub", api="http://localhost:45002/")
    assert outcome(run) == ["ok", sub_api]
    publishers, _ = system_state(master)
    assert publishers.get("/chatter") == ["/e2e_pub"]

    # ... and a subscriber registering afterwards is told the publisher's.
    run = master_tool(master.uri, ros_home, "registerSubscriber", "/chatter", "std_msgs/String",
                      caller="/e2e_sub2", api="http://localhost:45003/")
    assert outcome(run) == ["ok", "http://localhost:45002/"]

    run = master_tool(master.uri, ros_home, "unregisterSubscriber", "/chatter", caller="/e2e_sub", api=sub_api)
    assert outcome(run) == ["ok", "1"]
    run = master_tool(master.uri, ros_home, "unregisterPublisher", "/chatter",
                      caller="/e2e_pub", api="http://localhost:45002/")
    assert outcome(run) == ["ok", "1"]
    publishers, subscribers = system_state(master)
    assert "/chatter" not in publishers
    assert subscribers.get("/chatter") == ["/e2e_sub2"]

    # Withdrawing what is not registered removes nothing.
    run = master_tool(master.uri, ros_home, "unregisterSubscriber", "/chatter", caller="/e2e_sub", api=sub_api)
    assert outcome(run) == ["ok", "0"]


def test_unreachable_master(ros_home):
    from support.ros import free_port
    uri = f"http://127.0.0.1:{free_port()}/"
    run = master_tool(uri, ros_home, "getParam", "/x")
    [line] = outcome(run)
    assert line.startswith(f"failed: Client error: Failed to perform call to server: HTTP request to {uri} failed: ")


TRUE_VALUE = "<value><boolean>1</boolean></value>"

FAKE_REPLIES = [
    ("code 2", http_reply("200 OK", ros_reply(2, "odd", TRUE_VALUE)),
     ['failed: Server error: Bad response code "2" returned from server']),
    ("code -1", http_reply("200 OK", ros_reply(-1, "Parameter [/x] is not set", "<value><i4>0</i4></value>")),
     ["failed: Client error: Parameter [/x] is not set"]),
    ("code 0", http_reply("200 OK", ros_reply(0, "broken", TRUE_VALUE)), ["failed: Server error: broken"]),
    ("fault", http_reply("200 OK", fault(7, "boom")),
     ["failed: Client error: Unexpected fault #7 received from server: boom"]),
    ("untyped values", http_reply("200 OK", method_response(
        "<value><array><data><value><i4>1</i4></value><value>  fine </value><value>true</value>"
        "</data></array></value>")), ["ok", "true"]),
    ("three params", http_reply("200 OK",
                                '<?xml version="1.0"?><methodResponse><params>'
                                "<param><value><i4>1</i4></value></param><param><value>m</value></param>"
                                "<param><value><boolean>0</boolean></value></param></params></methodResponse>"),
     ["ok", "false"]),
    ("two params", http_reply("200 OK",
                              '<?xml version="1.0"?><methodResponse><params>'
                              "<param><value><i4>1</i4></value></param><param><value>m</value></param>"
                              "</params></methodResponse>"),
     ["failed: Server error: Response with three parameters (int code, str msg, value) expected from server, "
      "received: [1, 'm']"]),
    ("HTTP 500 with a valid body", http_reply("500 Internal Server Error", ros_reply(1, "", TRUE_VALUE)),
     ["ok", "true"]),
    ("404 with HTML", http_reply("404 Not Found", "<html><body><h1>Not Found</h1></body></html>"),
     ["failed: Client error: Failed to perform call to server: Failed to parse XML-RPC response."]),
    ("closed early", b"HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n<?xml",
     ["failed: Client error: Failed to perform call to server: Failed to read data source."]),
    ("chunked", b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
     + b"".join(b"%x\r\n%s\r\n" % (len(c), c) for c in
                [ros_reply(1, "", TRUE_VALUE).encode()[:40], ros_reply(1, "", TRUE_VALUE).encode()[40:]])
     + b"0\r\n\r\n", ["ok", "true"]),
]


@pytest.mark.parametrize("name,wire,expected", FAKE_REPLIES, ids=[n for n, _, _ in FAKE_REPLIES])
def test_replies_of_fake_servers(ros_home, fake_xmlrpc, name, wire, expected):
    server = fake_xmlrpc(lambda request: wire)
    run = master_tool(server.uri, ros_home, "getParam", "/x")
    assert outcome(run) == expected, run.stdout + run.stderr
    [request] = server.requests
    head, _, body = request.partition(b"\r\n\r\n")
    assert head.startswith(b"POST / HTTP/1.1\r\n")
    assert f"Host: 127.0.0.1:{server.port}\r\n".encode() in head
    assert b"Content-Type: text/xml\r\n" in head
    assert body == (b'<?xml version="1.0"?><methodCall><methodName>getParam</methodName><params>'
                    b"<param><value><string>/master_tool</string></value></param>"
                    b"<param><value><string>/x</string></value></param></params></methodCall>\n")


def test_a_redirection_is_followed_to_the_real_master(master, ros_home, fake_xmlrpc):
    server = fake_xmlrpc(lambda request: http_reply("307 Temporary Redirect", "", f"Location: {master.uri}\r\n"))
    run = master_tool(server.uri, ros_home, "setParam", "/e2e/redirected", "[1, 2]")
    assert outcome(run) == ["ok"], run.stdout + run.stderr
    assert master.proxy.getParam("/e2e", "/e2e/redirected") [2] == [1, 2]
    assert len(server.requests) == 1


def test_a_redirection_loop_is_reported(ros_home, fake_xmlrpc):
    server = fake_xmlrpc(lambda request: http_reply("302 Found", "", "Location: /again\r\n"))
    run = master_tool(server.uri, ros_home, "getParam", "/x")
    [line] = outcome(run)
    assert line == ("failed: Client error: Failed to perform call to server: HTTP request to "
                    f"{server.uri} failed: redirected more than 10 times, last to /again")
    assert len(server.requests) == 11


def test_a_master_that_never_answers_keeps_the_caller_waiting(ros_home, fake_xmlrpc):
    server = fake_xmlrpc(lambda request: None)
    env = ros_env(server.uri, ros_home)
    proc = subprocess.Popen(program("master_tool") + ["getParam", "/x"], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 30
        while not server.requests and time.monotonic() < deadline:
            time.sleep(0.05)
        assert server.requests, "the call never arrived"
        # About time itself: the call is still waiting after a while of no answer.
        time.sleep(3)
        assert proc.poll() is None, "the call ended although the server never answered"
    finally:
        proc.kill()
        proc.wait()
