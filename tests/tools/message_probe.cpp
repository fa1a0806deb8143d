// A node that subscribes with a generated message type, for the process-level tests of
// those types: `message_probe KIND TOPIC` with KIND one of twist, joint_state,
// pose_stamped, image. Prints "ready" once subscribed, then one line per message with
// its decoded values (each line flushed: under wine a pipe is fully buffered). Runs
// until a shutdown request (Ctrl+C, rosnode kill). Settings from the environment.
// `message_probe echo TYPE TOPIC` subscribes with the generated type named TYPE
// ("pkg/Type", one of the table in `echoed`), encodes each message it decoded again and
// prints that as rostopic echo does, so that a test can set it beside rostopic's view.
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "diagnostic_msgs/DiagnosticArray.hpp"
#include "geometry_msgs/PoseStamped.hpp"
#include "geometry_msgs/Twist.hpp"
#include "graph/echo/echo.hpp"
#include "graph/error/error.hpp"
#include "graph/msgs/frame.hpp"
#include "graph/node/node.hpp"
#include "nav_msgs/Odometry.hpp"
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

namespace {

template <class T>
std::string joined(const T& values) {
  std::ostringstream out;
  bool first = true;
  for (const auto& value : values) {
    out << (first ? "" : ",") << +value;
    first = false;
  }
  return out.str();
}

std::string joined_texts(const std::vector<std::string>& values) {
  std::string out;
  for (const auto& value : values) out += (out.empty() ? "" : ",") + value;
  return out;
}

void line(const std::string& text) { std::cout << text << std::endl; }

std::string stamp(const std_msgs::Header& header) {
  return "stamp=" + std::to_string(header.stamp.sec) + "." + std::to_string(header.stamp.nsec) +
         " frame=" + header.frame_id;
}

std::string vector3(const geometry_msgs::Vector3& v) {
  std::ostringstream out;
  out << v.x << " " << v.y << " " << v.z;
  return out.str();
}

template <class M>
graph::Result<graph::node::Subscription> subscribe(const std::string& topic, std::string (*show)(const M&)) {
  return graph::node::subscribe<M>(topic, 10, [show](M message) { line(show(message)); });
}

std::string show_twist(const geometry_msgs::Twist& m) {
  return "Twist linear=" + vector3(m.linear) + " angular=" + vector3(m.angular);
}

std::string show_joint_state(const sensor_msgs::JointState& m) {
  return "JointState " + stamp(m.header) + " name=" + joined_texts(m.name) + " position=" + joined(m.position) +
         " velocity=" + joined(m.velocity) + " effort=" + joined(m.effort);
}

std::string show_pose_stamped(const geometry_msgs::PoseStamped& m) {
  std::ostringstream out;
  const auto& p = m.pose.position;
  const auto& q = m.pose.orientation;
  out << "PoseStamped " << stamp(m.header) << " position=" << p.x << " " << p.y << " " << p.z << " orientation=" << q.x
      << " " << q.y << " " << q.z << " " << q.w;
  return out.str();
}

std::string show_image(const sensor_msgs::Image& m) {
  return "Image " + stamp(m.header) + " size=" + std::to_string(m.width) + "x" + std::to_string(m.height) +
         " encoding=" + m.encoding + " step=" + std::to_string(m.step) + " data=" + joined(m.data);
}

// Subscribes with M; each message decoded goes out as rostopic echo prints it, from
// M's own encoding of it and M's own definition.
template <class M>
graph::Result<graph::node::Subscription> echo_as(const std::string& topic) {
  using Traits = graph::msgs::MessageTraits<M>;
  auto printer = std::make_shared<graph::echo::MessagePrinter>(graph::echo::EchoOptions{});
  return graph::node::subscribe<M>(topic, 10, [printer](M message) {
    std::string frame;
    if (auto encoded = Traits::encode(frame, message); !encoded) {
      line("encode failed: " + encoded.error().render());
      return;
    }
    auto text = printer->print(Traits::kTypeName, Traits::definition(), graph::msgs::frame_payload(frame));
    std::cout << (text ? *text : "print failed: " + text.error().render() + "\n") << std::flush;
  });
}

graph::Result<graph::node::Subscription> echoed(const std::string& type, const std::string& topic) {
  if (type == "std_msgs/String") return echo_as<std_msgs::String>(topic);
  if (type == "std_msgs/Float64MultiArray") return echo_as<std_msgs::Float64MultiArray>(topic);
  if (type == "std_msgs/UInt8MultiArray") return echo_as<std_msgs::UInt8MultiArray>(topic);
  if (type == "std_msgs/Header") return echo_as<std_msgs::Header>(topic);
  if (type == "std_msgs/Duration") return echo_as<std_msgs::Duration>(topic);
  if (type == "geometry_msgs/Twist") return echo_as<geometry_msgs::Twist>(topic);
  if (type == "geometry_msgs/PoseStamped") return echo_as<geometry_msgs::PoseStamped>(topic);
  if (type == "sensor_msgs/Imu") return echo_as<sensor_msgs::Imu>(topic);
  if (type == "sensor_msgs/LaserScan") return echo_as<sensor_msgs::LaserScan>(topic);
  if (type == "sensor_msgs/Image") return echo_as<sensor_msgs::Image>(topic);
  if (type == "sensor_msgs/PointCloud2") return echo_as<sensor_msgs::PointCloud2>(topic);
  if (type == "sensor_msgs/JointState") return echo_as<sensor_msgs::JointState>(topic);
  if (type == "nav_msgs/Odometry") return echo_as<nav_msgs::Odometry>(topic);
  if (type == "tf2_msgs/TFMessage") return echo_as<tf2_msgs::TFMessage>(topic);
  if (type == "diagnostic_msgs/DiagnosticArray") return echo_as<diagnostic_msgs::DiagnosticArray>(topic);
  return graph::fail(graph::ErrorKind::internal, "no generated type in the table for " + type);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (args.size() < 3) {
    std::cerr << "usage: message_probe twist|joint_state|pose_stamped|image TOPIC | echo TYPE TOPIC" << std::endl;
    return 2;
  }
  const bool echo = args[1] == "echo";
  if (echo && args.size() < 4) {
    std::cerr << "usage: message_probe echo TYPE TOPIC" << std::endl;
    return 2;
  }
  if (auto initialised = graph::node::init(args, "message_probe", true); !initialised) {
    std::cerr << "init failed: " << initialised.error().render() << std::endl;
    return 1;
  }
  const std::string& kind = args[1];
  const std::string& topic = args[echo ? 3 : 2];
  auto subscription = [&]() -> graph::Result<graph::node::Subscription> {
    if (echo) return echoed(args[2], topic);
    if (kind == "twist") return subscribe(topic, &show_twist);
    if (kind == "joint_state") return subscribe(topic, &show_joint_state);
    if (kind == "pose_stamped") return subscribe(topic, &show_pose_stamped);
    if (kind == "image") return subscribe(topic, &show_image);
    return graph::fail(graph::ErrorKind::internal, "unknown kind " + kind);
  }();
  if (!subscription) {
    std::cerr << "subscribe failed: " << subscription.error().render() << std::endl;
    return 1;
  }
  line("ready");
  // Idle until stopped, polling the signal, as the listener does.
  while (graph::node::ok()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  subscription->release();
  return 0;
}
