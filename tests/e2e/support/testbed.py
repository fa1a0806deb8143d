"""A test bed of several hosts on this one machine: Linux network namespaces joined by a
bridge that lives in a namespace of its own, with addresses from one private /24.

Every host has lo up, IPv6 off, an eth0 with a fixed MAC and static neighbour entries
for every other host (so a host whose link is down goes silent instead of being
reported unreachable), and a hosts file (/etc/netns/<namespace>/hosts, which
`ip netns exec` puts over /etc/hosts) that names every host `<name>.test`. Nothing is
connected to the machine's own interfaces: traffic stays between the bed's addresses.

Every name the bed makes starts with its prefix, `gtb<pid>n<count>`, so that beds of
parallel test workers never meet and a bed left behind by a run that was killed outright
is removed by the next one (its pid no longer runs)."""
import ctypes
import itertools
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

SUBNET = "10.231.7"
DOMAIN = "test"
_PREFIX_BASE = "gtb"
_LEFTOVER = re.compile(rf"^{_PREFIX_BASE}(\d+)n\d+")
_beds = itertools.count(1)
_IP = shutil.which("ip") or "/usr/sbin/ip"
_CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)


def unavailable():
    """Why no bed can be made here (a text), or None."""
    if os.geteuid() != 0:
        return "the test bed needs root"
    try:
        listed = subprocess.run([_IP, "netns", "list"], capture_output=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired) as e:
        return f"`ip netns` is unavailable: {e}"
    if listed.returncode != 0:
        return f"`ip netns` is unavailable: {listed.stderr.decode(errors='replace').strip()}"
    return None


def vde_unavailable():
    missing = [tool for tool in ("vde_switch", "wirefilter") if shutil.which(tool) is None]
    return f"{' and '.join(missing)} not installed (packages vde-switch, vde-wirefilter)" if missing else None


def _ip(*args, check=True):
    done = subprocess.run([_IP, *args], capture_output=True, text=True, timeout=30)
    if check and done.returncode != 0:
        raise RuntimeError(f"ip {' '.join(args)}: {done.stderr.strip()}")
    return done


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _kill_namespace_processes(ns):
    """Ends whatever still runs in a namespace of ours: a namespace is only gone once its
    last process is."""
    for _ in range(50):
        pids = [int(p) for p in _ip("netns", "pids", ns, check=False).stdout.split()]
        if not pids:
            return
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)


def _remove_namespace(ns):
    _kill_namespace_processes(ns)
    _ip("netns", "del", ns, check=False)
    shutil.rmtree(f"/etc/netns/{ns}", ignore_errors=True)


def remove_leftovers():
    """Removes the namespaces, hosts folders and scratch folders of beds whose process is
    gone."""
    def stale(name):
        match = _LEFTOVER.match(name)
        return bool(match) and not _alive(int(match.group(1)))

    for line in _ip("netns", "list", check=False).stdout.splitlines():
        ns = line.split()[0] if line.split() else ""
        if stale(ns):
            _remove_namespace(ns)
    if os.path.isdir("/etc/netns"):
        for ns in os.listdir("/etc/netns"):
            if stale(ns):
                shutil.rmtree(f"/etc/netns/{ns}", ignore_errors=True)
    for folder in (tempfile.gettempdir(), _wine_prefix_home()):
        if folder and os.path.isdir(folder):
            for name in os.listdir(folder):
                if stale(name.split("wine-prefix.")[-1]):
                    shutil.rmtree(os.path.join(folder, name), ignore_errors=True)


def _wine_prefix_base():
    """The prefix that scripts/lib/wine-run uses."""
    here = os.path.dirname(os.path.abspath(__file__))
    return os.environ.get("GRAPH_WINEPREFIX") or os.path.normpath(os.path.join(here, "../../../build/wine-prefix"))


def _wine_prefix_home():
    return os.path.dirname(os.path.normpath(_wine_prefix_base()))


