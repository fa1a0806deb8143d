// A stand-in node for process-level tests of the log-topic publication: starts the
// node XML-RPC endpoint (which answers requestTopic for /rosout), creates the
// publication, registers it with registerPublisher, prints "ready <port> <line>"
// (the publication's port and the source line its records carry), then publishes a
// record every 100 ms: "hello 0", "hello 1", ... With an argument N it stops after N
// records, withdraws the publication (unregisterPublisher) and ends with status 0;
// without one it runs until killed. Settings from ROS_MASTER_URI and ROS_HOSTNAME.

#include <atomic>
#include <chrono>
#include <iostream>
#include <source_location>
#include <string>
#include <thread>

#include "graph/log/diagnostics.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/names/identity.hpp"
#include "graph/node/io_loop.hpp"
#include "graph/os/platform.hpp"
#include "graph/tcpros/publication.hpp"
#include "graph/time/wall_clock.hpp"
#include "graph/xmlrpc/endpoint/server.hpp"
#include "graph/xmlrpc/master.hpp"
#include "tests/support/fake_node.hpp"

namespace {

using namespace graph;

constexpr std::string_view kCallerId = "/rosout_node";
constexpr std::string_view kTopic = "/rosout";

[[noreturn]] void give_up(const Error& error) {
  std::cerr << error.chain() << std::endl;
  os::exit_process(1);
}

}  // namespace

int main(int argc, char** argv) {
  log::switch_on();
  const long count = argc > 1 ? std::stol(argv[1]) : 0;
  const std::string host = os::env("ROS_HOSTNAME").value_or("localhost");
  const std::string master_uri = os::env("ROS_MASTER_URI").value_or("http://localhost:11311/");
  const std::string bind = names::bind_address_for(host);

  // The node as the endpoint sees it: it publishes /rosout once the publication exists.
  graph::test::FakeNode node;
  node.subs.clear();
  node.pubs.clear();
  node.ports.clear();
  // The endpoint and the publication share one I/O loop, as in the node; never
  // stopped: the process ends with it running, as the node's loop does.
  auto* loop = new graph::node::IoLoop();
  auto server =
      xmlrpc::endpoint::Server::start(loop->context(), {bind, host, master_uri, std::string(kCallerId)}, node, [] {});
  if (!server) give_up(server.error());
  auto publication = tcpros::Publication::create(loop->context(), {bind, std::string(kTopic), std::string(kCallerId)},
                                                 time::wall_clock());
  if (!publication) give_up(publication.error());
  node.add_publication(std::string(kTopic), std::string(msgs::kRosoutLogType.name), (*publication)->port());
  xmlrpc::Master master(master_uri, std::string(kCallerId), (*server)->uri());
  if (auto registered = master.register_publisher(kTopic, msgs::kRosoutLogType.name); !registered)
    give_up(registered.error());

  msgs::LogRecord record;
  record.level = msgs::kLogInfo;
  record.name = kCallerId;
  record.file = "tests/tools/rosout_node.cpp";
  record.topics = {std::string(kTopic)};
  record.line = std::source_location::current().line();
  std::cout << "ready " << (*publication)->port() << " " << record.line << std::endl;

  for (long n = 0; count == 0 || n < count; ++n) {
    record.msg = "hello " + std::to_string(n);
    if (auto published = (*publication)->publish(record); !published) give_up(published.error());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the records' pace: ten a second
  }
  (*publication)->release();
  if (auto withdrawn = master.unregister_publisher(kTopic); !withdrawn) give_up(withdrawn.error());
  std::cout << "done" << std::endl;
  // As the real node does: leave without waiting for the client library's threads,
  // once the diagnostics raised so far have had their moment.
  log::flush_before_exit();
  os::exit_process(0);
}
