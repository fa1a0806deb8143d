#pragma once
// The node core: the one node of the process, with its identity and names, its
// master calls, its subscriptions and publications, its clock and its shutdown
// signal. Everything the application does goes through it (see node.hpp for the
// public operations).
//
// Initialisation builds it in steps on the initialising thread (set_resolver,
// set_master, set_clock, then the subscriptions and the publication); the node
// XML-RPC endpoint may already read it through node_view meanwhile. It is never torn
// down: it lives until the process ends, and so do the threads of its parts.
//
// Locks: the subscriptions lock (the table of subscribed topics), the publications
// lock (the table of published topics), the publication's lock (the hand-over of log
// records) and the exit lock (the withdrawals' deadline and the exit's guard). No two
// of them are ever held together, and none is held while the network is waited on:
// publisher lists are applied by the subscriptions themselves, on the node's I/O loop.
//
// Threads of its own, made only once a shutdown has been requested: the shutdown
// thread (a request from the endpoint runs there, never on the loop) and the exit's
// guard (see request_shutdown). The destructor, which only tests reach, ends and joins
// both.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "graph/error/error.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/names/identity.hpp"
#include "graph/names/resolver.hpp"
#include "graph/node/master_calls.hpp"
#include "graph/node/shutdown_signal.hpp"
#include "graph/node/transport.hpp"
#include "graph/time/clock.hpp"
#include "graph/xmlrpc/endpoint/node_view.hpp"

namespace graph::node {

class Core {
 public:
  // The transport must outlive the core.
  Core(names::Identity identity, Transport& transport);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Initialisation steps, in this order, on the initialising thread.
  void set_resolver(names::Resolver resolver);
  void set_master(std::unique_ptr<MasterCalls> master);
  void set_clock(std::shared_ptr<time::Clock> clock);

  const names::Identity& identity() const noexcept { return identity_; }
  const names::Resolver& resolver() const { return *resolver_; }
  MasterCalls& master() { return *master_; }
  const std::shared_ptr<time::Clock>& clock() const noexcept { return clock_; }

  // Subscribes: translates `topic`, refuses a topic already subscribed with another
  // type (type_mismatch, with its diagnostic), makes the local subscription, registers
  // it with the master and applies the master's publisher list. A failed registration
  // withdraws the local side at once and returns the call failure. Publishers that
  // cannot be reached are not a failure but the diagnostic "Failed to subscribe to all
  // publishers of topic ...", once that first list is done (or the subscription is
  // released first). Waits until the first list is done, at most kFirstListWait and
  // not beyond a shutdown request, so that what it found is known when this returns
  // (and its diagnostic printed); a publisher that never answers delays the caller no
  // longer than that. Gives the
  // subscription and its resolved topic. `at_exit`: whether the exit's guard withdraws
  // it when the application cannot (the /clock subscription stays registered).
  static constexpr std::chrono::milliseconds kFirstListWait{2000};
  enum class AtExit { withdraw, keep };
  struct Subscribed {
    std::shared_ptr<tcpros::Subscription> subscription;
    std::string topic;
  };
  Result<Subscribed> subscribe(std::string_view topic, const msgs::TypeIdentity& type, std::size_t queue_size,
                               tcpros::FrameHandler handler, AtExit at_exit = AtExit::withdraw);

  // Removes the subscription from the node, releases it, then tells the master
  // (unregisterSubscriber for `topic`, whatever the subscription's state); a failure
  // is only the diagnostic "Error while unloading: <error>". Once a shutdown has been
  // requested the call shares the withdrawals' time limit (see request_shutdown). When
  // the exit's guard has already withdrawn it, only the local release is left.
  void unsubscribe(const std::shared_ptr<tcpros::Subscription>& subscription, const std::string& topic);

  // Creates the log-topic publication on `topic` (resolved) and registers it. A failed
  // registration gives its diagnostic, withdraws the publication and returns the
  // call failure.
  Status publish_log_topic(const std::string& topic);

  // The shutdown request: runs the shutdown hook (take the log-topic publication out
  // of the node, release it, unregisterPublisher; a failure is only the diagnostic
  // "Error while unloading: <error>"), then sets the shutdown signal and wakes every
  // sleeper of the node clock. Any thread, any number of times; only the first finds a
  // publication to release. The first also starts the withdrawals' time limit: the
  // unregisterPublisher here and the unregisterSubscriber calls that follow share
  // kWithdrawalTimeLimit, so a stalled master cannot hold up the exit.
  //
  // The first also starts the exit's guard: the application leaves by itself once it
  // sees the signal, but a thread blocked on an output stream that nobody reads (the
  // main thread in a log call, say) never does. So once the signal has been set for
  // kLeavingTime, while a write to standard output or standard error has been under
  // way for kStalledOutput and no withdrawal is, the guard withdraws the subscriptions
  // that are still registered (those made with AtExit::withdraw) and ends the process
  // with status 0; a hook stuck on its own diagnostic past the withdrawals' limit gets
  // the signal set by the guard. A process whose output flows is never ended by it.
  static constexpr std::chrono::milliseconds kWithdrawalTimeLimit{5000};
  static constexpr std::chrono::milliseconds kLeavingTime{1200};
  static constexpr std::chrono::milliseconds kStalledOutput{1000};
  // Each withdrawal still gets this long when the shared limit has run out, so that the
  // master hears of it at all when it answers again (the exit then takes at most the
  // two together).
  static constexpr std::chrono::milliseconds kWithdrawalFloor{500};
  void request_shutdown();
  // The same on the shutdown thread, so that the caller (the endpoint, on the loop)
  // is not held up by the hook's master call. Returns at once; later calls do nothing.
  void request_shutdown_elsewhere();
  bool shutdown_requested() const noexcept { return shutdown_.is_set(); }

