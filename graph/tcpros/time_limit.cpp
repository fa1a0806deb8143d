#include "graph/tcpros/time_limit.hpp"

#include <string>

#include <boost/asio/error.hpp>

#include "graph/msgs/wire.hpp"

namespace graph::tcpros {

std::shared_ptr<TimeLimit> TimeLimit::start(std::shared_ptr<Socket> socket, std::chrono::milliseconds limit) {
  auto started = std::make_shared<TimeLimit>(Key{}, std::move(socket));
  started->timer_.expires_after(limit);
  started->timer_.async_wait([started](const boost::system::error_code& ec) { started->on_expiry(ec); });
  return started;
}

TimeLimit::TimeLimit(Key, std::shared_ptr<Socket> socket)
    : socket_(std::move(socket)), timer_(socket_->get_executor()) {}

void TimeLimit::finish() noexcept {
  // The socket's owner is no longer held: the operation's handlers hold it as long as
  // they need it.
  socket_.reset();
  timer_.cancel();
}

void TimeLimit::on_expiry(const boost::system::error_code& ec) {
  // Cancelled, or the operation ended while this expiry was already queued.
  if (ec || !socket_) return;
  expired_ = true;
  boost::system::error_code ignored;
  socket_->close(ignored);
  socket_.reset();
}

Error io_failure(const boost::system::error_code& ec, const TimeLimit& limit, std::string_view timed_out) {
  if (limit.expired()) return Error(ErrorKind::io, std::string(timed_out));
  if (ec == boost::asio::error::eof) return Error(ErrorKind::io, std::string(msgs::kShortBuffer));
  return Error(ErrorKind::io, ec.message());
}

}  // namespace graph::tcpros
