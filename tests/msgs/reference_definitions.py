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
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from message_references import PACKAGES, command_line, definition_files, text_difference, tool_identities  # noqa: E402


def ours(command, root):
    """{type: (md5, full text)} as our tool prints them."""
    return {name: (md5, text) for name, md5, text in tool_identities([*command, "--root", str(root), *PACKAGES])}


def reference(root):
    """{type: (md5, full text)} of the Python modules, for every .msg file of PACKAGES."""
    found = {}
    for package in PACKAGES:
        module = importlib.import_module(f"{package}.msg")
        for path in definition_files(root, package):
            message = getattr(module, path.stem)
            found[f"{package}/{path.stem}"] = (message._md5sum, message._full_text)
    return found


def main():
    root, command = command_line(__doc__)
    expected, actual = reference(root), ours(command, root)
    faults = 0
    for name in sorted(expected.keys() | actual.keys()):
        if name not in actual:
            verdict = "missing from ours"
        elif name not in expected:
            verdict = "missing from the reference"
        elif actual[name][0] != expected[name][0]:
            verdict = f"md5 {actual[name][0]}, expected {expected[name][0]}"
        elif actual[name][1] != expected[name][1]:
            verdict = text_difference(actual[name][1], expected[name][1])
        else:
            print(f"ok   {name} {expected[name][0]}")
            continue
        faults += 1
        print(f"FAIL {name}: {verdict}")
    print(f"{len(expected)} types, {faults} failed")
    return 1 if faults or not expected else 0


if __name__ == "__main__":
    sys.exit(main())
