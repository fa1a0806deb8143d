#pragma once
// Threads beside an I/O loop, for jobs that must not take one of its threads: a
// blocking system call (a name look-up) or a long computation (parsing a large request).
// A pool runs up to a fixed number of jobs at once, in the order they came; the rest
// wait. Its threads start as jobs come and end when none is left.
//
// Each kind of job has a pool of its own, a service of the io_context named by a tag
// type with `kThreads` (and, if its threads are to do something first, such as naming
// themselves, a static `on_thread_start()`): made on first use, stopped with the
// context.
// Lifetime: the pool's end (the context's shutdown, or its destruction) drops the jobs
// still waiting and joins the threads, which finish the jobs under way first.

#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>

namespace graph::util {

class SideThreads {
 public:
  using Job = std::function<void()>;

  // `on_start`, when given, runs first on each thread the pool starts.
  explicit SideThreads(std::size_t threads, std::function<void()> on_start = {});
  // Stops, as stop() does.
  ~SideThreads();
  SideThreads(const SideThreads&) = delete;
  SideThreads& operator=(const SideThreads&) = delete;

  // Runs `job` on one of the pool's threads, after the jobs that came before it. Any
  // thread. After stop(), the job is dropped. A job that throws is a fault of ours and
  // reaches the fatal-stop report.
  void post(Job job);
  // Runs `on_start` first on each thread started from now on, in place of the one
  // given before. Any thread.
  void set_on_start(std::function<void()> on_start);
  // Drops the waiting jobs (their destructors run on the calling thread, outside the
  // pool's lock) and joins the threads. Not from a job.
  void stop();

 private:
  using Threads = std::list<std::thread>;
  void run(Threads::iterator self);
  // Joins the threads that have ended; under mutex_.
  void reap();

  const std::size_t most_;
  std::function<void()> on_start_;  // guarded by mutex_
  std::mutex mutex_;
  // Guarded by mutex_.
  std::deque<Job> waiting_;
  Threads threads_;
  std::vector<Threads::iterator> finished_;  // ended, to be joined
  bool stopped_ = false;
};

namespace detail {

template <class Tag>
class SideThreadsService : public boost::asio::execution_context::service {
 public:
  using key_type = SideThreadsService;
  static inline boost::asio::execution_context::id id;

  explicit SideThreadsService(boost::asio::execution_context& context)
      : boost::asio::execution_context::service(context), threads(Tag::kThreads, on_start()) {}

  SideThreads threads;

 private:
  static std::function<void()> on_start() {
    if constexpr (requires { Tag::on_thread_start(); }) return [] { Tag::on_thread_start(); };
    else return {};
  }
  void shutdown() override { threads.stop(); }
};

}  // namespace detail

// The pool of `io` for the jobs that `Tag` names.
template <class Tag>
SideThreads& side_threads(boost::asio::io_context& io) {
  return boost::asio::use_service<detail::SideThreadsService<Tag>>(io).threads;
}

}  // namespace graph::util
