// The public operations of node.hpp on the process's node.
#include "graph/fatal/fatal.hpp"
#include "graph/log/components.hpp"
#include "graph/log/console.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/msgs/log_codec.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/node/core.hpp"
#include "graph/node/node.hpp"
#include "graph/node/process_node.hpp"
#include "graph/node/texts.hpp"
#include "graph/time/rate.hpp"
#include "graph/util/concat.hpp"

namespace graph::node {

// node.hpp spells the levels out, to show no internals; they are the record's codes.
static_assert(kDebug == msgs::kLogDebug && kInfo == msgs::kLogInfo && kWarn == msgs::kLogWarn &&
              kError == msgs::kLogError && kFatal == msgs::kLogFatal);

bool ok() noexcept {
  ProcessNode node;
  // Before init there is no core to ask and the answer is false, so a loop on ok() ends at once,
  // where log and shutdown would stop the process.
  return node.get() && !node.get()->shutdown_requested();
}

void log(std::uint8_t level, std::string_view text, std::string_view file, std::uint32_t line) {
  log(level, text, {}, file, line);
}

void log(std::uint8_t level, std::string_view head, std::string_view tail, std::string_view file, std::uint32_t line) {
  ProcessNode node;
  if (!node.get()) fatal_stop(texts::kNotInitialised);
  // The console line comes first and does not wait for the record. Both get the two pieces
  // unjoined, and `node` keeps its shared lock until both are done.
  log::write_console_line(level, head, tail, file, line);
  node.get()->publish_log_record(level, head, tail, file, line);
}

void shutdown() {
  ProcessNode node;
  if (!node.get()) fatal_stop(texts::kNotInitialised);
  node.get()->request_shutdown();
}

namespace {
// Common path of the typed and the any-type subscribe: each wraps its callback as a FrameHandler,
// which takes the payload and the publisher's type. The handle returned keeps the topic as the
// core gave it back, not as the caller wrote it, because release must pass that name to
// unsubscribe. On failure the core's error goes on and no handle is made.
Result<Subscription> subscribe_with(std::string_view topic, const msgs::TypeIdentity& type, std::size_t queue_size,
                                    tcpros::FrameHandler handler) {
  ProcessNode node;
  if (!node.get()) fatal_stop(texts::kNotInitialised);
  auto made = node.get()->subscribe(topic, type, queue_size, std::move(handler));
  if (!made) return forward_error(made);
  return Subscription(*node.get(), std::move(made->subscription), std::move(made->topic));
}
}  // namespace

namespace detail {
Result<Subscription> subscribe_frames(std::string_view topic, const msgs::TypeIdentity& type, std::size_t queue_size,
                                      std::function<Status(std::string_view payload)> handler) {
  // The caller's handler already knows its message type, so the publisher's type that comes with
  // each frame is dropped here.
  return subscribe_with(
      topic, type, queue_size,
      [handler = std::move(handler)](std::string_view payload, const msgs::TypeIdentity&) { return handler(payload); });
}

Result<Publication> advertise_type(std::string_view topic, std::shared_ptr<const msgs::TypeIdentity> type,
                                   std::size_t queue_size, bool latch) {
  ProcessNode node;
  if (!node.get()) fatal_stop(texts::kNotInitialised);
  // `type` is copied into this call and moved only afterwards into the handle, which needs it for
  // the check in publish_frame.
  auto made = node.get()->advertise(topic, type, queue_size, latch);
  if (!made) return forward_error(made);
  return Publication(*node.get(), std::move(made->publication), std::move(made->topic), std::move(type));
}
}  // namespace detail

Result<Subscription> subscribe_any(std::string_view topic, std::size_t queue_size,
                                   std::function<Status(std::string_view payload, const PublisherType& type)> handler) {
  return subscribe_with(
      topic, msgs::kAnyType, queue_size,
      [handler = std::move(handler)](std::string_view payload, const msgs::TypeIdentity& publisher) {
        // Built anew for each frame, but from views alone: no text is copied, and the handler sees
        // the very places where the publisher's identity keeps them.
        return handler(payload, PublisherType{publisher.name, publisher.md5sum, publisher.definition});
      });
}

Publication::Publication(Core& core, std::shared_ptr<tcpros::Publication> publication, std::string topic,
                         std::shared_ptr<const msgs::TypeIdentity> type)
    : core_(&core), publication_(std::move(publication)), topic_(std::move(topic)), type_(std::move(type)) {}

// The move leaves other.publication_ null, which is the mark of a released handle, so the
// destructor of `other` withdraws nothing. Its core_ stays set, but release tests publication_
// before it uses core_.
Publication::Publication(Publication&& other) noexcept
    : core_(other.core_),
      publication_(std::move(other.publication_)),
      topic_(std::move(other.topic_)),
      type_(std::move(other.type_)) {}

Publication& Publication::operator=(Publication&& other) noexcept {
  // Without this test a self-move would withdraw the handle's own publication.
  if (this == &other) return *this;
  // Must come before the members are overwritten: it needs the old core_, publication_ and topic_
  // together, and without it the old topic would never be passed to unadvertise.
  release();
  core_ = other.core_;
  publication_ = std::move(other.publication_);
  topic_ = std::move(other.topic_);
  type_ = std::move(other.type_);
  return *this;
}

Publication::~Publication() { release(); }

std::size_t Publication::subscriber_count() const noexcept {
  return publication_ ? publication_->subscriber_count() : 0;
}

Status Publication::publish_frame(const msgs::TypeIdentity& type, const std::function<Status(std::string&)>& write) {
  // release leaves topic_ in place, so this error can still name the topic.
  if (!publication_) return fail(ErrorKind::internal, util::concat(texts::kPublishAfterRelease, topic_, "'"));
  // The address is compared first, so a caller that passes the very identity advertised costs no
  // text comparison. Another object passes too when name and md5sum both agree, as with two
  // separate lookups of one type; the definition text is not compared.
  if (&type != type_.get() && (type.name != type_->name || type.md5sum != type_->md5sum))
    return fail(ErrorKind::type_mismatch, util::concat(texts::kPublishedWrongType, type.name, texts::kOnTopic, topic_,
                                                       texts::kAdvertisedAs, type_->name));
  return publication_->publish_frame(write);
}

void Publication::release() {
  if (!publication_) return;
  // The pointer is taken out of the handle before the core is called, so the handle already counts
  // as released while the withdrawal runs, and a later release or the destructor returns at the
  // test above.
  auto publication = std::move(publication_);
  core_->unadvertise(publication, topic_);
}

Subscription::Subscription(Core& core, std::shared_ptr<tcpros::Subscription> subscription, std::string topic)
    : core_(&core), subscription_(std::move(subscription)), topic_(std::move(topic)) {}

Subscription::Subscription(Subscription&& other) noexcept
    : core_(other.core_), subscription_(std::move(other.subscription_)), topic_(std::move(other.topic_)) {}

Subscription::~Subscription() { release(); }

std::vector<std::string> Subscription::known_publishers() const {
  if (!subscription_) return {};
  return subscription_->known_publishers();
}

void Subscription::release() {
  if (!subscription_) return;
  // As in Publication::release, the handle is emptied first, so unsubscribe is called once for
  // each subscription however often release runs.
  auto subscription = std::move(subscription_);
  core_->unsubscribe(subscription, topic_);
}

std::optional<Param> param(std::string_view name) {
  ProcessNode node;
  // A missing node is an ordinary empty result here, not a fatal stop; a name that does not
  // translate gives the same. The master is not asked, so a returned Param may name a parameter
  // that is not set.
  if (!node.get()) return std::nullopt;
  auto key = node.get()->resolver().translate(name);
  if (!key) return std::nullopt;
  return Param(key->text());
}

Result<bool> Param::get_bool() const {
  ProcessNode node;
  if (!node.get()) fatal_stop(texts::kNotInitialised);
  return node.get()->master().get_param_bool(key_);
}

namespace {
// Returns a shared pointer of its own, so the clock can be used after the view of the node, and
// its shared lock, are gone. The wait for the clock's start in the Rate constructor, which may be
// endless, therefore holds no lock on the node slot.
std::shared_ptr<time::Clock> node_clock() {
  ProcessNode node;
  if (!node.get()) fatal_stop(texts::kNotInitialised);
  return node.get()->clock();
}
}  // namespace

Rate::Rate(double frequency) : rate_(std::make_unique<time::Rate>(time::Rate::create(node_clock(), frequency))) {}
// The moves and the destructor are defaulted here rather than in rate.hpp, which only
// forward-declares time::Rate: the unique_ptr needs the complete type to delete it. A moved-from
// Rate holds null and must not sleep.
Rate::Rate(Rate&&) noexcept = default;
Rate& Rate::operator=(Rate&&) noexcept = default;
Rate::~Rate() = default;

void Rate::sleep() {
  // The caller gets no status, so a failed sleep is seen only in this diagnostic and the caller's
  // loop goes on.
  if (auto slept = rate_->sleep(); !slept)
    GRAPH_DIAG(error, log::components::kCore, "Fixed-rate sleep without a clock: ", slept.error().text());
}

}  // namespace graph::node
