/*
 * Puts the MasterCalls interface in front of an XML-RPC master client. The factory moves the
 * client into an adapter, whose calls then go to it on the caller's thread with their arguments
 * unchanged. The adapter adds no lock, retry or time limit of its own, so blocking and concurrent
 * use are as the client has them.
 */
#include "graph/node/master_calls.hpp"

namespace graph::node {
namespace {

class XmlRpcMasterCalls final : public MasterCalls {
 public:
  explicit XmlRpcMasterCalls(std::unique_ptr<xmlrpc::Master> master) : master_(std::move(master)) {}

  Status set_param(std::string_view key, const xmlrpc::Value& value) override { return master_->set_param(key, value); }
  Result<bool> get_param_bool(std::string_view key) override { return master_->get_param(key); }
  Result<std::vector<std::string>> register_subscriber(std::string_view topic, std::string_view type) override {
    return master_->register_subscriber(topic, type);
  }
  Result<std::vector<std::string>> register_publisher(std::string_view topic, std::string_view type) override {
    return master_->register_publisher(topic, type);
  }
  // The master's count of removed registrations tells the node nothing it acts on.
  Status unregister_subscriber(std::string_view topic, std::optional<std::chrono::milliseconds> time_limit) override {
    auto removed = master_->unregister_subscriber(topic, time_limit);
    // This tests whether the call failed, not the count: a removal count of 0 is still success,
    // and only an error is passed on.
    if (!removed) return forward_error(removed);
    return {};
  }
  Status unregister_publisher(std::string_view topic, std::optional<std::chrono::milliseconds> time_limit) override {
    auto removed = master_->unregister_publisher(topic, time_limit);
    if (!removed) return forward_error(removed);
    return {};
  }

 private:
  std::unique_ptr<xmlrpc::Master> master_;
};

}  // namespace

std::unique_ptr<MasterCalls> master_calls(std::unique_ptr<xmlrpc::Master> master) {
  return std::make_unique<XmlRpcMasterCalls>(std::move(master));
}

}  // namespace graph::node
