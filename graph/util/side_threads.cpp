#include "graph/util/side_threads.hpp"

#include <utility>

namespace graph::util {

SideThreads::SideThreads(std::size_t threads, std::function<void()> on_start)
    : most_(threads == 0 ? 1 : threads), on_start_(std::move(on_start)) {}

SideThreads::~SideThreads() { stop(); }

void SideThreads::post(Job job) {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  waiting_.push_back(std::move(job));
  // A thread that is under way takes the next job only when it is done: start another
  // while fewer than the most run.
  if (threads_.size() - finished_.size() >= most_) return;
  reap();
  threads_.emplace_back();
  auto self = std::prev(threads_.end());
  *self = std::thread([this, self] { run(self); });
}

void SideThreads::set_on_start(std::function<void()> on_start) {
  std::lock_guard lock(mutex_);
  on_start_ = std::move(on_start);
}

void SideThreads::run(Threads::iterator self) {
  std::function<void()> on_start;
  {
    std::lock_guard lock(mutex_);
    on_start = on_start_;
  }
  if (on_start) on_start();
  std::unique_lock lock(mutex_);
  for (;;) {
    if (waiting_.empty() || stopped_) {
      finished_.push_back(self);
      return;
    }
    Job next = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    next();
    // What the job holds goes before the lock is taken again.
    next = nullptr;
    lock.lock();
  }
}

void SideThreads::reap() {
  for (auto ended : finished_) {
    ended->join();
    threads_.erase(ended);
  }
  finished_.clear();
}

void SideThreads::stop() {
  Threads all;
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(waiting_);
    finished_.clear();
    all.swap(threads_);
  }
  dropped.clear();
  for (auto& thread : all)
    if (thread.joinable()) thread.join();
}

}  // namespace graph::util
