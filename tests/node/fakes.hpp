/*
 * Lets a Core run without a network or a master. A test builds CoreWithFakes, sets answers,
 * failures or hooks, calls the core, and then reads the events and the recorded arguments.
 * Settings on the transport are copied into each subscription as it is made, so later changes have
 * to go to the subscription itself. The fakes refer to the Events of their CoreWithFakes, which
 * must outlive them. Locks cover the event list and the held lists; other fields are plain, so a
 * test should set them before the call that uses them and read them after it.
 */
#pragma once
// Fakes of the node core's master calls and transport that write every call into one
// shared event list, so that tests can check the order of registrations, releases and
// withdrawals across them.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "graph/names/identity.hpp"
#include "graph/node/core.hpp"
#include "graph/node/master_calls.hpp"
#include "graph/node/transport.hpp"

namespace graph::node::test {

// The mutex gives calls from different threads one common order in the list.
struct Events {
  std::mutex mutex;
  std::vector<std::string> list;
  void add(std::string event) {
    std::lock_guard lock(mutex);
    list.push_back(std::move(event));
  }
  // Returns a copy and removes nothing, despite the name: a second call gives the earlier events
  // again, followed by any newer ones.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return list;
  }
};

// Adds the prefix itself: call_failure("gone") has the text "Client error: gone", so callers pass
// the bare reason.
inline Error call_failure(std::string text) { return Error(ErrorKind::client_error, "Client error: " + text); }

class FakeMaster final : public MasterCalls {
 public:
  explicit FakeMaster(Events& events) : events_(events) {}

  // Failures to give, by method name; a method not listed succeeds.
  std::map<std::string, Error> failures;
  std::vector<std::string> publishers;  // the registerSubscriber answer
  std::optional<bool> sim_time;         // the getParam answer; nullopt: not set
  // Called at every call, for checks of state seen from inside a call.
  std::function<void(const std::string& method)> on_call;

  // The value is not recorded; the event shows only which key was set.
  Status set_param(std::string_view key, const xmlrpc::Value&) override {
    return answer("setParam " + std::string(key));
  }
  Result<bool> get_param_bool(std::string_view key) override {
    if (auto failed = answer("getParam " + std::string(key)); !failed) return forward_error(failed);
    // An unset parameter is an error and not false, so a test can tell "not set" from "set to
    // false". A failure listed for getParam takes precedence over both.
    if (!sim_time) return fail(call_failure("Parameter is not set"));
    return *sim_time;
  }
  Result<std::vector<std::string>> register_subscriber(std::string_view topic, std::string_view type) override {
    if (auto failed = answer("registerSubscriber " + std::string(topic) + " " + std::string(type)); !failed)
      return forward_error(failed);
    return publishers;
  }
  Result<std::vector<std::string>> register_publisher(std::string_view topic, std::string_view type) override {
    if (auto failed = answer("registerPublisher " + std::string(topic) + " " + std::string(type)); !failed)
      return forward_error(failed);
    // Succeeds with an empty list; `publishers` answers subscriber registrations only.
    return std::vector<std::string>{};
  }
  // The time limit each withdrawal was given, in call order.
  std::vector<std::optional<std::chrono::milliseconds>> withdrawal_limits;

  Status unregister_subscriber(std::string_view topic, std::optional<std::chrono::milliseconds> limit) override {
    // Noted before the call is answered, so a withdrawal that is made to fail still leaves its
    // limit. Both kinds of withdrawal share this one list.
    withdrawal_limits.push_back(limit);
    return answer("unregisterSubscriber " + std::string(topic));
  }
  Status unregister_publisher(std::string_view topic, std::optional<std::chrono::milliseconds> limit) override {
    withdrawal_limits.push_back(limit);
    return answer("unregisterPublisher " + std::string(topic));
  }

 private:
  // Common path of the master calls. The text up to the first space is the method:
  // "registerPublisher /rosout rosgraph_msgs/Log" gives "registerPublisher", which is the key into
  // failures and the argument of on_call.
  Status answer(const std::string& call) {
    // Recorded first, so that a failing call is in the list too. The hook runs before the failure
    // is looked up, so a hook can still add or remove one for the call in progress.
    events_.add(call);
    const std::string method = call.substr(0, call.find(' '));
    if (on_call) on_call(method);
    if (auto it = failures.find(method); it != failures.end()) return fail(it->second);
    return {};
  }
  Events& events_;
};

