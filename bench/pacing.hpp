#pragma once
// What the benchmark's three publishers share (bench_publisher, the raw writer;
// graph_publisher, ours on the library; roscpp_publisher, the peer built apart without
// our library): the options they all take, the text of each message, the pacing of the
// sends and the CPU time they report. The same code paces all three, so that whatever
// the pacing costs is the same in each and a run of the pacing alone
// (bench_publisher --pace-only) measures it. Header-only and C++17, since the roscpp
// project includes it from here.
//
// Two pacings at a fixed rate, message `seq` being due at start + seq / rate in both:
//   spin  sleep until 30 us before each message is due, then spin until it is: every send
//         keeps to its own due time, even at 50 000 msg/s, far below what a sleep
//         resolves; it costs a wake-up per message and the spin (at 50 000 msg/s the
//         period is shorter than the spin, so a whole core). The subscriber side of the
//         benchmark paces so, since it measures the latency of each message.
//   tick  sleep until the next 1 ms tick (absolute deadlines), then send every message
//         that is due by then, no spin: the way a timer-driven application publishes. A
//         message goes out up to a tick after its due time; its text carries the moment
//         it is actually sent, so the latency measured from it stays the network's and
//         the subscriber's.

#include <errno.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/clock.hpp"

namespace bench {

enum class Pace { spin, tick };

// The options that every benchmark publisher takes. Each program adds its own (see
// parse_options) and sets its own default topic.
struct PublishOptions {
  std::string topic;
  double rate = 1000;  // messages per second; 0: flat out
  double duration = 5;
  std::size_t subscribers = 1;
  double wait = 30;        // for the subscribers, in seconds
  std::size_t size = 0;    // pad every text to at least this many bytes
  double settle = 0.2;     // pause between the last connection and the first send
  Pace pace = Pace::spin;  // at a fixed rate
};

[[noreturn]] inline void usage_exit(std::string_view program, std::string_view why) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(), static_cast<int>(why.size()),
               why.data());
  std::exit(2);
}

// Reads the command line (args[0] is the program) into `o`. Every other argument is
// offered to `extra(key, value)`, which returns whether it took it; `value()` gives the
// argument after the key, and consumes it, so that an option without a value (a flag, a
// ROS remapping) simply does not call it.
template <class Extra>
void parse_options(std::string_view program, const std::vector<std::string>& args, PublishOptions& o, Extra&& extra) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& key = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) usage_exit(program, "missing value for " + key);
      return args[++i];
    };
    if (key == "--topic") o.topic = value();
    else if (key == "--rate") o.rate = std::stod(value());
    else if (key == "--duration") o.duration = std::stod(value());
    else if (key == "--subscribers") o.subscribers = std::stoul(value());
    else if (key == "--wait") o.wait = std::stod(value());
    else if (key == "--size") o.size = std::stoul(value());
    else if (key == "--settle") o.settle = std::stod(value());
    else if (key == "--pace") {
      const std::string& name = value();
      if (name == "spin") o.pace = Pace::spin;
      else if (name == "tick") o.pace = Pace::tick;
      else usage_exit(program, "--pace takes spin or tick, not " + name);
    } else if (!extra(key, value)) usage_exit(program, "unknown option " + key);
  }
}

// The text of message `seq`: "<seq> <send time in ns>", the time read now, padded with
// 'x' to at least `size` bytes. Called right before the message is published, so that
// the time is that of its send.
inline void stamp(std::string& text, std::uint64_t seq, std::size_t size) {
  char buffer[48];
  auto end = std::to_chars(buffer, buffer + 20, seq).ptr;
  *end++ = ' ';
  end = std::to_chars(end, buffer + sizeof buffer, now_ns()).ptr;
  text.assign(buffer, end);
  if (text.size() < size) text.resize(size, 'x');
}

