#!/usr/bin/python3
"""Benchmark of the node's main job: one publisher, one subscriber at a time, the
subscriber's standard output read and timestamped line by line.

Subscribers: the listener; roscpp_subscriber (bench/roscpp/, what a ROS 1 user would write
instead: roscpp, a queue of 2, ROS_INFO); and the raw subscriber that marks the practical
limit (plain sockets, no /rosout). A scenario is a machine mode, with or without a /rosout
subscriber, and a rate (msg/s, or flat out):
  machine "quiet"   nothing pinned;
  machine "busy"    the subscriber, the publisher, the line stamper and the rosout node
                    pinned with taskset to two CPUs, each of which also runs a busy loop
                    of its own for the whole run: contention that does not depend on
                    what the host does;
  rosout "on"       Debian's rosout node (/usr/lib/rosout/rosout, as roscore starts it)
                    runs beside the master and subscribes to the subscriber's /rosout,
                    so every logged line is also a record sent over TCP.
For every repeat, scenario and subscriber (the subscribers of one scenario one after the
other, so that the ratios compare runs of the same minutes), one run:

  1. a private rosmaster on 127.0.0.1 and a free port (ROS_HOME and ROS_LOG_DIR in a
     temporary folder); with rosout on, the rosout node, until the master lists it as the
     subscriber of /rosout;
  2. bench_publisher registers /chatter and waits for one subscriber;
  3. the subscriber starts with its standard output piped into line_stamper; with rosout
     on, the run counts only if the rosout node has connected to the subscriber before
     the first send;
  4. the publisher sends for the scenario's duration, each message at its own due time
     (spin pacing, bench/pacing.hpp: it sleeps until 30 us before, then spins); the
     harness waits until every offered message has come out, or until no line has come
     for a second;
  5. the subscriber gets SIGINT (SIGKILL if it has not ended 5 s later), then the
     publisher, the rosout node and the master get SIGTERM (the busy loops SIGKILL).

Figures of one run (medians over the repeats are reported):
  delivered / offered   distinct sequence numbers seen / messages the publisher wrote;
  CPU us per message    CPU time (user + sys, all threads) of the subscriber between the
                        publisher's first send and the end of the drain, from
                        /proc/<pid>/task/*/schedstat (nanoseconds), / messages delivered;
  latency p50/p99/max   line arrival at the stamper minus the send time in the text, both
                        on CLOCK_MONOTONIC; each read of the pipe stamps its lines;
  lines/s               delivered / (last arrival - first send);
  peak RSS              VmHWM of the subscriber right before it is stopped (rusage's
                        maxrss is not used: across exec it keeps the forking parent's);
  start to registered   from just before the subscriber's process is started to the
                        moment its requestTopic reaches the publisher. The subscriber calls
                        requestTopic as soon as registerSubscriber has answered, so this is
                        registration plus one local XML-RPC call.
  host steal            of the whole machine during the run, from /proc/stat: stolen time
                        / (busy + stolen). Not a figure of the subscriber; it says how
                        quiet the machine was (a shared virtual machine's host takes
                        time from its processors, and their threads then wake late).
                        The busy loops count as busy time, so busy runs show a smaller
                        share for the same stolen time;
  rosout records        with rosout on, the records of "Received:" lines that the rosout
                        node wrote to its rosout.log (the raw subscriber has no /rosout).

Ratios: listener/raw, listener/roscpp and roscpp/raw, of the medians of one scenario.

Output: a table on standard output, <out>/bench.json, and <out>/bench.png (bench/plot.py).
Exit status 1 when a run could not be measured (the table says why) or the plot failed.
With --smoke (quiet machine, no rosout node, the listener and the raw subscriber only, so
that it needs nothing beyond the `release` build): asserts only that each subscriber got
every message (no timing), exit 1 if not.

With --side publish, the publishing side instead: the graph publisher (bench/graph_publisher,
node::advertise), the roscpp publisher (bench/roscpp/roscpp_publisher) and the raw writer
(bench_publisher), each with the same texts and the same pacing code (bench/pacing.hpp), one
at a time feeding the raw subscriber (the cheapest reader), quiet machine, no rosout node,
each run with a private master as above. At a fixed rate they pace by ticks, as a
timer-driven application publishes: sleep until the next 1 ms tick (absolute deadlines on
CLOCK_MONOTONIC, timer slack 1 ns), then publish every message due by then (message n is
due at n / rate from the first send), no spin. Each text is stamped right before its
publish call, so the latency is from the actual send, not from the due time. A control run
at each paced rate, in the same repeat as the publishers: bench_publisher --pace-only, the
same tick loop with the publishing left out (no master, no subscriber). Its CPU per message
is the pacing's, the same in every publisher; what a publisher costs above it is what
publishing costs. Flat out has no pacing (and no control run): every publisher calls
publish, or writes frames, as fast as it returns.

Figures per run: the publisher's CPU time (all its threads, schedstat; from its first send
to the end of the drain; the control's to its last tick) per message sent, the same less the
control's median at that rate ("above ctrl"), per message delivered (graph's and roscpp's
queues of --queue messages drop the oldest when the socket is full; the raw writer blocks
instead), the part of threads other than the one that publishes, messages per second sent
(publish calls or frames written / the sending time) and received (delivered / first send
to last arrival), delivered / sent, latency, host steal. Ratios graph/raw and graph/roscpp
of the medians, in total and above the control ((graph - control) / (peer - control)); the
targets on CPU per message are checked above the control at the paced rates, with the total
beside them, and on the total flat out. Output: the table, every run's host steal and
<out>/publish.json. With --smoke: the graph publisher alone, 200 msg/s for 1 s; asserts that
every message came (--publishers graph,control adds the control run).
"""

import argparse
import json
import os
import platform
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import xmlrpc.client

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

CONNECT_TIMEOUT_S = 20  # from the subscriber's start to its connection
QUIET_DRAIN_S = 1.0     # no new line for this long ends the drain
MAX_DRAIN_S = 15.0
STOP_TIMEOUT_S = 5.0
ROSOUT_SETTLE_S = 1.0   # with a rosout node: from the subscriber's connection to the first send


LISTENER = None  # --listener: another program to measure in the listener's place
ROSCPP = None    # --roscpp: the roscpp subscriber's program
ROSOUT_NODE = "/usr/lib/rosout/rosout"  # Debian's rosout package
SUBSCRIBERS = ("listener", "roscpp", "raw")
# Ratios of the medians of one scenario: (numerator, denominator).
RATIOS = (("listener", "raw"), ("listener", "roscpp"), ("roscpp", "raw"))


def subscriber_command(name, build):
    if name == "listener":
        return [LISTENER or os.path.join(build, "listener")]  # the topic is chatter by default
    if name == "roscpp":
        # Its log lines go out through stdio, which is block-buffered into a pipe: without
        # line buffering they would come out in 4 KiB bursts, or at the exit.
        return ["stdbuf", "-oL", ROSCPP or os.path.join(ROOT, "build", "bench-roscpp", "roscpp_subscriber")]
    if name == "raw":
        return [os.path.join(build, "bench", "raw_subscriber"), "/chatter"]
    raise SystemExit(f"unknown subscriber {name}")


