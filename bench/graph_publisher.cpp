// Our library's publisher in the benchmark's publishing side: advertises
// std_msgs/String with node::advertise, waits for its subscribers, then publishes the
// same texts as bench_publisher ("<seq> <send time in ns>", padded to --size) with the
// same pacing (pacing.hpp), at a fixed rate or flat out for a given time. It writes the
// same event lines as bench_publisher (events.hpp: "registered", "sending", "done ..."),
// so the harness reads every publisher alike; after "done" it waits for SIGINT or
// SIGTERM (a shutdown request), withdraws the publication and exits 0.
//
// Usage: graph_publisher [--topic chatter] [--rate R (0: flat out)] [--duration S]
//          [--subscribers N] [--wait S] [--size BYTES] [--queue N] [--settle S]
//          [--pace spin|tick] [ROS remappings...]

#include <sys/prctl.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/events.hpp"
#include "bench/pacing.hpp"
#include "graph/fatal/fatal.hpp"
#include "graph/msgs/string.hpp"
#include "graph/node/checks.hpp"
#include "graph/node/node.hpp"
#include "graph/os/process.hpp"
#include "graph/util/concat.hpp"

namespace {

using graph::util::concat;

struct Options : bench::PublishOptions {
  std::size_t queue = 1000;           // each subscriber's drop-oldest queue, in messages
  std::vector<std::string> ros_args;  // the program path and the remappings, for init
};

Options parse(const std::vector<std::string>& args) {
  Options o;
  o.topic = "chatter";
  o.ros_args.push_back(args.at(0));
  bench::parse_options("graph_publisher", args, o, [&](const std::string& key, auto& value) {
    if (key.find(":=") != std::string::npos) o.ros_args.push_back(key);
    else if (key == "--queue") o.queue = std::stoul(value());
    else return false;
    return true;
  });
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  auto args = graph::os::arguments(argc, argv);
  if (!args) graph::fatal_stop(args.error().text());
  Options o = parse(*args);
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  if (auto initialised = graph::node::init(o.ros_args, "graph_publisher", true); !initialised)
    graph::fatal_stop("ROS init failed!: " + initialised.error().render());

  auto advertised = graph::node::advertise<graph::msgs::String>(o.topic, o.queue);
  graph::node::req(advertised);
  graph::node::Publication publication = std::move(*advertised);
  bench::emit(concat("registered ", bench::now_ns()));

  const auto wait_end = bench::now_ns() + static_cast<std::int64_t>(o.wait * 1e9);
  while (publication.subscriber_count() < o.subscribers && graph::node::ok() && bench::now_ns() < wait_end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (publication.subscriber_count() < o.subscribers) {
    bench::emit(concat("timeout ", bench::now_ns(), " ", publication.subscriber_count(), " of ", o.subscribers,
                       " subscribers connected"));
    publication.release();
    return 3;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(o.settle));

  graph::msgs::String message;
  std::uint64_t offered = 0, failed = 0;
  auto send = [&](std::uint64_t seq) {
    bench::stamp(message.data, seq, o.size);
    if (publication.publish(message)) ++offered;
    else ++failed;
  };
  auto go = [] { return graph::node::ok(); };
  const auto cpu_start = bench::cpu_ns();
  const auto start = bench::now_ns();
  bench::emit(concat("sending ", start));
  auto report = o.rate > 0 ? bench::paced(o.rate, o.duration, o.pace, start, send, go)
                           : bench::flat_out(o.duration, start, send, go);
  const auto elapsed = bench::now_ns() - start;
  const auto cpu = bench::cpu_ns() - cpu_start;
  bench::emit(concat("done ", bench::now_ns(), " ", bench::done_fields(offered, elapsed, cpu, report),
                     " failed=", failed, " subscribers_left=", publication.subscriber_count()));

  // The loop thread may still be sending the queue's last frames: the harness drains
  // the subscriber, then asks for the shutdown.
  graph::node::Rate idle(20);
  while (graph::node::ok()) idle.sleep();
  publication.release();
  return 0;
}
