#include "graph/time/simulated_clock.hpp"

#include <condition_variable>

namespace graph::time {

// Lives on the sleeping thread's stack. `woken` is set, and the entry taken out,
// under the clock's lock; the thread leaves only after it has seen `woken`, so the
// waker never touches a waiter that is gone.
struct SimulatedClock::Waiter {
  std::condition_variable wake;
  bool woken = false;
};

Result<Time> SimulatedClock::now() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void SimulatedClock::on_clock(Time clock) {
  std::lock_guard lock(mutex_);
  current_ = clock;
  const std::int64_t reached = clock.total_nanoseconds();
  while (!waiters_.empty() && waiters_.begin()->first <= reached) {
    Waiter* waiter = waiters_.begin()->second;
    waiters_.erase(waiters_.begin());
    waiter->woken = true;
    waiter->wake.notify_one();
  }
}

void SimulatedClock::sleep_for(Duration d) {
  if (d.sec < 0 || d.nsec < 0) return;
  std::unique_lock lock(mutex_);
  wait_locked(lock, current_ + d);
}

Status SimulatedClock::sleep_until(Time t) {
  std::unique_lock lock(mutex_);
  wait_locked(lock, t);
  return {};
}

void SimulatedClock::wait_for_start() {
  std::unique_lock lock(mutex_);
  if (!current_.is_zero()) return;
  // The earliest time other than zero: any clock message past zero ends the wait.
  wait_locked(lock, Time{0, 1});
}

void SimulatedClock::wake_for_shutdown() {
  std::lock_guard lock(mutex_);
  shut_down_ = true;
  for (auto& [deadline, waiter] : waiters_) {
    waiter->woken = true;
    waiter->wake.notify_one();
  }
  waiters_.clear();
}

std::size_t SimulatedClock::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

void SimulatedClock::wait_locked(std::unique_lock<std::mutex>& lock, Time deadline) {
  if (shut_down_) return;
  Waiter waiter;
  waiters_.emplace(deadline.total_nanoseconds(), &waiter);
  waiter.wake.wait(lock, [&] { return waiter.woken; });
}

}  // namespace graph::time
