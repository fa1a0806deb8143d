#pragma once
// The node's one I/O loop: a single Asio io_context that serves every socket of the
// node (the XML-RPC endpoint, the /rosout publication, the subscriptions and their
// requestTopic calls), run by a small fixed set of threads.
//
// Lifetime: node initialisation starts it before anything that opens a socket; the
// node owns it for the rest of the process. stop() ends the threads (handlers still
// queued are dropped) and joins them; it is never called from a loop thread. The
// process may also end with the loop running: nothing waits for its threads then.

#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace graph::node {

class IoLoop {
 public:
  // One thread. Every handler is short, so a second thread buys no throughput; with two,
  // each readiness event made the thread that waited in epoll wake the other to wait in
  // its place (a futex wake and two context switches per message read), and the strands'
  // handlers hopped between them. One thread also makes the context's concurrency hint 1,
  // so Asio keeps the thread's own posts in its private queue and wakes nobody. The price:
  // while the shutdown request's master call blocks the thread (bounded by its time limit,
  // at most a few seconds at exit) the loop's other sockets wait; that call does not use
  // the loop, so nothing waits on itself.
  static constexpr int kThreads = 1;

  // Starts the threads, named "io-<n>" in fatal-stop reports.
  explicit IoLoop(int threads = kThreads);
  // Stops and joins, as stop().
  ~IoLoop();
  IoLoop(const IoLoop&) = delete;
  IoLoop& operator=(const IoLoop&) = delete;

  boost::asio::io_context& context() noexcept { return context_; }

  // Lets the threads end and joins them. Idempotent; not from a loop thread.
  void stop();

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_;
  std::vector<std::thread> threads_;
};

}  // namespace graph::node
