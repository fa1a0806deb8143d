#include "graph/node/core.hpp"

#include <algorithm>
#include <future>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/node/texts.hpp"
#include "graph/os/platform.hpp"
#include "graph/os/stalled_output.hpp"
#include "graph/os/thread_name.hpp"
#include "graph/util/kept_capacity.hpp"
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
// How often subscribe's wait for the first list looks for a stop request.
constexpr std::chrono::milliseconds kFirstListPoll{20};
// How often the exit's guard looks at the output streams.
constexpr std::chrono::milliseconds kGuardPoll{50};
constexpr std::string_view kShutdownThreadName = "shutdown";
constexpr std::string_view kExitGuardThreadName = "exit-guard";

std::uint64_t new_publications_version() noexcept {
  return next_publications_version.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

Core::Core(names::Identity identity, Transport& transport)
    : identity_(std::move(identity)),
      peer_{identity_.caller_id(), identity_.host_name, identity_.bind_address},
      transport_(transport),
      publications_version_(new_publications_version()) {}

Core::~Core() {
  {
    std::lock_guard lock(exit_mutex_);
    ending_ = true;
  }
  exit_changed_.notify_all();
  if (shutdown_thread_.joinable()) shutdown_thread_.join();
  if (exit_guard_.joinable()) exit_guard_.join();
  if (exit_withdrawals_.joinable()) exit_withdrawals_.join();
}

void Core::set_resolver(names::Resolver resolver) { resolver_.emplace(std::move(resolver)); }
void Core::set_master(std::unique_ptr<MasterCalls> master) { master_ = std::move(master); }
void Core::set_clock(std::shared_ptr<time::Clock> clock) { clock_ = std::move(clock); }

Result<Core::Subscribed> Core::subscribe(std::string_view topic_text, const msgs::TypeIdentity& type,
                                         std::size_t queue_size, tcpros::FrameHandler handler, AtExit at_exit) {
  auto resolved = resolver().translate(topic_text);
  if (!resolved) return forward_error(resolved);
  std::string topic = resolved->text();

  std::shared_ptr<tcpros::Subscription> subscription;
  {
    // The check and the insertion under one hold, so that two subscribers of one
    // topic cannot both pass the check with different types.
    std::lock_guard lock(subscriptions_mutex_);
    for (const auto& entry : subscriptions_) {
      if (entry.topic != topic) continue;
      if (entry.type->name == type.name && entry.type->md5sum == type.md5sum) continue;
      std::string text = util::concat(texts::kAttemptedToConnect, entry.type->name, " topic '", topic,
                                      "' with message type ", type.name);
      GRAPH_DIAG(error, components::kSubscriptions, text);
      return fail(ErrorKind::type_mismatch, std::move(text));
    }
    auto made = transport_.create_subscription(peer_, topic, type, queue_size, std::move(handler));
    if (!made) return forward_error(made);
    subscription = std::move(*made);
    subscriptions_.push_back({topic, &type, subscription, at_exit});
  }

  auto publishers = master().register_subscriber(topic, type.name);
  if (!publishers) {
    unsubscribe(subscription, topic);
    return forward_error(publishers);
  }
  // The diagnostic comes before the end is told, so that when the list ends within the
  // wait it is printed before subscribe returns.
  auto ended = std::make_shared<std::promise<void>>();
  auto first_list = ended->get_future();
  subscription->apply_publishers(std::move(*publishers), [topic, ended](Status applied) {
    if (!applied)
      GRAPH_DIAG(error, components::kTopics, texts::kFailedToSubscribeAll, topic, "': ", applied.error().text());
    ended->set_value();
  });
  // A stop request ends the wait too: the application is to leave at once.
  const auto waited_enough = std::chrono::steady_clock::now() + kFirstListWait;
  while (first_list.wait_for(kFirstListPoll) != std::future_status::ready && !shutdown_requested() &&
         std::chrono::steady_clock::now() < waited_enough) {
  }
  return Subscribed{std::move(subscription), std::move(topic)};
}

bool Core::remove_subscription(const std::shared_ptr<tcpros::Subscription>& subscription) {
  std::lock_guard lock(subscriptions_mutex_);
  return std::erase_if(subscriptions_, [&](const SubscriptionEntry& e) { return e.subscription == subscription; }) > 0;
}

void Core::unsubscribe(const std::shared_ptr<tcpros::Subscription>& subscription, const std::string& topic) {
  // Counted from before the removal, so that the guard never sees the subscription
  // gone from the table while its withdrawal has not started.
  {
    std::lock_guard lock(exit_mutex_);
    ++withdrawals_in_progress_;
  }
  const bool ours = remove_subscription(subscription);
  subscription->release();
  if (ours) withdraw_subscription(topic);
  {
    std::lock_guard lock(exit_mutex_);
    --withdrawals_in_progress_;
  }
}

void Core::withdraw_subscription(const std::string& topic) {
  if (auto withdrawn = master().unregister_subscriber(topic, withdrawal_time_left()); !withdrawn)
    GRAPH_DIAG(error, components::kTopics, texts::kErrorWhileUnloading, withdrawn.error().chain());
}

Status Core::publish_log_topic(const std::string& topic) {
  auto made = transport_.create_log_publication(peer_, topic, clock_);
  if (!made) return forward_error(made);
  std::uint16_t port = (*made)->port();
  {
    std::lock_guard lock(publications_mutex_);
    publications_.push_back({topic, std::string(msgs::kRosoutLogType.name), port});
    publications_changed();
  }
  {
    std::lock_guard lock(log_publication_mutex_);
    log_publication_ = std::move(*made);
    log_topic_ = topic;
  }
  auto registered = master().register_publisher(topic, msgs::kRosoutLogType.name);
  if (!registered) {
    GRAPH_DIAG(error, components::kTopics, texts::kFailedToRegisterPublisher, topic, "': ",
               registered.error().chain());
    if (take_log_publication()) withdraw_publication(topic);
    return forward_error(registered);
  }
  return {};
}

std::optional<std::string> Core::take_log_publication() {
  std::shared_ptr<tcpros::Publication> publication;
  std::string topic;
  {
    std::lock_guard lock(log_publication_mutex_);
    publication = std::move(log_publication_);
    topic = std::move(log_topic_);
  }
  if (!publication) return std::nullopt;
  {
    std::lock_guard lock(publications_mutex_);
    std::erase_if(publications_, [&](const PublicationEntry& e) { return e.topic == topic; });
    publications_changed();
  }
  // No log call is inside publish any more (that happens under the lock above), and
  // none will find the publication again. Releasing and destroying it close its
  // sockets through the loop and never wait for a peer.
  publication->release();
  return topic;
}

void Core::withdraw_publication(const std::string& topic) {
  if (auto withdrawn = master().unregister_publisher(topic, withdrawal_time_left()); !withdrawn)
    GRAPH_DIAG(error, components::kTopics, texts::kErrorWhileUnloading, withdrawn.error().chain());
}

void Core::start_withdrawal_deadline() {
  std::lock_guard lock(exit_mutex_);
  if (!withdrawal_deadline_) withdrawal_deadline_ = std::chrono::steady_clock::now() + kWithdrawalTimeLimit;
}

std::optional<std::chrono::milliseconds> Core::withdrawal_time_left() {
  std::lock_guard lock(exit_mutex_);
  if (!withdrawal_deadline_) return std::nullopt;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*withdrawal_deadline_ - std::chrono::steady_clock::now());
  return std::max(left, kWithdrawalFloor);
}

