// Initialises a node against the master that ROS_MASTER_URI names, under the name
// given by "__name:=" (default "consumer"), advertises "readings" with its own generated
// type consumer_msgs/Reading (after a round trip of one through its codec), publishes one
// Reading there, latched, subscribes to the topic itself and waits for that Reading to
// come back whole, and prints "node name: " and the node's full name, resolved by the
// library. Exits with status 1 when the node cannot start; a later failure is a fatal
// stop (status 101), the library's error exit: once the node runs, returning from main
// ends the process with status 0, whatever main returns.
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "consumer_msgs/Reading.hpp"
#include "graph/error/error.hpp"
#include "graph/fatal/fatal.hpp"
#include "graph/node/checks.hpp"
#include "graph/node/node.hpp"

namespace {

constexpr std::string_view kDefaultName = "consumer";
constexpr std::string_view kNodeNameLine = "node name: ";
// A private name resolves under the node's full name: "~probe" is <full name>/probe.
constexpr std::string_view kProbe = "probe";
constexpr std::string_view kTopic = "readings";

// However slow the machine, the latched Reading comes well within this (and within the
// check's own limit of a minute): it only keeps a broken install from hanging it.
constexpr std::chrono::seconds kHeardLimit{30};

consumer_msgs::Reading reading() {
  consumer_msgs::Reading reading;
  reading.header.frame_id = "sensor";
  reading.header.stamp = {12, 34};
  reading.state = consumer_msgs::Reading::STALE;
  reading.values = {0.5, -1.5};
  return reading;
}

// A Reading through its own encoder and decoder comes back the same.
bool reading_round_trips() {
  using Traits = graph::msgs::MessageTraits<consumer_msgs::Reading>;
  std::string frame;
  if (!Traits::encode(frame, reading())) return false;
  auto decoded = Traits::decode(std::string_view(frame).substr(4));
  return decoded && *decoded == reading() && Traits::kTypeName == "consumer_msgs/Reading" &&
         Traits::kMd5Sum.size() == 32;
}

// The first Reading that the subscription delivers, handed to the main thread.
struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<consumer_msgs::Reading> reading;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (auto initialised = graph::node::init(args, kDefaultName, false); !initialised) {
    std::cerr << "init failed: " << initialised.error().render() << std::endl;
    return 1;
  }
  if (!reading_round_trips()) graph::fatal_stop("consumer_msgs/Reading does not round-trip");
  auto publication = graph::node::advertise<consumer_msgs::Reading>(std::string(kTopic), 1, /*latch=*/true);
  graph::node::req(publication);
  // Latched: the subscription below gets it when it connects, whenever that is.
  graph::node::req(publication->publish(reading()));
  Heard heard;
  auto subscription =
      graph::node::subscribe<consumer_msgs::Reading>(std::string(kTopic), 1, [&heard](consumer_msgs::Reading message) {
        std::lock_guard lock(heard.mutex);
        if (!heard.reading) heard.reading = std::move(message);
        heard.changed.notify_all();
      });
  graph::node::req(subscription);
  {
    std::unique_lock lock(heard.mutex);
    if (!heard.changed.wait_for(lock, kHeardLimit, [&heard] { return heard.reading.has_value(); }))
      graph::fatal_stop("its own Reading did not come back on " + std::string(kTopic));
    if (*heard.reading != reading()) graph::fatal_stop("its own Reading came back changed");
  }
  const auto probe = graph::node::param("~" + std::string(kProbe));
  const std::string suffix = "/" + std::string(kProbe);
  if (!probe || !probe->key().ends_with(suffix))
    graph::fatal_stop("the node has no name to resolve private names under");
  const std::string& key = probe->key();
  std::cout << kNodeNameLine << key.substr(0, key.size() - suffix.size()) << std::endl;
  subscription->release();
  publication->release();
  return 0;
}
