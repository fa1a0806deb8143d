"""The listener in a graph of several machines: the real master, the listener and the ROS
tools each on a host of their own (support.testbed: network namespaces on one bridge),
reaching each other by address (ROS_IP) or by name (ROS_HOSTNAME, through the hosts'
hosts files), and what the listener does when a host drops off the network, when a link
is slow and lossy, and when the master is restarted."""
import re
import subprocess
import time

import pytest

from support.bed_graph import BY_ADDRESS, BY_NAME, Graph, address_uri, xmlrpc_call
from support.listener import TIMEOUT, Stream
from support.ros import SLOWDOWN
from support.testbed import vde_unavailable

LOG_NAMES = ["_log_names:=true", "x"]  # two arguments: the topic stays chatter
UNLOADING = "Error while unloading: "


@pytest.fixture
def graph(testbed, ros_home):
    """graph(hosts, mode) -> Graph on a bed of "master" and `hosts`."""
    return lambda hosts, mode=BY_NAME: Graph(testbed(["master", *hosts]), ros_home, mode)


def listening(host):
    """The local addresses (address:port) of the TCP sockets listening on `host`."""
    table = host.run(["ss", "-Hltn"])
    assert table.returncode == 0, table.stderr
    return {line.split()[3] for line in table.stdout.splitlines()}


def received_times(node, text):
    return [t for t, line in node.out.timed() if line == "[INFO @ src/main2.cpp:29]: Received: " + text]


def largest_gap(times, start, end):
    """The longest time between start, the times within [start, end] and end."""
    marks = [start] + [t for t in times if start <= t <= end] + [end]
    return max(b - a for a, b in zip(marks, marks[1:]))


