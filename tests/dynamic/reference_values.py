#!/usr/bin/python3
"""Round trips of the value tree against Debian's Python message modules.

    reference_values.py DYNAMIC_ROUND_TRIP

For each case of a table (a standard type, filled with values of one kind: arrays and
strings empty, a few elements, or long), fills a message of the type's Python module,
serializes it with the module, and hands the bytes to our tool
(tests/tools/dynamic_round_trip.cpp), which decodes them by the definitions under
/usr/share, prints every value, and encodes them again. Passes when, for every case,
the printed values are those the Python message holds and the encoded bytes are the
serialized ones. The bytes are made at test time; the repository holds no copy.
"""
import importlib
import io
import random
import struct
import subprocess
import sys

import genpy

# (type, kind of values): "empty" leaves every variable array and string empty;
# "some" gives each a few elements; "long" makes byte arrays over a megabyte, other
# arrays thousands of elements and strings tens of kilobytes.
STD_BUILTINS = ["Bool", "Byte", "Char", "Int8", "UInt8", "Int16", "UInt16", "Int32", "UInt32", "Int64", "UInt64",
                "Float32", "Float64", "String", "Time", "Duration", "Empty", "ColorRGBA", "Header"]
STD_ARRAYS = ["Float32MultiArray", "Float64MultiArray", "Int8MultiArray", "Int16MultiArray", "Int32MultiArray",
              "Int64MultiArray", "UInt8MultiArray", "UInt16MultiArray", "UInt32MultiArray", "UInt64MultiArray",
              "ByteMultiArray"]
OTHERS = ["geometry_msgs/Twist", "geometry_msgs/PoseStamped", "sensor_msgs/Imu", "sensor_msgs/LaserScan",
          "sensor_msgs/Image", "sensor_msgs/PointCloud2", "sensor_msgs/JointState", "nav_msgs/Odometry",
          "tf2_msgs/TFMessage", "diagnostic_msgs/DiagnosticArray", "rosgraph_msgs/Log",
          "trajectory_msgs/JointTrajectory", "visualization_msgs/MarkerArray"]
LONG = ["std_msgs/String", "std_msgs/UInt8MultiArray", "std_msgs/Float64MultiArray", "sensor_msgs/Image",
        "sensor_msgs/PointCloud2", "sensor_msgs/LaserScan", "sensor_msgs/JointState"]

CASES = ([(f"std_msgs/{t}", kind) for t in STD_BUILTINS + STD_ARRAYS for kind in ("empty", "some")] +
         [(t, kind) for t in OTHERS for kind in ("empty", "some")] + [(t, "long") for t in LONG])

RANGES = {"int8": (-2**7, 2**7 - 1), "byte": (-2**7, 2**7 - 1), "uint8": (0, 2**8 - 1), "char": (0, 2**8 - 1),
          "int16": (-2**15, 2**15 - 1), "uint16": (0, 2**16 - 1), "int32": (-2**31, 2**31 - 1),
          "uint32": (0, 2**32 - 1), "int64": (-2**63, 2**63 - 1), "uint64": (0, 2**64 - 1)}
TEXTS = ["a", "hello world", "gr\u00fc\u00df \u2713", "\U0001F600 emoji", "tab\tand\nline"]


def message_class(name):
    package, type_name = name.split("/")
    return getattr(importlib.import_module(f"{package}.msg"), type_name)


def split(slot_type):
    """(element type, None | 'variable' | fixed length)."""
    if "[" not in slot_type:
        return slot_type, None
    base, rest = slot_type.split("[", 1)
    return base, "variable" if rest == "]" else int(rest[:-1])


