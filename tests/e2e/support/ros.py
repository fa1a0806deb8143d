"""Starting the real ROS master and the listener's builds for process-level tests.

Everything runs on 127.0.0.1 with ROS_HOSTNAME=localhost and free ports."""
import os
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import xmlrpc.client

BUILD = os.environ.get("GRAPH_E2E_BUILD", os.path.join(os.path.dirname(__file__), "../../../build/debug"))
WRAPPER = os.environ.get("GRAPH_E2E_WRAPPER", "")
EXE_SUFFIX = os.environ.get("GRAPH_E2E_EXE_SUFFIX", "")
UNDER_WINE = bool(WRAPPER)
# The sanitizers test whether memory is readable through a pipe they open, which a
# process at its descriptor limit cannot do; their checks then fail on sound code and
# stop the program. Tests that hold the node at that limit run on the other builds.
SANITIZED = os.path.basename(os.path.normpath(BUILD)) in ("debug", "tsan")
# ThreadSanitizer makes every step of the program several times slower: bounds on how
# soon the node does something are stretched by this much there.
UNDER_TSAN = os.path.basename(os.path.normpath(BUILD)) == "tsan"
SLOWDOWN = 2.0 if UNDER_TSAN else 1.0


# Ports handed to programs that bind them later come from below the system's ephemeral
# range: a port the kernel picked for us would be free to hand out again, to a node under
# test that binds port 0, before the program we meant it for has bound it.
_PORTS = random.Random()


def free_port():
    for _ in range(1000):
        port = _PORTS.randrange(20000, 32000)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    raise RuntimeError("no free port below the ephemeral range")


def program(name):
    """The command that runs one of our programs (listener, or a tool under tests/tools)
    from the build under test, through wine for the Windows build."""
    for candidate in (os.path.join(BUILD, name + EXE_SUFFIX), os.path.join(BUILD, "tests", name + EXE_SUFFIX)):
        if os.path.exists(candidate):
            return ([WRAPPER] if WRAPPER else []) + [candidate]
    raise FileNotFoundError(f"{name}{EXE_SUFFIX} not built under {BUILD}")


class Master:
    """A real rosmaster on a free port, stopped with SIGTERM."""

    def __init__(self, home):
        self.home = home
        for _ in range(5):
            if self._start():
                return
        raise RuntimeError("rosmaster did not start")

    def _start(self):
        """Starts a master on a free port; False when the port was taken after all (the
        master ended, or another server answers there) and another one should be tried."""
        self.port = free_port()
        self.uri = f"http://localhost:{self.port}/"
        self.env = ros_env(self.uri, self.home)
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", shutil.which("rosmaster") or "/usr/bin/rosmaster", "--core", "-p", str(self.port)],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.proxy = xmlrpc.client.ServerProxy(self.uri)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and self.proc.poll() is None:
            try:
                _, _, pid = self.proxy.getPid("/e2e")
            except OSError:
                time.sleep(0.1)
                continue
            except (xmlrpc.client.Error, ValueError, TypeError):
                break  # some other server
            if pid == self.proc.pid:
                return True
            break
        self.stop()
        if time.monotonic() >= deadline:
            raise RuntimeError("rosmaster did not start")
        return False

    def stop(self):
        stop_process(self.proc, signal.SIGTERM, 10)


def stop_process(proc, sig, timeout):
    """Asks `proc` to end with `sig`; kills it when it has not ended within `timeout` s."""
    if proc.poll() is None:
        proc.send_signal(sig)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def ros_env(master_uri, home, **extra):
    env = dict(os.environ)
    for k in ("ROS_IP", "ROS_NAMESPACE", "GRAPH_LOG", "GRAPH_LOG_STYLE", "CLICOLOR", "CLICOLOR_FORCE", "NO_COLOR"):
        env.pop(k, None)
    env.update(ROS_MASTER_URI=master_uri, ROS_HOSTNAME="localhost", ROS_HOME=home)
    env.update(extra)
    return env


def wait_for(predicate, timeout=20.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}")


def stopped_at_end(make):
    """Fixture body: yields start(...) -> make(...), and at the end stops everything
    started, last started first."""
    started = []

    def start(*args, **kwargs):
        thing = make(*args, **kwargs)
        started.append(thing)
        return thing

    yield start
    for thing in reversed(started):
        thing.stop()


def ros_tool(args, env, **kw):
    """Runs one of the ROS command-line tools (rostopic, rosparam, rosnode) on Debian's python."""
    tool = shutil.which(args[0]) or f"/usr/bin/{args[0]}"
    return subprocess.run(["/usr/bin/python3", tool] + list(args[1:]), env=env, capture_output=True, text=True, **kw)


def ros_tool_popen(args, env, **kw):
    tool = shutil.which(args[0]) or f"/usr/bin/{args[0]}"
    return subprocess.Popen(["/usr/bin/python3", tool] + list(args[1:]), env=env, start_new_session=True, **kw)
