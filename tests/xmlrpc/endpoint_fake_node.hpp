#pragma once
// A node behind the endpoint whose answers the tests set, and which records the
// publisher lists it is given. Publisher lists are answered inline, or, with `hold`
// set, kept unanswered until the test releases them.

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>

#include "graph/xmlrpc/endpoint/node_view.hpp"

namespace graph::xmlrpc::endpoint::testing {

class FakeNode : public NodeView {
 public:
  std::vector<TopicType> subs{{"/chatter", "std_msgs/String"}};
  std::vector<TopicType> pubs{{"/rosout", "rosgraph_msgs/Log"}};
  std::map<std::string, int, std::less<>> ports{{"/rosout", 40123}};
  std::optional<std::string> apply_failure;
  bool throws = false;
  std::atomic<bool> hold{false};

  std::mutex mutex;
  std::vector<std::pair<std::string, std::vector<std::string>>> applied;
  std::vector<PublishersApplied> held;

  std::vector<TopicType> subscriptions() override {
    if (throws) throw std::runtime_error("broken node");
    return subs;
  }
  std::vector<TopicType> publications() override { return pubs; }
  std::optional<int> publication_port(std::string_view topic) override {
    auto it = ports.find(topic);
    return it == ports.end() ? std::nullopt : std::optional<int>(it->second);
  }
  void apply_publishers(std::string_view topic, std::vector<std::string> uris, PublishersApplied done) override {
    {
      std::lock_guard lock(mutex);
      applied.emplace_back(std::string(topic), std::move(uris));
      if (hold) return held.push_back(std::move(done));
    }
    done(apply_failure);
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
    for (auto& done : released) done(failure);
  }
};

}  // namespace graph::xmlrpc::endpoint::testing
