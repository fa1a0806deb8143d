"""The peak resident memory of a process, from /proc/<pid>/status (VmHWM, Linux only).

What the bound applies to depends on the build under test:
- a plain Linux build: the peak itself;
- the AddressSanitizer build: the rise of the peak above its value once the node is
  up. The sanitizer's instrumented code, shadow memory and allocator take about 70 MB
  before the node has done anything, so the absolute figure says nothing about the
  node;
- the Windows build under wine: the rise as well. The program runs inside the wine
  process that bears its name (the wrapper script execs wine, and wine's loader keeps
  the pid), whose peak also holds wine's own libraries (about 90 MB at start)."""
import os

from support.ros import UNDER_WINE

LIMIT_MB = 64


def _status_field(pid, field):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return line.split(None, 1)[1].strip()
    except OSError:
        return None
    return None


def peak_rss_kb(pid):
    """VmHWM of `pid` in kB, or None when the process is gone."""
    value = _status_field(pid, "VmHWM")
    return int(value.split()[0]) if value else None


def _sanitized(pid):
    try:
        with open(f"/proc/{pid}/maps") as maps:
            return "libasan" in maps.read()
    except OSError:
        return False


def program_pid(proc):
    """The pid of the process that runs our program: `proc` itself, or under wine the
    process in the wrapper's session whose name is listener.exe (should the loader
    ever fork instead of exec)."""
    name = _status_field(proc.pid, "Name") or ""
    if not UNDER_WINE or name.endswith(".exe"):
        return proc.pid
    for entry in filter(str.isdigit, os.listdir("/proc")):
        if (_status_field(entry, "Name") or "").endswith(".exe"):
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    if int(stat.read().rsplit(")", 1)[1].split()[3]) == proc.pid:
                        return int(entry)
            except (OSError, ValueError, IndexError):
                continue
    return None


class PeakMemory:
    """Follows the peak resident memory of one program run.

    `mark_started()` takes the start-up reading (the base for a rise); `sample()` is
    called while the program runs (the peak lives only as long as the process, so the
    last sample before its end counts); `measured_mb()` gives the figure that the bound
    applies to."""

    def __init__(self, proc):
        self.proc = proc
        self.pid = None
        self.relative = UNDER_WINE
        self.base_kb = 0
        self.peak_kb = None

    def mark_started(self):
        self.pid = program_pid(self.proc)
        kb = self.sample()
        if self.pid is not None and _sanitized(self.pid):
            self.relative = True
        if self.relative and kb is not None:
            self.base_kb = kb

    def sample(self):
        if self.pid is None:
            self.pid = program_pid(self.proc)
        if self.pid is None:
            return None
        kb = peak_rss_kb(self.pid)
        if kb is not None:
            self.peak_kb = max(self.peak_kb or 0, kb)
        return kb

    def measured_mb(self):
        """The figure in MB, or None when the peak was never read."""
        if self.peak_kb is None:
            return None
        return (self.peak_kb - self.base_kb) / 1024.0

    def what(self):
        return "rise of the peak resident memory over start-up" if self.relative else "peak resident memory"

    def describe(self):
        if self.peak_kb is None:
            return "not measured"
        if self.relative:
            return f"+{self.measured_mb():.1f} MB (peak {self.peak_kb / 1024.0:.1f}, start {self.base_kb / 1024.0:.1f})"
        return f"{self.measured_mb():.1f} MB"
