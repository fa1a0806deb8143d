/*
 * Supplies the fixed type identities and the test for the wildcard one. Each identity is a
 * compile-time constant whose views point into string literals, so it is ready before any dynamic
 * initialisation and stays valid until the process ends. The include matters for linking:
 * constexpr alone would give these constants internal linkage, and the header's earlier extern
 * declarations make them visible to other files.
 */
#include "graph/msgs/type_identity.hpp"

namespace graph::msgs {

// The definition texts are the ones that the standard message generators produce,
// byte for byte: subscribers made with those tools send them, and some peers show them.

constexpr TypeIdentity kAnyType{"*", "*", "*"};

// Looks at the MD5 sum alone, so a type with a concrete name and the sum "*" also counts as any
// type.
bool is_any_type(const TypeIdentity& type) noexcept { return type.md5sum == kAnyType.md5sum; }

constexpr TypeIdentity kStdStringType{"std_msgs/String", "992ce8a1687cec8c8bd883ec73ca41d1", "string data\n"};

// Header is a nested type, so its own definition follows after the "=" line and the "MSG:" line.
// The blanks before some line ends belong to the text. Core::publish_log_topic registers the log
// topic under this name.
constexpr TypeIdentity kRosoutLogType{
    "rosgraph_msgs/Log", "acffd30cd6b6de30f120938c17c593fb",
    "##\n"
    "## Severity level constants\n"
    "##\n"
    "byte DEBUG=1 #debug level\n"
    "byte INFO=2  #general level\n"
    "byte WARN=4  #warning level\n"
    "byte ERROR=8 #error level\n"
    "byte FATAL=16 #fatal/critical level\n"
    "##\n"
    "## Fields\n"
    "##\n"
    "Header header\n"
    "byte level\n"
    "string name # name of the node\n"
    "string msg # message \n"
    "string file # file the message came from\n"
    "string function # function the message came from\n"
    "uint32 line # line the message came from\n"
    "string[] topics # topic names that the node publishes\n"
    "\n"
    "================================================================================\n"
    "MSG: std_msgs/Header\n"
    "# Standard metadata for higher-level stamped data types.\n"
    "# This is generally used to communicate timestamped data \n"
    "# in a particular coordinate frame.\n"
    "# \n"
    "# sequence ID: consecutively increasing ID \n"
    "uint32 seq\n"
    "#Two-integer timestamp that is expressed as:\n"
    "# * stamp.sec: seconds (stamp_secs) since epoch (in Python the variable is called 'secs')\n"
    "# * stamp.nsec: nanoseconds since stamp_secs (in Python the variable is called 'nsecs')\n"
    "# time-handling sugar is provided by the client library\n"
    "time stamp\n"
    "#Frame this data is associated with\n"
    "string frame_id\n"};

// The first line says roslib/Clock although the type's name is rosgraph_msgs/Clock; that wording
// and the blank after "ROS." count towards the 184 bytes.
constexpr TypeIdentity kClockType{"rosgraph_msgs/Clock", "a9c97c1d230cfc112e270351a944ee47",
                                  "# roslib/Clock is used for publishing simulated time in ROS. \n"
                                  "# This message simply communicates the current time.\n"
                                  "# For more information, see http://www.ros.org/wiki/Clock\n"
                                  "time clock\n"};

}  // namespace graph::msgs