void Core::request_shutdown() {
  start_withdrawal_deadline();
  start_exit_guard();
  if (auto topic = take_log_publication()) withdraw_publication(*topic);
  std::lock_guard lock(exit_mutex_);
  set_signal();
}

void Core::set_signal() {
  if (signal_set_at_) return;
  signal_set_at_ = std::chrono::steady_clock::now();
  shutdown_.set();
  // A sleeper of a clock that no longer moves (a silent simulator) would otherwise
  // never see the signal.
  if (clock_) clock_->wake_for_shutdown();
}

void Core::request_shutdown_elsewhere() {
  std::lock_guard lock(exit_mutex_);
  if (shutdown_thread_.joinable() || ending_) return;
  shutdown_thread_ = std::thread([this] {
    os::name_this_thread(kShutdownThreadName);
    request_shutdown();
  });
}

void Core::start_exit_guard() {
  std::lock_guard lock(exit_mutex_);
  if (exit_guard_.joinable() || ending_) return;
  exit_guard_ = std::thread([this] {
    os::name_this_thread(kExitGuardThreadName);
    guard_exit();
  });
}

void Core::guard_exit() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(exit_mutex_);
  for (;;) {
    exit_changed_.wait_for(lock, kGuardPoll);
    if (ending_) return;
    if (!signal_set_at_) {
      // The hook's master call is bounded by the withdrawals' time limit and the signal
      // follows it; a hook still going past that limit is stuck in its diagnostic.
      if (withdrawal_deadline_ && Clock::now() > *withdrawal_deadline_ + kWithdrawalFloor + kLeavingTime &&
          os::oldest_write_in_progress() >= kStalledOutput)
        set_signal();
      continue;
    }
    if (Clock::now() - *signal_set_at_ < kLeavingTime) continue;
    if (withdrawals_in_progress_ > 0 || os::oldest_write_in_progress() < kStalledOutput) continue;
    break;
  }
  lock.unlock();
  // Whoever is stuck will not leave by itself: what it would have withdrawn is
  // withdrawn here, and the process ends as a normal end does.
  std::vector<std::string> topics;
  {
    std::lock_guard subscriptions(subscriptions_mutex_);
    for (const auto& entry : subscriptions_)
      if (entry.at_exit == AtExit::withdraw) topics.push_back(entry.topic);
    std::erase_if(subscriptions_, [](const SubscriptionEntry& e) { return e.at_exit == AtExit::withdraw; });
  }
  // On a thread of its own: a failed withdrawal's diagnostic may meet the very stream
  // that is stuck, and the exit must not wait for it beyond the withdrawals' limit.
  auto withdrawn = std::make_shared<std::promise<void>>();
  auto done = withdrawn->get_future();
  exit_withdrawals_ = std::thread([this, topics = std::move(topics), withdrawn] {
    for (const auto& topic : topics) withdraw_subscription(topic);
    withdrawn->set_value();
  });
  (void)done.wait_for(withdrawal_time_left().value_or(kWithdrawalFloor) + kWithdrawalFloor);
  log::flush_before_exit();
  os::exit_process(0);
}

