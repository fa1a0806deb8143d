#include "graph/tcpros/subscriber_connection.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "graph/tcpros/field_check.hpp"
#include "graph/tcpros/socket_reader.hpp"

namespace graph::tcpros {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Runs the link's io_context until the operation just started has set `ec` or the
// deadline passes; then closes the socket and lets the operation finish aborted.
// True when the deadline passed.
bool run_until_done(Link& link, boost::system::error_code& ec, Clock::time_point deadline) {
  link.io().restart();
  link.io().run_until(deadline);
  if (ec != asio::error::would_block) return false;
  boost::system::error_code ignored;
  link.socket().close(ignored);
  link.io().restart();
  link.io().run();
  return true;
}

std::unexpected<Error> closed_with(Link& link, Error error) {
  boost::system::error_code ignored;
  link.socket().close(ignored);
  return fail(std::move(error));
}

}  // namespace

void Link::close_soon() {
  // The handler lives inside io_ and can only run while the link exists.
  asio::post(io_, [this] {
    boost::system::error_code ignored;
    socket_.close(ignored);
  });
}

Result<Header> open_connection(Link& link, const tcp::endpoint& address, const SubscriberIdentity& us,
                               const SubscriberLimits& limits) {
  boost::system::error_code ec = asio::error::would_block;
  link.socket().async_connect(address, [&ec](const boost::system::error_code& result) { ec = result; });
  if (run_until_done(link, ec, Clock::now() + limits.connect))
    return closed_with(link, Error(ErrorKind::io, std::string(kConnectTimedOut)));
  if (ec) return closed_with(link, Error(ErrorKind::io, ec.message()));
  // A socket closed by close_soon() while connecting reports success on some systems.
  if (!link.socket().is_open()) return fail(ErrorKind::io, asio::error::make_error_code(asio::error::operation_aborted).message());

  const Clock::time_point header_deadline = Clock::now() + limits.header;
  const std::string ours = write_header({{"message_definition", us.type.definition},
                                         {"callerid", us.caller_id},
                                         {"topic", us.topic},
                                         {"md5sum", us.type.md5sum},
                                         {"type", us.type.name}});
  ec = asio::error::would_block;
  asio::async_write(link.socket(), asio::buffer(ours),
                    [&ec](const boost::system::error_code& result, std::size_t) { ec = result; });
  if (run_until_done(link, ec, header_deadline))
    return closed_with(link, Error(ErrorKind::io, std::string(kReadTimedOut)));
  if (ec) return closed_with(link, Error(ErrorKind::io, ec.message()));

  auto theirs = read_header_block(link.io(), link.socket(), limits.max_header, header_deadline);
  if (!theirs) return closed_with(link, std::move(theirs.error()));
  if (auto ok = check_field(*theirs, "md5sum", us.type.md5sum); !ok) return closed_with(link, std::move(ok.error()));
  if (auto ok = check_field(*theirs, "type", us.type.name); !ok) return closed_with(link, std::move(ok.error()));
  return theirs;
}

}  // namespace graph::tcpros
