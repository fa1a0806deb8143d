// A stand-in node for process-level tests of the topic subscription: subscribes to the
// std_msgs/String topic given as its one argument (already resolved, for example
// /chatter), registers at the master, applies the publisher lists that registration and
// publisherUpdate bring, and prints "Received: <text>" for every message. Prints
// "ready" once registered. Ends with status 0 after a shutdown request through its
// endpoint, withdrawing its registration first. Settings from ROS_MASTER_URI and
// ROS_HOSTNAME; caller id /subscribe_tool.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/node/io_loop.hpp"
#include "graph/os/platform.hpp"
#include "graph/tcpros/subscription.hpp"
#include "graph/util/concat.hpp"
#include "graph/xmlrpc/endpoint/server.hpp"
#include "graph/xmlrpc/master.hpp"
#include "tests/support/fake_node.hpp"
#include "tests/support/string_frames.hpp"

namespace {

using namespace graph;
using namespace graph::xmlrpc::endpoint;

constexpr std::string_view kCallerId = "/subscribe_tool";

void line(os::Stream stream, std::string_view text) { (void)os::write(stream, util::concat(text, "\n")); }

// Applies a list and waits for its result; not on a loop thread.
Status apply_and_wait(tcpros::Subscription& subscription, const std::vector<std::string>& uris) {
  std::promise<Status> applied;
  auto result = applied.get_future();
  subscription.apply_publishers(uris, [&applied](Status status) { applied.set_value(std::move(status)); });
  return result.get();
}

std::atomic<bool> shutdown_signal{false};

}  // namespace

int main(int argc, char** argv) {
  log::switch_on();
  const auto arguments = os::arguments(argc, argv).value_or(std::vector<std::string>{});
  if (arguments.size() != 2) {
    line(os::Stream::err, "usage: subscribe_tool TOPIC");
    return 2;
  }
  const std::string topic = arguments[1];
  const std::string host = os::env("ROS_HOSTNAME").value_or("localhost");
  const std::string master_uri = os::env("ROS_MASTER_URI").value_or("http://localhost:11311/");

  graph::node::IoLoop loop;
  // The node-wide lock around the one subscription, as the node holds it.
  std::mutex lock;
  auto subscription = tcpros::Subscription::create(
      loop.context(), tcpros::SubscriptionSettings{topic, msgs::kStdStringType, 2, std::string(kCallerId)},
      graph::test::string_frames([](std::string text) { line(os::Stream::out, util::concat("Received: ", text)); }));
  graph::test::FakeNode node;
  node.subs = {{topic, std::string(msgs::kStdStringType.name)}};
  node.pubs.clear();
  node.ports.clear();
  node.on_publishers = [&](std::string_view updated, std::vector<std::string> uris, PublishersApplied done) {
    std::lock_guard guard(lock);
    if (!subscription || updated != subscription->topic()) return done(Status());
    subscription->apply_publishers(std::move(uris), std::move(done));
  };
  auto server = Server::start(loop.context(), ServerSettings{host, host, master_uri, std::string(kCallerId)}, node,
                              [] { shutdown_signal = true; });
  if (!server) {
    line(os::Stream::err, server.error().chain());
    return 1;
  }
  xmlrpc::Master master(master_uri, std::string(kCallerId), (*server)->uri());
  auto publishers = master.register_subscriber(topic, msgs::kStdStringType.name);
  if (!publishers) {
    line(os::Stream::err, publishers.error().chain());
    return 1;
  }
  {
    std::lock_guard guard(lock);
    if (auto applied = apply_and_wait(*subscription, *publishers); !applied)
      GRAPH_DIAG(error, log::components::kTopics, "Failed to subscribe to all publishers of topic '", topic,
                 "': ", applied.error().text());
  }
  line(os::Stream::out, "ready");

  // Idle until stopped, polling the signal, as the listener does.
  while (!shutdown_signal) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  (void)master.unregister_subscriber(topic);
  {
    std::lock_guard guard(lock);
    subscription.reset();
  }
  log::flush_before_exit();
  os::exit_process(0);
}
