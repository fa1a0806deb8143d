#!/usr/bin/python3
"""Compares our MD5 sums and full definition texts with those of Debian's Python
message modules, for every message type of the standard packages.

    reference_definitions.py [--root ROOT] COMMAND...

COMMAND runs our tool (tests/tools/definition_identities.cpp): the tool itself, or for
the Windows build the program that runs it and the tool (scripts/lib/wine-run
definition_identities.exe); the modules are those of the Linux python that runs this
script. ROOT holds <package>/msg/<Type>.msg (default /usr/share); the tool is given the
same path (under wine a path from the root is on the drive of the Linux root). The
reference is taken from the modules (`_md5sum`, `_full_text`) at test time; the
repository holds no copy of it. Prints a line per type and exits non-zero on any
difference, on a type that one side lacks, or when no type was found at all.
"""
import importlib
import pathlib
import subprocess
import sys

PACKAGES = [
    "std_msgs", "geometry_msgs", "sensor_msgs", "nav_msgs", "rosgraph_msgs", "tf2_msgs",
    "diagnostic_msgs", "trajectory_msgs", "visualization_msgs", "actionlib_msgs",
]


def ours(command, root):
    """{type: (md5, full text)} as our tool prints them."""
    out = subprocess.run([*command, "--root", str(root), *PACKAGES], check=True, stdout=subprocess.PIPE).stdout
    found, at = {}, 0
    while at < len(out):
        end = out.index(b"\n", at)
        name, md5, size = out[at:end].decode().split(" ")
        text = out[end + 1:end + 1 + int(size)]
        assert out[end + 1 + int(size):end + 2 + int(size)] == b"\n", f"{name}: no line feed after the text"
        found[name] = (md5, text.decode("utf-8"))
        at = end + 2 + int(size)
    return found


def reference(root):
    """{type: (md5, full text)} of the Python modules, for every .msg file of PACKAGES."""
    found = {}
    for package in PACKAGES:
        module = importlib.import_module(f"{package}.msg")
        files = sorted((root / package / "msg").glob("*.msg"))
        if not files:
            sys.exit(f"no definitions in {root / package / 'msg'}")
        for path in files:
            message = getattr(module, path.stem)
            found[f"{package}/{path.stem}"] = (message._md5sum, message._full_text)
    return found


def main():
    arguments = sys.argv[1:]
    root = pathlib.Path("/usr/share")
    if arguments[:1] == ["--root"]:
        root, arguments = pathlib.Path(arguments[1]), arguments[2:]
    if not arguments:
        sys.exit(__doc__)
    expected, actual = reference(root), ours(arguments, root)
    faults = 0
    for name in sorted(expected.keys() | actual.keys()):
        if name not in actual:
            verdict = "missing from ours"
        elif name not in expected:
            verdict = "missing from the reference"
        elif actual[name][0] != expected[name][0]:
            verdict = f"md5 {actual[name][0]}, expected {expected[name][0]}"
        elif actual[name][1] != expected[name][1]:
            a, e = actual[name][1], expected[name][1]
            at = next((i for i in range(min(len(a), len(e))) if a[i] != e[i]), min(len(a), len(e)))
            verdict = f"full text differs at byte {at}: {a[at:at + 40]!r}, expected {e[at:at + 40]!r}"
        else:
            print(f"ok   {name} {expected[name][0]}")
            continue
        faults += 1
        print(f"FAIL {name}: {verdict}")
    print(f"{len(expected)} types, {faults} failed")
    return 1 if faults or not expected else 0


if __name__ == "__main__":
    sys.exit(main())
