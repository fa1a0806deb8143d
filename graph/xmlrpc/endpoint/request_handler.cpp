#include "graph/xmlrpc/endpoint/request_handler.hpp"

#include <atomic>
#include <memory>

#include "graph/xmlrpc/value_reader.hpp"
#include "graph/xmlrpc/value_writer.hpp"

namespace graph::xmlrpc::endpoint {

namespace {

constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
constexpr std::string_view kInternalErrorBody =
    "<h1>Internal Server Error</h1><p>An internal error has occurred on the server.</p>";

// Hands the reply on at most once: a fault after the method has replied must not
// make a second reply, and a reply must not be lost to a fault in writing it.
class OneReply {
 public:
  explicit OneReply(ReplyDone done) : done_(std::move(done)) {}
  void give(Reply reply) noexcept {
    if (!given_.exchange(true)) done_(std::move(reply));
  }
  void give(MethodReply reply) noexcept {
    if (given_.load()) return;
    try {
      give(Reply{200, std::string(kXmlContentType), write_response(reply.value), reply.stop_taken});
    } catch (...) {
      give(internal_error_reply());
    }
  }

 private:
  std::atomic<bool> given_{false};
  ReplyDone done_;
};

}  // namespace

Reply bad_request_reply() { return Reply{400, "", ""}; }

Reply unavailable_reply() { return Reply{503, "", ""}; }

Reply internal_error_reply() { return Reply{500, std::string(kHtmlType), std::string(kInternalErrorBody)}; }

void RequestHandler::handle(std::string_view body, ReplyDone done) const noexcept {
  std::shared_ptr<OneReply> reply;
  try {
    reply = std::make_shared<OneReply>(std::move(done));
    if (body.empty()) return reply->give(bad_request_reply());
    Result<Call> call = read_call(body);
    if (!call) return reply->give(bad_request_reply());
    methods_.call(call->method, call->params,
                  [reply](MethodReply method_reply) { reply->give(std::move(method_reply)); });
  } catch (...) {
    // A fault in the node behind the endpoint must not take the endpoint down.
    if (reply) reply->give(internal_error_reply());
    else if (done) done(internal_error_reply());
  }
}

}  // namespace graph::xmlrpc::endpoint
