// A node that subscribes with a generated message type, for the process-level tests of
// those types: `message_probe KIND TOPIC` with KIND one of twist, joint_state,
// pose_stamped, image. Prints "ready" once subscribed, then one line per message with
// its decoded values (each line flushed: under wine a pipe is fully buffered). Runs
// until a shutdown request (Ctrl+C, rosnode kill). Settings from the environment.
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "geometry_msgs/PoseStamped.hpp"
#include "geometry_msgs/Twist.hpp"
#include "graph/error/error.hpp"
#include "graph/node/node.hpp"
#include "sensor_msgs/Image.hpp"
#include "sensor_msgs/JointState.hpp"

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

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (args.size() < 3) {
    std::cerr << "usage: message_probe twist|joint_state|pose_stamped|image TOPIC" << std::endl;
    return 2;
  }
  if (auto initialised = graph::node::init(args, "message_probe", true); !initialised) {
    std::cerr << "init failed: " << initialised.error().render() << std::endl;
    return 1;
  }
  const std::string& kind = args[1];
  const std::string& topic = args[2];
  auto subscription = [&]() -> graph::Result<graph::node::Subscription> {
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
  while (graph::node::ok()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  subscription->release();
  return 0;
}
