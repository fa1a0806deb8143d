// A stand-in node for process-level tests of the node XML-RPC endpoint: starts the
// endpoint in front of a fixed fake node (subscribes /x, publishes /rosout), prints
// its URI on a line of its own, prints each publisher list it is given, and ends with status 0 once a shutdown request
// has come through the endpoint. Settings from ROS_MASTER_URI and ROS_HOSTNAME.

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

#include "graph/log/diagnostics.hpp"
#include "graph/node/io_loop.hpp"
#include "graph/os/platform.hpp"
#include "graph/xmlrpc/endpoint/server.hpp"
#include "tests/support/fake_node.hpp"

namespace {

using namespace graph::xmlrpc::endpoint;

std::atomic<bool> shutdown_signal{false};

}  // namespace

int main() {
  graph::log::switch_on();
  const std::string host = graph::os::env("ROS_HOSTNAME").value_or("localhost");
  const std::string master = graph::os::env("ROS_MASTER_URI").value_or("http://localhost:11311/");
  graph::test::FakeNode node;
  node.subs = {{"/x", "std_msgs/String"}};
  node.pubs = {{"/rosout", "rosgraph_msgs/Log"}};
  node.ports = {{"/rosout", 45678}};
  // Shows each publisher list it is given as "publishers <topic>: <uri> <uri>...".
  std::mutex output;
  node.on_publishers = [&output](std::string_view topic, std::vector<std::string> uris, PublishersApplied done) {
    std::string line = "publishers " + std::string(topic) + ":";
    for (const auto& uri : uris) line += " " + uri;
    {
      std::lock_guard lock(output);
      std::cout << line << std::endl;
    }
    done(graph::Status());
  };
  // Never stopped: the process ends with it running, as the node's loop does.
  auto* loop = new graph::node::IoLoop();
  auto server = Server::start(loop->context(), ServerSettings{host, host, master, "/endpoint_node"}, node,
                              [] { shutdown_signal = true; });
  if (!server) {
    std::cerr << server.error().chain() << std::endl;
    return 1;
  }
  std::cout << (*server)->uri() << std::endl;
  // Idle until stopped, polling the signal, as the listener does.
  while (!shutdown_signal) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // As the real node does: leave without waiting for the endpoint's threads, once the
  // diagnostics raised so far have had their moment.
  std::cout.flush();
  graph::log::flush_before_exit();
  graph::os::exit_process(0);
}
