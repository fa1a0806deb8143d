#include "graph/tcpros/publication.hpp"

#include <algorithm>
#include <utility>

#include <boost/asio/post.hpp>

#include "graph/msgs/frame.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/tcpros/publication_core.hpp"
#include "graph/tcpros/publication_handshake.hpp"
#include "graph/util/concat.hpp"
#include "graph/util/listen.hpp"

namespace graph::tcpros {

namespace {

namespace asio = boost::asio;

}  // namespace

Result<std::shared_ptr<Publication>> Publication::create(asio::io_context& io, PublicationSettings settings,
                                                         std::shared_ptr<time::Clock> clock) {
  auto core = std::make_shared<detail::PublicationCore>(io, std::move(settings), std::move(clock));
  if (Status listening = core->listen(); !listening) return forward_error(listening);
  core->start();
  // The owner's handle is a second count on the same state, apart from the loop's
  // handlers' one: when the owner lets go the publication is released, and its state
  // lives on only until those handlers have seen it closed.
  Publication* publication = core.get();
  return std::shared_ptr<Publication>(publication, [core](Publication*) { core->release(); });
}

namespace detail {

PublicationCore::PublicationCore(asio::io_context& io, PublicationSettings settings, std::shared_ptr<time::Clock> clock)
    : settings_(std::move(settings)),
      clock_(std::move(clock)),
      our_header_(publication_header(*settings_.type, settings_.topic, settings_.caller_id, settings_.latch)),
      strand_(asio::make_strand(io)),
      acceptor_(strand_),
      retry_timer_(strand_),
      retry_pause_(kFirstAcceptRetryPause),
      queue_(settings_.queue_size),
      gather_timer_(strand_) {}

Status PublicationCore::listen() {
  const std::string where = util::any_port_of(settings_.bind_address);
  const util::ListenTexts texts{util::concat(kNoAddressToBind, where), util::concat(kBindFailed, where, ": ")};
  auto port = util::listen_on_free_port(acceptor_, settings_.bind_address, texts);
  if (!port) return forward_error(port);
  port_ = *port;
  return {};
}

void PublicationCore::start() {
  asio::post(strand_, [self = shared_from_this()] { self->do_accept(); });
}

Status PublicationCore::publish(std::span<const msgs::LogRecord> records) {
  if (!wanted()) {
    // Nobody would get the frames: only the numbers are taken (the counter goes on for
    // whoever subscribes later), with neither clock nor encoding nor a wake-up.
    {
      std::lock_guard lock(mutex_);
      if (released_) return {};
      for (const auto& record : records)
        if (record.seq == 0) ++counter_;
    }
    for (const auto& record : records)
      if (msgs::log_payload_size(record) > msgs::kMaxPayload)
        return fail(ErrorKind::protocol, std::string(msgs::kPayloadTooLarge));
    return {};
  }
  // Records gathered by their thread carry the time of their log call; the others
  // (and those of a clock that could not tell) take the time now, zero when the clock
  // cannot tell either.
  std::optional<time::Time> now;
  for (const auto& record : records) {
    if (record.stamp != time::Time{}) continue;
    if (auto read = clock_->now()) now = *read;
    break;
  }
  // Numbered under the lock, as they are queued: the numbers go out in queue order.
  return enqueue(records.size(), [&](std::size_t i, std::string& buffer) {
    const msgs::LogRecord& record = records[i];
    std::uint32_t seq = record.seq;
    if (seq == 0) seq = static_cast<std::uint32_t>(counter_++);
    const time::Time stamp = record.stamp != time::Time{} ? record.stamp : now.value_or(time::Time{});
    return msgs::append_log_frame(buffer, record, seq, stamp);
  });
}

Status PublicationCore::publish_frame(const FrameWriter& write) {
  if (!wanted()) return {};
  return enqueue(1, [&](std::size_t, std::string& buffer) { return write(buffer); });
}

template <class Write>
Status PublicationCore::enqueue(std::size_t count, Write&& write) {
  Status first_failure;
  {
    std::lock_guard lock(mutex_);
    if (released_) return {};
    bool queued = false;
    for (std::size_t i = 0; i < count; ++i) {
      Status pushed = queue_.push([&](std::string& buffer) { return write(i, buffer); });
      if (!pushed && first_failure) first_failure = std::move(pushed);
      queued = queued || pushed;
    }
    if (!queued) return first_failure;
    if (sending_) {
      // The sender takes them in its turn; a window that has gathered enough ends now.
      if (!gathered_enough()) return first_failure;
    } else if (nobody_ready()) {
      // Each subscriber's connection is still sending an earlier frame: when it has, the
      // sender goes on with what it lacks by then (on_sent), so waking it now would
      // find nothing to do. A reader slower than the log thus costs the log call the
      // queuing alone.
      return first_failure;
    } else {
      sending_ = true;
      if (gather()) return first_failure;  // the strand sends them at the window's end
      // The sending is idle: this thread sends a lone frame itself to the subscribers
      // that are up to date, without waking the loop, unless subscribers have just
      // joined (the strand takes them in) or some are behind.
      if (joining_.empty() && send_here()) return first_failure;
    }
  }
  asio::post(strand_, [self = shared_from_this()] { self->send_frames(); });
  return first_failure;
}

std::size_t PublicationCore::queued_frames() const {
  std::lock_guard lock(mutex_);
  if (subscribers_.load(std::memory_order_relaxed) == 0) return 0;
  std::uint64_t behind = queue_.next() - std::max(slowest_, queue_.oldest());
  return static_cast<std::size_t>(std::min<std::uint64_t>(behind, queue_.capacity()));
}

void PublicationCore::release() noexcept {
  {
    std::lock_guard lock(mutex_);
    if (released_.exchange(true)) return;
  }
  asio::post(strand_, [self = shared_from_this()] { self->close_all(); });
}

void PublicationCore::close_all() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  retry_timer_.cancel();
  for (auto& connection : handshaking_) connection->close();
  handshaking_.clear();
  // A write that waits completes aborted, and the sender then stops (see on_sent). The
  // lock: a publishing thread may be sending to them (send_here).
  std::lock_guard lock(mutex_);
  for (auto& subscriber : joining_) connections_.push_back(std::move(subscriber));
  joining_.clear();
  subscribers_ = 0;
  gather_timer_.cancel();
  send_last_frames();
  for (auto& subscriber : connections_)
    if (subscriber.connection) subscriber.connection->close();
  connections_.clear();
}

}  // namespace detail
}  // namespace graph::tcpros
