"""What the reference scripts of the message tests share: the packages we ship, the
command line, the output of our identity tools and where two texts first differ.

Imported by tests/msgs/reference_definitions.py and tests/messages/reference_identities.py.
"""
import pathlib
import subprocess
import sys

# The packages that messages/CMakeLists.txt ships.
PACKAGES = [
    "std_msgs", "geometry_msgs", "sensor_msgs", "nav_msgs", "rosgraph_msgs", "tf2_msgs",
    "diagnostic_msgs", "trajectory_msgs", "visualization_msgs", "actionlib_msgs",
]


def command_line(usage):
    """(ROOT, COMMAND) from `[--root ROOT] COMMAND...`; exits with `usage` without a command."""
    arguments = sys.argv[1:]
    root = pathlib.Path("/usr/share")
    if arguments[:1] == ["--root"]:
        root, arguments = pathlib.Path(arguments[1]), arguments[2:]
    if not arguments:
        sys.exit(usage)
    return root, arguments


def tool_identities(command):
    """[(type, md5, full text)] as our identity tools print them: a line "<type> <md5>
    <byte count>", then the text and a line feed, per type."""
    out = subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout
    found, at = [], 0
    while at < len(out):
        end = out.index(b"\n", at)
        name, md5, size = out[at:end].decode().split(" ")
        text = out[end + 1:end + 1 + int(size)]
        assert out[end + 1 + int(size):end + 2 + int(size)] == b"\n", f"{name}: no line feed after the text"
        found.append((name, md5, text.decode("utf-8")))
        at = end + 2 + int(size)
    return found


def definition_files(root, package):
    """The package's .msg files under root, sorted; exits when there are none."""
    files = sorted((root / package / "msg").glob("*.msg"))
    if not files:
        sys.exit(f"no definitions in {root / package / 'msg'}")
    return files


def text_difference(text, expected):
    """Where `text` first differs from `expected`, with a little of each from there."""
    at = next((i for i in range(min(len(text), len(expected))) if text[i] != expected[i]),
              min(len(text), len(expected)))
    return f"full text differs at byte {at}: {text[at:at + 40]!r}, expected {expected[at:at + 40]!r}"
