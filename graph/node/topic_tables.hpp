#pragma once
// The node's tables of topics: what it subscribes to (each subscription with its type
// and what the exit's guard does with it) and what it publishes (the log topic and the
// application's topics, with the port of each publication's listener), and the view of
// both that the node XML-RPC endpoint reads (getPublications, requestTopic).
//
// Locks: the subscriptions lock guards the first table, the publications lock the
// second; they are never held together, and neither is held while the network is
// waited on (publisher lists are applied by the subscriptions themselves, on the
// node's I/O loop, after the lock is let go). Any thread may call any member.
//
// Lifetime: a member of the node core, which is never torn down in a process (tests
// destroy it with their core). It holds no thread. The subscriptions it holds are
// shared with their owners; releasing them is the caller's.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/error/error.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/tcpros/publication.hpp"
#include "graph/tcpros/subscription.hpp"
#include "graph/xmlrpc/endpoint/node_view.hpp"

namespace graph::node {

class TopicTables {
 public:
  TopicTables();
  TopicTables(const TopicTables&) = delete;
  TopicTables& operator=(const TopicTables&) = delete;

  // Whether the exit's guard withdraws a subscription when the application cannot.
  enum class AtExit { withdraw, keep };
  using MakeSubscription = std::function<Result<std::shared_ptr<tcpros::Subscription>>()>;

  // Refuses `topic` when it is already subscribed with another type (type_mismatch,
  // with its diagnostic); otherwise makes the subscription with `make` and enters it.
  // The check, `make` and the entry happen under one hold of the subscriptions lock, so
  // that two subscribers of one topic cannot both pass the check with different types.
  Result<std::shared_ptr<tcpros::Subscription>> add_subscription(const std::string& topic,
                                                                 const msgs::TypeIdentity& type, AtExit at_exit,
                                                                 const MakeSubscription& make);
  // False when it was no longer in the table (the exit's guard took it).
  bool remove_subscription(const std::shared_ptr<tcpros::Subscription>& subscription);
  // Takes the subscriptions made with AtExit::withdraw out of the table; gives their
  // topics, for the exit's guard to withdraw.
  std::vector<std::string> take_withdrawn_at_exit();

  // The log topic's publication, which the shutdown hook withdraws.
  void add_publication(const std::string& topic, std::string type, std::uint16_t port);
  // An application's publication: refuses `topic` when the node already publishes it
  // (type_mismatch); otherwise makes the publication with `make` and enters it with its
  // port, under one hold of the publications lock, so that two advertisers of one topic
  // cannot both pass the check.
  using MakePublication = std::function<Result<std::shared_ptr<tcpros::Publication>>()>;
  Result<std::shared_ptr<tcpros::Publication>> add_publication(const std::string& topic, std::string type,
                                                               const MakePublication& make);
  // False when it was no longer in the table (the exit's guard took it).
  bool remove_publication(const std::string& topic);
  // Takes the application's publications out of the table; gives their topics, for
  // the exit's guard to withdraw.
  std::vector<std::string> take_published_at_exit();

  // Changes, to a value never used before in the process, whenever the table of
  // published topics does, so that a log call can tell that its copy of the topics is
  // still current without taking the publications lock.
  std::uint64_t publications_version() const noexcept { return publications_version_.load(std::memory_order_acquire); }
  // Copies the published topics into `topics`, reusing its strings; gives the version
  // they were copied at.
  std::uint64_t copy_published_topics(std::vector<std::string>& topics);

  // What the node XML-RPC endpoint reads; lives as long as the tables.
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
    bool application = false;  // made by advertise: the exit's guard withdraws it
  };
  class View final : public xmlrpc::endpoint::NodeView {
   public:
    explicit View(TopicTables& tables) : tables_(tables) {}
    std::vector<xmlrpc::endpoint::TopicType> subscriptions() override;
    std::vector<xmlrpc::endpoint::TopicType> publications() override;
    std::optional<int> publication_port(std::string_view topic) override;
    void apply_publishers(std::string_view topic, std::vector<std::string> uris,
                          xmlrpc::endpoint::PublishersApplied done) override;

   private:
    TopicTables& tables_;
  };

  // Marks the table of published topics changed; under publications_mutex_.
  void publications_changed() noexcept;

  std::mutex subscriptions_mutex_;
  std::vector<SubscriptionEntry> subscriptions_;

  std::mutex publications_mutex_;
  std::vector<PublicationEntry> publications_;
  // See publications_version(). Written under publications_mutex_.
  std::atomic<std::uint64_t> publications_version_;

  View view_{*this};
};

}  // namespace graph::node
