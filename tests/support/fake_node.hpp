#pragma once
// A node behind the XML-RPC endpoint, for the endpoint's tests, its fuzzer and the
// stand-in nodes of the process-level tests. It answers with what its owner set, and
// records the publisher lists it is given. A list goes to `on_publishers` when that is
// set; otherwise it is answered inline with `apply_failure`, or, with `hold` set, kept
// unanswered until the owner releases it.
//
// Threads: the owner sets the fields before the endpoint starts, or, while it runs,
// changes the lists only through the setters (which take the lock the endpoint's reads
// take). The endpoint calls it on its loop threads and on its thread for large requests.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/xmlrpc/endpoint/node_view.hpp"

namespace graph::test {

class FakeNode : public xmlrpc::endpoint::NodeView {
 public:
  using TopicType = xmlrpc::endpoint::TopicType;
  using PublishersApplied = xmlrpc::endpoint::PublishersApplied;
  // Takes a publisher list in place of the default answer; must call `done` once.
  using OnPublishers =
      std::function<void(std::string_view topic, std::vector<std::string> uris, PublishersApplied done)>;

  std::vector<TopicType> subs{{"/chatter", "std_msgs/String"}};
  std::vector<TopicType> pubs{{"/rosout", "rosgraph_msgs/Log"}};
  std::map<std::string, int, std::less<>> ports{{"/rosout", 40123}};
  std::optional<std::string> apply_failure;
  bool throws = false;
  std::atomic<bool> hold{false};
  OnPublishers on_publishers;

  std::mutex mutex;
  std::vector<std::pair<std::string, std::vector<std::string>>> applied;
  std::vector<PublishersApplied> held;

  // Adds a publication while the endpoint runs.
  void add_publication(std::string topic, std::string type, int port) {
    std::lock_guard lock(mutex);
    pubs.emplace_back(topic, std::move(type));
    ports[std::move(topic)] = port;
  }

  std::vector<TopicType> subscriptions() override {
    std::lock_guard lock(mutex);
    if (throws) throw std::runtime_error("broken node");
    return subs;
  }
  std::vector<TopicType> publications() override {
    std::lock_guard lock(mutex);
    return pubs;
  }
  std::optional<int> publication_port(std::string_view topic) override {
    std::lock_guard lock(mutex);
    auto it = ports.find(topic);
    return it == ports.end() ? std::nullopt : std::optional<int>(it->second);
  }
  void apply_publishers(std::string_view topic, std::vector<std::string> uris, PublishersApplied done) override {
    {
      std::lock_guard lock(mutex);
      applied.emplace_back(std::string(topic), uris);
      if (!on_publishers && hold) return held.push_back(std::move(done));
    }
    if (on_publishers) return on_publishers(topic, std::move(uris), std::move(done));
    done(outcome(apply_failure));
  }

  // A list's outcome from the text of its failure, if any.
  static Status outcome(const std::optional<std::string>& failure) {
    if (!failure) return {};
    return fail(ErrorKind::io, *failure);
  }

  std::size_t held_count() {
    std::lock_guard lock(mutex);
    return held.size();
  }
  // Answers every list held so far with `failure`, on the calling thread.
  void release_held(std::optional<std::string> failure = std::nullopt) {
    std::vector<PublishersApplied> released;
    {
      std::lock_guard lock(mutex);
      released.swap(held);
    }
    for (auto& done : released) done(outcome(failure));
  }
};

}  // namespace graph::test
