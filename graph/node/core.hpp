#pragma once
// The node core: the one node of the process, with its identity and names, its
// master calls, its subscriptions and publications, its clock and its shutdown
// signal. Everything the application does goes through it (see node.hpp for the
// public operations).
//
// It composes the parts that own that state, each under its own lock: the setup
// (node/setup: identity, transport, resolver, master, clock), the topic tables
// (node/topic_tables: what is subscribed and published, and the endpoint's view of
// it), the log records (node/log_records: the /rosout handle and the per-thread record)
// and the shutdown (node/shutdown: the signal, the withdrawals' time limit and the
// exit's guard). What it adds are the steps that span them: subscribe, unsubscribe,
// advertise, unadvertise, the log topic's publication and the shutdown hook.
//
// Initialisation builds it in steps on the initialising thread (set_resolver,
// set_master, set_clock, then the subscriptions and the publication); the node
// XML-RPC endpoint may already read it through node_view meanwhile. It is never torn
// down: it lives until the process ends, and so do the threads of its parts.
//
// Locks: those of its parts. No two of them are ever held together, and none is held
// while the network is waited on.
//
// Threads of its own: none; the shutdown part makes the shutdown thread and the exit's
// guard once a shutdown has been requested. The destructor, which only tests reach,
// ends and joins them before the other parts go.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/names/identity.hpp"
#include "graph/names/resolver.hpp"
#include "graph/node/log_records.hpp"
#include "graph/node/master_calls.hpp"
#include "graph/node/setup.hpp"
#include "graph/node/shutdown.hpp"
#include "graph/node/topic_tables.hpp"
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
  void set_resolver(names::Resolver resolver) { setup_.set_resolver(std::move(resolver)); }
  void set_master(std::unique_ptr<MasterCalls> master) { setup_.set_master(std::move(master)); }
  void set_clock(std::shared_ptr<time::Clock> clock) { setup_.set_clock(std::move(clock)); }

  const names::Identity& identity() const noexcept { return setup_.identity(); }
  const names::Resolver& resolver() const { return setup_.resolver(); }
  MasterCalls& master() { return setup_.master(); }
  const std::shared_ptr<time::Clock>& clock() const noexcept { return setup_.clock(); }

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
  using AtExit = TopicTables::AtExit;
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

  // Advertises: translates `topic`, refuses a topic the node already publishes
  // (type_mismatch), makes the publication (its own listener; `type` kept alive by it),
  // enters it in the tables, so that getPublications lists it and requestTopic answers
  // with its port, and registers it with the master. A failed registration gives the
  // diagnostic "Failed to register publisher for topic ...", withdraws it at once and
  // returns the call failure. Gives the publication and its resolved topic. Blocks on
  // the registerPublisher call.
  struct Advertised {
    std::shared_ptr<tcpros::Publication> publication;
    std::string topic;
  };
  Result<Advertised> advertise(std::string_view topic, std::shared_ptr<const msgs::TypeIdentity> type,
                               std::size_t queue_size, bool latch);

  // Removes the publication from the node, releases it (its connections close on the
  // loop), then tells the master (unregisterPublisher); a failure is only the
  // diagnostic "Error while unloading: <error>". Once a shutdown has been requested the
  // call shares the withdrawals' time limit. When the exit's guard has already
  // withdrawn it, only the local release is left.
  void unadvertise(const std::shared_ptr<tcpros::Publication>& publication, const std::string& topic);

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
  static constexpr std::chrono::milliseconds kWithdrawalTimeLimit = Shutdown::kWithdrawalTimeLimit;
  static constexpr std::chrono::milliseconds kLeavingTime = Shutdown::kLeavingTime;
  static constexpr std::chrono::milliseconds kStalledOutput = Shutdown::kStalledOutput;
  // Each withdrawal still gets this long when the shared limit has run out, so that the
  // master hears of it at all when it answers again (the exit then takes at most the
  // two together).
  static constexpr std::chrono::milliseconds kWithdrawalFloor = Shutdown::kWithdrawalFloor;
  void request_shutdown() { shutdown_.request(); }
  // The same on the shutdown thread, so that the caller (the endpoint, on the loop)
  // is not held up by the hook's master call. Returns at once; later calls do nothing.
  void request_shutdown_elsewhere() { shutdown_.request_elsewhere(); }
  bool shutdown_requested() const noexcept { return shutdown_.requested(); }

  // The log call after its console line: the record with the published topics
  // (taken under the publications lock) handed to the log-topic publication under its
  // lock, or dropped silently once it is gone. A failed publish is the diagnostic
  // "Logging error: <error>". Any thread. The text is `head` followed by `tail`, formed
  // in the thread's own reused record.
  void publish_log_record(std::uint8_t level, std::string_view head, std::string_view tail, std::string_view file,
                          std::uint32_t line) {
    log_records_.publish(level, head, tail, file, line);
  }
  void publish_log_record(std::uint8_t level, std::string_view text, std::string_view file, std::uint32_t line) {
    publish_log_record(level, text, {}, file, line);
  }

  // What the node XML-RPC endpoint reads; lives as long as the core.
  xmlrpc::endpoint::NodeView& node_view() noexcept { return tables_.node_view(); }

 private:
  // Takes the log-topic publication out of the node and releases it; the master is
  // told by the caller. Gives the topic, or nullopt when it was already gone.
  std::optional<std::string> take_log_publication();
  void withdraw_publication(const std::string& topic);
  void withdraw_subscription(const std::string& topic);
  // What the shutdown request does to the other parts.
  Shutdown::Steps shutdown_steps();

  // In this order: each part is made after, and goes before, the parts it reads. The
  // shutdown goes first, so that its threads are joined while the others still stand.
  Setup setup_;
  TopicTables tables_;
  LogRecords log_records_{setup_.identity(), tables_};
  Shutdown shutdown_{shutdown_steps()};
};

}  // namespace graph::node
