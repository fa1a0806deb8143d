#pragma once
// The parts of an HTTP POST that do not depend on how it waits: where the request
// goes as redirections are followed, the request itself, the reply parser with its
// limits, and the texts of the failures. Used by the asynchronous POST (and through
// it by the blocking one). Pure values; one thread at a time per object.

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/util/uri.hpp"

namespace graph::xmlrpc::detail {

using PostRequest = boost::beast::http::request<boost::beast::http::string_body>;
using ReplyParser = boost::beast::http::response_parser<boost::beast::http::string_body>;

// The request of one hop: POST of `body` (text/xml) to `target`'s path, HTTP/1.1,
// with Host and Content-Length.
PostRequest make_post_request(const util::Uri& target, std::string_view body);

// (Re)creates `parser` for the next reply, with the header and body limits.
void reset_reply_parser(std::optional<ReplyParser>& parser);

// The route of one POST: the URI it was asked for, the hop it is at, and how many
// redirections it has followed.
class PostRoute {
 public:
  // Fails with "HTTP request to <uri> failed: <why the URI is malformed>".
  static Result<PostRoute> start(std::string_view uri);

  const util::Uri& target() const { return target_; }
  const std::string& current() const { return current_; }

  // "HTTP request to <current hop> failed: <reason>".
  Error failed(std::string_view reason) const;
  // kFailedToReadDataSource caused by `reason`: the reply broke off or is not HTTP.
  Error unreadable(std::string reason) const;

  // After a complete reply with `status` and `location` (empty when absent): false
  // when this reply is the final one; true when the route moved on to the location
  // and the request is to be sent again; an error when the redirection cannot be
  // followed (too many, or a malformed location).
  Result<bool> follow(unsigned status, std::string_view location);

 private:
  PostRoute(std::string uri, util::Uri target);

  std::string uri_;
  std::string current_;
  util::Uri target_;
  int redirects_ = 0;
};

}  // namespace graph::xmlrpc::detail
