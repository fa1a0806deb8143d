// The benchmark's publisher: registers a std_msgs/String topic at the master, serves
// its subscribers over TCPROS and sends texts "<seq> <send time in ns>" at a fixed
// rate, or flat out, for a given time. Event lines on standard output tell the harness
// what happened (see events.hpp); after "done ..." it waits for SIGINT or SIGTERM,
// unregisters and exits 0.
//
// Usage: bench_publisher [--master URI] [--topic /chatter] [--rate R (0: flat out)]
//          [--duration S] [--subscribers N] [--wait S] [--size BYTES] [--batch FRAMES]
//          [--settle S]

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/events.hpp"
#include "bench/topic_server.hpp"
#include "bench/xmlrpc_http.hpp"
#include "graph/msgs/string_codec.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/util/concat.hpp"

namespace {

using graph::util::concat;

constexpr std::string_view kCallerId = "/bench_publisher";
// Sleeps end this long before a message is due; the rest is spun, so that the send
// times keep to the schedule at 50 000 msg/s, far below what a sleep resolves.
constexpr std::int64_t kSpinNs = 30'000;

struct Options {
  std::string master = std::getenv("ROS_MASTER_URI") ? std::getenv("ROS_MASTER_URI") : "http://127.0.0.1:11311/";
  std::string topic = "/chatter";
  std::string host = "127.0.0.1";
  double rate = 1000;  // 0: flat out
  double duration = 5;
  std::size_t subscribers = 1;
  double wait = 30;
  std::size_t size = 0;    // pad every text to at least this many bytes
  std::size_t batch = 16;  // frames per write when flat out
  double settle = 0.2;     // pause between the last connection and the first send
};

[[noreturn]] void usage(std::string_view why) {
  std::fprintf(stderr, "bench_publisher: %.*s\n", static_cast<int>(why.size()), why.data());
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view key = argv[i];
    if (i + 1 >= argc) usage(concat("missing value for ", key));
    std::string value = argv[++i];
    if (key == "--master") o.master = value;
    else if (key == "--topic") o.topic = value;
    else if (key == "--host") o.host = value;
    else if (key == "--rate") o.rate = std::stod(value);
    else if (key == "--duration") o.duration = std::stod(value);
    else if (key == "--subscribers") o.subscribers = std::stoul(value);
    else if (key == "--wait") o.wait = std::stod(value);
    else if (key == "--size") o.size = std::stoul(value);
    else if (key == "--batch") o.batch = std::max<std::size_t>(1, std::stoul(value));
    else if (key == "--settle") o.settle = std::stod(value);
    else usage(concat("unknown option ", key));
  }
  return o;
}

// Makes one master call and stops the process unless it answers with code 1.
void call_master(const Options& o, std::string_view method, std::initializer_list<std::string> params) {
  auto master = bench::split_http_uri(o.master);
  if (!master) usage(master.error().text());
  auto reply = bench::post(*master, bench::method_call(method, params));
  auto code = reply ? bench::reply_code(*reply) : graph::Result<int>(graph::fail(reply.error()));
  if (!code || *code != 1) {
    std::fprintf(stderr, "bench_publisher: %.*s failed: %s\n", static_cast<int>(method.size()), method.data(),
                 code ? "code is not 1" : code.error().text().c_str());
    std::exit(1);
  }
}

// The sending side: the subscriber sockets, the text of each message and the counts.
class Sender {
 public:
  Sender(std::vector<int> sockets, std::size_t size) : sockets_(std::move(sockets)), size_(size) {}

  // Appends the frame of message `seq`, stamped now, to the pending bytes.
  void add(std::uint64_t seq) {
    char text[64];
    auto end = std::to_chars(text, text + 24, seq).ptr;
    *end++ = ' ';
    end = std::to_chars(end, end + 24, bench::now_ns()).ptr;
    std::string_view data(text, static_cast<std::size_t>(end - text));
    if (data.size() < size_) {
      padded_.assign(data);
      padded_.resize(size_, 'x');
      data = padded_;
    }
    (void)graph::msgs::append_string_frame(pending_, data);
    ++pending_count_;
  }

