/*
 * Carries one negotiation from URI to socket addresses in a single blocking pass: the URI is
 * checked, requestTopic is called, the answer is checked, and the host in it is resolved. Each
 * step returns its own error at once, so a later step can rely on what the earlier ones
 * established. Nothing is kept between calls.
 */
#include "graph/tcpros/publisher_negotiation.hpp"

#include <variant>

#include <boost/asio/io_context.hpp>

#include "graph/util/concat.hpp"
#include "graph/util/uri.hpp"
#include "graph/xmlrpc/call.hpp"
#include "graph/xmlrpc/conversions.hpp"
#include "graph/xmlrpc/ros_reply.hpp"

namespace graph::tcpros {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::unexpected<Error> could_not_connect(std::string_view topic, Error cause) {
  return fail(Error(ErrorKind::communication, util::concat(kCouldNotConnectTo, topic)).caused_by(std::move(cause)));
}

}  // namespace

Result<std::vector<tcp::endpoint>> negotiate(const NegotiationRequest& request) {
  // Only whether the split succeeds matters; its parts are dropped, and a bad URI ends here before
  // any call is made.
  if (!util::split_uri(request.publisher_uri))
    return fail(ErrorKind::protocol, util::concat(kBadUriProvided, request.publisher_uri));

  // For caller /listener and topic /chatter this is ["/listener", "/chatter", [["TCPROS"]]]: the
  // last parameter is a list of protocols, each itself a list.
  const xmlrpc::Array params{xmlrpc::Value(std::string(request.caller_id)), xmlrpc::Value(std::string(request.topic)),
                             xmlrpc::Value(xmlrpc::Array{xmlrpc::Value(xmlrpc::Array{xmlrpc::Value("TCPROS")})})};
  auto reply = xmlrpc::call(request.publisher_uri, "requestTopic", params, request.time_limit);
  if (!reply)
    return could_not_connect(request.topic,
                             Error(ErrorKind::client_error, util::concat(xmlrpc::kClientErrorPrefix, xmlrpc::kCallFailed,
                                                                         reply.error().text())));
  // Must come before the std::get below, which throws when the reply holds a fault.
  if (std::holds_alternative<xmlrpc::Fault>(*reply))
    return fail(ErrorKind::communication, std::string(kRequestTopicFault));

  auto answer = xmlrpc::to_protocol_answer(std::get<xmlrpc::Array>(*reply));
  if (!answer)
    return could_not_connect(request.topic, Error(ErrorKind::server_error,
                                                  util::concat(xmlrpc::kServerErrorPrefix, answer.error().text())));
  // The code and the status message are not looked at: any code with the right shape.
  if (answer->protocol != "TCPROS")
    return fail(ErrorKind::communication, util::concat(kCommunicationFailure, kNonTcprosProtocol, answer->protocol));

  // Only the low 16 bits of the port count, as peers expect.
  const auto port = static_cast<std::uint16_t>(static_cast<std::uint64_t>(answer->port) & 0xFFFFu);
  // Needed only to construct the resolver: resolve() is synchronous, so this context is never run.
  asio::io_context context;
  tcp::resolver resolver(context);
  boost::system::error_code ec;
  auto results = resolver.resolve(answer->host, std::to_string(port), ec);
  if (ec) return fail(ErrorKind::io, ec.message());
  std::vector<tcp::endpoint> addresses;
  for (const auto& entry : results) addresses.push_back(entry.endpoint());
  return addresses;
}

}  // namespace graph::tcpros
