// A publisher for process-level tests of publishing: joins the graph as "publish_tool",
// advertises std_msgs/String on TOPIC, waits until SUBSCRIBERS subscribers are connected
// (their handshake done), then publishes COUNT messages "msg N" (N from 0, padded with
// 'x' to SIZE bytes) at RATE per second, timing every publish call. Prints one line at
// each step ("advertised", "subscribers K", then "published COUNT longest_publish_us=T")
// and stays up, serving its subscribers, until a shutdown is requested; then releases
// the publication (unregisterPublisher) and ends with status 0.
//
// Usage: publish_tool TOPIC COUNT RATE QUEUE SUBSCRIBERS SIZE [latch] [release] [ROS remappings...]
// With `latch`, the last message goes to every later subscriber too. With `release`, the
// publication is released once the messages are out ("released"), and the tool stays up
// without it until the shutdown.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "graph/fatal/fatal.hpp"
#include "graph/log/switch_on.hpp"
#include "graph/msgs/string.hpp"
#include "graph/node/checks.hpp"
#include "graph/node/node.hpp"
#include "graph/os/process.hpp"

using namespace graph;
using node::req;

namespace {

void line(const std::string& text) { (void)os::write(os::Stream::out, text + "\n"); }

unsigned long number(const std::string& text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') fatal_stop("publish_tool: not a number: '" + text + "'");
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  auto args = os::arguments(argc, argv);
  if (!args) fatal_stop(args.error().text());
  log::switch_on();
  if (auto initialised = node::init(*args, "publish_tool", true); !initialised)
    fatal_stop("ROS init failed!: " + initialised.error().render());
  // Remappings (name:=value) are the node's; what is left is ours.
  std::vector<std::string> own;
  for (std::size_t i = 1; i < args->size(); ++i)
    if ((*args)[i].find(":=") == std::string::npos) own.push_back((*args)[i]);
  bool latch = false, release_early = false;
  for (std::size_t i = 6; i < own.size(); ++i) {
    if (own[i] == "latch" && !latch) latch = true;
    else if (own[i] == "release" && !release_early) release_early = true;
    else own.clear();
  }
  if (own.size() < 6) fatal_stop("usage: publish_tool TOPIC COUNT RATE QUEUE SUBSCRIBERS SIZE [latch] [release]");
  const std::string topic = own[0];
  const unsigned long count = number(own[1]);
  const unsigned long rate_hz = number(own[2]);
  const std::size_t queue = number(own[3]);
  const std::size_t subscribers = number(own[4]);
  const std::size_t size = number(own[5]);

  auto advertised = node::advertise<msgs::String>(topic, queue, latch);
  req(advertised);
  node::Publication publication = std::move(*advertised);
  line("advertised");
  // The tool's own wait for the test's subscribers: publishing starts once all of them
  // are connected, so each is owed every message.
  while (node::ok() && publication.subscriber_count() < subscribers)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  line("subscribers " + std::to_string(publication.subscriber_count()));

  node::Rate rate(static_cast<double>(rate_hz));
  msgs::String message;
  std::chrono::steady_clock::duration longest{};
  unsigned long sent = 0;
  for (; sent < count && node::ok(); ++sent) {
    message.data = "msg " + std::to_string(sent);
    if (message.data.size() < size) message.data.append(size - message.data.size(), 'x');
    const auto started = std::chrono::steady_clock::now();
    const Status published = publication.publish(message);
    longest = std::max(longest, std::chrono::steady_clock::now() - started);
    if (!published) fatal_stop("publish failed: " + published.error().render());
    if (sent + 1 < count) rate.sleep();
  }
  line("published " + std::to_string(sent) +
       " longest_publish_us=" + std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(longest).count()));

  if (release_early) {
    publication.release();
    line("released");
  }
  // Idle until stopped, polling the signal, as the listener does.
  while (node::ok()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  publication.release();
  return 0;
}
