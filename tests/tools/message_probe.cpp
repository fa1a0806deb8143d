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

// `subscribe_as.template operator()<M>()` for the type M of the list named `type`.
template <class... M, class SubscribeAs>
graph::Result<graph::node::Subscription> subscribe_named(shipped_messages::List<M...>, const std::string& type,
                                                         SubscribeAs subscribe_as) {
  std::optional<graph::Result<graph::node::Subscription>> subscription;
  (void)((graph::msgs::MessageTraits<M>::kTypeName == type &&
          (subscription.emplace(subscribe_as.template operator()<M>()), true)) ||
         ...);
  if (!subscription) return graph::fail(graph::ErrorKind::internal, "no generated type of the list is " + type);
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

// The std_msgs types whose `data` holds integers.
using IntegerData =
    shipped_messages::List<std_msgs::Byte, std_msgs::Char, std_msgs::Int8, std_msgs::Int16, std_msgs::Int32,
                           std_msgs::Int64, std_msgs::UInt8, std_msgs::UInt16, std_msgs::UInt32, std_msgs::UInt64,
                           std_msgs::Int8MultiArray, std_msgs::Int16MultiArray, std_msgs::Int32MultiArray,
                           std_msgs::Int64MultiArray, std_msgs::UInt8MultiArray, std_msgs::UInt16MultiArray,
                           std_msgs::UInt32MultiArray, std_msgs::UInt64MultiArray>;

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
    if (kind == "echo")
      return subscribe_named(shipped_messages::Every{}, args[2], [&]<class M>() { return echo_as<M>(topic); });
    if (kind == "data") return subscribe_named(IntegerData{}, args[2], [&]<class M>() { return show_data<M>(topic); });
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