void Core::publications_changed() noexcept {
  publications_version_.store(new_publications_version(), std::memory_order_release);
}

void Core::publish_log_record(std::uint8_t level, std::string_view head, std::string_view tail,
                              std::string_view file, std::uint32_t line) {
  // One record per thread, reused, so that a log call allocates only when a text
  // outgrows what that thread has logged before.
  thread_local msgs::LogRecord record;
  // The version of publications_ that record.topics was copied from. The table changes
  // only when the log-topic publication comes or goes, so nearly every call finds its
  // copy current and takes no lock.
  thread_local std::uint64_t topics_version = 0;
  if (publications_version_.load(std::memory_order_acquire) != topics_version) {
    std::lock_guard lock(publications_mutex_);
    record.topics.resize(publications_.size());
    for (std::size_t i = 0; i < publications_.size(); ++i) record.topics[i].assign(publications_[i].topic);
    topics_version = publications_version_.load(std::memory_order_relaxed);
  }
  record.seq = 0;
  record.stamp = {};
  record.level = level;
  record.name.assign(identity_.caller_id());
  record.msg.reserve(head.size() + tail.size());
  record.msg.assign(head).append(tail);
  record.file.assign(file);
  record.line = line;

  std::optional<Error> failure;
  {
    std::lock_guard lock(log_publication_mutex_);
    // Once the shutdown hook has released the publication, the console line is all.
    if (log_publication_) {
      if (auto published = log_publication_->publish(record); !published) failure = std::move(published.error());
    }
  }
  // The thread's record keeps its text buffer between calls, a huge one excepted.
  util::release_if_large(record.msg);
  if (failure) GRAPH_DIAG(error, components::kCore, texts::kLoggingError, failure->chain());
}

std::vector<xmlrpc::endpoint::TopicType> Core::View::subscriptions() {
  std::vector<xmlrpc::endpoint::TopicType> out;
  std::lock_guard lock(core_.subscriptions_mutex_);
  for (const auto& e : core_.subscriptions_) {
    xmlrpc::endpoint::TopicType pair(e.topic, std::string(e.type->name));
    if (std::find(out.begin(), out.end(), pair) == out.end()) out.push_back(std::move(pair));
  }
  return out;
}

std::vector<xmlrpc::endpoint::TopicType> Core::View::publications() {
  std::vector<xmlrpc::endpoint::TopicType> out;
  std::lock_guard lock(core_.publications_mutex_);
  for (const auto& e : core_.publications_) out.emplace_back(e.topic, e.type);
  return out;
}

std::optional<int> Core::View::publication_port(std::string_view topic) {
  std::lock_guard lock(core_.publications_mutex_);
  for (const auto& e : core_.publications_)
    if (e.topic == topic) return e.port;
  return std::nullopt;
}

void Core::View::apply_publishers(std::string_view topic, std::vector<std::string> uris,
                                  xmlrpc::endpoint::PublishersApplied done) {
  // Applied outside the lock: the subscriptions negotiate on the loop and tell when
  // they are done, or after kPublisherUpdateAnswerWithin. The caller hears once every
  // subscription of the topic has told, with the failure of the last one (in table
  // order) that failed.
  std::vector<std::shared_ptr<tcpros::Subscription>> matching;
  {
    std::lock_guard lock(core_.subscriptions_mutex_);
    for (const auto& e : core_.subscriptions_)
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
