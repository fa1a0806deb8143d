// Prints the type identity that generated message types carry, for the types that the
// round-trip table covers: for each, a line "<type> <md5sum> <byte count>", then the
// full definition text and a line feed. tests/messages/reference_identities.py
// compares them with Debian's Python message modules.
#include <iostream>
#include <string_view>

#include "diagnostic_msgs/DiagnosticArray.hpp"
#include "geometry_msgs/PoseStamped.hpp"
#include "geometry_msgs/Twist.hpp"
#include "graph/msgs/type_identity.hpp"
#include "nav_msgs/Odometry.hpp"
#include "rosgraph_msgs/Log.hpp"
#include "sensor_msgs/Image.hpp"
#include "sensor_msgs/Imu.hpp"
#include "sensor_msgs/JointState.hpp"
#include "sensor_msgs/LaserScan.hpp"
#include "sensor_msgs/PointCloud2.hpp"
#include "std_msgs/Duration.hpp"
#include "std_msgs/Float64MultiArray.hpp"
#include "std_msgs/Header.hpp"
#include "std_msgs/String.hpp"
#include "std_msgs/UInt8MultiArray.hpp"
#include "tf2_msgs/TFMessage.hpp"
#include "visualization_msgs/MarkerArray.hpp"

namespace {

template <class... M>
void print_all() {
  (
      [] {
        const graph::msgs::TypeIdentity& type = graph::msgs::MessageTraits<M>::type();
        std::cout << type.name << ' ' << type.md5sum << ' ' << type.definition.size() << '\n'
                  << type.definition << '\n';
      }(),
      ...);
}

}  // namespace

int main() {
  print_all<std_msgs::String, std_msgs::Float64MultiArray, std_msgs::UInt8MultiArray, std_msgs::Header,
            std_msgs::Duration, geometry_msgs::Twist, geometry_msgs::PoseStamped, sensor_msgs::Imu,
            sensor_msgs::LaserScan, sensor_msgs::Image, sensor_msgs::PointCloud2, sensor_msgs::JointState,
            nav_msgs::Odometry, tf2_msgs::TFMessage, diagnostic_msgs::DiagnosticArray, rosgraph_msgs::Log,
            visualization_msgs::MarkerArray>();
  std::cout.flush();
  return std::cout ? 0 : 1;
}
