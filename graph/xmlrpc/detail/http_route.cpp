/*
 * Keeps track of where one POST goes while redirections are followed, and builds the request and
 * the parser for each hop. start() splits the first URI, follow() moves the target after a
 * complete reply, and that target feeds the next make_post_request.
 */
#include "graph/xmlrpc/detail/http_route.hpp"

#include <cstdint>

#include "graph/util/concat.hpp"
#include "graph/xmlrpc/http_client.hpp"
#include "graph/xmlrpc/value_writer.hpp"

namespace graph::xmlrpc::detail {

namespace http = boost::beast::http;

PostRequest make_post_request(const util::Uri& target, std::string_view body) {
  PostRequest request{http::verb::post, target.path, 11};
  request.set(http::field::host, target.authority());
  request.set(http::field::content_type, std::string(kXmlContentType));
  request.body() = std::string(body);
  // Derives Content-Length from the body, so it must come after the body is assigned.
  request.prepare_payload();
  return request;
}

void reset_reply_parser(std::optional<ReplyParser>& parser) {
  // A Beast parser serves a single message, and the limits belong to the parser, so both are
  // renewed for each reply.
  parser.emplace();
  parser->header_limit(static_cast<std::uint32_t>(kMaxReplyHeader));
  parser->body_limit(kMaxReplyBody);
}

// An interim reply is followed by the real one; 101 is left out because it switches protocol
// instead.
bool is_interim(unsigned status) { return status >= 100 && status < 200 && status != 101; }

Result<PostRoute> PostRoute::start(std::string_view uri) {
  auto target = util::split_uri(uri);
  if (!target) return fail(ErrorKind::io, util::concat(kHttpRequestTo, uri, kHttpFailed, target.error().text()));
  return PostRoute(std::string(uri), std::move(*target));
}

// current_ is copied from uri_, so uri_ must stay declared before it in the class.
PostRoute::PostRoute(std::string uri, util::Uri target)
    : uri_(std::move(uri)), current_(uri_), target_(std::move(target)) {}

Error PostRoute::failed(std::string_view reason) const {
  return Error(ErrorKind::io, util::concat(kHttpRequestTo, current_, kHttpFailed, reason));
}

Error PostRoute::unreadable(std::string reason) const {
  return Error(ErrorKind::io, std::string(kFailedToReadDataSource)).caused_by(Error(ErrorKind::io, std::move(reason)));
}

Result<bool> PostRoute::follow(unsigned status, std::string_view location) {
  if (status < 300 || status >= 400 || location.empty()) return false;
  // Tested before counting, so exactly kMaxRedirects redirections are followed and the next one
  // fails, naming the URI first asked for.
  if (redirects_ == kMaxRedirects)
    return fail(ErrorKind::io, util::concat(kHttpRequestTo, uri_, kHttpFailed, kTooManyRedirects, location));
  ++redirects_;
  // Location is an absolute URI or, as servers often send, an absolute path on the
  // same server.
  if (location.front() == '/') {
    target_.path = std::string(location);
    current_ = util::concat(target_.scheme, "://", target_.authority(), target_.path);
    return true;
  }
  auto next = util::split_uri(location);
  // current_ has not moved yet, so the failure names the hop that sent the malformed location.
  if (!next) return fail(failed(util::concat("bad redirection: ", next.error().text())));
  current_ = std::string(location);
  target_ = std::move(*next);
  return true;
}

}  // namespace graph::xmlrpc::detail
