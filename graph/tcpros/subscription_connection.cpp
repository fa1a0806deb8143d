/*
 * Takes one publisher connection from connect to its last frame. open() starts a chain of
 * asynchronous steps: connect, write our header, read and check theirs. Every outcome of that
 * chain meets in finish_handshake(). After a success start_reading() either gives the socket to
 * the read set or loops through do_read(), on_read() and hand_over(), where a full callback queue
 * suspends the loop until on_resumed(). The public calls only post to the strand, so the state
 * flags need no lock.
 */
#include "graph/tcpros/subscription_connection.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/tcpros/field_check.hpp"
#include "graph/tcpros/header_reader.hpp"

namespace graph::tcpros {

namespace {

namespace asio = boost::asio;
namespace components = log::components;

// The failure of a handshake that our close() ended.
Error aborted() { return Error(ErrorKind::io, asio::error::make_error_code(asio::error::operation_aborted).message()); }

}  // namespace

// The socket and the timer take the strand as their executor, which brings their handlers onto it
// without further binding. Members are built in declaration order, so strand_ must stay declared
// before both.
SubscriptionConnection::SubscriptionConnection(asio::io_context& io, const SubscriptionIdentity& us,
                                               const SubscriptionLimits& limits, std::shared_ptr<FrameHandOff> hand_off,
                                               std::shared_ptr<SubscriptionReadSet> read_set)
    : us_(us),
      limits_(limits),
      hand_off_(std::move(hand_off)),
      read_set_(std::move(read_set)),
      strand_(asio::make_strand(io)),
      socket_(strand_),
      reader_(limits.max_frame_payload),
      pace_timer_(strand_) {}

// The pointer refers to the member socket but shares ownership of the whole connection, so whoever
// holds it keeps both alive. It needs an existing shared_ptr owner and so can't be used in the
// constructor.
std::shared_ptr<asio::ip::tcp::socket> SubscriptionConnection::shared_socket() {
  return std::shared_ptr<asio::ip::tcp::socket>(shared_from_this(), &socket_);
}

void SubscriptionConnection::open(const asio::ip::tcp::endpoint& address, Opened opened) {
  asio::post(strand_, [self = shared_from_this(), address, opened = std::move(opened)]() mutable {
    // A close() posted before this open() has already run on the strand. No time limit has been
    // started yet, hence the null pointer.
    if (self->closed_) return self->finish_handshake(fail(aborted()), nullptr, opened);
    auto limit = TimeLimit::start(self->shared_socket(), self->limits_.connect);
    self->socket_.async_connect(address, [self, limit, opened = std::move(opened)](const error_code& ec) mutable {
      self->on_connected(ec, limit, std::move(opened));
    });
  });
}

// An expired limit fails the connect even when ec reports success, since the two can race.
void SubscriptionConnection::on_connected(const error_code& ec, const Limit& limit, Opened opened) {
  if (ec || limit->expired())
    return finish_handshake(fail(io_failure(ec, *limit, kConnectTimedOut)), limit.get(), opened);
  limit->finish();
  // A socket closed while connecting reports success on some systems.
  if (closed_ || !socket_.is_open()) return finish_handshake(fail(aborted()), nullptr, opened);
  // One limit for both our header and theirs.
  auto header_limit = TimeLimit::start(shared_socket(), limits_.header);
  // The header is kept in a member because async_write only refers to the buffer, which must stay
  // alive and unchanged until on_written() runs.
  our_header_ = write_header({{"message_definition", us_.type.definition},
                              {"callerid", us_.caller_id},
                              {"topic", us_.topic},
                              {"md5sum", us_.type.md5sum},
                              {"type", us_.type.name}});
  asio::async_write(socket_, asio::buffer(our_header_),
                    [self = shared_from_this(), limit = std::move(header_limit), opened = std::move(opened)](
                        const error_code& e, std::size_t) mutable { self->on_written(e, limit, std::move(opened)); });
}

void SubscriptionConnection::on_written(const error_code& ec, const Limit& limit, Opened opened) {
  // Swapping with an empty string gives the memory back, where clear() could keep the capacity for
  // the connection's whole life.
  std::string().swap(our_header_);
  if (ec || limit->expired()) return finish_handshake(fail(io_failure(ec, *limit, kReadTimedOut)), limit.get(), opened);
  async_read_header(shared_socket(), limit,
                    [self = shared_from_this(), limit, opened = std::move(opened)](Result<Header> header) {
                      self->on_header(std::move(header), limit, opened);
                    });
}

// A failed read skips both branches and is passed on as it is. Without a gate md5sum is checked
// first, so when both fields differ the failure names md5sum.
void SubscriptionConnection::on_header(Result<Header> header, const Limit& limit, const Opened& opened) {
  if (header && us_.publisher_types) {
    if (Status ok = us_.publisher_types->admit(*header); !ok)
      return finish_handshake(forward_error(ok), limit.get(), opened);
  } else if (header) {
    if (Status ok = check_field(*header, "md5sum", us_.type.md5sum); !ok)
      return finish_handshake(forward_error(ok), limit.get(), opened);
    if (Status ok = check_field(*header, "type", us_.type.name); !ok)
      return finish_handshake(forward_error(ok), limit.get(), opened);
  }
  finish_handshake(std::move(header), limit.get(), opened);
}

// The publisher's caller id is stored before `opened` runs, because the reading that follows uses
// it in reports and for the read set. Without a callerid field it stays empty.
void SubscriptionConnection::finish_handshake(Result<Header> header, TimeLimit* limit, const Opened& opened) {
  if (limit) limit->finish();
  std::string().swap(our_header_);
  if (!header) {
    close_socket();
  } else if (auto it = header->find("callerid"); it != header->end()) {
    publisher_ = it->second;
  }
  opened(std::move(header));
}

void SubscriptionConnection::close_socket() {
  error_code ignored;
  socket_.close(ignored);
}

// What ends the connection depends on its state. A pending connect, write or read completes with
// an error and takes its usual failure path. A paused hand-over has no socket operation to report
// the close, so it is resumed by force and finds closed_ set. A socket that was handed over is no
// longer ours, so the read set must close it.
void SubscriptionConnection::close() {
  asio::post(strand_, [self = shared_from_this()] {
    self->closed_ = true;
    if (self->handed_) return self->read_set_->close_connection(*self->handed_);
    self->close_socket();
    if (self->paused_) self->on_resumed(true);
  });
}

void SubscriptionConnection::start_reading(std::function<void()> ended) {
  asio::post(strand_, [self = shared_from_this(), ended = std::move(ended)]() mutable {
    self->ended_ = std::move(ended);
    if (self->closed_) return self->end_reading();
    if (self->read_set_) return self->hand_to_read_set();
    self->do_read();
  });
}

// ended_ is cleared only once the read set has accepted the connection; on the earlier returns
// end_reading() still needs it to tell the owner.
void SubscriptionConnection::hand_to_read_set() {
  auto native = os::release_socket(socket_);
  if (!native) return end_reading();
  auto id = read_set_->add(*native, publisher_, limits_.max_frame_payload, ended_);
  if (!id) return end_reading();  // released meanwhile, or refused by the system
  handed_ = *id;
  ended_ = nullptr;
}

// Called only when cut_ holds no frames waiting to be offered, since its views point into the
// reader whose buffer this read fills. One read is in progress at a time.
void SubscriptionConnection::do_read() {
  socket_.async_read_some(reader_.prepare(), [self = shared_from_this()](const error_code& ec, std::size_t count) {
    self->on_read(ec, count);
  });
}

void SubscriptionConnection::on_read(const error_code& ec, std::size_t count) {
  // A peer that closes or breaks the connection, or our close, ends it quietly.
  if (ec) return end_reading();
  reader_.commit(count);
  // A burst (frames held back by a retransmission, say) is paced into the callback for
  // a short while before the queue's drop-oldest rule applies to what is left of it.
  pace_until_ = std::chrono::steady_clock::now() + FrameHandOff::kIdleTakerWait;
  // The deadline is set once per read, so repeated pauses within one burst share it and can't
  // prolong the wait.
  hand_over(true);
}

void SubscriptionConnection::hand_over(bool may_wait) {
  // New frames are cut only when the earlier ones have all been offered. If 5 were cut and the
  // offer took 3 before pausing, offered_ is 3, so the resumed call skips the cutting and offers
  // the remaining 2.
  if (offered_ == cut_.size()) {
    cut_.clear();
    offered_ = 0;
    for (;;) {
      auto frame = reader_.next();
      if (!frame) {
        GRAPH_DIAG(error, components::kSubscriber, kRefusedFrame, publisher_, "' on topic '", us_.topic,
                   "': ", frame.error().text());
        // The connection doesn't end here: the frames cut ahead of the refused one are still
        // offered first, and refused_ ends it afterwards instead of reading on.
        refused_ = true;
        break;
      }
      if (!*frame) break;
      cut_.push_back(**frame);
    }
  }
  if (!cut_.empty()) {
    if (!resume_) {
      // The callback is stored in this connection and given to the hand-off, so a strong pointer
      // would keep the connection alive through itself. It posts because it may be run away from
      // the strand.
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
      pace_timer_.expires_at(pace_until_);
      // on_resumed() cancels this wait, which then ends as aborted and is ignored. A handler that
      // was already queued with success still gets through and is sorted out by on_resumed().
      pace_timer_.async_wait([self = shared_from_this()](const error_code& ec) {
        if (ec != asio::error::operation_aborted) self->on_resumed(true);
      });
      return;
    }
  }
  cut_.clear();
  offered_ = 0;
  if (refused_) return end_reading();
  do_read();
}

// The callback thread, the timer and close() can each resume a pause; the first clears paused_ and
// later ones return. When forced or past the deadline, the rest is offered without permission to
// wait.
void SubscriptionConnection::on_resumed(bool forced) {
  if (!paused_) return;
  paused_ = false;
  pace_timer_.cancel();
  if (closed_) return end_reading();
  hand_over(!forced && std::chrono::steady_clock::now() < pace_until_);
}

void SubscriptionConnection::end_reading() {
  close_socket();
  paused_ = false;
  pace_timer_.cancel();
  if (!ended_) return;
  // The callback is moved out and the member emptied before the call, so it runs at most once even
  // if end_reading() is reached again. A moved-from std::function isn't guaranteed to be empty,
  // hence the explicit nullptr.
  auto ended = std::move(ended_);
  ended_ = nullptr;
  ended();
}

}  // namespace graph::tcpros
