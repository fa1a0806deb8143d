"""The node XML-RPC endpoint against the real master and rosnode, through a stand-in
node (tests/tools/endpoint_node) that the test registers at the master itself."""
import queue
import socket
import subprocess
import threading
import xmlrpc.client

import pytest

from support.ros import program, ros_env, ros_tool, wait_for

NODE = "/endpoint_node"


@pytest.fixture
def endpoint_node(master, ros_home):
    env = ros_env(master.uri, ros_home, GRAPH_LOG="info", GRAPH_LOG_STYLE="never")
    proc = subprocess.Popen(program("endpoint_node"), env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, start_new_session=True)
    uri = proc.stdout.readline().strip()
    assert uri.startswith("http://localhost:") and uri.endswith("/"), uri
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(line.rstrip("\n")) for line in proc.stdout], daemon=True).start()
    code, text, _ = master.proxy.registerSubscriber(NODE, "/x", "std_msgs/String", uri)
    assert code == 1, text
    yield proc, uri, env, lines
    if proc.poll() is None:
        proc.kill()
    proc.wait(30)


def port_of(uri):
    return int(uri.rstrip("/").rsplit(":", 1)[1])


def test_slave_api_over_http(endpoint_node, master):
    proc, uri, env, _ = endpoint_node
    node = xmlrpc.client.ServerProxy(uri)
    assert node.getPid("/e2e")[:2] == [1, "PID"]
    assert node.getMasterUri("/e2e") == [1, "Master URI", master.uri]
    assert node.getSubscriptions("/e2e") == [1, "List of subscriptions", [["/x", "std_msgs/String"]]]
    assert node.requestTopic("/e2e", "/rosout", [["UDPROS"], ["TCPROS"]]) == \
        [1, "Chosen protocol", ["TCPROS", "localhost", 45678]]
    assert node.requestTopic("/e2e", "/chatter", [["TCPROS"]]) == [-1, "Requested topic not published by node", 0]
    assert node.getpid("/e2e") == [-1, "Bad method requested", 0]
    assert node.shutdown("/e2e") == [-1, "Missing argument 'message'", 0]
    assert proc.poll() is None


def test_master_publisher_update_reaches_node(endpoint_node, master):
    proc, uri, env, lines = endpoint_node
    code, text, _ = master.proxy.registerPublisher("/fake_pub", "/x", "std_msgs/String", "http://localhost:1/")
    assert code == 1, text
    assert lines.get(timeout=30) == "publishers /x: http://localhost:1/"
    code, text, _ = master.proxy.unregisterPublisher("/fake_pub", "/x", "http://localhost:1/")
    assert code == 1, text
    assert lines.get(timeout=30) == "publishers /x:"


def test_rosnode_ping_info_kill(endpoint_node, master):
    proc, uri, env, _ = endpoint_node
    ping = ros_tool(["rosnode", "ping", "-c", "2", NODE], env, timeout=60)
    assert ping.returncode == 0, ping.stdout + ping.stderr
    assert "reply from " + uri in ping.stdout

    info = ros_tool(["rosnode", "info", NODE], env, timeout=60)
    assert "Node [" + NODE + "]" in info.stdout, info.stdout + info.stderr
    assert " * /x " in info.stdout
    # rosnode info reaches the node itself: getPid, then getBusInfo, which is not implemented.
    assert "contacting node " + uri in info.stdout
    assert "remote call failed: Method not implemented" in info.stderr
    assert proc.poll() is None

    socket.create_connection(("localhost", port_of(uri)), timeout=10).close()
    kill = ros_tool(["rosnode", "kill", NODE], env, timeout=60)
    assert kill.returncode == 0, kill.stdout + kill.stderr
    assert "killed" in kill.stdout
    assert proc.wait(30) == 0
    err = proc.stderr.read()
    assert "INFO  graph::node::xmlrpc] Server is shutting down because: user request" in err, err
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection(("localhost", port_of(uri)), timeout=10).close()
