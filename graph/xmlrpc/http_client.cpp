#include "graph/xmlrpc/http_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <chrono>

#include "graph/util/concat.hpp"
#include "graph/util/uri.hpp"

namespace graph::xmlrpc {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// One reply as the exchange left it: its status, its Location field and its body.
struct Reply {
  unsigned status = 0;
  std::string location;
  std::string body;
};

// Why one exchange failed: before the reply could be read (the request itself
// failed, with the system's reason) or while reading it.
struct ExchangeFailure {
  bool reading = false;
  std::string reason;
};

using Clock = std::chrono::steady_clock;
inline constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

// Runs `context` until the operation that was just started has set `ec`, or until
// `deadline` passes; then the socket is closed and the operation finishes aborted, so
// nothing refers to the caller's buffers afterwards. True when the deadline passed.
bool run_until_done(asio::io_context& context, tcp::socket& socket, boost::system::error_code& ec,
                    Clock::time_point deadline) {
  context.restart();
  if (deadline == kNoDeadline) {
    context.run();
    return false;
  }
  context.run_until(deadline);
  if (ec != asio::error::would_block) return false;
  boost::system::error_code ignored;
  socket.close(ignored);
  context.restart();
  context.run();
  return true;
}

std::expected<Reply, ExchangeFailure> post_once(const util::Uri& target, std::string_view body,
                                                Clock::time_point deadline, std::string_view timed_out) {
  // A context of its own per call: no thread, no lock and no socket is shared with
  // any other call.
  asio::io_context context;
  boost::system::error_code ec;
  tcp::resolver resolver(context);
  auto endpoints = resolver.resolve(target.host, std::to_string(target.port), ec);
  if (ec) return std::unexpected(ExchangeFailure{false, ec.message()});
  tcp::socket socket(context);
  const auto done = [&ec](const boost::system::error_code& result, auto&&...) { ec = result; };
  const auto timed_out_failure = [&] { return std::unexpected(ExchangeFailure{false, std::string(timed_out)}); };

  ec = asio::error::would_block;
  asio::async_connect(socket, endpoints, done);
  if (run_until_done(context, socket, ec, deadline)) return timed_out_failure();
  if (ec) return std::unexpected(ExchangeFailure{false, ec.message()});

  http::request<http::string_body> request{http::verb::post, target.path, 11};
  request.set(http::field::host, target.authority());
  request.set(http::field::content_type, "text/xml");
  request.body() = std::string(body);
  request.prepare_payload();
  ec = asio::error::would_block;
  http::async_write(socket, request, done);
  if (run_until_done(context, socket, ec, deadline)) return timed_out_failure();
  if (ec) return std::unexpected(ExchangeFailure{false, ec.message()});

  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(kMaxReplyHeader));
  parser.body_limit(kMaxReplyBody);
  ec = asio::error::would_block;
  http::async_read(socket, buffer, parser, done);
  if (run_until_done(context, socket, ec, deadline)) return timed_out_failure();
  if (ec) return std::unexpected(ExchangeFailure{true, ec.message()});
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);

  auto& message = parser.get();
  Reply reply;
  reply.status = message.result_int();
  if (auto it = message.find(http::field::location); it != message.end()) reply.location = std::string(it->value());
  reply.body = std::move(message.body());
  return reply;
}

std::unexpected<Error> request_failed(std::string_view uri, std::string_view reason) {
  return fail(ErrorKind::io, util::concat(kHttpRequestTo, uri, kHttpFailed, reason));
}

}  // namespace

Result<std::string> http_post(std::string_view uri, std::string_view body) {
  return http_post(uri, body, std::nullopt);
}

Result<std::string> http_post(std::string_view uri, std::string_view body,
                              std::optional<std::chrono::milliseconds> time_limit) {
  const Clock::time_point deadline = time_limit ? Clock::now() + *time_limit : kNoDeadline;
  const std::string timed_out = time_limit ? util::concat(kNoReplyWithin, time_limit->count(), " ms") : std::string();
  std::string current(uri);
  auto target = util::split_uri(current);
  if (!target) return request_failed(uri, target.error().text());
  for (int redirects = 0;; ++redirects) {
    auto reply = post_once(*target, body, deadline, timed_out);
    if (!reply) {
      if (reply.error().reading)
        return fail(Error(ErrorKind::io, std::string(kFailedToReadDataSource))
                        .caused_by(Error(ErrorKind::io, std::move(reply.error().reason))));
      return request_failed(current, reply.error().reason);
    }
    if (reply->status < 300 || reply->status >= 400 || reply->location.empty()) return std::move(reply->body);
    if (redirects == kMaxRedirects) return request_failed(uri, util::concat(kTooManyRedirects, reply->location));
    // Location is an absolute URI or, as servers often send, an absolute path on
    // the same server.
    if (reply->location.front() == '/') {
      target->path = reply->location;
      current = util::concat(target->scheme, "://", target->authority(), target->path);
    } else {
      auto next = util::split_uri(reply->location);
      if (!next) return request_failed(current, util::concat("bad redirection: ", next.error().text()));
      current = reply->location;
      *target = std::move(*next);
    }
  }
}

}  // namespace graph::xmlrpc
