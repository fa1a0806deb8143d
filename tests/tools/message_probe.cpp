// A node that subscribes with a generated message type, for the process-level tests of
// those types: `message_probe KIND TOPIC` with KIND one of twist, joint_state,
// pose_stamped, image. Prints "ready" once subscribed, then one line per message with
// its decoded values (each line flushed: under wine a pipe is fully buffered). Runs
// until a shutdown request (Ctrl+C, rosnode kill). Settings from the environment.
// `message_probe data TYPE TOPIC` subscribes with TYPE, a std_msgs type whose `data`
// field holds integers (Int8 ... UInt64, Byte, Char, the integer multi-arrays), and
// prints "<Type> data=<values>", the values in decimal, comma-separated.
// `message_probe echo TYPE TOPIC` subscribes with the generated type named TYPE
// ("pkg/Type", any type of the shipped packages), encodes each message it decoded again
// and prints that as rostopic echo does, so that a test can set it beside rostopic's view.
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "geometry_msgs/PoseStamped.hpp"
#include "geometry_msgs/Twist.hpp"
#include "graph/echo/echo.hpp"
#include "graph/error/error.hpp"
#include "graph/msgs/frame.hpp"
#include "graph/node/node.hpp"
#include "sensor_msgs/Image.hpp"
#include "sensor_msgs/JointState.hpp"
#include "shipped_messages.hpp"
#include "std_msgs/Header.hpp"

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

// echo_as<M> for the type of the list named `type`.
template <class... M>
graph::Result<graph::node::Subscription> echo_any(shipped_messages::List<M...>, const std::string& type,
                                                  const std::string& topic) {
  std::optional<graph::Result<graph::node::Subscription>> subscription;
  (void)((graph::msgs::MessageTraits<M>::kTypeName == type && (subscription.emplace(echo_as<M>(topic)), true)) || ...);
  if (!subscription)
    return graph::fail(graph::ErrorKind::internal, "no generated type of the shipped packages is " + type);
  return std::move(*subscription);
}

template <class T>
std::string shown(const T& value) {
  if constexpr (requires { value.begin(); }) return joined(value);
  else return std::to_string(+value);
}

// Subscribes with M, a type whose `data` holds integers, printing them as "<Type> data=...".
template <class M>
graph::Result<graph::node::Subscription> show_data(const std::string& topic) {
  const std::string type(graph::msgs::MessageTraits<M>::kTypeName);
  return graph::node::subscribe<M>(
      topic, 10, [name = type.substr(type.find('/') + 1)](M message) { line(name + " data=" + shown(message.data)); });
}

graph::Result<graph::node::Subscription> data_of(const std::string& type, const std::string& topic) {
  if (type == "std_msgs/Byte") return show_data<std_msgs::Byte>(topic);
  if (type == "std_msgs/Char") return show_data<std_msgs::Char>(topic);
  if (type == "std_msgs/Int8") return show_data<std_msgs::Int8>(topic);
  if (type == "std_msgs/Int16") return show_data<std_msgs::Int16>(topic);
  if (type == "std_msgs/Int32") return show_data<std_msgs::Int32>(topic);
  if (type == "std_msgs/Int64") return show_data<std_msgs::Int64>(topic);
  if (type == "std_msgs/UInt8") return show_data<std_msgs::UInt8>(topic);
  if (type == "std_msgs/UInt16") return show_data<std_msgs::UInt16>(topic);
  if (type == "std_msgs/UInt32") return show_data<std_msgs::UInt32>(topic);
  if (type == "std_msgs/UInt64") return show_data<std_msgs::UInt64>(topic);
  if (type == "std_msgs/Int8MultiArray") return show_data<std_msgs::Int8MultiArray>(topic);
  if (type == "std_msgs/Int16MultiArray") return show_data<std_msgs::Int16MultiArray>(topic);
  if (type == "std_msgs/Int32MultiArray") return show_data<std_msgs::Int32MultiArray>(topic);
  if (type == "std_msgs/Int64MultiArray") return show_data<std_msgs::Int64MultiArray>(topic);
  if (type == "std_msgs/UInt8MultiArray") return show_data<std_msgs::UInt8MultiArray>(topic);
  if (type == "std_msgs/UInt16MultiArray") return show_data<std_msgs::UInt16MultiArray>(topic);
  if (type == "std_msgs/UInt32MultiArray") return show_data<std_msgs::UInt32MultiArray>(topic);
  if (type == "std_msgs/UInt64MultiArray") return show_data<std_msgs::UInt64MultiArray>(topic);
  return graph::fail(graph::ErrorKind::internal, "no integer data in " + type);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (args.size() < 3) {
    std::cerr << "usage: message_probe twist|joint_state|pose_stamped|image TOPIC | echo|data TYPE TOPIC" << std::endl;
    return 2;
  }
  const bool typed = args[1] == "echo" || args[1] == "data";
  if (typed && args.size() < 4) {
    std::cerr << "usage: message_probe echo|data TYPE TOPIC" << std::endl;
    return 2;
  }
  if (auto initialised = graph::node::init(args, "message_probe", true); !initialised) {
    std::cerr << "init failed: " << initialised.error().render() << std::endl;
    return 1;
  }
  const std::string& kind = args[1];
  const std::string& topic = args[typed ? 3 : 2];
  auto subscription = [&]() -> graph::Result<graph::node::Subscription> {
    if (kind == "echo") return echo_any(shipped_messages::Every{}, args[2], topic);
    if (kind == "data") return data_of(args[2], topic);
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