class FakePublication final : public tcpros::Publication {
 public:
  FakePublication(Events& events, std::vector<msgs::LogRecord>& published, std::string topic)
      : topic_(std::move(topic)), events_(events), published_(published) {}
  std::optional<Error> publish_failure;

  std::uint16_t port() const noexcept override { return 4242; }
  const std::string& topic() const noexcept override { return topic_; }
  std::size_t queued_frames() const override { return 0; }
  std::size_t subscriber_count() const noexcept override { return subscribers; }
  std::size_t subscribers = 0;
  using tcpros::Publication::publish;
  Status publish(std::span<const msgs::LogRecord> records) override {
    // A failed publish leaves neither records nor a batch count behind.
    if (publish_failure) return fail(*publish_failure);
    // Copies the records, because the span is only borrowed and the core reuses its record for the
    // next call. Publications of one transport append to the same vector.
    published_.insert(published_.end(), records.begin(), records.end());
    batches.push_back(records.size());
    return {};
  }
  std::vector<std::size_t> batches;  // the record count of each publish call
  Status publish_frame(const tcpros::FrameWriter& write) override {
    if (publish_failure) return fail(*publish_failure);
    std::string frame;
    // The writer's own error goes back to the caller, and the partly written frame is not kept.
    if (Status written = write(frame); !written) return written;
    frames.push_back(std::move(frame));
    return {};
  }
  std::vector<std::string> frames;  // what publish_frame was given
  void release() noexcept override { events_.add("release publication"); }

 private:
  const std::string topic_;
  Events& events_;
  std::vector<msgs::LogRecord>& published_;
};

class FakeSubscription final : public tcpros::Subscription {
 public:
  FakeSubscription(Events& events, std::string topic) : events_(events), topic_(std::move(topic)) {}
  std::optional<Error> apply_failure;

  // Held lists: while `hold` is true, each list's `done` waits until the test calls
  // finish_held() (from any thread), as a list whose negotiations are still going on.
  bool hold = false;
  // Lists answered on a thread of their own after this long, as negotiations that end.
  std::optional<std::chrono::milliseconds> answer_after;

  // Waits for the answering threads before the members they use are destroyed. A std::thread that
  // is still joinable when destroyed would also end the process.
  ~FakeSubscription() {
    for (auto& answering : answering_) answering.join();
  }

  // The answer limit each list was given.
  std::vector<std::optional<std::chrono::milliseconds>> answer_limits;

  const std::string& topic() const noexcept override { return topic_; }
  // Records the call, then ends the list in one of three ways: on a thread of its own after
  // answer_after, later through finish_held, or at once before returning. answer_after wins if
  // hold is set as well.
  void apply_publishers(std::vector<std::string> uris, std::function<void(Status)> done,
                        std::optional<std::chrono::milliseconds> answer_within) override {
    answer_limits.push_back(answer_within);
    std::string event = "apply " + topic_;
    for (const auto& u : uris) event += " " + u;
    events_.add(event);
    // Owns the addresses and the callback, since it may run after this call has returned. The
    // subscription is only borrowed through this, so it has to exist until the list has finished.
    auto finish = [this, uris = std::move(uris), done = std::move(done)] {
      if (apply_failure) return done(fail(*apply_failure));
      // Stored before done is called, so that whoever done wakes already sees the new publishers.
      // After a failure the previous list stays.
      known_ = uris;
      done(Status());
    };
    if (answer_after) {
      answering_.emplace_back([finish = std::move(finish), after = *answer_after] {
        std::this_thread::sleep_for(after);  // the negotiations' own time: a slow peer's
        finish();
      });
    } else if (hold) {
      std::lock_guard lock(held_mutex_);
      held_.push_back(std::move(finish));
    } else {
      finish();
    }
  }
  std::size_t held_count() {
    std::lock_guard lock(held_mutex_);
    return held_.size();
  }
  void finish_held() {
    std::vector<std::function<void()>> lists;
    {
      std::lock_guard lock(held_mutex_);
      // Taken out under the lock but run after it is released: a callback that leads to another
      // apply_publishers or held_count would otherwise lock the same mutex twice. Lists held
      // meanwhile wait for the next call.
      lists.swap(held_);
    }
    for (auto& finish : lists) finish();
  }
  std::vector<std::string> known_publishers() const override { return known_; }
  std::vector<tcpros::Header> connection_headers() const override { return {}; }
  FrameCounts frame_counts() const override { return {}; }
  void release() override { events_.add("release subscription " + topic_); }