  // Writes the pending bytes to every subscriber, one write each (blocking); a
  // subscriber whose write fails is dropped. Counts the frames as offered.
  void flush() {
    for (auto it = sockets_.begin(); it != sockets_.end();) {
      if (write_all(*it)) {
        ++it;
      } else {
        ::close(*it);
        it = sockets_.erase(it);
      }
    }
    offered_ += pending_count_;
    pending_count_ = 0;
    pending_.clear();
  }

  std::uint64_t offered() const { return offered_; }
  std::size_t pending() const { return pending_count_; }
  std::size_t subscribers() const { return sockets_.size(); }

 private:
  bool write_all(int fd) {
    std::string_view rest = pending_;
    while (!rest.empty()) {
      auto n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  std::vector<int> sockets_;
  std::size_t size_;
  std::string pending_;
  std::string padded_;
  std::size_t pending_count_ = 0;
  std::uint64_t offered_ = 0;
};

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
  Options o = parse(argc, argv);
  // Every thread inherits this mask: SIGINT and SIGTERM are taken by sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Sleeps end when asked, not up to 50 µs later.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

  bench::TopicServer server(o.host, o.topic, std::string(kCallerId));
  call_master(o, "registerPublisher",
              {bench::xml_string(kCallerId), bench::xml_string(o.topic),
               bench::xml_string(graph::msgs::kStdStringType.name), bench::xml_string(server.api_uri())});
  bench::emit(concat("registered ", bench::now_ns(), " ", server.api_uri()));

  auto sockets =
      server.wait_for_subscribers(o.subscribers, std::chrono::milliseconds(static_cast<std::int64_t>(o.wait * 1000)));
  if (sockets.size() < o.subscribers) {
    bench::emit(
        concat("timeout ", bench::now_ns(), " ", sockets.size(), " of ", o.subscribers, " subscribers connected"));
    std::exit(3);
  }
  Sender sender(std::move(sockets), o.size);
  // The subscriber finishes its start-up (the rest of its main routine) before the
  // harness starts counting its CPU time at "sending".
  std::this_thread::sleep_for(std::chrono::duration<double>(o.settle));

  const auto duration_ns = static_cast<std::int64_t>(o.duration * 1e9);
  std::int64_t max_late = 0;
  std::uint64_t late_100us = 0;
  const auto cpu_start = cpu_ns();
  const auto start = bench::now_ns();
  bench::emit(concat("sending ", start));
  if (o.rate > 0) {
    const auto count = static_cast<std::uint64_t>(o.rate * o.duration + 0.5);
    const double period = 1e9 / o.rate;
    for (std::uint64_t seq = 0; seq < count && sender.subscribers() > 0; ++seq) {
      auto due = start + static_cast<std::int64_t>(static_cast<double>(seq) * period);
      wait_until_ns(due);
      auto late = bench::now_ns() - due;
      max_late = std::max(max_late, late);
      if (late > 100'000) ++late_100us;
      sender.add(seq);
      sender.flush();
    }
  } else {
    for (std::uint64_t seq = 0; sender.subscribers() > 0; ++seq) {
      if ((seq & 255) == 0 && bench::now_ns() - start >= duration_ns) break;
      sender.add(seq);
      if (sender.pending() >= o.batch) sender.flush();
    }
    sender.flush();
  }
  const auto elapsed = bench::now_ns() - start;
  const auto cpu = cpu_ns() - cpu_start;
  bench::emit(concat("done ", bench::now_ns(), " offered=", sender.offered(), " elapsed_ns=", elapsed, " cpu_ns=", cpu,
                     " max_late_ns=", max_late, " late_100us=", late_100us,
                     " subscribers_left=", sender.subscribers()));

  int signal = 0;
  sigwait(&stop_signals, &signal);
  call_master(o, "unregisterPublisher",
              {bench::xml_string(kCallerId), bench::xml_string(o.topic), bench::xml_string(server.api_uri())});
  std::_Exit(0);
}
