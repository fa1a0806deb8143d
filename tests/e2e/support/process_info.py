"""What a running process holds, read from /proc (Linux only): its threads and its open
descriptors by kind."""
import collections
import os


def thread_count(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def thread_names(pid):
    """The name of each thread of the process as the system shows it (top -H), which
    keeps 15 bytes of it; threads that ended while being read are left out."""
    names = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as comm:
                names.append(comm.read().rstrip("\n"))
        except OSError:
            pass
    return names


def thread_nice_values(pid):
    """The nice value of each thread of the process, by the thread's system name (the
    last thread of a name wins); threads that ended while being read are left out."""
    values = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        # "tid (comm) state ..." where comm may hold spaces and parentheses.
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        values[name] = int(fields[16])  # field 19 of the whole line
    return values


def _kind(target):
    """socket, pipe, eventpoll, eventfd, timerfd, ... or file, from a descriptor's link."""
    if target.startswith("socket:"):
        return "socket"
    if target.startswith("pipe:"):
        return "pipe"
    if target.startswith("anon_inode:"):
        return target[len("anon_inode:"):].strip("[]")
    return "file"


def descriptors(pid):
    """The open descriptors of `pid`, counted by kind."""
    kinds = collections.Counter()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            kinds[_kind(os.readlink(f"/proc/{pid}/fd/{fd}"))] += 1
        except OSError:
            continue  # closed while we looked
    return kinds


def sanitizer_threads(pid):
    """Threads that a sanitizer runtime adds of its own: ThreadSanitizer starts one
    background thread with the program's first thread; AddressSanitizer none."""
    try:
        with open(f"/proc/{pid}/maps") as maps:
            return 1 if "libtsan" in maps.read() else 0
    except OSError:
        return 0
