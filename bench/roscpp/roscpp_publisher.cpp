// The publisher that users of ROS 1 would write instead of one on our library, as a
// peer of the benchmark's publishing side: roscpp's public API only (Debian's
// libroscpp-dev). It advertises std_msgs/String, waits for its subscribers, then
// publishes the same texts as bench_publisher ("<seq> <send time in ns>", padded to
// --size) with the same pacing, at a fixed rate or flat out for a given time, and writes
// the same event lines ("registered", "sending", "done ..."; times in nanoseconds of
// CLOCK_MONOTONIC, which the harness and the line stamper share). After "done" it
// waits for SIGINT (roscpp's own handler shuts the node down) and exits 0; the node
// withdraws its registrations on the way out.
//
// Usage: roscpp_publisher [--topic chatter] [--rate R (0: flat out)] [--duration S]
//          [--subscribers N] [--wait S] [--size BYTES] [--queue N] [--settle S]
//          [ROS remappings...]

#include <ros/ros.h>
#include <std_msgs/String.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// As bench_publisher: sleeps end this long before a message is due, the rest is spun.
constexpr std::int64_t kSpinNs = 30'000;

struct Options {
  std::string topic = "chatter";
  double rate = 1000;  // 0: flat out
  double duration = 5;
  std::size_t subscribers = 1;
  double wait = 30;
  std::size_t size = 0;
  std::size_t queue = 1000;  // roscpp's publisher queue, in messages
  double settle = 0.2;
};

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "roscpp_publisher: %s\n", why.c_str());
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string key = argv[i];
    if (i + 1 >= argc) usage("missing value for " + key);
    std::string value = argv[++i];
    if (key == "--topic") o.topic = value;
    else if (key == "--rate") o.rate = std::stod(value);
    else if (key == "--duration") o.duration = std::stod(value);
    else if (key == "--subscribers") o.subscribers = std::stoul(value);
    else if (key == "--wait") o.wait = std::stod(value);
    else if (key == "--size") o.size = std::stoul(value);
    else if (key == "--queue") o.queue = std::stoul(value);
    else if (key == "--settle") o.settle = std::stod(value);
    else usage("unknown option " + key);
  }
  return o;
}

std::int64_t now_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void sleep_ns(std::int64_t ns) {
  timespec t{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (::nanosleep(&t, &t) != 0) {
  }
}

void wait_until_ns(std::int64_t due) {
  auto now = now_ns();
  if (due - now > kSpinNs) sleep_ns(due - kSpinNs - now);
  while (now_ns() < due) __builtin_ia32_pause();
}

std::int64_t cpu_ns() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto ns = [](const timeval& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + std::int64_t(t.tv_usec) * 1000; };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// One event line, flushed, so that the harness reads it as it comes.
void emit(const std::string& line) {
  std::string whole = line + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stdout);
  std::fflush(stdout);
}

// The text of message `seq`, stamped now, as bench_publisher writes it.
void stamp(std::string& text, std::uint64_t seq, std::size_t size) {
  text = std::to_string(seq);
  text += ' ';
  text += std::to_string(now_ns());
  if (text.size() < size) text.resize(size, 'x');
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
  std::uint64_t offered = 0;
  const auto duration_ns = static_cast<std::int64_t>(o.duration * 1e9);
  std::int64_t max_late = 0;
  std::uint64_t late_100us = 0;
  const auto cpu_start = cpu_ns();
  const auto start = now_ns();
  emit("sending " + std::to_string(start));
  if (o.rate > 0) {
    const auto count = static_cast<std::uint64_t>(o.rate * o.duration + 0.5);
    const double period = 1e9 / o.rate;
    for (std::uint64_t seq = 0; seq < count && ros::ok(); ++seq) {
      auto due = start + static_cast<std::int64_t>(static_cast<double>(seq) * period);
      wait_until_ns(due);
      auto late = now_ns() - due;
      max_late = std::max(max_late, late);
      if (late > 100'000) ++late_100us;
      stamp(message.data, seq, o.size);
      publisher.publish(message);
      ++offered;
    }
  } else {
    for (std::uint64_t seq = 0; ros::ok(); ++seq) {
      if ((seq & 255) == 0 && now_ns() - start >= duration_ns) break;
      stamp(message.data, seq, o.size);
      publisher.publish(message);
      ++offered;
    }
  }
  const auto elapsed = now_ns() - start;
  const auto cpu = cpu_ns() - cpu_start;
  emit("done " + std::to_string(now_ns()) + " offered=" + std::to_string(offered) +
       " elapsed_ns=" + std::to_string(elapsed) + " cpu_ns=" + std::to_string(cpu) +
       " max_late_ns=" + std::to_string(max_late) + " late_100us=" + std::to_string(late_100us) +
       " failed=0 subscribers_left=" + std::to_string(publisher.getNumSubscribers()));

  // roscpp's own threads may still be sending the queue's last messages: the harness
  // drains the subscriber, then sends SIGINT.
  while (ros::ok()) sleep_ns(50'000'000);
  return 0;
}
