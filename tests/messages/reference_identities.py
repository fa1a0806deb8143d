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
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from message_references import PACKAGES, command_line, definition_files, text_difference, tool_identities  # noqa: E402


def shipped(root):
    """Every type of PACKAGES that has a definition under root."""
    return {f"{package}/{path.stem}" for package in PACKAGES for path in definition_files(root, package)}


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
        return text_difference(text, reference._full_text)
    return None


def main():
    root, command = command_line(__doc__)
    expected, types = shipped(root), tool_identities(command)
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
