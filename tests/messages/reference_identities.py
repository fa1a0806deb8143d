#!/usr/bin/python3
"""Compares the type identities that generated message types carry (name, MD5 sum,
full definition text) with Debian's Python message modules' `_type`, `_md5sum` and
`_full_text`, for every type of the shipped packages.

    reference_identities.py [--root ROOT] COMMAND...

COMMAND runs our tool (tests/tools/message_identities.cpp): the tool itself, or for the
Windows build the program that runs it and the tool (scripts/lib/wine-run
message_identities.exe); the modules are those of the Linux python that runs this
script. ROOT is where the build read the packages' definitions, <package>/msg/<Type>.msg
(default /usr/share): each of those types must be among the tool's, so that a type
left out of the build's list fails here too. Prints a line per type and exits non-zero
on any difference, on a type that one side lacks, or when the tool printed no type.
"""
import importlib
import pathlib
import subprocess
import sys

# The packages that messages/CMakeLists.txt ships.
PACKAGES = [
    "std_msgs", "geometry_msgs", "sensor_msgs", "nav_msgs", "rosgraph_msgs", "tf2_msgs",
    "diagnostic_msgs", "trajectory_msgs", "visualization_msgs", "actionlib_msgs",
]


def ours(command):
    """[(type, md5, full text)] as our tool prints them."""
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


def shipped(root):
    """Every type of PACKAGES that has a definition under root."""
    names = set()
    for package in PACKAGES:
        files = sorted((root / package / "msg").glob("*.msg"))
        if not files:
            sys.exit(f"no definitions in {root / package / 'msg'}")
        names.update(f"{package}/{path.stem}" for path in files)
    return names


def verdict(name, md5, text):
    """None when the module agrees with what our type carries, else what differs."""
    package, _, type_name = name.partition("/")
    reference = getattr(importlib.import_module(f"{package}.msg"), type_name, None)
    if reference is None:
        return f"the module {package}.msg has no {type_name}"
    if reference._type != name:
        return f"the module names it {reference._type}"
    if md5 != reference._md5sum:
        return f"md5 {md5}, expected {reference._md5sum}"
    if text != reference._full_text:
        expected = reference._full_text
        at = next((i for i in range(min(len(text), len(expected))) if text[i] != expected[i]),
                  min(len(text), len(expected)))
        return f"full text differs at {at}: {text[at:at + 40]!r}, expected {expected[at:at + 40]!r}"
    return None


def main():
    arguments = sys.argv[1:]
    root = pathlib.Path("/usr/share")
    if arguments[:1] == ["--root"]:
        root, arguments = pathlib.Path(arguments[1]), arguments[2:]
    if not arguments:
        sys.exit(__doc__)
    expected, types = shipped(root), ours(arguments)
    faults, seen = 0, set()
    for name, md5, text in types:
        if name in seen:
            problem = "printed twice"
        elif name not in expected:
            problem = "not a type of the shipped packages' definitions"
        else:
            problem = verdict(name, md5, text)
        seen.add(name)
        if problem is None:
            print(f"ok   {name} {md5}")
            continue
        faults += 1
        print(f"FAIL {name}: {problem}")
    for name in sorted(expected - seen):
        faults += 1
        print(f"FAIL {name}: missing from ours")
    print(f"{len(types)} types, {faults} failed")
    return 1 if faults or not types else 0


if __name__ == "__main__":
    sys.exit(main())