def pinned(command, cpus):
    return ["taskset", "-c", ",".join(map(str, cpus))] + command if cpus else command


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class LineFeed:
    """Collects the lines of a process's standard output on a thread of its own."""

    def __init__(self, stream):
        self.lines = []
        self.closed = False
        self._cond = threading.Condition()
        self._thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._thread.start()

    def _read(self, stream):
        for raw in stream:
            with self._cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._cond.notify_all()
        with self._cond:
            self.closed = True
            self._cond.notify_all()

    def find(self, prefix):
        with self._cond:
            for line in self.lines:
                if line.startswith(prefix):
                    return line
        return None

    def last(self, prefix):
        with self._cond:
            for line in reversed(self.lines):
                if line.startswith(prefix):
                    return line
        return None

    def wait_for(self, prefixes, timeout, alive=lambda: True):
        """The first line that starts with one of `prefixes`, or None on timeout, on the
        end of the stream, or when `alive()` turns false."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for line in self.lines:
                    if line.startswith(tuple(prefixes)):
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or self.closed or not alive():
                    return None
                self._cond.wait(min(left, 0.05))


def fields(line):
    """The key=value pairs of an event line, as integers."""
    return {k: int(v) for k, v in (p.split("=", 1) for p in line.split()[2:] if "=" in p)}


def event_ns(line):
    return int(line.split()[1])


def cpu_ticks():
    """The machine's "cpu" line of /proc/stat: (busy ticks, stolen ticks). On a virtual
    machine, steal is time that a virtual processor wanted to run and the host ran
    something else; wake-ups then come late and a busy thread stalls."""
    try:
        with open("/proc/stat") as f:
            values = [int(v) for v in f.readline().split()[1:]]
    except (OSError, ValueError):
        return None
    user, nice, system, _idle, _iowait, irq, softirq, steal = (values + [0] * 8)[:8]
    return user + nice + system + irq + softirq, steal


def steal_share(before, after):
    """Stolen time as a share of the time the machine's processors wanted to run."""
    if before is None or after is None:
        return None
    busy, steal = after[0] - before[0], after[1] - before[1]
    return steal / (busy + steal) if busy + steal > 0 else 0.0


def cpu_ns(pid):
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return None
    for tid in tasks:
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # the thread ended meanwhile
    return total


def peak_rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def tail(path, limit=600):
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
    except OSError:
        return ""
    text = text.strip()
    return ("..." + text[-limit:]) if len(text) > limit else text


def stop(proc, sig, timeout=STOP_TIMEOUT_S):
    """Signals `proc` (its whole process group when it leads one, so that a wrapper
    script's children end too), then kills it if it has not ended within `timeout`."""
    def send(s):
        try:
            if os.getpgid(proc.pid) == proc.pid:
                os.killpg(proc.pid, s)
            else:
                proc.send_signal(s)
        except ProcessLookupError:
            pass
    if proc.poll() is None:
        send(sig)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            send(signal.SIGKILL)
            proc.wait()
    return proc.returncode


