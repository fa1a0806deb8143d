"""A ROS graph spread over the hosts of a support.testbed.TestBed: the real master on one
host, the listener on another, the ROS tools on others. Each program finds the master as
http://master.test:11311/ (or by its address) and advertises its own host by name
(ROS_HOSTNAME) or by address (ROS_IP), as on a network of real machines."""
import os
import shutil
import signal
import subprocess
import time
import xmlrpc.client

from support.listener import START_TIMEOUT, TIMEOUT, Listener
from support.ros import UNDER_WINE, ros_env, stop_process

MASTER_PORT = 11311
RECEIVED = "[INFO @ src/main2.cpp:29]: Received: "
REPORT = "[INFO @ src/main2.cpp:38]: Publisher uris: "

BY_NAME = "name"  # ROS_HOSTNAME=<host>.test, resolved through the hosts files
BY_ADDRESS = "address"  # ROS_IP=<address>


def advertised(host, mode):
    return host.hostname if mode == BY_NAME else host.address


def graph_env(host, master_host, home, mode, **extra):
    """The environment of a program on `host`: the master's URI and this host's own name
    or address."""
    env = ros_env(f"http://{advertised(master_host, mode)}:{MASTER_PORT}/", home, **extra)
    env.pop("ROS_HOSTNAME")
    env["ROS_HOSTNAME" if mode == BY_NAME else "ROS_IP"] = advertised(host, mode)
    return env


def xmlrpc_call(host, uri, method, *params, timeout=10):
    """An XML-RPC call made from `host` (the URI must name an address)."""
    def call():
        return getattr(xmlrpc.client.ServerProxy(uri, transport=_Transport(timeout)), method)(*params)
    return host.call(call)


class _Transport(xmlrpc.client.Transport):
    def __init__(self, timeout):
        super().__init__()
        self._timeout = timeout

    def make_connection(self, host):
        connection = super().make_connection(host)
        connection.timeout = self._timeout
        return connection


def address_uri(bed, uri):
    """`uri` with a host name of the bed replaced by its address, for calls from the
    test itself (which reads the machine's own hosts file)."""
    for host in bed.hosts.values():
        uri = uri.replace(f"//{host.hostname}:", f"//{host.address}:")
    return uri


def _python_tool(name):
    return ["/usr/bin/python3", shutil.which(name) or f"/usr/bin/{name}"]


class BedMaster:
    """rosmaster --core on its host, advertising that host by name or address."""

    def __init__(self, bed, host, home, mode):
        self.bed = bed
        self.host = host
        self.home = home
        self.mode = mode
        self.uri = f"http://{advertised(host, mode)}:{MASTER_PORT}/"
        self.call_uri = f"http://{host.address}:{MASTER_PORT}/"
        self.start()

    def start(self):
        env = graph_env(self.host, self.host, self.home, self.mode)
        self.proc = self.host.popen(_python_tool("rosmaster") + ["--core", "-p", str(MASTER_PORT)], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while True:
            try:
                code, _, pid = self.call("getPid", "/e2e")
                if code == 1 and pid == self.proc.pid:
                    return
            except OSError:
                pass
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"rosmaster on {self.host} did not start")
            time.sleep(0.1)

    def call(self, method, *params, timeout=10):
        return xmlrpc_call(self.host, self.call_uri, method, *params, timeout=timeout)

    def lookup_node(self, node):
        code, text, uri = self.call("lookupNode", "/e2e", node)
        assert code == 1, (node, text)
        return uri

    def nodes_of(self, kind, topic):
        """The nodes listed as publishers ("pub") or subscribers ("sub") of `topic`."""
        table = dict(zip(("pub", "sub"), self.call("getSystemState", "/e2e")[2][:2]))[kind]
        return next((nodes for t, nodes in table if t == topic), [])

    def wait_listed(self, kind, topic, node, timeout=START_TIMEOUT):
        deadline = time.monotonic() + timeout
        while node not in self.nodes_of(kind, topic):
            if time.monotonic() > deadline:
                raise AssertionError(f"{node} never listed as {kind} of {topic}")
            time.sleep(0.1)

    def stop(self):
        stop_process(self.proc, signal.SIGTERM, 10)