  // The log call after its console line: the record with the published topics
  // (taken under the publications lock) handed to the log-topic publication under its
  // lock, or dropped silently once it is gone. A failed publish is the diagnostic
  // "Logging error: <error>". Any thread. The text is `head` followed by `tail`, formed
  // in the thread's own reused record.
  void publish_log_record(std::uint8_t level, std::string_view head, std::string_view tail, std::string_view file,
                          std::uint32_t line);
  void publish_log_record(std::uint8_t level, std::string_view text, std::string_view file, std::uint32_t line) {
    publish_log_record(level, text, {}, file, line);
  }

  // What the node XML-RPC endpoint reads; lives as long as the core.
  xmlrpc::endpoint::NodeView& node_view() noexcept { return view_; }

 private:
  struct SubscriptionEntry {
    std::string topic;
    const msgs::TypeIdentity* type;
    std::shared_ptr<tcpros::Subscription> subscription;
    AtExit at_exit;
  };
  struct PublicationEntry {
    std::string topic;
    std::string type;
    std::uint16_t port;
  };
  class View final : public xmlrpc::endpoint::NodeView {
   public:
    explicit View(Core& core) : core_(core) {}
    std::vector<xmlrpc::endpoint::TopicType> subscriptions() override;
    std::vector<xmlrpc::endpoint::TopicType> publications() override;
    std::optional<int> publication_port(std::string_view topic) override;
    void apply_publishers(std::string_view topic, std::vector<std::string> uris,
                          xmlrpc::endpoint::PublishersApplied done) override;

   private:
    Core& core_;
  };

  // Takes the log-topic publication out of the node and releases it; the master is
  // told by the caller. Gives the topic, or nullopt when it was already gone.
  std::optional<std::string> take_log_publication();
  // Marks the table of published topics changed; under publications_mutex_.
  void publications_changed() noexcept;
  void withdraw_publication(const std::string& topic);
  // Starts the withdrawals' time limit, once.
  void start_withdrawal_deadline();
  // What is left of the withdrawals' time limit (at least kWithdrawalFloor), or nullopt
  // before a shutdown was requested.
  std::optional<std::chrono::milliseconds> withdrawal_time_left();
  // False when it was no longer in the table (the exit's guard took it).
  bool remove_subscription(const std::shared_ptr<tcpros::Subscription>& subscription);
  void withdraw_subscription(const std::string& topic);
  // Sets the shutdown signal and wakes the node clock's sleepers, once; under
  // exit_mutex_, which the clock's wake-up never takes.
  void set_signal();
  void start_exit_guard();
  void guard_exit();

  const names::Identity identity_;
  const PeerIdentity peer_;
  Transport& transport_;
  std::optional<names::Resolver> resolver_;
  std::unique_ptr<MasterCalls> master_;
  std::shared_ptr<time::Clock> clock_;
  ShutdownSignal shutdown_;
  View view_{*this};

  std::mutex subscriptions_mutex_;
  std::vector<SubscriptionEntry> subscriptions_;

  std::mutex publications_mutex_;
  std::vector<PublicationEntry> publications_;
  // Changes, to a value never used before in the process, whenever publications_
  // does, so that a log call can tell that its copy of the topics is still current
  // without taking publications_mutex_. Written under that lock.
  std::atomic<std::uint64_t> publications_version_;

  std::mutex exit_mutex_;
  std::condition_variable exit_changed_;  // the guard's wake-up: the signal, or the end of a test's core
  // Guarded by exit_mutex_.
  std::optional<std::chrono::steady_clock::time_point> withdrawal_deadline_;
  std::optional<std::chrono::steady_clock::time_point> signal_set_at_;
  int withdrawals_in_progress_ = 0;  // unregisterSubscriber calls under way
  bool ending_ = false;              // the core is destroyed (tests)
  std::thread exit_guard_;
  std::thread exit_withdrawals_;  // the guard's, before it ends the process
  std::thread shutdown_thread_;

  std::mutex log_publication_mutex_;
  std::shared_ptr<tcpros::Publication> log_publication_;
  std::string log_topic_;  // set with log_publication_, under its lock
};

}  // namespace graph::node
