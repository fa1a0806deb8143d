#include "graph/xmlrpc/endpoint/request_handler.hpp"

#include "graph/xmlrpc/value_reader.hpp"
#include "graph/xmlrpc/value_writer.hpp"

namespace graph::xmlrpc::endpoint {

namespace {
constexpr std::string_view xml_type = "text/xml";
constexpr std::string_view html_type = "text/html; charset=utf-8";
constexpr std::string_view internal_error_body =
    "<h1>Internal Server Error</h1><p>An internal error has occurred on the server.</p>";
}  // namespace

Reply bad_request_reply() { return Reply{400, "", ""}; }

Reply internal_error_reply() {
  return Reply{500, std::string(html_type), std::string(internal_error_body)};
}

Reply RequestHandler::handle(std::string_view body) const noexcept {
  try {
    if (body.empty()) return bad_request_reply();
    Result<Call> call = read_call(body);
    if (!call) return bad_request_reply();
    return Reply{200, std::string(xml_type), write_response(methods_.call(call->method, call->params))};
  } catch (...) {
    // A fault in the node behind the endpoint must not take the endpoint down.
    return internal_error_reply();
  }
}

}  // namespace graph::xmlrpc::endpoint
