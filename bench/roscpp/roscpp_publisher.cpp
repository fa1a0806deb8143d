// The publisher that users of ROS 1 would write instead of one on our library, as a
// peer of the benchmark's publishing side: roscpp's public API only (Debian's
// libroscpp-dev). It advertises std_msgs/String, waits for its subscribers, then
// publishes the same texts as bench_publisher ("<seq> <send time in ns>", padded to
// --size) with the same pacing, at a fixed rate or flat out for a given time, and writes
// the same event lines ("registered", "sending", "done ..."; times in nanoseconds of
// CLOCK_MONOTONIC, which the harness and the line stamper share). The options, the
// texts and the pacing are bench/pacing.hpp's, which the other two publishers use too;
// that header needs nothing of our library. After "done" it waits for SIGINT (roscpp's
// own handler shuts the node down) and exits 0; the node withdraws its registrations on
// the way out.
//
// Usage: roscpp_publisher [--topic chatter] [--rate R (0: flat out)] [--duration S]
//          [--subscribers N] [--wait S] [--size BYTES] [--queue N] [--settle S]
//          [--pace spin|tick] [ROS remappings...]

#include <ros/ros.h>
#include <std_msgs/String.h>
#include <sys/prctl.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/pacing.hpp"

namespace {

using bench::now_ns;

struct Options : bench::PublishOptions {
  std::size_t queue = 1000;  // roscpp's publisher queue, in messages
};

Options parse(int argc, char** argv) {
  Options o;
  o.topic = "chatter";
  bench::parse_options("roscpp_publisher", std::vector<std::string>(argv, argv + argc), o,
                       [&](const std::string& key, auto& value) {
                         if (key == "--queue") o.queue = std::stoul(value());
                         else return false;
                         return true;
                       });
  return o;
}

void sleep_ns(std::int64_t ns) { bench::sleep_until_ns(now_ns() + ns); }

// One event line, flushed, so that the harness reads it as it comes.
void emit(const std::string& line) {
  std::string whole = line + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  ros::init(argc, argv, "roscpp_publisher");
  // ros::init has taken the remappings out of argv; what is left is ours.
  Options o = parse(argc, argv);
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  ros::NodeHandle node;
  ros::Publisher publisher = node.advertise<std_msgs::String>(o.topic, static_cast<std::uint32_t>(o.queue));
  emit("registered " + std::to_string(now_ns()));

  const auto wait_end = now_ns() + static_cast<std::int64_t>(o.wait * 1e9);
  while (publisher.getNumSubscribers() < o.subscribers && ros::ok() && now_ns() < wait_end) sleep_ns(1'000'000);
  if (publisher.getNumSubscribers() < o.subscribers) {
    emit("timeout " + std::to_string(now_ns()) + " " + std::to_string(publisher.getNumSubscribers()) + " of " +
         std::to_string(o.subscribers) + " subscribers connected");
    return 3;
  }
  sleep_ns(static_cast<std::int64_t>(o.settle * 1e9));

  std_msgs::String message;
  auto send = [&](std::uint64_t seq) {
    bench::stamp(message.data, seq, o.size);
    publisher.publish(message);
  };
  auto go = [] { return ros::ok(); };
  const auto cpu_start = bench::cpu_ns();
  const auto start = now_ns();
  emit("sending " + std::to_string(start));
  auto report = o.rate > 0 ? bench::paced(o.rate, o.duration, o.pace, start, send, go)
                           : bench::flat_out(o.duration, start, send, go);
  const auto elapsed = now_ns() - start;
  const auto cpu = bench::cpu_ns() - cpu_start;
  emit("done " + std::to_string(now_ns()) + " " + bench::done_fields(report.sent, elapsed, cpu, report) +
       " failed=0 subscribers_left=" + std::to_string(publisher.getNumSubscribers()));

  // roscpp's own threads may still be sending the queue's last messages: the harness
  // drains the subscriber, then sends SIGINT.
  while (ros::ok()) sleep_ns(50'000'000);
  return 0;
}
