// Our library's publisher in the benchmark's publishing side: advertises
// std_msgs/String with node::advertise, waits for its subscribers, then publishes the
// same texts as bench_publisher ("<seq> <send time in ns>", padded to --size) with the
// same pacing, at a fixed rate or flat out for a given time. It writes the same event
// lines as bench_publisher (events.hpp: "registered", "sending", "done ..."), so the
// harness reads every publisher alike; after "done" it waits for SIGINT or SIGTERM (a
// shutdown request), withdraws the publication and exits 0.
//
// Usage: graph_publisher [--topic chatter] [--rate R (0: flat out)] [--duration S]
//          [--subscribers N] [--wait S] [--size BYTES] [--queue N] [--settle S]
//          [ROS remappings...]

#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/events.hpp"
#include "graph/fatal/fatal.hpp"
#include "graph/msgs/string.hpp"
#include "graph/node/checks.hpp"
#include "graph/node/node.hpp"
#include "graph/os/process.hpp"
#include "graph/util/concat.hpp"

namespace {

using graph::util::concat;

// As bench_publisher: sleeps end this long before a message is due, the rest is spun.
constexpr std::int64_t kSpinNs = 30'000;

struct Options {
  std::string topic = "chatter";
  double rate = 1000;  // 0: flat out
  double duration = 5;
  std::size_t subscribers = 1;
  double wait = 30;
  std::size_t size = 0;               // pad every text to at least this many bytes
  std::size_t queue = 1000;           // each subscriber's drop-oldest queue, in messages
  double settle = 0.2;                // pause between the last connection and the first send
  std::vector<std::string> ros_args;  // the program path and the remappings, for init
};

[[noreturn]] void usage(std::string_view why) {
  std::fprintf(stderr, "graph_publisher: %.*s\n", static_cast<int>(why.size()), why.data());
  std::exit(2);
}

Options parse(const std::vector<std::string>& args) {
  Options o;
  o.ros_args.push_back(args.at(0));
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view key = args[i];
    if (key.find(":=") != std::string_view::npos) {
      o.ros_args.push_back(args[i]);
      continue;
    }
    if (i + 1 >= args.size()) usage(concat("missing value for ", key));
    const std::string& value = args[++i];
    if (key == "--topic") o.topic = value;
    else if (key == "--rate") o.rate = std::stod(value);
    else if (key == "--duration") o.duration = std::stod(value);
    else if (key == "--subscribers") o.subscribers = std::stoul(value);
    else if (key == "--wait") o.wait = std::stod(value);
    else if (key == "--size") o.size = std::stoul(value);
    else if (key == "--queue") o.queue = std::stoul(value);
    else if (key == "--settle") o.settle = std::stod(value);
    else usage(concat("unknown option ", key));
  }
  return o;
}

// The text of message `seq`, stamped now, as bench_publisher writes it.
void stamp(std::string& text, std::uint64_t seq, std::size_t size) {
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + 24, seq).ptr;
  *end++ = ' ';
  end = std::to_chars(end, end + 24, bench::now_ns()).ptr;
  text.assign(buffer, end);
  if (text.size() < size) text.resize(size, 'x');
}

void wait_until_ns(std::int64_t due) {
  auto now = bench::now_ns();
  if (due - now > kSpinNs)
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(due - kSpinNs)));
  while (bench::now_ns() < due) __builtin_ia32_pause();
}

std::int64_t cpu_ns() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto ns = [](const timeval& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + std::int64_t(t.tv_usec) * 1000; };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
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
    stamp(message.data, seq, o.size);
    if (publication.publish(message)) ++offered;
    else ++failed;
  };
  const auto duration_ns = static_cast<std::int64_t>(o.duration * 1e9);
  std::int64_t max_late = 0;
  std::uint64_t late_100us = 0;
  const auto cpu_start = cpu_ns();
  const auto start = bench::now_ns();
  bench::emit(concat("sending ", start));
  if (o.rate > 0) {
    const auto count = static_cast<std::uint64_t>(o.rate * o.duration + 0.5);
    const double period = 1e9 / o.rate;
    for (std::uint64_t seq = 0; seq < count && graph::node::ok(); ++seq) {
      auto due = start + static_cast<std::int64_t>(static_cast<double>(seq) * period);
      wait_until_ns(due);
      auto late = bench::now_ns() - due;
      max_late = std::max(max_late, late);
      if (late > 100'000) ++late_100us;
      send(seq);
    }
  } else {
    for (std::uint64_t seq = 0; graph::node::ok(); ++seq) {
      if ((seq & 255) == 0 && bench::now_ns() - start >= duration_ns) break;
      send(seq);
    }
  }
  const auto elapsed = bench::now_ns() - start;
  const auto cpu = cpu_ns() - cpu_start;
  bench::emit(concat("done ", bench::now_ns(), " offered=", offered, " elapsed_ns=", elapsed, " cpu_ns=", cpu,
                     " max_late_ns=", max_late, " late_100us=", late_100us, " failed=", failed,
                     " subscribers_left=", publication.subscriber_count()));

  // The loop thread may still be sending the queue's last frames: the harness drains
  // the subscriber, then asks for the shutdown.
  graph::node::Rate idle(20);
  while (graph::node::ok()) idle.sleep();
  publication.release();
  return 0;
}
