/*
 * Drives one subscriber socket through its handshake and then through frame sends, with one
 * mechanism for outgoing bytes. Whatever is to be sent, our header, a refusal or a frame, is set
 * as the view `rest_`; send_available() shortens it as the system takes bytes, and keep_sending()
 * waits for room whenever that stops at a full buffer. Since `rest_` is shared by them all, only
 * one send may be under way at a time, and the text behind it must stay put until the send ends.
 */
#include "graph/tcpros/publication_connection.hpp"

#include <utility>

#include <boost/asio/error.hpp>

#include "graph/tcpros/header_reader.hpp"
#include "graph/tcpros/publication_handshake.hpp"
#include "graph/util/kept_capacity.hpp"

namespace graph::tcpros {

namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// POSIX lets the two codes differ, so both are tested; either means that the peer's buffers are
// full, not that the connection broke.
bool would_block(const error_code& ec) { return ec == asio::error::would_block || ec == asio::error::try_again; }

}  // namespace

PublicationConnection::PublicationConnection(const asio::any_io_executor& executor) : socket_(executor) {}

std::shared_ptr<asio::ip::tcp::socket> PublicationConnection::shared_socket() {
  // Points at the socket but shares the connection's count, so an operation that holds it keeps
  // the whole connection alive.
  return std::shared_ptr<asio::ip::tcp::socket>(shared_from_this(), &socket_);
}

void PublicationConnection::handshake(Terms terms, std::chrono::milliseconds limit, HandshakeDone done) {
  terms_ = terms;
  // Our writes are non-blocking sends (see send_available); reads are not affected.
  error_code failed;
  socket_.non_blocking(true, failed);
  if (failed) {
    close();
    return done(fail(ErrorKind::io, failed.message()));
  }
  // One limit covers both the reading of the header and our answer: time spent on the first is
  // gone for the second.
  auto started = TimeLimit::start(shared_socket(), limit);
  async_read_header(shared_socket(), started,
                    [self = shared_from_this(), started, done = std::move(done)](Result<Header> header) mutable {
                      self->on_header(std::move(header), std::move(started), std::move(done));
                    });
}

void PublicationConnection::on_header(Result<Header> header, Limit limit, HandshakeDone done) {
  if (!header) return finish_handshake(forward_error(header), *limit, done);
  auto callerid = check_subscriber_header(*header, *terms_.type, terms_.topic);
  if (!callerid) {
    if (terms_.answer_refusals) return refuse(std::move(callerid.error()), std::move(limit), std::move(done));
    return finish_handshake(forward_error(callerid), *limit, done);
  }
  caller_id_ = std::move(*callerid);
  if (terms_.nodelay_on_request) {
    if (auto asked = header->find("tcp_nodelay"); asked != header->end() && asked->second == "1") {
      error_code ignored;  // without it the frames still go, only later
      socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    }
  }
  rest_ = terms_.our_header;
  const error_code sent = send_available();
  // Success and a broken connection both end here at once; only a full buffer needs the wait.
  if (!would_block(sent)) return on_answered(sent, limit, done);
  keep_sending([self = shared_from_this(), limit = std::move(limit), done = std::move(done)](const error_code& ec) {
    self->on_answered(ec, limit, done);
  });
}

void PublicationConnection::on_answered(const error_code& ec, const Limit& limit, const HandshakeDone& done) {
  if (ec || limit->expired()) return finish_handshake(fail(io_failure(ec, *limit, kWriteTimedOut)), *limit, done);
  finish_handshake({}, *limit, done);
}

void PublicationConnection::refuse(Error reason, Limit limit, HandshakeDone done) {
  refusal_ = refusal_header(reason.text());
  // The view needs text that outlives this call, since the rest may go out from a later handler.
  rest_ = refusal_;
  // The handler's own captures are const when it runs; through the pointer the reason can still be
  // moved out.
  auto refused = std::make_shared<Error>(std::move(reason));
  // The peer hears why, as far as it takes our answer within the handshake's limit;
  // the handshake fails with the reason either way.
  const error_code sent = send_available();
  if (!would_block(sent)) return finish_handshake(fail(std::move(*refused)), *limit, done);
  keep_sending([self = shared_from_this(), limit = std::move(limit), done = std::move(done),
                refused](const error_code&) { self->finish_handshake(fail(std::move(*refused)), *limit, done); });
}

void PublicationConnection::finish_handshake(Status status, TimeLimit& limit, const HandshakeDone& done) {
  limit.finish();
  if (!status) close();
  done(std::move(status));
}

PublicationConnection::Sent PublicationConnection::send_now(std::string_view frame) {
  rest_ = frame;
  const error_code sent = send_available();
  if (!sent) return Sent::all;
  if (would_block(sent)) {
    // `rest_` still views the caller's frame here: of 10000 bytes with 6000 taken, the last 4000
    // are copied, and the view then moves to the copy.
    held_.assign(rest_);
    rest_ = held_;
    return Sent::waiting;
  }
  rest_ = {};
  close();
  return Sent::failed;
}

void PublicationConnection::send_rest(std::chrono::milliseconds limit, SendDone done) {
  keep_sending([self = shared_from_this(), started = TimeLimit::start(shared_socket(), limit),
                done = std::move(done)](const error_code& ec) {
    started->finish();
    if (ec) self->close();
    // Before `done`, which may lead to the next send_now() and so to new bytes in `held_`.
    util::release_if_large(self->held_);
    done(!ec);
  });
}

error_code PublicationConnection::send_available() {
  while (!rest_.empty()) {
    error_code ec;
    const std::size_t taken = socket_.write_some(asio::buffer(rest_.data(), rest_.size()), ec);
    // A partial write just shortens the view and the loop tries again; an error leaves in `rest_`
    // exactly what was not taken.
    rest_.remove_prefix(taken);
    if (ec) return ec;
  }
  return {};
}

void PublicationConnection::keep_sending(Continue then) {
  socket_.async_wait(asio::socket_base::wait_write,
                     [self = shared_from_this(), then = std::move(then)](const error_code& ec) mutable {
                       error_code sent = ec;
                       if (!sent) sent = self->send_available();
                       if (would_block(sent)) return self->keep_sending(std::move(then));
                       // Cleared before `then` runs, because `then` may start another send that
                       // sets it anew.
                       self->rest_ = {};
                       then(sent);
                     });
}

void PublicationConnection::close() noexcept {
  error_code ignored;
  socket_.close(ignored);
}

}  // namespace graph::tcpros