class BedListener(Listener):
    """The listener of the build under test on its host (under wine with a wineserver of
    that host's own)."""

    def __init__(self, host, master, home, args=(), **env):
        self.host = host
        self.master = master
        extra = host.start_wineserver() if UNDER_WINE else {}
        super().__init__(None, home, args, **graph_env(host, master.host, home, master.mode,
                                                       GRAPH_LOG_STYLE="never", **extra, **env))

    def _popen(self, command, **kwargs):
        return self.host.popen(command, **kwargs)

    def wait_ready(self, timeout=START_TIMEOUT):
        """Waits until the master lists it as subscriber of /chatter; gives its URI."""
        self.master.wait_listed("sub", "/chatter", "/listener", timeout)
        self.uri = self.master.lookup_node("/listener")
        return self.uri

    def received(self):
        return [line[len(RECEIVED):] for line in self.out.snapshot() if line.startswith(RECEIVED)]

    def wait_received(self, text, timeout=TIMEOUT):
        self.out.wait_line(RECEIVED + text, timeout)

    def reports(self):
        """(time it came, the list as written) of every "Publisher uris:" line."""
        return [(t, line[len(REPORT):]) for t, line in self.out.timed() if line.startswith(REPORT)]

    def get_pid(self, host, timeout=10):
        """getPid from `host`; gives the pid after checking the reply."""
        code, text, pid = xmlrpc_call(host, address_uri(self.master.bed, self.uri), "getPid", "/e2e",
                                      timeout=timeout)
        assert (code, text) == (1, "PID"), (code, text, pid)
        return pid

    def stop(self):
        super().stop()
        if UNDER_WINE:
            self.host.stop_wineserver()


def tool(host, master, home, args, timeout=60):
    """Runs a ROS command-line tool (rostopic, rosnode, rosparam) on `host` to its end."""
    env = graph_env(host, master.host, home, master.mode)
    return host.run(_python_tool(args[0]) + list(args[1:]), env=env, timeout=timeout)


def tool_popen(host, master, home, args, **kwargs):
    env = graph_env(host, master.host, home, master.mode)
    kwargs.setdefault("stdout", subprocess.DEVNULL)
    kwargs.setdefault("stderr", subprocess.DEVNULL)
    return host.popen(_python_tool(args[0]) + list(args[1:]), env=env, **kwargs)


class BedPublisher:
    """`rostopic pub` on `host`: at a rate with one message, or at a rate from a file of
    messages (`messages`, a list of texts, each sent once)."""

    def __init__(self, host, master, home, name, text=None, rate=10, messages=None, topic="/chatter"):
        self.host = host
        self.name = f"/{name}"
        args = ["rostopic", "pub", "-r", str(rate)]
        if messages is not None:
            path = os.path.join(home, f"{name}.yaml")
            with open(path, "w") as f:
                # No "---" after the last one: rostopic would fail at the end.
                f.write("\n---\n".join(f"data: '{m}'" for m in messages) + "\n")
            args += ["-f", path, topic, "std_msgs/String"]
        else:
            args += [topic, "std_msgs/String", f"data: '{text}'"]
        args.append(f"__name:={name}")
        self.started = time.monotonic()
        self.proc = tool_popen(host, master, home, args)

    def stop(self):
        stop_process(self.proc, signal.SIGINT, 10)


class Graph:
    """A master on the bed's host "master" and helpers to start the listener and peers on
    the other hosts, every program advertising its host in the given mode."""

    def __init__(self, bed, home, mode=BY_NAME):
        self.bed = bed
        self.home = home
        self.mode = mode
        self.master = BedMaster(bed, bed["master"], home, mode)

    def listener(self, args=(), host="listener", **env):
        return BedListener(self.bed[host], self.master, self.home, args, **env)

    def publisher(self, host, text=None, rate=10, messages=None, name=None):
        return BedPublisher(self.bed[host], self.master, self.home, name or host, text, rate, messages)

    def tool(self, host, *args, timeout=60):
        return tool(self.bed[host], self.master, self.home, args, timeout)

    def tool_popen(self, host, *args, **kwargs):
        return tool_popen(self.bed[host], self.master, self.home, args, **kwargs)

    def uri_host(self, host):
        """What a URI of a program on `host` names as its host."""
        return advertised(self.bed[host], self.mode)
