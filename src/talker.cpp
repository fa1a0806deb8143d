// The talker: joins the ROS graph as "talker" and publishes std_msgs/String
// "hello world N" (N counting from 0) on one topic at 10 Hz, logging each text as it
// publishes it, until a shutdown is requested. The topic is "chatter" unless given as
// the only argument.
#include <string>

#include "graph/fatal/fatal.hpp"
#include "graph/log/switch_on.hpp"
#include "graph/msgs/string.hpp"
#include "graph/node/checks.hpp"
#include "graph/node/node.hpp"
#include "graph/os/process.hpp"

using namespace graph;
using node::req;

namespace {
constexpr double kRate = 10.0;      // messages per second
constexpr std::size_t kQueue = 10;  // per subscriber: one second of messages
}  // namespace

int main(int argc, char** argv) {
  auto args = os::arguments(argc, argv);
  if (!args) fatal_stop(args.error().text());
  const std::string topic = args->size() == 2 ? (*args)[1] : "chatter";
  log::switch_on();
  if (auto initialised = node::init(*args, "talker", true); !initialised)
    fatal_stop("ROS init failed!: " + initialised.error().render());

  auto advertised = node::advertise<msgs::String>(topic, kQueue);
  req(advertised);
  node::Publication publication = std::move(*advertised);
  node::Rate rate(kRate);
  msgs::String message;
  for (unsigned long count = 0; node::ok(); ++count) {
    message.data = "hello world " + std::to_string(count);
    node::log(node::kInfo, message.data, __FILE__, __LINE__);
    if (auto published = publication.publish(message); !published)
      node::log(node::kError, "Failed to publish: " + published.error().render(), __FILE__, __LINE__);
    rate.sleep();
  }
  // Withdrawn from the master before the process ends (unregisterPublisher).
  publication.release();
  return 0;
}