// CPU time (user + sys) of the whole process, all its threads.
inline std::int64_t cpu_ns() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto ns = [](const timeval& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + std::int64_t(t.tv_usec) * 1000; };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Sleeps until `deadline` (bench::now_ns()) on an absolute deadline, so that a tick
// that took long does not push the later ones back. The caller sets its timer slack to
// 1 ns (PR_SET_TIMERSLACK) beforehand: the sleep then ends when asked, not up to 50 us
// later.
inline void sleep_until_ns(std::int64_t deadline) {
  timespec t{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

// How a run of sends went.
struct PaceReport {
  std::uint64_t sent = 0;     // send calls made
  std::uint64_t wakeups = 0;  // sleeps that ended (spin: up to one per message; tick: one per tick)
  // How late the sends began against their deadlines: spin, each message's send against
  // its due time; tick, each tick's wake-up against the tick (its messages follow one
  // another from there).
  std::int64_t max_late_ns = 0;
  std::uint64_t late_100us = 0;

  void late(std::int64_t ns) {
    max_late_ns = std::max(max_late_ns, ns);
    if (ns > 100'000) ++late_100us;
  }
};

// Sleeps end this long before a message is due under spin pacing; the rest is spun.
constexpr std::int64_t kSpinNs = 30'000;
// The period of tick pacing.
constexpr std::int64_t kTickNs = 1'000'000;

inline void pause_cpu() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Sends rate x duration messages from `start` on (bench::now_ns()), paced by `pace`:
// `send(seq)` publishes message `seq`; the sends stop early once `go()` is false.
template <class Send, class Go>
PaceReport paced(double rate, double duration, Pace pace, std::int64_t start, Send&& send, Go&& go) {
  PaceReport r;
  const auto count = static_cast<std::uint64_t>(rate * duration + 0.5);
  const double period = 1e9 / rate;
  if (pace == Pace::spin) {
    for (std::uint64_t seq = 0; seq < count && go(); ++seq) {
      const auto due = start + static_cast<std::int64_t>(static_cast<double>(seq) * period);
      if (due - now_ns() > kSpinNs) {
        sleep_until_ns(due - kSpinNs);
        ++r.wakeups;
      }
      while (now_ns() < due) pause_cpu();
      r.late(now_ns() - due);
      send(seq);
      ++r.sent;
    }
    return r;
  }
  // The first tick is the start itself (message 0 is due then); each later one is the
  // next multiple of the period after the previous tick's sends ended, so ticks that the
  // sends overran are skipped rather than caught up on with sleeps that end at once.
  for (std::int64_t tick = start; r.sent < count && go();) {
    if (tick != start) {
      sleep_until_ns(tick);
      ++r.wakeups;
      r.late(now_ns() - tick);
    }
    // Every message due by now: those with start + seq / rate <= now.
    const auto elapsed = static_cast<double>(now_ns() - start);
    const auto due = std::min(count, static_cast<std::uint64_t>(elapsed / period) + 1);
    for (; r.sent < due && go(); ++r.sent) send(r.sent);
    tick = start + ((now_ns() - start) / kTickNs + 1) * kTickNs;
  }
  return r;
}

// Sends as fast as `send(seq)` returns for `duration` seconds from `start`, or until
// `go()` is false. The clock is read every 256 messages.
template <class Send, class Go>
PaceReport flat_out(double duration, std::int64_t start, Send&& send, Go&& go) {
  PaceReport r;
  const auto duration_ns = static_cast<std::int64_t>(duration * 1e9);
  for (; go(); ++r.sent) {
    if ((r.sent & 255) == 0 && now_ns() - start >= duration_ns) break;
    send(r.sent);
  }
  return r;
}

// The fields of the "done" event line that every publisher writes, after "done <ns>":
// what it offered, the sending time, its CPU time and how the pacing went.
inline std::string done_fields(std::uint64_t offered, std::int64_t elapsed_ns, std::int64_t cpu, const PaceReport& r) {
  return "offered=" + std::to_string(offered) + " elapsed_ns=" + std::to_string(elapsed_ns) +
         " cpu_ns=" + std::to_string(cpu) + " max_late_ns=" + std::to_string(r.max_late_ns) +
         " late_100us=" + std::to_string(r.late_100us) + " wakeups=" + std::to_string(r.wakeups);
}

}  // namespace bench