class Host:
    """One host of the bed: its namespace, address and name, the processes started in it
    (ended when the bed is removed), its link to the bridge."""

    def __init__(self, bed, name, index):
        self.bed = bed
        self.name = name
        self.index = index
        self.ns = f"{bed.prefix}-{name}"
        self.address = f"{SUBNET}.{index}"
        self.hostname = f"{name}.{DOMAIN}"
        self.mac = f"02:67:74:62:00:{index:02x}"
        self.port = f"p{index}"  # its end of the link, inside the bridge's namespace
        self.processes = []
        self.slowed = False
        self.wine_prefix = None
        self._wineserver = None

    def __repr__(self):
        return f"Host({self.name}, {self.address})"

    def popen(self, command, env=None, **kwargs):
        """Starts `command` in this host, in a session of its own; ended with the bed."""
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        proc = subprocess.Popen([_IP, "netns", "exec", self.ns, *command], env=env, start_new_session=True, **kwargs)
        self.processes.append(proc)
        return proc

    def run(self, command, env=None, timeout=60):
        """Runs `command` in this host to its end; gives the CompletedProcess (text)."""
        proc = self.popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            raise AssertionError(f"{command} did not end within {timeout} s: {out}{err}")
        return subprocess.CompletedProcess(command, proc.returncode, out, err)

    def call(self, fn, *args, **kwargs):
        """Runs fn(*args, **kwargs) on a fresh thread that has entered this host's network
        namespace, so the sockets it makes are this host's; gives its value or raises its
        exception. Name lookups there still read the machine's /etc/hosts: use addresses."""
        outcome = {}

        def run():
            try:
                fd = os.open(f"/run/netns/{self.ns}", os.O_RDONLY)
                try:
                    if _libc.setns(fd, _CLONE_NEWNET) != 0:
                        errno = ctypes.get_errno()
                        raise OSError(errno, f"setns into {self.ns}: {os.strerror(errno)}")
                finally:
                    os.close(fd)
                outcome["value"] = fn(*args, **kwargs)
            except BaseException as e:  # handed to the caller
                outcome["error"] = e

        thread = threading.Thread(target=run, name=f"in {self.ns}", daemon=True)
        thread.start()
        thread.join()
        if "error" in outcome:
            raise outcome["error"]
        return outcome["value"]

    def set_link(self, up):
        """Down: the host vanishes from the network like a machine gone from WiFi; packets
        to and from it are dropped silently. Up: it is back."""
        _ip("-n", self.bed.switch, "link", "set", self.port, "up" if up else "down")

    def slow_link(self, delay_ms, jitter_ms=0, loss_percent=0.0):
        """Delays every packet on this host's link by delay_ms +- jitter_ms, each way, and
        loses loss_percent of them: the link moves from the bridge onto a bridge of its
        own with a tap device, which a vde hub joins through wirefilter to a second tap on
        the main bridge."""
        assert not self.slowed, "the link is slowed already"
        sw, i = self.bed.switch, self.index
        near, tap_a, tap_b = f"s{i}", f"ta{i}", f"tb{i}"
        _ip("-n", sw, "link", "add", near, "type", "bridge")
        for tap in (tap_a, tap_b):
            _ip("-n", sw, "tuntap", "add", "dev", tap, "mode", "tap")
        _ip("-n", sw, "link", "set", self.port, "nomaster")
        _ip("-n", sw, "link", "set", self.port, "master", near)
        _ip("-n", sw, "link", "set", tap_a, "master", near)
        _ip("-n", sw, "link", "set", tap_b, "master", self.bed.bridge)
        for link in (near, tap_a, tap_b):
            _ip("-n", sw, "link", "set", link, "up")
        folder = os.path.join(self.bed.scratch, f"vde-{self.name}")
        os.makedirs(folder)
        hub = os.path.join(folder, "hub")
        # Both read commands from standard input: a pipe that ends with this process, so
        # they end with it too, whatever happens to the test.
        self.bed.start_daemon(["vde_switch", "--hub", "--tap", tap_a, "--sock", hub], os.path.join(folder, "hub.log"))
        deadline = time.monotonic() + 10
        while not os.path.exists(os.path.join(hub, "ctl")):
            if time.monotonic() > deadline:
                raise RuntimeError(f"vde_switch did not start: {open(os.path.join(folder, 'hub.log')).read()}")
            time.sleep(0.05)
        delay = f"{delay_ms}+{jitter_ms}" if jitter_ms else f"{delay_ms}"
        filter_command = ["wirefilter", "-v", f"{hub}:tap://{tap_b}", "-d", delay]
        if loss_percent:
            filter_command += ["-l", f"{loss_percent}"]
        self.bed.start_daemon(filter_command, os.path.join(folder, "filter.log"))
        self.slowed = True

    # The Windows build under wine: the wineserver makes the program's sockets, so it
    # must run in the program's host; a prefix of the bed's own keeps it apart from the
    # wineserver that other tests share.
    def start_wineserver(self):
        """Starts a wineserver for a prefix of this host's own inside the host; gives the
        environment that points wine-run at that prefix."""
        if self._wineserver is None:
            self.wine_prefix = self.bed.wine_prefix(self.name)
            env = dict(os.environ, WINEPREFIX=self.wine_prefix, WINEDEBUG="-all")
            self._wineserver = self.popen(["wineserver", "-f", "-p"], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # The first program of a fresh server starts wine's own services, which keep
            # that program's standard streams open long after it ends: let a program of
            # no interest start them.
            self.popen(["wine", "cmd", "/c", "exit"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL).wait(120)
        return {"GRAPH_WINEPREFIX": self.wine_prefix}

    def stop_wineserver(self):
        if self._wineserver is None:
            return
        env = dict(os.environ, WINEPREFIX=self.wine_prefix, WINEDEBUG="-all")
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=30)
        try:
            self._wineserver.wait(10)
        except subprocess.TimeoutExpired:
            self._wineserver.kill()
            self._wineserver.wait()
        self._wineserver = None

    def stop_processes(self):
        self.stop_wineserver()
        for proc in reversed(self.processes):
            if proc.poll() is None:
                proc.kill()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                pass


class TestBed:
    """N hosts on one bridge. Use as a context manager (or call remove()): everything it
    made goes at the end, on failures too."""

    __test__ = False  # not a test class for pytest

    def __init__(self, names):
        assert 0 < len(names) < 250 and len(set(names)) == len(names), names
        remove_leftovers()
        self.prefix = f"{_PREFIX_BASE}{os.getpid()}n{next(_beds)}"
        self.switch = f"{self.prefix}-sw"
        self.bridge = "br0"
        self.hosts = {}
        self.daemons = []
        self.scratch = tempfile.mkdtemp(prefix=f"{self.prefix}-")
        self._wine_prefixes = []
        try:
            self._build(names)
        except BaseException:
            self.remove()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.remove()

    def __getitem__(self, name):
        return self.hosts[name]

    def _build(self, names):
        _ip("netns", "add", self.switch)
        _ip("-n", self.switch, "link", "set", "lo", "up")
        _ip("-n", self.switch, "link", "add", self.bridge, "type", "bridge")
        _ip("-n", self.switch, "link", "set", self.bridge, "up")
        for index, name in enumerate(names, start=1):
            host = Host(self, name, index)
            self.hosts[name] = host
            _ip("netns", "add", host.ns)
            _ip("netns", "exec", host.ns, "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1")
            _ip("netns", "exec", host.ns, "sysctl", "-qw", "net.ipv6.conf.default.disable_ipv6=1")
            _ip("-n", self.switch, "link", "add", host.port, "type", "veth", "peer", "name", "eth0", "netns", host.ns)
            _ip("-n", self.switch, "link", "set", host.port, "master", self.bridge)
            _ip("-n", self.switch, "link", "set", host.port, "up")
            _ip("-n", host.ns, "link", "set", "eth0", "address", host.mac)
            _ip("-n", host.ns, "addr", "add", f"{host.address}/24", "dev", "eth0")
            _ip("-n", host.ns, "link", "set", "eth0", "up")
            _ip("-n", host.ns, "link", "set", "lo", "up")
        lines = ["127.0.0.1 localhost"] + [f"{h.address} {h.hostname}" for h in self.hosts.values()]
        for host in self.hosts.values():
            for other in self.hosts.values():
                if other is not host:
                    _ip("-n", host.ns, "neigh", "replace", other.address, "lladdr", other.mac, "nud", "permanent",
                        "dev", "eth0")
            os.makedirs(f"/etc/netns/{host.ns}")
            with open(f"/etc/netns/{host.ns}/hosts", "w") as hosts:
                hosts.write("\n".join(lines) + "\n")

    def start_daemon(self, command, log):
        """Starts a helper of the bed's own (vde) in the bridge's namespace."""
        with open(log, "w") as out:
            proc = subprocess.Popen([_IP, "netns", "exec", self.switch, *command], stdin=subprocess.PIPE,
                                    stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        self.daemons.append(proc)
        return proc

    def warm_up(self, client, server, port=9):
        """One TCP connection from host `client` to host `server` and back, so that the
        path between them (a freshly slowed link above all) is warm before the test's own;
        gives the seconds that the connect took."""
        listener = self.hosts[server].call(socket.create_server, ("0.0.0.0", port))

        def connect():
            started = time.monotonic()
            socket.create_connection((self.hosts[server].address, port), 30).close()
            return time.monotonic() - started
        try:
            return self.hosts[client].call(connect)
        finally:
            listener.close()

    def wine_prefix(self, name):
        """A wine prefix of the bed's own, beside the shared one: hard links to its files,
        with its registry files copied, since the wineserver rewrites those."""
        base = os.path.normpath(_wine_prefix_base())
        prefix = f"{base}.{self.prefix}-{name}"
        subprocess.run(["cp", "-al", base, prefix], check=True, capture_output=True, timeout=120)
        for entry in os.listdir(prefix):
            path = os.path.join(prefix, entry)
            if os.path.isfile(path) and not os.path.islink(path):
                os.unlink(path)
                shutil.copy2(os.path.join(base, entry), path)
        self._wine_prefixes.append(prefix)
        return prefix

    def remove(self):
        """Ends every process started in the bed and removes everything the bed made."""
        for host in self.hosts.values():
            host.stop_processes()
        for proc in self.daemons:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        for host in self.hosts.values():
            _remove_namespace(host.ns)
        _remove_namespace(self.switch)
        shutil.rmtree(self.scratch, ignore_errors=True)
        for prefix in self._wine_prefixes:
            shutil.rmtree(prefix, ignore_errors=True)