 private:
  Events& events_;
  std::string topic_;
  std::vector<std::string> known_;
  std::mutex held_mutex_;
  std::vector<std::function<void()>> held_;
  std::vector<std::thread> answering_;
};

class FakeTransport final : public Transport {
 public:
  explicit FakeTransport(Events& events) : events_(events) {}
  std::vector<msgs::LogRecord> published;
  FakePublication* publication = nullptr;
  std::vector<std::shared_ptr<FakeSubscription>> subscriptions;
  std::optional<Error> apply_failure;                           // given to every subscription made
  bool hold_lists = false;                                      // likewise `hold`
  std::optional<std::chrono::milliseconds> lists_answer_after;  // likewise `answer_after`

  Result<std::shared_ptr<tcpros::Publication>> create_log_publication(const PeerIdentity&, const std::string& topic,
                                                                      std::shared_ptr<time::Clock>) override {
    events_.add("create publication " + topic);
    auto made = std::make_shared<FakePublication>(events_, published, topic);
    // A plain pointer that does not keep the publication alive: it is valid only while the core
    // holds the shared_ptr returned here.
    publication = made.get();
    return std::shared_ptr<tcpros::Publication>(std::move(made));
  }
  std::vector<std::shared_ptr<FakePublication>> publications;  // the application's
  Result<std::shared_ptr<tcpros::Publication>> create_publication(const PeerIdentity&, const std::string& topic,
                                                                  std::shared_ptr<const msgs::TypeIdentity> type,
                                                                  std::size_t queue_size, bool latch) override {
    // For example "create publication /chatter std_msgs/String 10 latched". The log publication's
    // event has the topic alone, so the two kinds can be told apart.
    events_.add("create publication " + topic + " " + std::string(type->name) + " " + std::to_string(queue_size) +
                (latch ? " latched" : ""));
    auto made = std::make_shared<FakePublication>(events_, published, topic);
    publications.push_back(made);
    return std::shared_ptr<tcpros::Publication>(std::move(made));
  }
  Result<std::shared_ptr<tcpros::Subscription>> create_subscription(const PeerIdentity&, const std::string& topic,
                                                                    const msgs::TypeIdentity& type, std::size_t,
                                                                    tcpros::FrameHandler) override {
    events_.add("create subscription " + topic + " " + std::string(type.name));
    auto made = std::make_shared<FakeSubscription>(events_, topic);
    // Copied once, at creation: changing the transport's settings afterwards affects only
    // subscriptions made later.
    made->apply_failure = apply_failure;
    made->hold = hold_lists;
    made->answer_after = lists_answer_after;
    // Shared ownership keeps the fake readable after the core has dropped the subscription.
    subscriptions.push_back(made);
    return std::shared_ptr<tcpros::Subscription>(made);
  }

 private:
  Events& events_;
};

// A core for the default identity (/listener in the root namespace), wired to fakes.
struct CoreWithFakes {
  // Declared first because the transport and the master refer to it. Members are destroyed in
  // reverse order, so the core goes first, with the master it owns, then the transport, and the
  // events last.
  Events events;
  FakeTransport transport{events};
  FakeMaster* master = nullptr;
  std::unique_ptr<Core> core;

  CoreWithFakes() {
    names::Settings settings{"http://localhost:11311/", "localhost", "", "listener"};
    auto identity = names::form_identity(settings);
    core = std::make_unique<Core>(*identity, transport);
    core->set_resolver(names::Resolver(*identity, names::Remappings{}));
    auto fake = std::make_unique<FakeMaster>(events);
    // Taken before the move, which leaves `fake` empty. The core owns the master from then on, so
    // this pointer is valid as long as the core keeps it.
    master = fake.get();
    core->set_master(std::move(fake));
  }
};

}  // namespace graph::node::test
