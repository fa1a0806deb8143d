"""The table of messages that our tools are compared with rostopic on: (type, the
message as rostopic pub takes it in YAML, rostopic echo's options). It covers every
built-in, fixed and variable arrays, nested types, time and duration, empty and long
arrays and strings, and strings that YAML must quote."""

LONG = " ".join(f"word{i}" for i in range(30))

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
