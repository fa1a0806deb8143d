// The listener: joins the ROS graph as "listener", logs every std_msgs/String message of one topic and,
// when "~log_names" is true, reports the topic's publishers once a second, until a shutdown is requested.
//
// The source positions in main are observable and must stay where they are: the
// "Received: " records name line 29, the reports line 38, and the failed checks
// stop at 31:6 and 33:50 (a check's position is the column of its "(").
#include <chrono>
#include <string>
#include <thread>

#include "graph/fatal/fatal.hpp"
#include "graph/log/callback_lines.hpp"
#include "graph/log/switch_on.hpp"
#include "graph/msgs/string.hpp"
#include "graph/node/checks.hpp"
#include "graph/node/node.hpp"
#include "graph/node/text_list.hpp"
#include "graph/os/process.hpp"

using namespace graph;
using node::got;
using node::req;
static std::string start_up(int argc, char** argv);
static std::string publisher_list(const node::Subscription& subscription);

int main(int argc, char** argv) {
  const std::string topic = start_up(argc, argv);
  auto subscribed = node::subscribe<msgs::String>(topic, 2, [](msgs::String message) {
    node::log(node::kInfo, "Received: ", message.data, __FILE__, __LINE__);
  });
  req(subscribed);
  node::Subscription subscription = std::move(*subscribed);
  const node::Param report_switch_parameter = got(node::param("~log_names"));
  // Read once; unset, unreadable or not a boolean means off, silently.
  if (report_switch_parameter.get_bool().value_or(false)) {
    node::Rate rate(1.0);
    while (node::ok()) {
      node::log(node::kInfo, "Publisher uris: " + publisher_list(subscription), __FILE__, __LINE__);
      rate.sleep();
    }
  } else {
    while (node::ok()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  subscription.release();
  return 0;
}

// Writes one start-up line whole, at once.
static void print_line(std::string line) {
  line += '\n';
  if (auto written = os::write(os::Stream::out, line); !written)
    fatal_stop("failed printing to stdout: " + written.error().text());
}

// Collects the arguments, chooses the topic and prints the start-up lines, switches on
// the diagnostics and initialises the node. Gives the topic text, unresolved.
static std::string start_up(int argc, char** argv) {
  auto args = os::arguments(argc, argv);
  if (!args) fatal_stop(args.error().text());
  std::string topic = "chatter";
  if (args->size() == 2) {
    topic = (*args)[1];
    print_line("Using topic name '" + topic + "'");
  } else {
    print_line("The first argument can be the topic name!");
    print_line("Now using 'chatter'");
  }
  log::switch_on();
  if (auto initialised = node::init(*args, "listener", true); !initialised)
    fatal_stop("ROS init failed!: " + initialised.error().render());
  // The callback logs and returns: the lines of messages that come together can go out together.
  log::gather_callback_lines();
  return topic;
}

static std::string publisher_list(const node::Subscription& subscription) {
  return node::render_text_list(subscription.known_publishers());
}