def wait_until(predicate, timeout, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()


def finish_within(node, seconds, grace=10):
    """Waits for the node's process to end (killed after seconds + grace); gives (status,
    seconds taken)."""
    started = time.monotonic()
    try:
        node.proc.wait(seconds + grace)
    except subprocess.TimeoutExpired:
        pass
    took = time.monotonic() - started
    try:
        return node.finish(0.1), took
    except subprocess.TimeoutExpired:
        return None, took


@pytest.mark.parametrize("mode", [BY_ADDRESS, BY_NAME])
def test_graph_across_hosts(graph, mode):
    g = graph(["listener", "talker", "observer"], mode)
    node = g.listener(LOG_NAMES)
    uri = node.wait_ready()
    assert re.fullmatch(rf"http://{re.escape(g.uri_host('listener'))}:\d+/", uri), uri
    # Neither name nor address is localhost or 127.*: both listening sockets bind every
    # interface, and the /rosout listener is advertised with the same host.
    port = int(uri.rstrip("/").rsplit(":", 1)[1])
    code, _, (protocol, rosout_host, rosout_port) = xmlrpc_call(
        g.bed["observer"], address_uri(g.bed, uri), "requestTopic", "/e2e", "/rosout", [["TCPROS"]])
    assert (code, protocol, rosout_host) == (1, "TCPROS", g.uri_host("listener"))
    assert {f"0.0.0.0:{port}", f"0.0.0.0:{rosout_port}"} <= listening(g.bed["listener"])

    echo = g.tool_popen("observer", "rostopic", "echo", "/rosout", stdout=subprocess.PIPE, text=True)
    echoed = Stream(echo.stdout)
    assert wait_until(lambda: g.master.nodes_of("sub", "/rosout"), TIMEOUT), "rostopic echo never subscribed"

    g.publisher("talker", "hello across", rate=5)
    node.wait_received("hello across")
    talker_uri = g.master.lookup_node("/talker")
    assert re.fullmatch(rf"http://{re.escape(g.uri_host('talker'))}:\d+/", talker_uri), talker_uri
    node.out.wait_line(f'[INFO @ src/main2.cpp:38]: Publisher uris: ["{talker_uri}"]')

    # The record of that line reaches a subscriber of /rosout on a third host.
    echoed.wait(lambda lines: any(a == 'name: "/listener"' and b == 'msg: "Received: hello across"'
                                  for a, b in zip(lines, lines[1:])), what="the /rosout record")

    ping = g.tool("observer", "rosnode", "ping", "-c", "2", "/listener")
    assert ping.returncode == 0, ping.stdout + ping.stderr
    assert ping.stdout.count(f"reply from {uri}") == 2, ping.stdout

    kill = g.tool("observer", "rosnode", "kill", "/listener")
    assert kill.returncode == 0 and "killed" in kill.stdout, kill.stdout + kill.stderr
    assert node.finish() == 0
    assert [line for line in node.err.lines if " ERROR " in line] == []
    assert g.master.nodes_of("sub", "/chatter") == []


@pytest.mark.parametrize("connected", [True, False], ids=["after-connecting", "before-the-node-starts"])
def test_publisher_host_vanishes_while_listed(graph, connected):
    """The master keeps listing a publisher whose host is gone. Either the node was
    connected to it (the connection goes silent), or the node starts afterwards and is
    handed it in its first publisher list (requestTopic to it goes unanswered)."""
    g = graph(["listener", "gone", "steady", "late", "observer"])
    g.publisher("gone", "from gone")
    g.publisher("steady", "from steady")
    g.master.wait_listed("pub", "/chatter", "/gone")
    g.master.wait_listed("pub", "/chatter", "/steady")
    if connected:
        node = g.listener(LOG_NAMES)
        node.wait_ready()
        node.wait_received("from gone")
        node.wait_received("from steady")
        both = sorted([g.master.lookup_node("/gone"), g.master.lookup_node("/steady")])
        node.out.wait_line("[INFO @ src/main2.cpp:38]: Publisher uris: [" + ", ".join(f'"{u}"' for u in both) + "]")
        g.bed["gone"].set_link(False)
        since = time.monotonic()
    else:
        g.bed["gone"].set_link(False)
        node = g.listener(LOG_NAMES)
        node.wait_ready()
        since = time.monotonic()
    # Every check is made and then reported together, so one run shows all that is wrong.
    problems = []

    if not wait_until(lambda: received_times(node, "from steady") and received_times(node, "from steady")[-1] > since,
                      3 - (time.monotonic() - since)):
        problems.append("the steady publisher was not heard within 3 s")
    late = g.publisher("late", "from late")
    g.master.wait_listed("pub", "/chatter", "/late")
    registered = time.monotonic()
    if not wait_until(lambda: received_times(node, "from late"), 3 - (time.monotonic() - registered)):
        problems.append("a publisher that started after the host vanished was not heard within 3 s of registering")

    try:
        started = time.monotonic()
        node.get_pid(g.bed["observer"], timeout=2)
        answered = time.monotonic() - started
        if answered > 1:
            problems.append(f"getPid took {answered:.1f} s")
    except OSError as e:
        problems.append(f"getPid got no answer within 2 s: {e!r}")

    # About time itself: the steady publisher and the reports are watched over 6 s.
    time.sleep(max(0.0, 6 - (time.monotonic() - since)))
    watched = time.monotonic()
    steady_gap = largest_gap(received_times(node, "from steady"), since, watched)
    if steady_gap > 1.5:
        problems.append(f"the steady publisher (10 msg/s) went unheard for {steady_gap:.1f} s")
    # Started before the node, the silent publisher is in the first list, which the node
    # waits for up to 2 s before its first report; from then on the reports keep pace.
    reports = [t for t, _ in node.reports() if t >= since]
    first_report = reports[0] if reports else watched
    if first_report - since > 3:
        problems.append(f"the first report came {first_report - since:.1f} s after the node registered")
    report_gap = largest_gap(reports, first_report, watched)
    if report_gap > 2:
        problems.append(f"the once-a-second report paused for {report_gap:.1f} s")

    node.interrupt()
    status, took = finish_within(node, 2 * SLOWDOWN)
    if status != 0 or took > 2 * SLOWDOWN:
        problems.append(f"after SIGINT: status {status} after {took:.1f} s")
    assert not problems, "\n".join(problems) + f"\nlate publisher started at +{late.started - since:.1f} s; " \
                                                f"stdout: {node.out.lines[-8:]}; stderr: {node.err.lines}"


def test_master_host_vanishes_mid_run(graph):
    g = graph(["listener", "talker"])
    node = g.listener()
    node.wait_ready()
    g.publisher("talker", "tick")
    node.wait_received("tick")

    g.master.host.set_link(False)
    # The publisher already connected keeps sending, and the node keeps logging.
    before = len(received_times(node, "tick"))
    node.out.wait(lambda lines: len(received_times(node, "tick")) >= before + 10, what="10 more messages")

    node.interrupt()
    status, took = finish_within(node, 7 * SLOWDOWN)
    unloading = [line for line in node.err.lines if UNLOADING in line]
    assert (status, took < 7) == (0, True), f"status {status} after {took:.1f} s; stderr {node.err.lines}"
    # The publication's withdrawal, then the subscription's, both failing.
    assert len(unloading) == 2 and all(" ERROR graph::node::topics] " in line for line in unloading), node.err.lines


@pytest.mark.skipif(vde_unavailable() is not None, reason=str(vde_unavailable()))
def test_slow_lossy_link_delivers_every_message_in_order(graph):
    g = graph(["listener", "talker"])
    g.bed["talker"].slow_link(50, 10, loss_percent=1)
    # The first connection through a fresh delayed link is slow: make it before the test's.
    took = g.bed.warm_up("listener", "talker")
    assert took >= 0.08, f"a connect over a link delayed by 50 +- 10 ms each way took only {took:.3f} s"
    node = g.listener()
    node.wait_ready()
    counted = [f"m {n}" for n in range(60)]
    # What comes before the connection is up is cut down to the queue's two: send
    # warm-up messages first and count only the later ones.
    g.publisher("talker", rate=20, messages=[f"warm-up {n}" for n in range(60)] + counted)
    node.wait_received("m 59", timeout=TIMEOUT)
    got = node.received()
    assert "m 0" in got and any(text.startswith("warm-up") for text in got[:got.index("m 0")]), got
    arrivals = [(t, line.rsplit(": ", 1)[1]) for t, line in node.out.timed() if ": Received: m " in line]
    # On a failure, show when the messages around each gap came: a stall, then a burst?
    around = [f"{a[1]} +{b[0] - a[0]:.3f} s {b[1]}" for a, b in zip(arrivals, arrivals[1:])
              if int(b[1].split()[1]) != int(a[1].split()[1]) + 1]
    assert [text for _, text in arrivals] == counted, f"gaps: {around}; arrival steps: " \
        f"{[round(b[0] - a[0], 3) for a, b in zip(arrivals, arrivals[1:])]}"


def test_master_restarted_on_its_host(graph):
    """A node learns of a restarted master only by calling it: it registered with the
    one before, so the new master has no subscriber for the topic, sends it no
    publisherUpdate, and a publisher that registers there stays unknown to the node,
    as with any ROS 1 node. Publishers connected before keep being heard."""
    g = graph(["listener", "first", "second"])
    node = g.listener(LOG_NAMES)
    node.wait_ready()
    g.publisher("first", "from first")
    node.wait_received("from first")
    first_uri = g.master.lookup_node("/first")

    g.master.stop()
    g.master.start()
    g.publisher("second", "from second")
    g.master.wait_listed("pub", "/chatter", "/second")
    assert g.master.nodes_of("sub", "/chatter") == []
    heard = len(received_times(node, "from first"))
    # About time itself: the second publisher stays unheard over a while in which the
    # first, still connected, is heard on.
    time.sleep(4)
    assert received_times(node, "from second") == []
    assert len(received_times(node, "from first")) >= heard + 10
    assert node.reports()[-1][1] == f'["{first_uri}"]'
    assert node.get_pid(g.bed["second"]) > 0

    node.interrupt()
    assert node.finish() == 0
    # The new master accepts the withdrawal of registrations it never had.
    assert [line for line in node.err.lines if UNLOADING in line] == []
