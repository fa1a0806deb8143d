"""The table of messages that our tools are compared with rostopic on: (type, the
message as rostopic pub takes it in YAML, rostopic echo's options). It covers every
built-in (each integer type at its limits, alone and in an array), fixed and variable
arrays, nested types, time and duration, empty and long arrays and strings, and strings
that YAML must quote. INTEGERS holds the integer cases' values as our generated types
decode them, in decimal."""

LONG = " ".join(f"word{i}" for i in range(30))

# Each integer type of std_msgs (by its message's name), its limits with the values on
# either side of zero.
LIMITS = {
    "Int8": [-128, -1, 0, 1, 127], "Int16": [-32768, -1, 0, 1, 32767],
    "Int32": [-2147483648, -1, 0, 1, 2147483647],
    "Int64": [-9223372036854775808, -1, 0, 1, 9223372036854775807],
    "UInt8": [0, 1, 255], "UInt16": [0, 1, 65535], "UInt32": [0, 1, 4294967295],
    "UInt64": [0, 1, 18446744073709551615],
}

# (type, the YAML for rostopic pub, the values of its `data`): each of std_msgs' integer
# messages with the end of its range farthest from zero (byte is the old name of int8,
# char that of uint8; int8 and int64 at both ends), and each multi-array with its
# type's limits.
SCALARS = [(name, max(values, key=abs)) for name, values in LIMITS.items()] + [
    ("Byte", -128), ("Char", 255), ("Int8", 127), ("Int64", 9223372036854775807)]
INTEGERS = [(f"std_msgs/{name}", f"data: {value}", [value]) for name, value in SCALARS] + [
    (f"std_msgs/{name}MultiArray",
     f"{{layout: {{dim: [{{label: d, size: {len(values)}, stride: {len(values)}}}], data_offset: 1}},"
     f" data: [{', '.join(map(str, values))}]}}", values)
    for name, values in LIMITS.items()]

CASES = [
    ("std_msgs/String", "data: hello", ()),
    ("std_msgs/String", "data: ''", ()),
    ("std_msgs/String", f"data: '{LONG}'", ()),
    ("std_msgs/String", "data: \"say \\\"hi\\\"\\ttab\\nline\\\\ \\u0001\"", ()),
    ("std_msgs/Float64MultiArray",
     "{layout: {dim: [{label: x, size: 3, stride: 3}]}, data: [0.1, 1.0e-7, 1.2345678901234568e+17, .inf, -.inf,"
     " .nan, -0.0, 1.0e+16, 1.0e+15, 5.0e-324]}", ()),
    ("std_msgs/UInt8MultiArray", "{data: [0, 1, 255]}", ()),
    ("std_msgs/Header", "{seq: 3, stamp: {secs: 12, nsecs: 345}, frame_id: map}", ()),
    ("std_msgs/Duration", "{data: {secs: -3, nsecs: 5}}", ()),
    ("geometry_msgs/Twist", "{linear: {x: 0.1, y: -2.0, z: 1.0e+20}, angular: {z: 3.5}}", ()),
    ("geometry_msgs/PoseStamped", f"{{header: {{frame_id: '{LONG}'}}, pose: {{orientation: {{w: 1.0}}}}}}", ()),
    ("sensor_msgs/Imu", "{orientation_covariance: [1.0, 0, 0, 0, 1.0, 0, 0, 0, 1.0]}", ()),
    ("sensor_msgs/Imu", "{}", ("--noarr",)),
    ("sensor_msgs/LaserScan", "{angle_min: -1.5, ranges: [1.0, .inf, 2.5], intensities: []}", ()),
    ("sensor_msgs/Image", "{height: 1, width: 3, encoding: mono8, step: 3, data: [1, 2, 250]}", ()),
    ("sensor_msgs/PointCloud2",
     "{height: 1, width: 1, fields: [{name: x, offset: 0, datatype: 7, count: 1}], point_step: 4, row_step: 4,"
     " data: [0, 0, 128, 63], is_dense: true}", ()),
    ("sensor_msgs/JointState",
     "{name: ['', 'true', '1', 'a: b', \"it's\", '- x', 'multi\n\nline', ' lead', 'a #b', 'y', '1e3', '~', '"
     + LONG + "'], position: [1.5, 2.0]}", ()),
    ("sensor_msgs/JointState", "{header: {frame_id: f}, name: [a, b], position: [1.5]}", ("--nostr",)),
    ("nav_msgs/Odometry", "{child_frame_id: base, twist: {twist: {linear: {x: 1.0}}}}", ()),
    ("tf2_msgs/TFMessage",
     "{transforms: [{header: {frame_id: a}, child_frame_id: b, transform: {rotation: {w: 1.0}}}, {}]}", ()),
    ("diagnostic_msgs/DiagnosticArray",
     "{status: [{level: 1, name: n, values: [{key: k, value: v}, {key: k2, value: ''}]},"
     " {level: 0, name: '', values: []}]}", ()),
    ("diagnostic_msgs/DiagnosticArray", "{status: [{level: 1, name: n, values: [{key: k, value: v}]}]}",
     ("--nostr",)),
    ("diagnostic_msgs/DiagnosticArray", "{status: [{level: 1, name: n}]}", ("--noarr",)),
]
CASES += [(type_name, message, ()) for type_name, message, _ in INTEGERS]
