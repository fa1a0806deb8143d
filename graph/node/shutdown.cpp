#include "graph/node/shutdown.hpp"

#include <algorithm>
#include <future>
#include <memory>
#include <utility>

#include "graph/log/diagnostics.hpp"
#include "graph/os/platform.hpp"
#include "graph/os/stalled_output.hpp"
#include "graph/os/thread_name.hpp"

namespace graph::node {

namespace {
// How often the exit's guard looks at the output streams.
constexpr std::chrono::milliseconds kGuardPoll{50};
constexpr std::string_view kShutdownThreadName = "shutdown";
constexpr std::string_view kExitGuardThreadName = "exit-guard";
}  // namespace

Shutdown::Shutdown(Steps steps) : steps_(std::move(steps)) {}

Shutdown::~Shutdown() {
  {
    std::lock_guard lock(exit_mutex_);
    ending_ = true;
  }
  exit_changed_.notify_all();
  if (shutdown_thread_.joinable()) shutdown_thread_.join();
  if (exit_guard_.joinable()) exit_guard_.join();
  if (exit_withdrawals_.joinable()) exit_withdrawals_.join();
}

void Shutdown::withdrawal_started() {
  std::lock_guard lock(exit_mutex_);
  ++withdrawals_in_progress_;
}

void Shutdown::withdrawal_ended() {
  std::lock_guard lock(exit_mutex_);
  --withdrawals_in_progress_;
}

void Shutdown::start_withdrawal_deadline() {
  std::lock_guard lock(exit_mutex_);
  if (!withdrawal_deadline_) withdrawal_deadline_ = std::chrono::steady_clock::now() + kWithdrawalTimeLimit;
}

std::optional<std::chrono::milliseconds> Shutdown::withdrawal_time_left() {
  std::lock_guard lock(exit_mutex_);
  if (!withdrawal_deadline_) return std::nullopt;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*withdrawal_deadline_ - std::chrono::steady_clock::now());
  return std::max(left, kWithdrawalFloor);
}

void Shutdown::request() {
  start_withdrawal_deadline();
  start_exit_guard();
  steps_.run_hook();
  std::lock_guard lock(exit_mutex_);
  set_signal();
}

void Shutdown::set_signal() {
  if (signal_set_at_) return;
  signal_set_at_ = std::chrono::steady_clock::now();
  signal_.set();
  // A sleeper of a clock that no longer moves (a silent simulator) would otherwise
  // never see the signal.
  steps_.wake_sleepers();
}

void Shutdown::start_once(std::thread& thread, std::string_view name, void (Shutdown::*body)()) {
  std::lock_guard lock(exit_mutex_);
  if (thread.joinable() || ending_) return;
  thread = std::thread([this, name, body] {
    os::name_this_thread(name);
    (this->*body)();
  });
}

void Shutdown::request_elsewhere() { start_once(shutdown_thread_, kShutdownThreadName, &Shutdown::request); }

void Shutdown::start_exit_guard() { start_once(exit_guard_, kExitGuardThreadName, &Shutdown::guard_exit); }

void Shutdown::guard_exit() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(exit_mutex_);
  for (;;) {
    exit_changed_.wait_for(lock, kGuardPoll);
    if (ending_) return;
    if (!signal_set_at_) {
      // The hook's master call is bounded by the withdrawals' time limit and the signal
      // follows it; a hook still going past that limit is stuck in its diagnostic.
      if (withdrawal_deadline_ && Clock::now() > *withdrawal_deadline_ + kWithdrawalFloor + kLeavingTime &&
          os::oldest_write_in_progress() >= kStalledOutput)
        set_signal();
      continue;
    }
    if (Clock::now() - *signal_set_at_ < kLeavingTime) continue;
    if (withdrawals_in_progress_ > 0 || os::oldest_write_in_progress() < kStalledOutput) continue;
    break;
  }
  lock.unlock();
  // Whoever is stuck will not leave by itself: what it would have withdrawn is
  // withdrawn here, and the process ends as a normal end does.
  std::vector<std::string> topics = steps_.take_left_registered();
  std::vector<std::string> published;
  if (steps_.take_left_published && steps_.withdraw_publication) published = steps_.take_left_published();
  // On a thread of its own: a failed withdrawal's diagnostic may meet the very stream
  // that is stuck, and the exit must not wait for it beyond the withdrawals' limit.
  auto withdrawn = std::make_shared<std::promise<void>>();
  auto done = withdrawn->get_future();
  exit_withdrawals_ = std::thread([this, topics = std::move(topics), published = std::move(published), withdrawn] {
    for (const auto& topic : published) steps_.withdraw_publication(topic);
    for (const auto& topic : topics) steps_.withdraw_subscription(topic);
    withdrawn->set_value();
  });
  (void)done.wait_for(withdrawal_time_left().value_or(kWithdrawalFloor) + kWithdrawalFloor);
  log::flush_before_exit();
  os::exit_process(0);
}

}  // namespace graph::node
