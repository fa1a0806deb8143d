#pragma once
// The node's shutdown: the request (which runs the shutdown hook and then sets the
// shutdown signal), the withdrawals' shared time limit, and the exit's guard, which
// ends the process when a thread that should leave is stuck on an output stream.
//
// What the request does to the rest of the node it does through Steps, which the
// node core gives at construction.
//
// Lock: the exit lock guards the withdrawals' deadline, the time the signal was set,
// the count of withdrawals under way and the threads below. It is never held while a
// step runs, save the wake-up of the clock's sleepers, which takes none of the node's
// locks.
//
// Threads, made only once a shutdown has been requested: the shutdown thread (a
// request from the endpoint runs there, never on the loop), the exit's guard and the
// guard's withdrawals. In a process they run until it ends; the destructor, which only
// tests reach, ends the guard and joins all three.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "graph/node/shutdown_signal.hpp"

namespace graph::node {

class Shutdown {
 public:
  struct Steps {
    // The shutdown hook, run by every request before the signal is set.
    std::function<void()> run_hook;
    // Wakes the sleepers of the node clock once the signal is set; under the exit lock.
    std::function<void()> wake_sleepers;
    // Takes the subscriptions the guard withdraws out of the node; gives their topics.
    std::function<std::vector<std::string>()> take_left_registered;
    // Tells the master of one of those (unregisterSubscriber within the time limit).
    std::function<void(const std::string& topic)> withdraw_subscription;
    // The same for the application's publications (unregisterPublisher); either may
    // be left empty, when there are none to withdraw.
    std::function<std::vector<std::string>()> take_left_published;
    std::function<void(const std::string& topic)> withdraw_publication;
  };

  // The time limit the hook's unregisterPublisher and the unregisterSubscriber calls
  // after it share, counted from the first request.
  static constexpr std::chrono::milliseconds kWithdrawalTimeLimit{5000};
  // How long the signal has been set before the guard may end the process.
  static constexpr std::chrono::milliseconds kLeavingTime{1200};
  // How long a write to standard output or standard error has been under way before
  // the guard takes its writer for stuck.
  static constexpr std::chrono::milliseconds kStalledOutput{1000};
  // Each withdrawal still gets this long when the shared limit has run out, so that the
  // master hears of it at all when it answers again.
  static constexpr std::chrono::milliseconds kWithdrawalFloor{500};

  explicit Shutdown(Steps steps);
  ~Shutdown();
  Shutdown(const Shutdown&) = delete;
  Shutdown& operator=(const Shutdown&) = delete;

  // The shutdown request (see Core::request_shutdown). Any thread, any number of times.
  void request();
  // The same on the shutdown thread. Returns at once; later calls do nothing.
  void request_elsewhere();
  bool requested() const noexcept { return signal_.is_set(); }

  // A withdrawal of the application's (unregisterSubscriber, unregisterPublisher) is
  // under way from the first call to the second: the guard does not end the process
  // meanwhile.
  void withdrawal_started();
  void withdrawal_ended();
  // What is left of the withdrawals' time limit (at least kWithdrawalFloor), or nullopt
  // before a shutdown was requested.
  std::optional<std::chrono::milliseconds> withdrawal_time_left();

 private:
  // Starts the withdrawals' time limit, once.
  void start_withdrawal_deadline();
  // Sets the shutdown signal and wakes the node clock's sleepers, once; under
  // exit_mutex_.
  void set_signal();
  // Starts `thread`, named `name`, running `body`, unless it has been started already
  // or the part is ending.
  void start_once(std::thread& thread, std::string_view name, void (Shutdown::*body)());
  void start_exit_guard();
  void guard_exit();

  const Steps steps_;
  ShutdownSignal signal_;

  std::mutex exit_mutex_;
  // The guard's wake-up at the end of a test's core; otherwise it looks every kGuardPoll.
  std::condition_variable exit_changed_;
  // Guarded by exit_mutex_.
  std::optional<std::chrono::steady_clock::time_point> withdrawal_deadline_;
  std::optional<std::chrono::steady_clock::time_point> signal_set_at_;
  int withdrawals_in_progress_ = 0;  // the application's withdrawals under way
  bool ending_ = false;              // the core is destroyed (tests)
  std::thread exit_guard_;
  std::thread exit_withdrawals_;  // the guard's, before it ends the process
  std::thread shutdown_thread_;
};

}  // namespace graph::node
