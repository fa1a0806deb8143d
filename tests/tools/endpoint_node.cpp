// A stand-in node for process-level tests of the node XML-RPC endpoint: starts the
// endpoint in front of a fixed fake node (subscribes /x, publishes /rosout), prints
// its URI on a line of its own, prints each publisher list it is given, and ends with status 0 once a shutdown request has
// come through the endpoint. Settings from ROS_MASTER_URI and ROS_HOSTNAME.

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

#include "graph/log/diagnostics.hpp"
#include "graph/node/io_loop.hpp"
#include "graph/os/platform.hpp"
#include "graph/xmlrpc/endpoint/server.hpp"

namespace {

using namespace graph::xmlrpc::endpoint;

class FixedNode : public NodeView {
 public:
  std::vector<TopicType> subscriptions() override { return {{"/x", "std_msgs/String"}}; }
  std::vector<TopicType> publications() override { return {{"/rosout", "rosgraph_msgs/Log"}}; }
  std::optional<int> publication_port(std::string_view topic) override {
    return topic == "/rosout" ? std::optional<int>(45678) : std::nullopt;
  }
  // Shows each publisher list it is given as "publishers <topic>: <uri> <uri>...".
  void apply_publishers(std::string_view topic, std::vector<std::string> uris, PublishersApplied done) override {
    std::string line = "publishers " + std::string(topic) + ":";
    for (const auto& uri : uris) line += " " + uri;
    {
      std::lock_guard lock(output_);
      std::cout << line << std::endl;
    }
    done(std::nullopt);
  }

 private:
  std::mutex output_;
};

std::atomic<bool> shutdown_signal{false};

}  // namespace

int main() {
  graph::log::switch_on();
  const std::string host = graph::os::env("ROS_HOSTNAME").value_or("localhost");
  const std::string master = graph::os::env("ROS_MASTER_URI").value_or("http://localhost:11311/");
  FixedNode node;
  // Never stopped: the process ends with it running, as the node's loop does.
  auto* loop = new graph::node::IoLoop();
  auto server = Server::start(loop->context(), ServerSettings{host, host, master, "/endpoint_node"}, node,
                              [] { shutdown_signal = true; });
  if (!server) {
    std::cerr << server.error().chain() << std::endl;
    return 1;
  }
  std::cout << (*server)->uri() << std::endl;
  while (!shutdown_signal) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // As the real node does: leave without waiting for the endpoint's threads.
  std::cout.flush();
  graph::os::exit_process(0);
}
