#pragma once
// A node behind the endpoint whose answers the tests set, and which records the
// publisher lists it is given.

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

  std::mutex mutex;
  std::vector<std::pair<std::string, std::vector<std::string>>> applied;

  std::vector<TopicType> subscriptions() override {
    if (throws) throw std::runtime_error("broken node");
    return subs;
  }
  std::vector<TopicType> publications() override { return pubs; }
  std::optional<int> publication_port(std::string_view topic) override {
    auto it = ports.find(topic);
    return it == ports.end() ? std::nullopt : std::optional<int>(it->second);
  }
  std::optional<std::string> apply_publishers(std::string_view topic,
                                              const std::vector<std::string>& uris) override {
    std::lock_guard lock(mutex);
    applied.emplace_back(std::string(topic), uris);
    return apply_failure;
  }
};

}  // namespace graph::xmlrpc::endpoint::testing
