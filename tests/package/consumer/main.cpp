// Initialises a node against the master that ROS_MASTER_URI names, under the name
// given by "__name:=" (default "consumer"), subscribes to "readings" with its own
// generated type consumer_msgs/Reading (after a round trip of one through its codec),
// and prints "node name: " and the node's full name, resolved by the library. Exits
// with status 1 when any of it fails.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "graph/error/error.hpp"
#include "consumer_msgs/Reading.hpp"
#include "graph/node/node.hpp"

namespace {

constexpr std::string_view kDefaultName = "consumer";
constexpr std::string_view kNodeNameLine = "node name: ";
// A private name resolves under the node's full name: "~probe" is <full name>/probe.
constexpr std::string_view kProbe = "probe";
constexpr std::string_view kTopic = "readings";

// A Reading through its own encoder and decoder comes back the same.
bool reading_round_trips() {
  using Traits = graph::msgs::MessageTraits<consumer_msgs::Reading>;
  consumer_msgs::Reading reading;
  reading.header.frame_id = "sensor";
  reading.header.stamp = {12, 34};
  reading.state = consumer_msgs::Reading::STALE;
  reading.values = {0.5, -1.5};
  std::string frame;
  if (!Traits::encode(frame, reading)) return false;
  auto decoded = Traits::decode(std::string_view(frame).substr(4));
  return decoded && *decoded == reading && Traits::kTypeName == "consumer_msgs/Reading" && Traits::kMd5Sum.size() == 32;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (auto initialised = graph::node::init(args, kDefaultName, false); !initialised) {
    std::cerr << "init failed: " << initialised.error().render() << std::endl;
    return 1;
  }
  if (!reading_round_trips()) {
    std::cerr << "consumer_msgs/Reading does not round-trip" << std::endl;
    return 1;
  }
  auto subscription =
      graph::node::subscribe<consumer_msgs::Reading>(std::string(kTopic), 1, [](consumer_msgs::Reading) {});
  if (!subscription) {
    std::cerr << "subscribe failed: " << subscription.error().render() << std::endl;
    return 1;
  }
  const auto probe = graph::node::param("~" + std::string(kProbe));
  const std::string suffix = "/" + std::string(kProbe);
  if (!probe || !probe->key().ends_with(suffix)) {
    std::cerr << "the node has no name to resolve private names under" << std::endl;
    return 1;
  }
  const std::string& key = probe->key();
  std::cout << kNodeNameLine << key.substr(0, key.size() - suffix.size()) << std::endl;
  subscription->release();
  return 0;
}
