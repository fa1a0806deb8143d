"""The real listener under a fault: support.listener.Listener plus what every fault
scenario checks at its end, that the node still does its job (it logs later messages
and its endpoint answers getPid), that the expected diagnostics are on standard
error, and that its peak resident memory stayed below the bound."""
import os
import threading

from support.listener import START_TIMEOUT, TIMEOUT, Listener, node_uri, wait_registered
from support.memory import LIMIT_MB, PeakMemory
from support.node_calls import get_pid

RECEIVED = "[INFO @ src/main2.cpp:29]: Received: "
REPORT = "[INFO @ src/main2.cpp:38]: Publisher uris: "


# For the AddressSanitizer build: freed blocks wait in the sanitizer's quarantine (256 MB
# by default) before their memory is used again, which would show as a rise of the
# peak that the node itself does not hold. A small quarantine still catches a use
# after free of anything freed recently. Other builds ignore the variable.
SANITIZER_OPTIONS = "quarantine_size_mb=4:thread_local_quarantine_size_kb=64"


class WatchedNode:
    def __init__(self, master, home, args=(), **env):
        self.master = master
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), SANITIZER_OPTIONS]))
        self.listener = Listener(master, home, args, ASAN_OPTIONS=asan, **env)
        self.proc = self.listener.proc
        self.out = self.listener.out
        self.err = self.listener.err
        self.memory = PeakMemory(self.proc)
        self.uri = None
        self._sampling = threading.Event()
        threading.Thread(target=self._sample, daemon=True).start()

    def _sample(self):
        # The peak dies with the process: keep reading it while it runs.
        while not self._sampling.wait(0.2) and self.proc.poll() is None:
            self.memory.sample()

    def wait_ready(self, uri=None):
        """Waits until the node has subscribed (with a real master) and takes its URI
        and the start-up memory reading."""
        if uri is None:
            wait_registered(self.master, "/listener", "subscriber", "/chatter", timeout=START_TIMEOUT)
            uri = node_uri(self.master, "/listener")
        self.uri = uri
        self.memory.mark_started()
        return self

    # The node's job.
    def wait_received(self, text, timeout=TIMEOUT):
        self.out.wait_line(RECEIVED + text, timeout)

    def received(self):
        return [line[len(RECEIVED):] for line in self.out.snapshot() if line.startswith(RECEIVED)]

    def answers(self, timeout=TIMEOUT):
        """The endpoint answers getPid (checked reply); gives the pid."""
        return get_pid(self.uri, timeout=timeout)

    # Its diagnostics.
    def read_stderr(self):
        """Starts reading standard error, when it was started with read_stderr=False."""
        self.err = self.listener.read_stderr()
        return self.err

    def stderr(self):
        return "\n".join(self.err.snapshot())

    def wait_diagnostic(self, text, timeout=TIMEOUT):
        """Waits until `text` (which may span lines, continuation indent included) is on
        standard error."""
        self.err.wait(lambda lines: text in "\n".join(lines), timeout, what=repr(text))

    def error_lines(self, text):
        """The diagnostics lines at error level that hold `text`."""
        return [line for line in self.err.snapshot() if " ERROR " in line and text in line]

    # Its memory.
    def check_memory(self):
        """Asserts the peak bound; call while the node still runs (or right after its
        end, which keeps the last sample)."""
        self.memory.sample()
        measured = self.memory.measured_mb()
        assert measured is not None, "the peak resident memory could not be read"
        assert measured < LIMIT_MB, f"{self.memory.what()}: {self.memory.describe()}, bound {LIMIT_MB} MB"

    # Its end.
    def interrupt(self):
        self.memory.sample()
        self.listener.interrupt()

    def finish(self, timeout=TIMEOUT):
        return self.listener.finish(timeout)

    def stop(self):
        self._sampling.set()
        self.listener.stop()