class Filler:
    def __init__(self, seed, kind):
        self.rng = random.Random(seed)
        self.kind = kind

    def count(self, element):
        if self.kind == "empty":
            return 0
        if self.kind == "some":
            return self.rng.randint(1, 3)
        if element in ("uint8", "char", "int8", "byte"):
            return 1_200_000
        return 40 if "/" in element else 20_000

    def scalar(self, t, in_array=False):
        rng = self.rng
        if t == "bool":
            return rng.choice([True, False])
        if t in RANGES:
            low, high = RANGES[t]
            return rng.choice([low, high, 0, rng.randint(low, high)])
        if t == "float32":
            return struct.unpack("<f", struct.pack("<f", rng.choice([0.0, -1.5, rng.uniform(-1e6, 1e6)])))[0]
        if t == "float64":
            return rng.choice([0.0, -0.0, 1e-300, float("inf"), rng.uniform(-1e12, 1e12)])
        if t == "string":
            if self.kind == "empty":
                return ""
            if self.kind == "long" and not in_array:
                return "long \u00e9 text " * 5000
            return rng.choice(TEXTS)
        if t == "time":
            return genpy.Time(rng.randint(0, 2**32 - 1), rng.randint(0, 999_999_999))
        if t == "duration":
            return genpy.Duration(rng.randint(-2**31, 2**31 - 1), rng.randint(-999_999_999, 999_999_999))
        return self.message(message_class(t))

    def value(self, slot_type):
        element, array = split(slot_type)
        if array is None:
            return self.scalar(element)
        count = self.count(element) if array == "variable" else array
        if element in ("uint8", "char"):
            return self.rng.randbytes(count)
        return [self.scalar(element, in_array=True) for _ in range(count)]

    def message(self, cls):
        m = cls()
        for name, slot_type in zip(m.__slots__, m._slot_types):
            setattr(m, name, self.value(slot_type))
        return m


def printed(t, v):
    """A value as our tool prints it."""
    if t == "bool":
        return "true" if v else "false"
    if t in RANGES:
        return str(v)
    if t == "float32":
        return "f32:" + struct.pack(">f", v).hex()
    if t == "float64":
        return "f64:" + struct.pack(">d", v).hex()
    if t == "string":
        return "s:" + v.encode("utf-8").hex()
    if t == "time":
        return f"t:{v.secs},{v.nsecs}"
    if t == "duration":
        return f"d:{v.secs},{v.nsecs}"
    raise ValueError(t)


def flatten(m, path, out):
    out.append(f"{path}={{{m._type}}}")
    for name, slot_type in zip(m.__slots__, m._slot_types):
        at = f"{path}.{name}" if path else name
        element, array = split(slot_type)
        v = getattr(m, name)
        if array is None:
            flatten(v, at, out) if "/" in element else out.append(f"{at}={printed(element, v)}")
        elif element in ("uint8", "char"):
            out.append(f"{at}=bytes:{bytes(v).hex()}")
        elif element in ("int8", "byte"):
            out.append(f"{at}=bytes:{struct.pack(f'<{len(v)}b', *v).hex()}")
        else:
            out.append(f"{at}=[{len(v)}]")
            for i, item in enumerate(v):
                if "/" in element:
                    flatten(item, f"{at}[{i}]", out)
                else:
                    out.append(f"{at}[{i}]={printed(element, item)}")
    return out


def main():
    tool = sys.argv[1]
    stdin, expected = io.BytesIO(), []
    for seed, (type_name, kind) in enumerate(CASES):
        m = Filler(seed, kind).message(message_class(type_name))
        buffer = io.BytesIO()
        m.serialize(buffer)
        payload = buffer.getvalue()
        stdin.write(f"{type_name} {len(payload)}\n".encode() + payload)
        expected.append(flatten(m, "", []))
    out = subprocess.run([tool], input=stdin.getvalue(), check=True, stdout=subprocess.PIPE).stdout.decode()
    blocks = out.split("end\n")
    faults = 0
    for (type_name, kind), lines, block in zip(CASES, expected, blocks):
        head, *values = block.splitlines()
        verdict = head.split(" ", 1)[1]
        if verdict != "same":
            problem = f"round trip: {verdict}"
        elif values != lines:
            at = next((i for i in range(min(len(values), len(lines))) if values[i] != lines[i]),
                      min(len(values), len(lines)))
            problem = (f"value {at}: ours {values[at][:120] if at < len(values) else None!r}, "
                       f"expected {lines[at][:120] if at < len(lines) else None!r}")
        else:
            print(f"ok   {type_name} ({kind}, {len(lines)} values)")
            continue
        faults += 1
        print(f"FAIL {type_name} ({kind}): {problem}")
    if len(blocks) - 1 != len(CASES):
        faults += 1
        print(f"FAIL the tool answered {len(blocks) - 1} cases of {len(CASES)}")
    print(f"{len(CASES)} cases, {faults} failed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
