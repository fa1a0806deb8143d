// The benchmark's publisher: registers a std_msgs/String topic at the master, serves
// its subscribers over TCPROS and sends texts "<seq> <send time in ns>" at a fixed
// rate (paced as pacing.hpp says), or flat out, for a given time. Event lines on
// standard output tell the harness what happened (see events.hpp); after "done ..." it
// waits for SIGINT or SIGTERM, unregisters and exits 0.
//
// With --pace-only it is the publishing side's control run: the same pacing at the same
// rate with the sends left out, no master, no subscriber; "sending" and "done" as ever,
// so that the harness takes its CPU time as the publishers' and sets theirs above it.
//
// Usage: bench_publisher [--master URI] [--topic /chatter] [--rate R (0: flat out)]
//          [--duration S] [--subscribers N] [--wait S] [--size BYTES] [--batch FRAMES]
//          [--settle S] [--pace spin|tick] [--pace-only]

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/events.hpp"
#include "bench/pacing.hpp"
#include "bench/topic_server.hpp"
#include "bench/xmlrpc_http.hpp"
#include "graph/msgs/string_codec.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/util/concat.hpp"

namespace {

using graph::util::concat;

constexpr std::string_view kCallerId = "/bench_publisher";
constexpr std::string_view kProgram = "bench_publisher";

struct Options : bench::PublishOptions {
  std::string master = std::getenv("ROS_MASTER_URI") ? std::getenv("ROS_MASTER_URI") : "http://127.0.0.1:11311/";
  std::string host = "127.0.0.1";
  std::size_t batch = 16;  // frames per write when flat out
  bool pace_only = false;  // the control run: pace, send nothing
};

[[noreturn]] void usage(std::string_view why) { bench::usage_exit(kProgram, why); }

Options parse(int argc, char** argv) {
  Options o;
  o.topic = "/chatter";
  bench::parse_options(kProgram, std::vector<std::string>(argv, argv + argc), o,
                       [&](const std::string& key, auto& value) {
                         if (key == "--master") o.master = value();
                         else if (key == "--host") o.host = value();
                         else if (key == "--batch") o.batch = std::max<std::size_t>(1, std::stoul(value()));
                         else if (key == "--pace-only") o.pace_only = true;
                         else return false;
                         return true;
                       });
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
    bench::stamp(text_, seq, size_);
    (void)graph::msgs::append_string_frame(pending_, text_);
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
  std::string text_;
  std::size_t pending_count_ = 0;
  std::uint64_t offered_ = 0;
};

// The control run (--pace-only): the publishers' pacing at the same rate, every send
// left out. Its CPU time is what the pacing alone costs.
[[noreturn]] void pace_only(const Options& o, const sigset_t& stop_signals) {
  if (o.rate <= 0) usage("--pace-only needs a rate above 0: flat out has no pacing");
  const auto cpu_start = bench::cpu_ns();
  const auto start = bench::now_ns();
  bench::emit(concat("sending ", start));
  auto report = bench::paced(
      o.rate, o.duration, o.pace, start, [](std::uint64_t) {}, [] { return true; });
  const auto elapsed = bench::now_ns() - start;
  const auto cpu = bench::cpu_ns() - cpu_start;
  bench::emit(concat("done ", bench::now_ns(), " ", bench::done_fields(report.sent, elapsed, cpu, report)));
  int signal = 0;
  sigwait(&stop_signals, &signal);
  std::_Exit(0);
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
  if (o.pace_only) pace_only(o, stop_signals);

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

  auto go = [&] { return sender.subscribers() > 0; };
  const auto cpu_start = bench::cpu_ns();
  const auto start = bench::now_ns();
  bench::emit(concat("sending ", start));
  bench::PaceReport report;
  if (o.rate > 0) {
    // One write per message, each stamped right before its write.
    auto send = [&](std::uint64_t seq) {
      sender.add(seq);
      sender.flush();
    };
    report = bench::paced(o.rate, o.duration, o.pace, start, send, go);
  } else {
    auto send = [&](std::uint64_t seq) {
      sender.add(seq);
      if (sender.pending() >= o.batch) sender.flush();
    };
    report = bench::flat_out(o.duration, start, send, go);
    sender.flush();
  }
  const auto elapsed = bench::now_ns() - start;
  const auto cpu = bench::cpu_ns() - cpu_start;
  bench::emit(concat("done ", bench::now_ns(), " ", bench::done_fields(sender.offered(), elapsed, cpu, report),
                     " subscribers_left=", sender.subscribers()));

  int signal = 0;
  sigwait(&stop_signals, &signal);
  call_master(o, "unregisterPublisher",
              {bench::xml_string(kCallerId), bench::xml_string(o.topic), bench::xml_string(server.api_uri())});
  std::_Exit(0);
}