class Master:
    def __init__(self, workdir):
        self.port = free_port()
        self.uri = f"http://127.0.0.1:{self.port}/"
        log_dir = os.path.join(workdir, "log")
        os.makedirs(log_dir)  # the rosout node does not create it
        self.env = dict(os.environ, ROS_MASTER_URI=self.uri, ROS_HOSTNAME="localhost", ROS_HOME=workdir,
                        ROS_LOG_DIR=log_dir)
        for k in ("ROS_IP", "ROS_NAMESPACE"):
            self.env.pop(k, None)
        self.log = open(os.path.join(workdir, "master.log"), "wb")
        self.proc = subprocess.Popen(["rosmaster", "--core", "-p", str(self.port)], env=self.env,
                                     stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        proxy = xmlrpc.client.ServerProxy(self.uri)
        while True:
            try:
                socket.setdefaulttimeout(1)
                if proxy.getPid("/bench")[0] == 1:
                    break
            except (OSError, xmlrpc.client.Error):
                pass
            finally:
                socket.setdefaulttimeout(None)
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("rosmaster did not answer: " + tail(self.log.name))
            time.sleep(0.05)

    def close(self):
        stop(self.proc, signal.SIGTERM)
        self.log.close()


class RosoutNode:
    """Debian's rosout node, as roscore runs it: it subscribes to /rosout, so it connects
    to every node that publishes there, and writes each record to $ROS_LOG_DIR/rosout.log."""

    def __init__(self, master, workdir, cpus):
        self.log_dir = master.env["ROS_LOG_DIR"]
        self.out = open(os.path.join(workdir, "rosout.out"), "wb")
        self.proc = subprocess.Popen(pinned([ROSOUT_NODE], cpus), env=master.env, stdout=self.out,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        proxy = xmlrpc.client.ServerProxy(master.uri)
        deadline = time.monotonic() + 20
        while True:
            try:
                socket.setdefaulttimeout(1)
                _subs = proxy.getSystemState("/bench")[2][1]
                if any(topic == "/rosout" and "/rosout" in nodes for topic, nodes in _subs):
                    break
            except (OSError, xmlrpc.client.Error, IndexError):
                pass
            finally:
                socket.setdefaulttimeout(None)
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("the rosout node did not subscribe to /rosout: " + tail(self.out.name))
            time.sleep(0.05)

    def records(self):
        """Records of "Received:" lines in its log files (it starts a new one past its size limit)."""
        count = 0
        for name in os.listdir(self.log_dir):
            if name.startswith("rosout.log"):
                with open(os.path.join(self.log_dir, name), "rb") as f:
                    count += sum(1 for line in f if b"Received: " in line)
        return count

    def close(self):
        stop(self.proc, signal.SIGTERM)
        self.out.close()


class BusyLoops:
    """One busy loop pinned to each of `cpus`, at the same priority as everything else."""

    def __init__(self, cpus):
        self.procs = [subprocess.Popen(["taskset", "-c", str(cpu), "sh", "-c", "while :; do :; done"],
                                       stdin=subprocess.DEVNULL) for cpu in cpus]

    def close(self):
        for proc in self.procs:
            stop(proc, signal.SIGKILL)


def socket_inodes(pid):
    out = set()
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("socket:["):
                out.add(target[8:-1])
    except OSError:
        pass
    return out


def connected(pid_a, pid_b):
    """Whether an established TCP connection joins processes a and b (from /proc/net/tcp*)."""
    a, b = socket_inodes(pid_a), socket_inodes(pid_b)
    ends_a, ends_b = set(), set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    cols = line.split()
                    if len(cols) < 10 or cols[3] != "01":  # 01: ESTABLISHED
                        continue
                    if cols[9] in a:
                        ends_a.add((cols[1], cols[2]))
                    elif cols[9] in b:
                        ends_b.add((cols[2], cols[1]))
        except OSError:
            pass
    return bool(ends_a & ends_b)


def one_run(build, subscriber, scenario, duration):
    """Runs one subscriber against the publisher once. Returns a dict of figures, or a
    dict with "error" when the run could not be measured."""
    cpus = scenario["cpus"]
    with tempfile.TemporaryDirectory(prefix="bench-") as work:
        busy = BusyLoops(cpus) if cpus else None
        master = rosout = None
        procs = []
        try:
            master = Master(work)
            rosout = RosoutNode(master, work, cpus) if scenario["rosout"] else None
            return measure(build, subscriber, scenario["rate"], duration, master, rosout, cpus, work, procs)
        except RuntimeError as e:
            return {"error": str(e)}
        finally:
            for proc, sig in reversed(procs):
                stop(proc, sig)
                for stream in (proc.stdout, proc.stderr):
                    if stream:
                        stream.close()
            if rosout:
                rosout.close()
            if master:
                master.close()
            if busy:
                busy.close()


def measure(build, subscriber, rate, duration, master, rosout, cpus, work, procs):
    pub_err = os.path.join(work, "publisher.err")
    # With a rosout node, a longer pause between the subscriber's connection and the first
    # send leaves room for the master's publisherUpdate and the rosout node's connection.
    settle = ROSOUT_SETTLE_S if rosout else 0.2
    with open(pub_err, "wb") as err:  # the child keeps its own copy
        pub = subprocess.Popen(
            pinned([os.path.join(build, "bench", "bench_publisher"), "--master", master.uri, "--rate", str(rate),
                    "--duration", str(duration), "--subscribers", "1", "--wait", str(CONNECT_TIMEOUT_S),
                    "--settle", str(settle)], cpus),
            env=master.env, stdout=subprocess.PIPE, stderr=err, stdin=subprocess.DEVNULL)
    procs.append((pub, signal.SIGTERM))
    pub_feed = LineFeed(pub.stdout)
    if not pub_feed.wait_for(["registered"], 10, alive=lambda: pub.poll() is None):
        return {"error": "the publisher did not register: " + tail(pub_err)}

    sub_err = os.path.join(work, "subscriber.err")
    start_ns = time.monotonic_ns()
    with open(sub_err, "wb") as err:
        sub = subprocess.Popen(pinned(subscriber_command(subscriber, build), cpus),
                               env=master.env, stdout=subprocess.PIPE,
                               stderr=err, stdin=subprocess.DEVNULL, start_new_session=True)
    procs.append((sub, signal.SIGINT))
    stamper = subprocess.Popen(pinned([os.path.join(build, "bench", "line_stamper")], cpus), stdin=sub.stdout,
                               stdout=subprocess.PIPE)
    sub.stdout.close()  # the stamper holds the only read end: it sees the end when the subscriber ends
    procs.insert(0, (stamper, signal.SIGTERM))  # stopped last, after the subscriber
    stamp_feed = LineFeed(stamper.stdout)

    def failure(what):
        status = sub.poll()
        if status is None:
            stop(sub, signal.SIGINT)
            status = sub.returncode
        result = stamp_feed.wait_for(["result "], 5)
        out = json.loads(result[len("result "):])["other_samples"] if result else []
        return {"error": f"{subscriber} {what} (exit status {status}; stdout: {out!r}; stderr: {tail(sub_err)!r})"}

    # The rosout node's connection to the subscriber, watched until the first send (the
    # raw subscriber publishes no /rosout).
    rosout_connected_ns = None
    watch_rosout = rosout is not None and subscriber != "raw"

    def still_waiting():
        nonlocal rosout_connected_ns
        if watch_rosout and rosout_connected_ns is None and connected(sub.pid, rosout.proc.pid):
            rosout_connected_ns = time.monotonic_ns()
        return sub.poll() is None

    sending = pub_feed.wait_for(["sending", "timeout"], CONNECT_TIMEOUT_S + 5, alive=still_waiting)
    if sending is not None and watch_rosout and rosout_connected_ns is None and connected(sub.pid, rosout.proc.pid):
        rosout_connected_ns = time.monotonic_ns()
    if sending is None or sending.startswith("timeout"):
        if sub.poll() is not None:
            return failure("ended before it connected to the publisher")
        asked = "it asked for the topic" if pub_feed.find("request_topic") else "it never asked for the topic"
        return failure(f"did not connect to the publisher within {CONNECT_TIMEOUT_S} s ({asked})")
    send_ns = event_ns(sending)
    if watch_rosout and (rosout_connected_ns is None or rosout_connected_ns > send_ns):
        return failure(f"had no connection from the rosout node {ROSOUT_SETTLE_S} s after its connection to the "
                       "publisher")
    cpu_start = cpu_ns(sub.pid)
    ticks_start = cpu_ticks()
    requested = pub_feed.find("request_topic")
    registered_ms = (event_ns(requested) - start_ns) / 1e6 if requested else None

    done = pub_feed.wait_for(["done"], duration + 60, alive=lambda: pub.poll() is None)
    if done is None:
        return failure("run ended without the publisher finishing: " + tail(pub_err))
    pub_stats = fields(done)
    offered = pub_stats["offered"]

    # Drain: every offered line out, or no new line for QUIET_DRAIN_S.
    drain_end = time.monotonic() + MAX_DRAIN_S
    last_count, last_change = -1, time.monotonic()
    while time.monotonic() < drain_end and sub.poll() is None:
        progress = stamp_feed.last("progress ")
        count = int(progress.split()[1]) if progress else 0
        if count >= offered:
            break
        if count != last_count:
            last_count, last_change = count, time.monotonic()
        elif time.monotonic() - last_change > QUIET_DRAIN_S:
            break
        time.sleep(0.02)
    if sub.poll() is not None:
        return failure("ended during the run")
    cpu_end = cpu_ns(sub.pid)
    ticks_end = cpu_ticks()
    rss_kb = peak_rss_kb(sub.pid)

    stop(sub, signal.SIGINT)
    exit_status = sub.returncode
    result = stamp_feed.wait_for(["result "], 10)
    if result is None:
        return {"error": "the line stamper gave no result"}
    lines = json.loads(result[len("result "):])
    delivered = lines["unique"]
    rosout_records = rosout.records() if watch_rosout else None
    elapsed_ns = pub_stats["elapsed_ns"]
    cpu_us = (cpu_end - cpu_start) / 1e3 if cpu_start is not None and cpu_end is not None else None
    span_ns = lines["last_ns"] - send_ns
    return {
        "offered": offered,
        "delivered": delivered,
        "lines": lines["delivered"],
        "duplicates": lines["duplicates"],
        "out_of_order": lines["out_of_order"],
        "delivered_ratio": delivered / offered if offered else 0.0,
        "cpu_us_per_msg": cpu_us / delivered if cpu_us is not None and delivered else None,
        "latency_p50_us": lines["latency_p50_ns"] / 1e3 if delivered else None,
        "latency_p99_us": lines["latency_p99_ns"] / 1e3 if delivered else None,
        "latency_max_us": lines["latency_max_ns"] / 1e3 if delivered else None,
        "lines_per_s": delivered / (span_ns / 1e9) if delivered and span_ns > 0 else 0.0,
        "peak_rss_mb": rss_kb / 1024 if rss_kb is not None else None,
        "start_to_registered_ms": registered_ms,
        # n sends span n - 1 intervals, from the first send to the last
        "publisher_rate": (offered - 1) / (elapsed_ns / 1e9) if elapsed_ns and offered > 1 else 0.0,
        "publisher_cpu_share": pub_stats["cpu_ns"] / elapsed_ns if elapsed_ns else 0.0,
        "publisher_max_late_us": pub_stats["max_late_ns"] / 1e3,
        "publisher_late_100us": pub_stats["late_100us"],
        "host_steal_share": steal_share(ticks_start, ticks_end),
        "rosout_records": rosout_records,
        "rosout_connect_ms": (rosout_connected_ns - start_ns) / 1e6 if rosout_connected_ns else None,
        "exit_status": exit_status,
        "other_lines": lines["other_lines"],
        "max_seq": lines["max_seq"],
        "missing_samples": lines["missing_samples"],
    }


FIGURES = [
    # key, column title, format
    ("delivered_ratio", "deliv/off", "{:.3f}"),
    ("cpu_us_per_msg", "CPU us/msg", "{:.2f}"),
    ("latency_p50_us", "p50 us", "{:.0f}"),
    ("latency_p99_us", "p99 us", "{:.0f}"),
    ("latency_max_us", "max us", "{:.0f}"),
    ("lines_per_s", "lines/s", "{:.0f}"),
    ("peak_rss_mb", "RSS MB", "{:.2f}"),
    ("start_to_registered_ms", "reg ms", "{:.1f}"),
    ("publisher_rate", "pub msg/s", "{:.0f}"),
]
# Reported beside the figures, never as a ratio.
EXTRA = ["publisher_cpu_share", "offered", "delivered", "host_steal_share", "rosout_records", "rosout_connect_ms"]


def median_of(runs):
    good = [r for r in runs if "error" not in r]
    out = {"runs": len(runs), "failed": len(runs) - len(good)}
    if not good:
        out["error"] = runs[0]["error"] if runs else "not run"
        return out
    for key in [k for k, _, _ in FIGURES] + EXTRA:
        values = [r[key] for r in good if r.get(key) is not None]
        out[key] = statistics.median(values) if values else None
    return out


def ratios(top, bottom):
    out = {}
    for key, _, _ in FIGURES:
        a, b = top.get(key), bottom.get(key)
        out[key] = a / b if a is not None and b else None
    return out


def ratio_tables(medians):
    """{scenario: {"listener/raw": {figure: ratio}, ...}} for the pairs measured in it."""
    out = {}
    for name, per_sub in medians.items():
        out[name] = {f"{a}/{b}": ratios(per_sub[a], per_sub[b]) for a, b in RATIOS
                     if a in per_sub and b in per_sub and "error" not in per_sub[a] and "error" not in per_sub[b]}
    return out


def targets(scenarios, medians, ratio_table):
    """The listener's figures against what it has to reach, on the medians: a list of
    (scenario, target, value, met). Informative only: it never sets the exit status."""
    out = []
    for sc in scenarios:
        name = sc["name"]
        m = medians[name].get("listener")
        if m is None or "error" in m:
            continue
        r = ratio_table.get(name, {}).get("listener/raw", {})
        if sc["rate"] != 0:
            out.append((name, "delivered / offered = 1.000", m["delivered_ratio"], round(m["delivered_ratio"], 3) == 1.0))
            if r.get("cpu_us_per_msg") is not None:
                out.append((name, "CPU per message <= 2.5 x limit", r["cpu_us_per_msg"], r["cpu_us_per_msg"] <= 2.5))
            if m.get("latency_p50_us") is not None:
                out.append((name, "p50 latency < 1 ms (us)", m["latency_p50_us"], m["latency_p50_us"] < 1000))
        elif r.get("lines_per_s") is not None:
            out.append((name, "lines/s >= 0.5 x limit", r["lines_per_s"], r["lines_per_s"] >= 0.5))
        if m.get("peak_rss_mb") is not None:
            out.append((name, "peak RSS < 8 MB", m["peak_rss_mb"], m["peak_rss_mb"] < 8))
        if m.get("start_to_registered_ms") is not None:
            out.append((name, "start to registered < 50 ms", m["start_to_registered_ms"],
                        m["start_to_registered_ms"] < 50))
    return out


def rate_name(rate):
    return "flat out" if rate == 0 else f"{rate:g}/s"


def group_name(machine_mode, rosout):
    return f"{machine_mode}, {'rosout' if rosout else 'no rosout'}"


def make_scenarios(machine_modes, rosout_modes, rates, cpus):
    return [{"name": f"{group_name(mm, ro)}, {rate_name(rate)}", "group": group_name(mm, ro), "machine": mm,
             "rosout": ro, "rate": rate, "cpus": cpus if mm == "busy" else None}
            for mm in machine_modes for ro in rosout_modes for rate in rates]


def print_table(scenarios, subscribers, medians, ratio_table):
    head = ["scenario", "subscriber"] + [title for _, title, _ in FIGURES] + ["steal %"]
    groups = []  # (group title, rows)
    for sc in scenarios:
        name, rows = sc["name"], []
        if not groups or groups[-1][0] != sc["group"]:
            groups.append((sc["group"], []))
        rows = groups[-1][1]
        label = rate_name(sc["rate"])
        for sub in subscribers:
            m = medians[name][sub]
            if "error" in m:
                rows.append([label, sub, "FAILED: " + m["error"]])
                continue
            steal = m.get("host_steal_share")
            rows.append([label, sub] + [fmt.format(m[k]) if m.get(k) is not None else "-" for k, _, fmt in FIGURES] +
                        ["-" if steal is None else f"{100 * steal:.1f}"])
        for pair, values in ratio_table.get(name, {}).items():
            rows.append([label, pair] + ["{:.2f}".format(v) if v is not None else "-" for v in values.values()] + [""])
    all_rows = [r for _, rows in groups for r in rows]
    widths = [max(len(str(r[i])) for r in [head] + all_rows if i < len(r) and not str(r[i]).startswith("FAILED"))
              for i in range(len(head))]
    for title, rows in groups:
        print(f"-- {title}")
        print("  ".join(h.rjust(w) for h, w in zip(head, widths)))
        for r in rows:
            if len(r) == 3 and r[2].startswith("FAILED"):
                print("  ".join([r[0].rjust(widths[0]), r[1].rjust(widths[1]), r[2]]))
            else:
                print("  ".join(str(c).rjust(w) for c, w in zip(r, widths)))


# -- The publishing side (--side publish): one publisher at a time feeding the raw
# subscriber, the cheapest reader, so that the publisher's own cost is what differs.
PUBLISHERS = ("graph", "roscpp", "raw")
# The control run: bench_publisher --pace-only, the publishers' pacing with the sends
# left out, at each paced rate. What it costs is the harness's, the same in every
# publisher; the figures above it are what publishing costs.
CONTROL = "control"
PUBLISH_RATIOS = (("graph", "raw"), ("graph", "roscpp"))
ROSCPP_PUBLISHER = None  # --roscpp-publisher
PUBLISH_QUEUE = 1000     # the drop-oldest queue of graph's and roscpp's publication, in messages
# At a fixed rate the publishers wake on every 1 ms tick and send what is due then, as a
# timer-driven application does (pacing.hpp). The subscriber side keeps the default, spin
# pacing, which sends each message at its own due time for the latency figures.
PUBLISH_PACE = "tick"
ABOVE = "pub_cpu_above_control_us_per_msg"
PUBLISH_FIGURES = [
    ("delivered_ratio", "deliv/sent", "{:.3f}"),
    ("pub_cpu_us_per_msg", "pub CPU us/msg", "{:.2f}"),
    # The publisher's CPU per message less the control's, at the same rate; in the ratio
    # rows (a - control) / (b - control), which the targets are checked on.
    (ABOVE, "above ctrl us/msg", "{:.2f}"),
    ("pub_cpu_us_per_delivered", "us/delivered", "{:.2f}"),
    ("pub_other_threads_us_per_msg", "other thr us/msg", "{:.2f}"),
    ("sent_per_s", "sent msg/s", "{:.0f}"),
    ("received_per_s", "recv msg/s", "{:.0f}"),
    ("latency_p50_us", "p50 us", "{:.0f}"),
    ("latency_p99_us", "p99 us", "{:.0f}"),
]
PUBLISH_EXTRA = ["offered", "delivered", "host_steal_share", "pub_cpu_us_per_msg_stat", "publisher_cpu_share",
                 "publish_failures", "pub_wakeups", "pub_late_100us"]


def publisher_command(name, build, master, rate, duration, queue):
    common = ["--rate", str(rate), "--duration", str(duration), "--subscribers", "1", "--wait",
              str(CONNECT_TIMEOUT_S), "--settle", "0.2", "--pace", PUBLISH_PACE]
    if name == CONTROL:
        return [os.path.join(build, "bench", "bench_publisher"), "--pace-only", "--rate", str(rate), "--duration",
                str(duration), "--pace", PUBLISH_PACE]
    if name == "graph":
        return [os.path.join(build, "bench", "graph_publisher"), "--queue", str(queue)] + common
    if name == "roscpp":
        program = ROSCPP_PUBLISHER or os.path.join(ROOT, "build", "bench-roscpp", "roscpp_publisher")
        return [program, "--queue", str(queue)] + common
    if name == "raw":
        return [os.path.join(build, "bench", "bench_publisher"), "--master", master.uri] + common
    raise SystemExit(f"unknown publisher {name}")


def stat_cpu_ns(pid):
    """utime + stime of the whole process from /proc/<pid>/stat (clock ticks, so 10 ms
    steps: a cross-check of the schedstat figure, which is in nanoseconds)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    cols = text[text.rindex(")") + 2:].split()  # after the command name, from field 3 on
    return (int(cols[11]) + int(cols[12])) * 1e9 / os.sysconf("SC_CLK_TCK")


def main_thread_ns(pid):
    """CPU time of the process's main thread (its task id is the pid), from schedstat."""
    try:
        with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


def publish_run(build, publisher, rate, duration, queue):
    with tempfile.TemporaryDirectory(prefix="bench-pub-") as work:
        master = None
        procs = []
        try:
            if publisher == CONTROL:
                return control_measure(build, rate, duration, work, procs)
            master = Master(work)
            return publish_measure(build, publisher, rate, duration, queue, master, work, procs)
        except RuntimeError as e:
            return {"error": str(e)}
        finally:
            for proc, sig in reversed(procs):
                stop(proc, sig)
                for stream in (proc.stdout, proc.stderr):
                    if stream:
                        stream.close()
            if master:
                master.close()


def control_measure(build, rate, duration, work, procs):
    """The control run: bench_publisher --pace-only at `rate`, with no master and no
    subscriber. Its CPU time is taken as a publisher's, from its first (left out) send to
    its "done", where it then waits for SIGTERM; it has nothing to drain."""
    err_path = os.path.join(work, "control.err")
    with open(err_path, "wb") as err:
        proc = subprocess.Popen(publisher_command(CONTROL, build, None, rate, duration, None), stdout=subprocess.PIPE,
                                stderr=err, stdin=subprocess.DEVNULL, start_new_session=True)
    procs.append((proc, signal.SIGTERM))
    feed = LineFeed(proc.stdout)
    sending = feed.wait_for(["sending"], 10, alive=lambda: proc.poll() is None)
    if sending is None:
        return {"error": "the control run did not start: " + tail(err_path)}
    cpu_start, stat_start, ticks_start = cpu_ns(proc.pid), stat_cpu_ns(proc.pid), cpu_ticks()
    main_start = main_thread_ns(proc.pid)
    done = feed.wait_for(["done"], duration + 60, alive=lambda: proc.poll() is None)
    if done is None:
        return {"error": "the control run did not finish: " + tail(err_path)}
    cpu_end, stat_end, ticks_end = cpu_ns(proc.pid), stat_cpu_ns(proc.pid), cpu_ticks()
    main_end = main_thread_ns(proc.pid)
    stats = fields(done)
    paced = stats["offered"]  # the sends it left out
    elapsed_ns = stats["elapsed_ns"]
    cpu_us = (cpu_end - cpu_start) / 1e3 if cpu_start is not None and cpu_end is not None else None
    stat_us = (stat_end - stat_start) / 1e3 if stat_start is not None and stat_end is not None else None
    main_us = (main_end - main_start) / 1e3 if main_start is not None and main_end is not None else None
    other_us = cpu_us - main_us if cpu_us is not None and main_us is not None else None
    return {
        "offered": paced,
        "pub_cpu_us_per_msg": cpu_us / paced if cpu_us is not None and paced else None,
        "pub_other_threads_us_per_msg": other_us / paced if other_us is not None and paced else None,
        "pub_cpu_us_per_msg_stat": stat_us / paced if stat_us is not None and paced else None,
        "sent_per_s": (paced - 1) / (elapsed_ns / 1e9) if elapsed_ns and paced > 1 else 0.0,
        "publisher_cpu_share": stats["cpu_ns"] / elapsed_ns if elapsed_ns else 0.0,
        "pub_wakeups": stats.get("wakeups"),
        "pub_late_100us": stats.get("late_100us"),
        "host_steal_share": steal_share(ticks_start, ticks_end),
    }


def publish_measure(build, publisher, rate, duration, queue, master, work, procs):
    pub_err = os.path.join(work, "publisher.err")
    with open(pub_err, "wb") as err:
        pub = subprocess.Popen(publisher_command(publisher, build, master, rate, duration, queue), env=master.env,
                               stdout=subprocess.PIPE, stderr=err, stdin=subprocess.DEVNULL, start_new_session=True)
    # graph's and roscpp's publishers end on SIGINT (a shutdown request), the raw one on SIGTERM.
    procs.append((pub, signal.SIGTERM if publisher == "raw" else signal.SIGINT))
    pub_feed = LineFeed(pub.stdout)
    if not pub_feed.wait_for(["registered"], 20, alive=lambda: pub.poll() is None):
        return {"error": f"the {publisher} publisher did not register: " + tail(pub_err)}

    sub_err = os.path.join(work, "subscriber.err")
    with open(sub_err, "wb") as err:
        sub = subprocess.Popen(subscriber_command("raw", build), env=master.env, stdout=subprocess.PIPE, stderr=err,
                               stdin=subprocess.DEVNULL, start_new_session=True)
    procs.append((sub, signal.SIGINT))
    stamper = subprocess.Popen([os.path.join(build, "bench", "line_stamper")], stdin=sub.stdout,
                               stdout=subprocess.PIPE)
    sub.stdout.close()
    procs.insert(0, (stamper, signal.SIGTERM))
    stamp_feed = LineFeed(stamper.stdout)

    sending = pub_feed.wait_for(["sending", "timeout"], CONNECT_TIMEOUT_S + 5,
                                alive=lambda: sub.poll() is None and pub.poll() is None)
    if sending is None or sending.startswith("timeout"):
        return {"error": f"the raw subscriber did not connect to the {publisher} publisher (subscriber: "
                         f"{tail(sub_err)!r}; publisher: {tail(pub_err)!r})"}
    send_ns = event_ns(sending)
    cpu_start, stat_start, ticks_start = cpu_ns(pub.pid), stat_cpu_ns(pub.pid), cpu_ticks()
    main_start = main_thread_ns(pub.pid)

    done = pub_feed.wait_for(["done"], duration + 60, alive=lambda: pub.poll() is None)
    if done is None:
        return {"error": f"the {publisher} publisher did not finish: " + tail(pub_err)}
    pub_stats = fields(done)
    offered = pub_stats["offered"]
    # Drain: every sent line out, or no new line for QUIET_DRAIN_S; the publisher's own
    # threads may still be sending its queue meanwhile, which its CPU time includes.
    drain_end = time.monotonic() + MAX_DRAIN_S
    last_count, last_change = -1, time.monotonic()
    while time.monotonic() < drain_end and sub.poll() is None:
        progress = stamp_feed.last("progress ")
        count = int(progress.split()[1]) if progress else 0
        if count >= offered:
            break
        if count != last_count:
            last_count, last_change = count, time.monotonic()
        elif time.monotonic() - last_change > QUIET_DRAIN_S:
            break
        time.sleep(0.02)
    cpu_end, stat_end, ticks_end = cpu_ns(pub.pid), stat_cpu_ns(pub.pid), cpu_ticks()
    main_end = main_thread_ns(pub.pid)
    if sub.poll() is not None:
        return {"error": f"the raw subscriber ended during the run: {tail(sub_err)!r}"}
    stop(sub, signal.SIGINT)
    result = stamp_feed.wait_for(["result "], 10)
    if result is None:
        return {"error": "the line stamper gave no result"}
    lines = json.loads(result[len("result "):])
    delivered = lines["unique"]
    elapsed_ns = pub_stats["elapsed_ns"]
    span_ns = lines["last_ns"] - send_ns
    cpu_us = (cpu_end - cpu_start) / 1e3 if cpu_start is not None and cpu_end is not None else None
    stat_us = (stat_end - stat_start) / 1e3 if stat_start is not None and stat_end is not None else None
    main_us = (main_end - main_start) / 1e3 if main_start is not None and main_end is not None else None
    other_us = cpu_us - main_us if cpu_us is not None and main_us is not None else None
    return {
        "offered": offered,
        "delivered": delivered,
        "duplicates": lines["duplicates"],
        "delivered_ratio": delivered / offered if offered else 0.0,
        "pub_cpu_us_per_msg": cpu_us / offered if cpu_us is not None and offered else None,
        # Flat out, graph's and roscpp's queues drop the oldest messages that the socket
        # cannot take: a publish call that is dropped costs little, so this is the fair
        # figure beside the raw writer, which blocks instead and loses nothing.
        "pub_cpu_us_per_delivered": cpu_us / delivered if cpu_us is not None and delivered else None,
        # The main thread paces (a wake-up per 1 ms tick, then the messages due), calls
        # publish and, for graph while the sending is idle, sends; the other threads are the
        # library's own (roscpp's sending threads, graph's loop): their share is what
        # sending costs beyond the caller's.
        "pub_other_threads_us_per_msg": other_us / offered if other_us is not None and offered else None,
        "pub_cpu_us_per_msg_stat": stat_us / offered if stat_us is not None and offered else None,
        # n sends span n - 1 intervals, from the first send to the last
        "sent_per_s": (offered - 1) / (elapsed_ns / 1e9) if elapsed_ns and offered > 1 else 0.0,
        "received_per_s": delivered / (span_ns / 1e9) if delivered and span_ns > 0 else 0.0,
        "latency_p50_us": lines["latency_p50_ns"] / 1e3 if delivered else None,
        "latency_p99_us": lines["latency_p99_ns"] / 1e3 if delivered else None,
        "publisher_cpu_share": pub_stats["cpu_ns"] / elapsed_ns if elapsed_ns else 0.0,
        "publish_failures": pub_stats.get("failed", 0),
        "pub_wakeups": pub_stats.get("wakeups"),
        "pub_late_100us": pub_stats.get("late_100us"),
        "host_steal_share": steal_share(ticks_start, ticks_end),
        "max_seq": lines["max_seq"],
        "missing_samples": lines["missing_samples"],
    }


def publish_medians(runs):
    good = [r for r in runs if "error" not in r]
    out = {"runs": len(runs), "failed": len(runs) - len(good)}
    if not good:
        out["error"] = runs[0]["error"] if runs else "not run"
        return out
    for key in [k for k, _, _ in PUBLISH_FIGURES] + PUBLISH_EXTRA:
        values = [r[key] for r in good if r.get(key) is not None]
        out[key] = statistics.median(values) if values else None
    return out


def set_above_control(per):
    """Each publisher's median CPU per message less the control's, in place, for one
    rate's medians (nothing when the control was not run or failed)."""
    control = per.get(CONTROL)
    if not control or "error" in control or control.get("pub_cpu_us_per_msg") is None:
        return
    for name, m in per.items():
        if name != CONTROL and "error" not in m and m.get("pub_cpu_us_per_msg") is not None:
            m[ABOVE] = m["pub_cpu_us_per_msg"] - control["pub_cpu_us_per_msg"]


def publish_ratio(a, b, key):
    """a[key] / b[key]; above the control, only when b costs more than the control (a
    share of nothing, or of a difference that noise made negative, says nothing)."""
    x, y = a.get(key), b.get(key)
    if x is None or not y or (key == ABOVE and y <= 0):
        return None
    return x / y


def publish_targets(rates, medians):
    """The graph publisher against what it has to reach, on the medians: a list of
    (rate, target, value, met, total). At the paced rates the CPU targets are checked on
    the ratio above the control, `total` being the ratio of the whole CPU per message;
    without a control run they fall back to the total. Informative only: it never sets
    the exit status."""
    out = []
    for rate in rates:
        m = medians[rate]
        ours = m.get("graph")
        if not ours or "error" in ours:
            continue
        for peer, limit, text in (("roscpp", 0.5, "0.5 x roscpp"), ("raw", 2.0, "2 x raw writer")):
            other = m.get(peer)
            if not other or "error" in other:
                continue
            total = publish_ratio(ours, other, "pub_cpu_us_per_msg")
            if rate != 0 and ABOVE in ours and ABOVE in other:
                above = publish_ratio(ours, other, ABOVE)
                out.append((rate, f"CPU/msg above control <= {text}", above, above is not None and above <= limit,
                            total))
            elif total is not None:
                what = "CPU per message" if rate == 0 else "CPU per message (no control run)"
                out.append((rate, f"{what} <= {text}", total, total <= limit, None))
        raw = m.get("raw")
        if rate == 0 and raw and "error" not in raw:
            if raw.get("pub_cpu_us_per_delivered") and ours.get("pub_cpu_us_per_delivered"):
                r = ours["pub_cpu_us_per_delivered"] / raw["pub_cpu_us_per_delivered"]
                out.append((rate, "CPU per delivered msg <= 2 x raw writer", r, r <= 2.0, None))
            for key, text in (("sent_per_s", "sent msg/s >= 0.9 x raw writer"),
                              ("received_per_s", "received msg/s >= 0.9 x raw writer")):
                if raw.get(key):
                    r = ours[key] / raw[key]
                    out.append((rate, text, r, r >= 0.9, None))
    return out


def publish_main(args):
    global ROSCPP_PUBLISHER
    ROSCPP_PUBLISHER = args.roscpp_publisher
    if args.smoke:
        defaults = ("200", 1.0, 1, "graph")
    else:
        defaults = ("1000,10000,50000,0", 5.0, 3, ",".join(PUBLISHERS + (CONTROL,)))
    rates = [float(r) for r in (args.rates or defaults[0]).split(",")]
    rates = [int(r) if r.is_integer() else r for r in rates]
    duration = args.duration or defaults[1]
    repeats = args.repeats or defaults[2]
    publishers = [p for p in (args.publishers or defaults[3]).split(",") if p]
    for p in publishers:
        if p not in PUBLISHERS + (CONTROL,):
            raise SystemExit(f"unknown publisher {p} (known: {', '.join(PUBLISHERS + (CONTROL,))})")
    if "roscpp" in publishers:
        program = ROSCPP_PUBLISHER or os.path.join(ROOT, "build", "bench-roscpp", "roscpp_publisher")
        if not os.access(program, os.X_OK):
            raise SystemExit(f"{program} is missing: scripts/bench builds it (bench/roscpp/)")
    out_dir = args.out or os.path.join(ROOT, "build", "bench-smoke" if args.smoke else "bench")
    os.makedirs(out_dir, exist_ok=True)

    def runs_at(rate):
        """The publishers run at `rate`: the control only at the paced rates (flat out
        has no pacing)."""
        return [p for p in publishers if p != CONTROL or rate != 0]

    runs = {rate: {p: [] for p in runs_at(rate)} for rate in rates}
    for repeat in range(repeats):
        for rate in rates:
            for p in runs_at(rate):  # one after the other, so that the ratios compare runs of the same minutes
                r = publish_run(args.build, p, rate, duration, args.queue)
                runs[rate][p].append(r)
                tag = f"publish run {repeat + 1}/{repeats} {rate_name(rate)} {p}"
                steal = r.get("host_steal_share")
                steal_text = "-" if steal is None else f"{100 * steal:.1f} %"
                if "error" in r:
                    print(f"{tag}: FAILED: {r['error']}", flush=True)
                elif p == CONTROL:
                    print(f"{tag}: paced {r['offered']} messages without sending, {r['pub_cpu_us_per_msg'] or 0:.2f} us "
                          f"CPU/msg, {r['pub_wakeups']} wake-ups, steal {steal_text}", flush=True)
                else:
                    print(f"{tag}: {r['delivered']}/{r['offered']} delivered, {r['pub_cpu_us_per_msg'] or 0:.2f} us "
                          f"publisher CPU/msg, sent {r['sent_per_s']:.0f} msg/s, received {r['received_per_s']:.0f} "
                          f"msg/s, steal {steal_text}", flush=True)

    medians = {rate: {p: publish_medians(runs[rate][p]) for p in runs_at(rate)} for rate in rates}
    ratio_table = {}
    for rate in rates:
        per = medians[rate]
        set_above_control(per)
        ratio_table[rate] = {}
        for a, b in PUBLISH_RATIOS:
            if a in per and b in per and "error" not in per[a] and "error" not in per[b]:
                ratio_table[rate][f"{a}/{b}"] = {k: publish_ratio(per[a], per[b], k) for k, _, _ in PUBLISH_FIGURES}
    goals = publish_targets(rates, medians)
    report = {"machine": machine(), "side": "publish", "duration_s": duration, "repeats": repeats, "queue": args.queue,
              "pace": PUBLISH_PACE, "rates": rates, "publishers": publishers, "subscriber": "raw",
              "medians": {rate_name(r): medians[r] for r in rates},
              "ratios": {rate_name(r): ratio_table[r] for r in rates},
              "targets": [{"rate": rate_name(r), "target": t, "value": v, "met": ok, "total": total}
                          for r, t, v, ok, total in goals],
              "runs": {rate_name(r): runs[r] for r in rates}}
    json_path = os.path.join(out_dir, "publish.json")
    with open(json_path, "w") as f:
        json.dump(report, f, indent=2)

    head = ["rate", "publisher"] + [t for _, t, _ in PUBLISH_FIGURES] + ["steal %"]
    rows = []
    for rate in rates:
        for p in runs_at(rate):
            m = medians[rate][p]
            if "error" in m:
                rows.append([rate_name(rate), p, "FAILED: " + m["error"]])
                continue
            steal = m.get("host_steal_share")
            rows.append([rate_name(rate), p] + [fmt.format(m[k]) if m.get(k) is not None else "-"
                                                for k, _, fmt in PUBLISH_FIGURES]
                        + ["-" if steal is None else f"{100 * steal:.1f}"])
        for pair, values in ratio_table[rate].items():
            rows.append([rate_name(rate), pair] + ["-" if v is None else f"{v:.2f}" for v in values.values()] + [""])
    widths = [max(len(str(r[i])) for r in [head] + rows if i < len(r) and not str(r[i]).startswith("FAILED"))
              for i in range(len(head))]
    print(f"\n-- publishing side: each publisher feeding the raw subscriber, paced by 1 ms ticks, queue {args.queue} "
          f"(graph, roscpp), {duration:g} s per run, medians of {repeats}; control: the same pacing, nothing sent")
    print("  ".join(h.rjust(w) for h, w in zip(head, widths)))
    for r in rows:
        if len(r) == 3 and r[2].startswith("FAILED"):
            print("  ".join([r[0].rjust(widths[0]), r[1].rjust(widths[1]), r[2]]))
        else:
            print("  ".join(str(c).rjust(w) for c, w in zip(r, widths)))
    if goals:
        print("\nGraph publisher targets (medians; paced: CPU above the control's, the total ratio beside it):")
        for r, t, v, ok, total in goals:
            value = "       -" if v is None else f"{v:8.3f}"
            verdict = "met" if ok else ("NOT MET" if v is not None else "not measurable")
            beside = "" if total is None else f"  (total {total:.3f})"
            print(f"  {rate_name(r):>9}  {t:<38} {value}  {verdict}{beside}")
    print("\nHost steal per run")
    for rate in rates:
        for p in runs_at(rate):
            shares = [r.get("host_steal_share") for r in runs[rate][p] if "error" not in r]
            if shares:
                print(f"  {rate_name(rate):>9} {p:>7}: "
                      + ", ".join("-" if v is None else f"{100 * v:.1f} %" for v in shares))
    print(f"\nJSON: {json_path}")

    status = 0
    failed = sum(1 for per in runs.values() for rs in per.values() for r in rs if "error" in r)
    if failed and not args.smoke:
        print(f"{failed} runs could not be measured (FAILED above); their figures are missing")
        status = 1
    if args.smoke:
        for rate in rates:
            for p in runs_at(rate):
                for r in runs[rate][p]:
                    if "error" in r:
                        print(f"SMOKE FAILED: {p} publisher: {r['error']}")
                        status = 1
                    elif p == CONTROL:
                        if r["offered"] == 0:
                            print("SMOKE FAILED: control run: it paced no message")
                            status = 1
                        else:
                            print(f"smoke ok: control run: paced {r['offered']} messages")
                    elif r["offered"] == 0 or r["delivered"] != r["offered"] or r["duplicates"]:
                        print(f"SMOKE FAILED: {p} publisher: {r['delivered']} of {r['offered']} messages delivered, "
                              f"{r['duplicates']} duplicates; first missing {r['missing_samples']}")
                        status = 1
                    else:
                        print(f"smoke ok: {p} publisher: all {r['offered']} messages delivered")
    return status


def machine():
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            model = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "")
    except OSError:
        pass
    return {"cpu": model, "cores": os.cpu_count(), "kernel": platform.release(),
            "load_at_start": os.getloadavg()}


def default_cpus():
    """The last two processors this process may run on: for the busy mode."""
    allowed = sorted(os.sched_getaffinity(0))
    return allowed[-2:]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--out", default=None, help="output folder (default build/bench, build/bench-smoke with --smoke)")
    ap.add_argument("--subscribers", default=None,
                    help="comma-separated, of listener,roscpp,raw (default all three; smoke: listener,raw)")
    ap.add_argument("--rates", default=None, help="msg/s, 0 for flat out (default 1000,10000,50000,0; smoke: 200)")
    ap.add_argument("--machine", default=None, help="quiet, busy or both (default quiet,busy; smoke: quiet)")
    ap.add_argument("--rosout", default=None, help="off, on or both (default off,on; smoke: off)")
    ap.add_argument("--cpus", default=None, help="the two CPUs of the busy mode (default: the last two allowed)")
    ap.add_argument("--duration", type=float, default=None, help="seconds per run (default 5; smoke: 1)")
    ap.add_argument("--repeats", type=int, default=None, help="runs per scenario (default 3; smoke: 1)")
    ap.add_argument("--listener", default=None, help="program to run as the listener (default <build>/listener)")
    ap.add_argument("--roscpp", default=None,
                    help="the roscpp subscriber (default build/bench-roscpp/roscpp_subscriber, built by scripts/bench)")
    ap.add_argument("--smoke", action="store_true", help="200 msg/s, 1 s, once; assert every message came")
    ap.add_argument("--side", choices=("subscribe", "publish"), default="subscribe",
                    help="subscribe (default): the subscribers fed by the raw publisher, which paces with a spin; "
                         "publish: the publishers (--publishers) feeding the raw subscriber, quiet machine, no "
                         "rosout, paced by 1 ms ticks, beside a control run of the pacing alone (default 5 s per "
                         "run, 3 runs; smoke: the graph publisher only)")
    ap.add_argument("--publishers", default=None,
                    help="publish side: comma-separated, of graph,roscpp,raw,control (default all four; control: "
                         "bench_publisher --pace-only, the tick pacing with nothing sent, at the paced rates only)")
    ap.add_argument("--queue", type=int, default=PUBLISH_QUEUE,
                    help=f"publish side: graph's and roscpp's queue, in messages (default {PUBLISH_QUEUE})")
    ap.add_argument("--roscpp-publisher", default=None,
                    help="the roscpp publisher (default build/bench-roscpp/roscpp_publisher, built by scripts/bench)")
    args = ap.parse_args()
    if args.side == "publish":
        return publish_main(args)
    global LISTENER, ROSCPP
    LISTENER, ROSCPP = args.listener, args.roscpp
    # The smoke checks that the harness works and that every message is delivered, not
    # speed. Its rate leaves room for the stalls of a shared machine: the listener's
    # callback queue of 2 drops the oldest frames, by design, when more than the 8 + 2
    # frames it holds arrive during one stall, which a publisher catching up after a
    # late wake-up can cause at 1 000 msg/s; at 200 msg/s that takes a 50 ms stall.
    if args.smoke:
        defaults = ("200", 1.0, 1, "listener,raw", "quiet", "off")
    else:
        defaults = ("1000,10000,50000,0", 5.0, 3, ",".join(SUBSCRIBERS), "quiet,busy", "off,on")
    args.rates = args.rates or defaults[0]
    args.duration = args.duration or defaults[1]
    args.repeats = args.repeats or defaults[2]
    subscribers = [s for s in (args.subscribers or defaults[3]).split(",") if s]
    machine_modes = [m for m in (args.machine or defaults[4]).split(",") if m]
    rosout_modes = [{"off": False, "on": True}[m] for m in (args.rosout or defaults[5]).split(",") if m]
    for sub in subscribers:
        if sub not in SUBSCRIBERS:
            raise SystemExit(f"unknown subscriber {sub} (known: {', '.join(SUBSCRIBERS)})")
    if not set(machine_modes) <= {"quiet", "busy"}:
        raise SystemExit("--machine takes quiet and busy")
    cpus = [int(c) for c in args.cpus.split(",")] if args.cpus else default_cpus()
    if "busy" in machine_modes and len(cpus) != 2:
        raise SystemExit("the busy mode needs two CPUs (--cpus A,B)")
    if True in rosout_modes and not os.access(ROSOUT_NODE, os.X_OK):
        raise SystemExit(f"{ROSOUT_NODE} is missing: Debian's rosout package (scripts/lib/install-packages)")
    if "roscpp" in subscribers:
        program = subscriber_command("roscpp", args.build)[-1]
        if not os.access(program, os.X_OK):
            raise SystemExit(f"{program} is missing: scripts/bench builds it (bench/roscpp/)")
    out_dir = args.out or os.path.join(ROOT, "build", "bench-smoke" if args.smoke else "bench")
    os.makedirs(out_dir, exist_ok=True)
    rates = [float(r) for r in args.rates.split(",")]
    rates = [int(r) if r.is_integer() else r for r in rates]
    scenarios = make_scenarios(machine_modes, rosout_modes, rates, cpus)

    runs = {sc["name"]: {s: [] for s in subscribers} for sc in scenarios}
    for repeat in range(args.repeats):
        for sc in scenarios:
            for sub in subscribers:
                result = one_run(args.build, sub, sc, args.duration)
                runs[sc["name"]][sub].append(result)
                tag = f"run {repeat + 1}/{args.repeats} {sc['name']} {sub}"
                if "error" in result:
                    print(f"{tag}: FAILED: {result['error']}", flush=True)
                else:
                    steal = result["host_steal_share"]
                    records = result["rosout_records"]
                    print(f"{tag}: {result['delivered']}/{result['offered']} delivered, "
                          f"{result['cpu_us_per_msg'] or 0:.2f} us CPU/msg, p99 {result['latency_p99_us'] or 0:.0f} us, "
                          f"publisher {result['publisher_rate']:.0f} msg/s, steal "
                          f"{'-' if steal is None else f'{100 * steal:.1f} %'}"
                          + ("" if records is None else f", rosout records {records}"), flush=True)

    medians = {name: {s: median_of(runs[name][s]) for s in subscribers} for name in runs}
    ratio_table = ratio_tables(medians)
    goals = targets(scenarios, medians, ratio_table)
    report = {"machine": machine(), "duration_s": args.duration, "repeats": args.repeats, "rates": rates,
              "busy_cpus": cpus if "busy" in machine_modes else None,
              "scenarios": [{k: v for k, v in sc.items()} for sc in scenarios],
              "subscribers": subscribers, "medians": medians, "ratios": ratio_table,
              "targets": [{"scenario": n, "target": t, "value": v, "met": ok} for n, t, v, ok in goals], "runs": runs}
    json_path = os.path.join(out_dir, "bench.json")
    with open(json_path, "w") as f:
        json.dump(report, f, indent=2)

    print()
    if "busy" in machine_modes:
        print(f"busy: pinned to CPUs {cpus[0]} and {cpus[1]}, each with a busy loop")
    print_table(scenarios, subscribers, medians, ratio_table)
    if goals:
        print("\nListener targets (medians):")
        for n, t, v, ok in goals:
            print(f"  {n:>28}  {t:<32} {v:10.3f}  {'met' if ok else 'NOT MET'}")
    print("\nPublisher (is it the bottleneck?): achieved rate; CPU share of one core while sending (flat out: "
          "well below 1 means it waited on the subscriber); sends later than 100 us")
    for name in runs:
        for sub in subscribers:
            good = [r for r in runs[name][sub] if "error" not in r]
            if good:
                print(f"  {name:>28} {sub:>8}: " + ", ".join(
                    f"{r['publisher_rate']:.0f} msg/s cpu {r['publisher_cpu_share']:.2f} late {r['publisher_late_100us']}"
                    for r in good))
    print("\nHost steal (share of the machine's busy time that the host took away, per run; above a few "
          "per cent, wake-ups come late and a queue of 2 drops frames that a quiet machine keeps)")
    for name in runs:
        for sub in subscribers:
            shares = [r.get("host_steal_share") for r in runs[name][sub] if "error" not in r]
            if shares:
                print(f"  {name:>28} {sub:>8}: " + ", ".join("-" if v is None else f"{100 * v:.1f} %" for v in shares))
    if True in rosout_modes:
        print("\nRecords the rosout node logged, per run (of the lines delivered)")
        for name in runs:
            for sub in subscribers:
                good = [r for r in runs[name][sub] if "error" not in r and r.get("rosout_records") is not None]
                if good:
                    print(f"  {name:>28} {sub:>8}: " + ", ".join(f"{r['rosout_records']}/{r['delivered']}" for r in good))
    print(f"\nJSON: {json_path}")
    png_path = os.path.join(out_dir, "bench.png")
    plotted = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "plot.py"), json_path, png_path]).returncode == 0
    print(f"plot: {png_path}" if plotted else "plot: FAILED (see above)")

    status = 0 if plotted else 1
    failed = sum(1 for per_sub in runs.values() for rs in per_sub.values() for r in rs if "error" in r)
    if failed and not args.smoke:
        print(f"{failed} runs could not be measured (FAILED above); their figures are missing")
        status = 1
    if args.smoke:
        for name in runs:
            for sub in subscribers:
                for r in runs[name][sub]:
                    if "error" in r:
                        print(f"SMOKE FAILED: {sub}: {r['error']}")
                        status = 1
                    elif r["offered"] == 0 or r["delivered"] != r["offered"] or r["duplicates"]:
                        print(f"SMOKE FAILED: {sub}: {r['delivered']} of {r['offered']} messages delivered, "
                              f"{r['duplicates']} duplicates; highest sequence number {r['max_seq']}, "
                              f"first missing {r['missing_samples']}")
                        status = 1
                    else:
                        print(f"smoke ok: {sub}: all {r['offered']} messages delivered")
    return status


if __name__ == "__main__":
    sys.exit(main())
