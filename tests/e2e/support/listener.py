"""Running the real listener binary in process-level tests: its output lines as they
come, its registrations at the master, and peers that publish on its topic."""
import signal
import subprocess
import threading
import time

from support.ros import UNDER_WINE, program, ros_env, ros_tool_popen, stop_process

# The listener under wine needs a few seconds to start; be generous everywhere.
START_TIMEOUT = 90 if UNDER_WINE else 30
TIMEOUT = 60 if UNDER_WINE else 30


class Stream:
    """The lines of one output stream, collected on a thread of their own."""

    def __init__(self, pipe):
        self.lines = []
        self.times = []  # the monotonic time at which each line was read
        self.cond = threading.Condition()
        self.closed = False
        threading.Thread(target=self._read, args=(pipe,), daemon=True).start()

    def _read(self, pipe):
        for line in pipe:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.times.append(time.monotonic())
                self.cond.notify_all()
        with self.cond:
            self.closed = True
            self.cond.notify_all()

    def snapshot(self):
        with self.cond:
            return list(self.lines)

    def timed(self):
        """(arrival time, line) of every line so far."""
        with self.cond:
            return list(zip(self.times, self.lines))

    def wait_timed(self, matches, timeout=TIMEOUT, what="line"):
        """Waits for the first line for which matches(line) holds; gives its arrival time."""
        with self.cond:
            found = self.cond.wait_for(lambda: next((t for t, line in zip(self.times, self.lines) if matches(line)),
                                                    None), timeout)
            if found is None:
                raise AssertionError(f"timed out waiting for {what}; got {self.lines!r}")
            return found

    def wait(self, predicate, timeout=TIMEOUT, what="line"):
        """Waits until predicate(lines) holds; gives its value."""
        with self.cond:
            # wait_for gives the predicate's last value: false only on a time-out.
            value = self.cond.wait_for(lambda: predicate(self.lines), timeout)
            if not value:
                raise AssertionError(f"timed out waiting for {what}; got {self.lines!r}")
            return value

    def wait_line(self, text, timeout=TIMEOUT):
        return self.wait(lambda lines: text in lines, timeout, what=repr(text))

    def wait_count(self, text, count, timeout=TIMEOUT):
        return self.wait(lambda lines: lines.count(text) >= count, timeout, what=f"{count} x {text!r}")

    def wait_closed(self, timeout=TIMEOUT):
        with self.cond:
            self.cond.wait_for(lambda: self.closed, timeout)
            return list(self.lines)


class Listener:
    """The listener program with the given arguments, beside `master` (or another of
    our programs, named by `binary`: the talker).

    read_stdout=False: nothing ever reads its standard output (a pipe), so its writes
    there block once the pipe is full; `out` is then None. read_stderr=False does the
    same to standard error, until read_stderr() starts reading it. `prefix` is put
    before the command (for example prlimit and its options)."""

    def __init__(self, master, home, args=(), *, read_stdout=True, read_stderr=True, prefix=(), binary="listener",
                 **env):
        self.env = ros_env(master.uri, home, GRAPH_LOG_STYLE="never", **env) if master else env
        self.proc = self._popen(list(prefix) + program(binary) + list(args), env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, encoding="utf-8", errors="replace")
        self.out = Stream(self.proc.stdout) if read_stdout else None
        self.err = Stream(self.proc.stderr) if read_stderr else None

    def read_stderr(self):
        """Starts reading standard error (nothing read it so far); gives its Stream."""
        assert self.err is None
        self.err = Stream(self.proc.stderr)
        return self.err

    def _popen(self, command, **kwargs):
        return subprocess.Popen(command, start_new_session=True, **kwargs)

    def interrupt(self):
        """The interrupt key: SIGINT, which wine also turns into the CTRL_C_EVENT."""
        self.proc.send_signal(signal.SIGINT)

    def finish(self, timeout=TIMEOUT):
        """Waits for the end; gives the exit status. Kills it when it does not end."""
        try:
            status = self.proc.wait(timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
        if self.out is not None:
            self.out.wait_closed(10)
        if self.err is not None:
            self.err.wait_closed(10)
        return status

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.out is None:
            self.proc.stdout.close()
        if self.err is None:
            self.proc.stderr.close()


def registrations_of(master, node):
    """Every (kind, topic) that the master still lists for `node`."""
    pubs, subs, srvs = master.proxy.getSystemState("/e2e")[2]
    found = []
    for kind, table in (("publisher", pubs), ("subscriber", subs), ("service", srvs)):
        for topic, nodes in table:
            if node in nodes:
                found.append((kind, topic))
    return found


def wait_registered(master, node, kind, topic, timeout=START_TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if (kind, topic) in registrations_of(master, node):
            return
        time.sleep(0.1)
    raise AssertionError(f"{node} never registered as {kind} of {topic}: {registrations_of(master, node)}")


def publishers_of(master, topic):
    pubs = master.proxy.getSystemState("/e2e")[2][0]
    for t, nodes in pubs:
        if t == topic:
            return nodes
    return []


def node_uri(master, node):
    code, _, uri = master.proxy.lookupNode("/e2e", node)
    assert code == 1, node
    return uri


class Publisher:
    """`rostopic pub` on one topic, with a rate or latched (rate None)."""

    def __init__(self, master, home, topic, yaml_message, rate=10, name=None):
        args = ["rostopic", "pub"]
        if rate is not None:
            args += ["-r", str(rate)]
        args += [topic, "std_msgs/String", yaml_message]
        if name:
            args.append(f"__name:={name}")
        self.proc = ros_tool_popen(args, ros_env(master.uri, home), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)

    def stop(self):
        stop_process(self.proc, signal.SIGINT, 20)
