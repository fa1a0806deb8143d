#include "graph/tcpros/publication_link.hpp"

#include <algorithm>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/read.hpp>

#include "graph/msgs/wire.hpp"
#include "graph/tcpros/header.hpp"
#include "graph/tcpros/publication_handshake.hpp"
#include "graph/tcpros/socket_reader.hpp"

namespace graph::tcpros {

namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// POSIX lets the two codes differ, so both count as "no room now".
bool would_block(const error_code& ec) { return ec == asio::error::would_block || ec == asio::error::try_again; }

// The subscriber's header is read in steps that start here and double: a client that
// announces a large header and sends nothing holds one small step, not the size it
// announced, however many handshakes are under way.
constexpr std::size_t kFirstHeaderStep = 4096;

}  // namespace

PublicationLink::PublicationLink(const asio::any_io_executor& executor) : socket_(executor), timer_(executor) {}

void PublicationLink::handshake(Terms terms, std::chrono::milliseconds limit, HandshakeDone done) {
  terms_ = terms;
  // Our writes are non-blocking sends (see send_available); reads are not affected.
  error_code failed;
  socket_.non_blocking(true, failed);
  if (failed) return finish_handshake(fail(ErrorKind::io, failed.message()), done);
  arm(limit);
  asio::async_read(socket_, asio::buffer(length_bytes_),
                   [self = shared_from_this(), done = std::move(done)](const error_code& ec, std::size_t) mutable {
                     self->on_length(ec, std::move(done));
                   });
}

void PublicationLink::on_length(const error_code& ec, HandshakeDone done) {
  if (ec) return finish_handshake(fail(failure(ec, true)), done);
  const std::uint32_t total = msgs::load_u32(std::string_view(length_bytes_.data(), length_bytes_.size()));
  if (total > kDefaultHeaderCap) {
    return finish_handshake(fail(ErrorKind::protocol, too_large_text(kHeaderTooLarge, total, kDefaultHeaderCap)),
                            done);
  }
  header_size_ = total;
  fields_.clear();
  read_fields(std::move(done));
}

void PublicationLink::read_fields(HandshakeDone done) {
  const std::size_t have = fields_.size();
  if (have == header_size_) return on_fields(std::move(done));
  const std::size_t step = std::min<std::size_t>(header_size_ - have, std::max(have, kFirstHeaderStep));
  fields_.resize(have + step);
  asio::async_read(socket_, asio::buffer(fields_.data() + have, step),
                   [self = shared_from_this(), done = std::move(done)](const error_code& ec, std::size_t) mutable {
                     if (ec) return self->finish_handshake(fail(self->failure(ec, true)), done);
                     self->read_fields(std::move(done));
                   });
}

void PublicationLink::on_fields(HandshakeDone done) {
  auto header = parse_header_fields(fields_);
  std::string().swap(fields_);
  if (!header) return finish_handshake(forward_error(header), done);
  auto callerid = check_subscriber_header(*header, *terms_.type, terms_.topic);
  if (!callerid) return finish_handshake(forward_error(callerid), done);
  callerid_ = std::move(*callerid);
  rest_ = terms_.our_header;
  const error_code sent = send_available();
  if (!would_block(sent)) return on_answered(sent, std::move(done));
  keep_sending([self = shared_from_this(), done = std::move(done)](const error_code& ec) mutable {
    self->on_answered(ec, std::move(done));
  });
}

void PublicationLink::on_answered(const error_code& ec, HandshakeDone done) {
  if (ec) return finish_handshake(fail(failure(ec, false)), done);
  finish_handshake({}, done);
}

void PublicationLink::finish_handshake(Status status, const HandshakeDone& done) {
  disarm();
  if (!status) close();
  done(std::move(status));
}

Error PublicationLink::failure(const error_code& ec, bool reading) const {
  if (timed_out_) return Error(ErrorKind::io, std::string(reading ? kReadTimedOut : kWriteTimedOut));
  if (ec == asio::error::eof) return Error(ErrorKind::io, std::string(msgs::kShortBuffer));
  return Error(ErrorKind::io, ec.message());
}

PublicationLink::Sent PublicationLink::send_now(std::string_view frame) {
  rest_ = frame;
  const error_code sent = send_available();
  if (!sent) return Sent::all;
  // rest_ keeps the unsent tail for send_rest: if 600 of 1000 bytes were taken, it views the last
  // 400.
  if (would_block(sent)) return Sent::waiting;
  rest_ = {};
  close();
  return Sent::failed;
}

void PublicationLink::send_rest(std::chrono::milliseconds limit, SendDone done) {
  arm(limit);
  keep_sending([self = shared_from_this(), done = std::move(done)](const error_code& ec) {
    self->disarm();
    if (ec) self->close();
    done(!ec);
  });
}

error_code PublicationLink::send_available() {
  while (!rest_.empty()) {
    error_code ec;
    const std::size_t taken = socket_.write_some(asio::buffer(rest_.data(), rest_.size()), ec);
    rest_.remove_prefix(taken);
    if (ec) return ec;
  }
  return {};
}

void PublicationLink::keep_sending(Continue then) {
  socket_.async_wait(asio::socket_base::wait_write,
                     [self = shared_from_this(), then = std::move(then)](const error_code& ec) mutable {
                       error_code sent = ec;
                       if (!sent) sent = self->send_available();
                       if (would_block(sent)) return self->keep_sending(std::move(then));
                       // Cleared before `then`, which may send the next frame on this link and set
                       // rest_ anew; clearing it afterwards would lose that frame's unsent bytes.
                       self->rest_ = {};
                       then(sent);
                     });
}

void PublicationLink::arm(std::chrono::milliseconds limit) {
  timed_out_ = false;
  timer_.expires_after(limit);
  timer_.async_wait([self = shared_from_this(), armed = ++armed_](const error_code& ec) {
    if (ec || armed != self->armed_) return;  // cancelled, or the expiry of an operation already over
    self->timed_out_ = true;
    self->close();
  });
}

void PublicationLink::disarm() noexcept {
  ++armed_;
  timer_.cancel();
}

void PublicationLink::close() noexcept {
  error_code ignored;
  socket_.close(ignored);
  timer_.cancel();
}

}  // namespace graph::tcpros
