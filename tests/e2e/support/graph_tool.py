"""One of our command-line tools (graph-echo, graph-pub) run beside a master, its
output read line by line as it comes."""
import subprocess

from support.listener import Stream
from support.ros import program, ros_env


class GraphTool:
    """`name` (a program of the build under test) with `args`, beside `master`, with
    ROS_HOME `home`; stopped (killed) at the end of the test."""

    def __init__(self, name, master, home, args):
        self.proc = subprocess.Popen(program(name) + list(args),
                                     env=ros_env(master.uri, home, GRAPH_LOG_STYLE="never"),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, encoding="utf-8", start_new_session=True)
        self.out = Stream(self.proc.stdout)
        self.err = Stream(self.proc.stderr)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
