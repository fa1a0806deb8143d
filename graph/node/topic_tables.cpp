#include "graph/node/topic_tables.hpp"

#include <algorithm>
#include <chrono>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/node/texts.hpp"
#include "graph/util/concat.hpp"
#include "graph/util/outcome_join.hpp"

namespace graph::node {

namespace components = log::components;

namespace {
// The source of publications_version_ values: one count for the whole process, so that
// two cores (in tests) never share a value and a thread's cached topics are never
// mistaken for another core's.
std::atomic<std::uint64_t> next_publications_version{1};
// How long a publisherUpdate caller waits at most for the list's negotiations. The
// master sends a node its next update only once the last one has been answered, so a
// publisher that never answers would otherwise hold up every later publisher's news.
constexpr std::chrono::milliseconds kPublisherUpdateAnswerWithin{1000};

std::uint64_t new_publications_version() noexcept {
  return next_publications_version.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

TopicTables::TopicTables() : publications_version_(new_publications_version()) {}

Result<std::shared_ptr<tcpros::Subscription>> TopicTables::add_subscription(const std::string& topic,
                                                                            const msgs::TypeIdentity& type,
                                                                            AtExit at_exit,
                                                                            const MakeSubscription& make) {
  std::lock_guard lock(subscriptions_mutex_);
  for (const auto& entry : subscriptions_) {
    if (entry.topic != topic) continue;
    if (entry.type->name == type.name && entry.type->md5sum == type.md5sum) continue;
    std::string text = util::concat(texts::kAttemptedToConnect, entry.type->name, " topic '", topic,
                                    "' with message type ", type.name);
    GRAPH_DIAG(error, components::kSubscriptions, text);
    return fail(ErrorKind::type_mismatch, std::move(text));
  }
  auto made = make();
  if (!made) return forward_error(made);
  subscriptions_.push_back({topic, &type, *made, at_exit});
  return std::move(*made);
}

bool TopicTables::remove_subscription(const std::shared_ptr<tcpros::Subscription>& subscription) {
  std::lock_guard lock(subscriptions_mutex_);
  return std::erase_if(subscriptions_, [&](const SubscriptionEntry& e) { return e.subscription == subscription; }) > 0;
}

std::vector<std::string> TopicTables::take_withdrawn_at_exit() {
  std::vector<std::string> topics;
  std::lock_guard lock(subscriptions_mutex_);
  for (const auto& entry : subscriptions_)
    if (entry.at_exit == AtExit::withdraw) topics.push_back(entry.topic);
  std::erase_if(subscriptions_, [](const SubscriptionEntry& e) { return e.at_exit == AtExit::withdraw; });
  return topics;
}

void TopicTables::add_publication(const std::string& topic, std::string type, std::uint16_t port) {
  std::lock_guard lock(publications_mutex_);
  publications_.push_back({topic, std::move(type), port});
  publications_changed();
}

Result<std::shared_ptr<tcpros::Publication>> TopicTables::add_publication(const std::string& topic, std::string type,
                                                                          const MakePublication& make) {
  std::lock_guard lock(publications_mutex_);
  for (const auto& entry : publications_) {
    if (entry.topic != topic) continue;
    return fail(ErrorKind::type_mismatch,
                util::concat(texts::kAlreadyAdvertised, topic, texts::kAdvertisedWithType, entry.type));
  }
  auto made = make();
  if (!made) return forward_error(made);
  publications_.push_back({topic, std::move(type), (*made)->port(), true});
  publications_changed();
  return std::move(*made);
}

bool TopicTables::remove_publication(const std::string& topic) {
  std::lock_guard lock(publications_mutex_);
  const bool removed = std::erase_if(publications_, [&](const PublicationEntry& e) { return e.topic == topic; }) > 0;
  publications_changed();
  return removed;
}

std::vector<std::string> TopicTables::take_published_at_exit() {
  std::vector<std::string> topics;
  std::lock_guard lock(publications_mutex_);
  for (const auto& entry : publications_)
    if (entry.application) topics.push_back(entry.topic);
  std::erase_if(publications_, [](const PublicationEntry& e) { return e.application; });
  publications_changed();
  return topics;
}

void TopicTables::publications_changed() noexcept {
  publications_version_.store(new_publications_version(), std::memory_order_release);
}

std::uint64_t TopicTables::copy_published_topics(std::vector<std::string>& topics) {
  std::lock_guard lock(publications_mutex_);
  topics.resize(publications_.size());
  for (std::size_t i = 0; i < publications_.size(); ++i) topics[i].assign(publications_[i].topic);
  return publications_version_.load(std::memory_order_relaxed);
}

std::vector<xmlrpc::endpoint::TopicType> TopicTables::View::subscriptions() {
  std::vector<xmlrpc::endpoint::TopicType> out;
  std::lock_guard lock(tables_.subscriptions_mutex_);
  for (const auto& e : tables_.subscriptions_) {
    xmlrpc::endpoint::TopicType pair(e.topic, std::string(e.type->name));
    if (std::find(out.begin(), out.end(), pair) == out.end()) out.push_back(std::move(pair));
  }
  return out;
}

std::vector<xmlrpc::endpoint::TopicType> TopicTables::View::publications() {
  std::vector<xmlrpc::endpoint::TopicType> out;
  std::lock_guard lock(tables_.publications_mutex_);
  for (const auto& e : tables_.publications_) out.emplace_back(e.topic, e.type);
  return out;
}

std::optional<int> TopicTables::View::publication_port(std::string_view topic) {
  std::lock_guard lock(tables_.publications_mutex_);
  for (const auto& e : tables_.publications_)
    if (e.topic == topic) return e.port;
  return std::nullopt;
}

void TopicTables::View::apply_publishers(std::string_view topic, std::vector<std::string> uris,
                                         xmlrpc::endpoint::PublishersApplied done) {
  // Applied outside the lock: the subscriptions negotiate on the loop and tell when
  // they are done, or after kPublisherUpdateAnswerWithin. The caller hears once every
  // subscription of the topic has told, with the failure of the last one (in table
  // order) that failed.
  std::vector<std::shared_ptr<tcpros::Subscription>> matching;
  {
    std::lock_guard lock(tables_.subscriptions_mutex_);
    for (const auto& e : tables_.subscriptions_)
      if (e.topic == topic) matching.push_back(e.subscription);
  }
  if (matching.empty()) return done(Status());
  auto join = std::make_shared<util::OutcomeJoin>(std::move(done));
  join->expect(matching.size());
  for (std::size_t i = 0; i < matching.size(); ++i) {
    // The last one takes the list itself: a list may name thousands of publishers.
    auto list = i + 1 == matching.size() ? std::move(uris) : uris;
    matching[i]->apply_publishers(
        std::move(list), [join, i](Status applied) { join->end_part(i, applied); }, kPublisherUpdateAnswerWithin);
  }
}

}  // namespace graph::node
