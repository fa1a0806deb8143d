#!/usr/bin/python3
"""Compares the type identities that generated message types carry (name, MD5 sum,
full definition text) with Debian's Python message modules' `_type`, `_md5sum` and
`_full_text`.

    reference_identities.py MESSAGE_IDENTITIES

MESSAGE_IDENTITIES is our tool (tests/tools/message_identities.cpp). Prints a line per
type and exits non-zero on any difference, or when the tool printed no type.
"""
import importlib
import subprocess
import sys


def ours(tool):
    """[(type, md5, full text)] as our tool prints them."""
    out = subprocess.run([tool], check=True, stdout=subprocess.PIPE).stdout
    found, at = [], 0
    while at < len(out):
        end = out.index(b"\n", at)
        name, md5, size = out[at:end].decode().split(" ")
        text = out[end + 1:end + 1 + int(size)]
        assert out[end + 1 + int(size):end + 2 + int(size)] == b"\n", f"{name}: no line feed after the text"
        found.append((name, md5, text.decode("utf-8")))
        at = end + 2 + int(size)
    return found


def main():
    faults, types = 0, ours(sys.argv[1])
    for name, md5, text in types:
        package, _, type_name = name.partition("/")
        reference = getattr(importlib.import_module(f"{package}.msg"), type_name)
        if reference._type != name:
            verdict = f"the module names it {reference._type}"
        elif md5 != reference._md5sum:
            verdict = f"md5 {md5}, expected {reference._md5sum}"
        elif text != reference._full_text:
            at = next((i for i in range(min(len(text), len(reference._full_text)))
                       if text[i] != reference._full_text[i]), min(len(text), len(reference._full_text)))
            verdict = f"full text differs at {at}: {text[at:at + 40]!r}, expected {reference._full_text[at:at + 40]!r}"
        else:
            print(f"ok   {name} {md5}")
            continue
        faults += 1
        print(f"FAIL {name}: {verdict}")
    print(f"{len(types)} types, {faults} failed")
    return 1 if faults or not types else 0


if __name__ == "__main__":
    sys.exit(main())
