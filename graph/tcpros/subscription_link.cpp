/*
 * Runs one connection to a publisher: connects, exchanges headers, then reads frames and offers
 * them to the hand-off. The socket, the timer and the posted calls share one strand, so the
 * connection's state needs no lock. A handshake step either starts the next or ends in
 * handshake_done(), which reports through the opened callback. After that, start_reading() begins
 * a loop that reads again only when the frames of the last read are dealt with, and that ends in
 * end_reading().
 */
#include "graph/tcpros/subscription_link.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/msgs/wire.hpp"
#include "graph/tcpros/field_check.hpp"
#include "graph/tcpros/socket_reader.hpp"

namespace graph::tcpros {

namespace {

namespace asio = boost::asio;
namespace components = log::components;

// The failure of a read or write: the peer's end of the stream is a short read.
Error io_failure(const boost::system::error_code& ec) {
  if (ec == asio::error::eof) return Error(ErrorKind::io, std::string(msgs::kShortBuffer));
  return Error(ErrorKind::io, ec.message());
}

}  // namespace

SubscriptionLink::SubscriptionLink(asio::io_context& io, const SubscriptionIdentity& us,
                                   const SubscriptionLimits& limits, std::shared_ptr<FrameHandOff> hand_off)
    : us_(us),
      limits_(limits),
      hand_off_(std::move(hand_off)),
      strand_(asio::make_strand(io)),
      socket_(strand_),
      timer_(strand_),
      reader_(limits.max_frame_payload) {}

void SubscriptionLink::open(const asio::ip::tcp::endpoint& address, Opened opened) {
  asio::post(strand_, [self = shared_from_this(), address, opened = std::move(opened)]() mutable {
    // Stored before the closed_ check, since a link that was closed first still reports its
    // failure through opened_.
    self->opened_ = std::move(opened);
    if (self->closed_) return self->handshake_failed(Error(ErrorKind::io, asio::error::make_error_code(
                                                                               asio::error::operation_aborted)
                                                                               .message()));
    self->connecting_ = true;
    self->timer_.expires_after(self->limits_.connect);
    self->timer_.async_wait([self](const error_code& ec) { self->on_deadline(ec); });
    self->socket_.async_connect(address, [self](const error_code& ec) { self->on_connected(ec); });
  });
}

// Serves both the connect and the header deadline. Closing the socket makes the pending operation
// complete, and timed_out_ tells its handler to report a timeout instead of an abort. An empty
// opened_ means the handshake has already reported.
void SubscriptionLink::on_deadline(const error_code& ec) {
  if (ec == asio::error::operation_aborted || !opened_) return;
  timed_out_ = true;
  error_code ignored;
  socket_.close(ignored);
}

void SubscriptionLink::on_connected(const error_code& ec) {
  connecting_ = false;
  if (timed_out_) return handshake_failed(Error(ErrorKind::io, std::string(kConnectTimedOut)));
  if (ec) return handshake_failed(io_failure(ec));
  // A socket closed while connecting reports success on some systems.
  if (closed_ || !socket_.is_open())
    return handshake_failed(
        Error(ErrorKind::io, asio::error::make_error_code(asio::error::operation_aborted).message()));
  // Setting a new expiry cancels the pending connect wait. This one deadline covers both writing
  // our header and reading the publisher's.
  timer_.expires_after(limits_.header);
  timer_.async_wait([self = shared_from_this()](const error_code& e) { self->on_deadline(e); });
  our_header_ = write_header({{"message_definition", us_.type.definition},
                              {"callerid", us_.caller_id},
                              {"topic", us_.topic},
                              {"md5sum", us_.type.md5sum},
                              {"type", us_.type.name}});
  asio::async_write(socket_, asio::buffer(our_header_),
                    [self = shared_from_this()](const error_code& e, std::size_t) {
                      if (self->timed_out_) return self->handshake_failed(Error(ErrorKind::io, std::string(kReadTimedOut)));
                      if (e) return self->handshake_failed(io_failure(e));
                      self->read_header_length();
                    });
}

void SubscriptionLink::read_header_length() {
  asio::async_read(socket_, asio::buffer(length_), [self = shared_from_this()](const error_code& ec, std::size_t) {
    if (self->timed_out_) return self->handshake_failed(Error(ErrorKind::io, std::string(kReadTimedOut)));
    if (ec) return self->handshake_failed(io_failure(ec));
    const std::uint32_t size = msgs::load_u32(std::string_view(self->length_, 4));
    // Checked before fields_ is sized from it, so an announced length above the cap allocates
    // nothing.
    if (size > self->limits_.max_header)
      return self->handshake_failed(
          Error(ErrorKind::protocol, too_large_text(kHeaderTooLarge, size, self->limits_.max_header)));
    self->read_header_fields(size);
  });
}

void SubscriptionLink::read_header_fields(std::uint32_t size) {
  fields_.assign(size, '\0');
  asio::async_read(socket_, asio::buffer(fields_), [self = shared_from_this()](const error_code& ec, std::size_t) {
    if (self->timed_out_) return self->handshake_failed(Error(ErrorKind::io, std::string(kReadTimedOut)));
    if (ec) return self->handshake_failed(io_failure(ec));
    auto header = parse_header_fields(self->fields_);
    std::string().swap(self->fields_);
    if (!header) return self->handshake_failed(std::move(header.error()));
    if (auto ok = check_field(*header, "md5sum", self->us_.type.md5sum); !ok)
      return self->handshake_failed(std::move(ok.error()));
    if (auto ok = check_field(*header, "type", self->us_.type.name); !ok)
      return self->handshake_failed(std::move(ok.error()));
    self->handshake_done(std::move(*header));
  });
}

void SubscriptionLink::handshake_failed(Error error) {
  error_code ignored;
  socket_.close(ignored);
  handshake_done(fail(std::move(error)));
}

void SubscriptionLink::handshake_done(Result<Header> header) {
  timer_.cancel();
  std::string().swap(our_header_);
  if (header) {
    if (auto it = header->find("callerid"); it != header->end()) publisher_ = it->second;
  }
  // Taken out of the member before the call, so on_deadline() already sees the handshake as over.
  Opened opened = std::move(opened_);
  opened_ = nullptr;
  opened(std::move(header));
}

// Closing the socket ends a pending connect, write or read through its handler. A paused link has
// no socket operation pending, so it is woken here; on_resumed() then finds closed_ set and ends
// the reading.
void SubscriptionLink::close() {
  asio::post(strand_, [self = shared_from_this()] {
    self->closed_ = true;
    error_code ignored;
    self->socket_.close(ignored);
    if (self->paused_) self->on_resumed(true);
  });
}

void SubscriptionLink::start_reading(std::function<void()> ended) {
  asio::post(strand_, [self = shared_from_this(), ended = std::move(ended)]() mutable {
    self->ended_ = std::move(ended);
    if (self->closed_) return self->end_reading();
    self->do_read();
  });
}

void SubscriptionLink::do_read() {
  socket_.async_read_some(reader_.prepare(), [self = shared_from_this()](const error_code& ec, std::size_t count) {
    self->on_read(ec, count);
  });
}

void SubscriptionLink::on_read(const error_code& ec, std::size_t count) {
  // A peer that closes or breaks the connection, or our close, ends it quietly.
  if (ec) return end_reading();
  reader_.commit(count);
  // A burst (frames held back by a retransmission, say) is paced into the callback for
  // a short while before the queue's drop-oldest rule applies to what is left of it.
  pace_until_ = std::chrono::steady_clock::now() + FrameHandOff::kIdleTakerWait;
  hand_over(true);
}

// Offers the frames cut from the last read, in one or more rounds. cut_ is refilled only once all
// of it has been offered: with 5 frames of which 2 were taken before a pause, offered_ is 2 and
// the next round offers the last 3 without touching the reader.
void SubscriptionLink::hand_over(bool may_wait) {
  if (offered_ == cut_.size()) {
    cut_.clear();
    offered_ = 0;
    for (;;) {
      auto frame = reader_.next();
      if (!frame) {
        GRAPH_DIAG(error, components::kSubscriber, kRefusedFrame, publisher_, "' on topic '", us_.topic, "': ",
                   frame.error().text());
        // Frames cut before the refused length are still offered; the reading ends after them.
        refused_ = true;
        break;
      }
      if (!*frame) break;
      cut_.push_back(**frame);
    }
  }
  if (!cut_.empty()) {
    if (!resume_) {
      // Weak, because the hand-off stores this while the link holds the hand-off: a shared
      // reference would form a cycle. It is called on the callback thread, hence the post to the
      // strand.
      resume_ = [weak = weak_from_this()] {
        if (auto self = weak.lock()) asio::post(self->strand_, [self] { self->on_resumed(false); });
      };
    }
    auto offered = hand_off_->offer(std::span(cut_).subspan(offered_), may_wait, resume_);
    offered_ += offered.taken;
    if (offered.outcome == FrameHandOff::Offered::closed) {
      GRAPH_DIAG(error, components::kSubscriber, kFailedToSendData);
      return end_reading();
    }
    if (offered.outcome == FrameHandOff::Offered::paused) {
      // The callback queue is full: wait for the callback thread to take a frame, until
      // the read's pacing time is up. The views stay valid, since nothing is read
      // meanwhile.
      paused_ = true;
      timer_.expires_at(pace_until_);
      timer_.async_wait([self = shared_from_this()](const error_code& ec) {
        if (ec != asio::error::operation_aborted) self->on_resumed(true);
      });
      return;
    }
  }
  cut_.clear();
  offered_ = 0;
  if (refused_) return end_reading();
  // Only now may prepare() run again: it can move or free the bytes that the views in cut_ pointed
  // to.
  do_read();
}

// The hand-off's resume, the pacing timer and close() can each end a pause. The first to run
// clears paused_, and one that finds it false does nothing.
void SubscriptionLink::on_resumed(bool forced) {
  if (!paused_) return;
  paused_ = false;
  timer_.cancel();
  if (closed_) return end_reading();
  // While pacing time remains, a queue that is full again pauses the link once more. After that,
  // or when the timer forced the call, the offer pushes out the oldest frames instead.
  hand_over(!forced && std::chrono::steady_clock::now() < pace_until_);
}

void SubscriptionLink::end_reading() {
  error_code ignored;
  socket_.close(ignored);
  paused_ = false;
  timer_.cancel();
  if (!ended_) return;
  // Cleared before the call, so coming here again does not report a second end.
  auto ended = std::move(ended_);
  ended_ = nullptr;
  ended();
}

}  // namespace graph::tcpros
