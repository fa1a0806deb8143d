/*
 * Turns a publisher's URI into socket addresses in a chain of callbacks. negotiate makes the
 * requestTopic call, its reply goes through check_request_topic_reply, and the host and port found
 * there go to look_up, which ends the chain. The `done` callback is moved along from step to step,
 * so whichever step fails or finishes is the one that calls it. A deadline fixed before the call
 * travels with it and bounds the look-up too.
 */
#include "graph/tcpros/subscription_negotiation.hpp"

#include <memory>
#include <utility>
#include <variant>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "graph/util/concat.hpp"
#include "graph/util/name_lookup.hpp"
#include "graph/util/uri.hpp"
#include "graph/xmlrpc/async_call.hpp"
#include "graph/xmlrpc/conversions.hpp"
#include "graph/xmlrpc/ros_reply.hpp"

namespace graph::tcpros {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::unexpected<Error> could_not_connect(std::string_view topic, Error cause) {
  return fail(Error(ErrorKind::communication, util::concat(kCouldNotConnectTo, topic)).caused_by(std::move(cause)));
}

// Resolves the publisher's TCPROS host before `deadline`: a literal address at once, a
// name on the look-up pool, so that a slow name server holds up this negotiation only.
void look_up(asio::io_context& io, PublisherAddress address, std::chrono::steady_clock::time_point deadline,
             Negotiated done) {
  const std::string port = std::to_string(address.port);
  boost::system::error_code literal;
  const auto ip = asio::ip::make_address(address.host, literal);
  // A literal address is answered inline, with no timer and no look at the deadline.
  if (!literal) return done(std::vector<tcp::endpoint>{tcp::endpoint(ip, address.port)});
  // The look-up and its timer race on one strand; the first to end answers.
  struct Race {
    explicit Race(asio::io_context& io) : strand(asio::make_strand(io)), timer(strand) {}
    asio::strand<asio::io_context::executor_type> strand;
    asio::steady_timer timer;
    Negotiated done;
  };
  // Both handlers hold the race, so it lives until the later of them has run or been dropped.
  auto race = std::make_shared<Race>(io);
  race->done = std::move(done);
  race->timer.expires_at(deadline);
  race->timer.async_wait([race, host = address.host](const boost::system::error_code& ec) {
    // `ec` is set when the look-up cancelled the wait. `done` is empty when the timer had already
    // expired and this handler was queued, which cancel() cannot take back.
    if (ec || !race->done) return;
    // Emptied before it is called, so a look-up that ends later finds nothing to answer.
    std::exchange(race->done, nullptr)(fail(ErrorKind::io, util::concat(kLookUpTimedOut, host)));
  });
  util::async_look_up(io, address.host, port, race->strand,
                      [race](const boost::system::error_code& ec, tcp::resolver::results_type results) {
                        // The timer answered first; the look-up is not stopped by that, its late
                        // result is just dropped.
                        if (!race->done) return;
                        race->timer.cancel();
                        auto done = std::exchange(race->done, nullptr);
                        if (ec) return done(fail(ErrorKind::io, ec.message()));
                        std::vector<tcp::endpoint> addresses;
                        for (const auto& entry : results) addresses.push_back(entry.endpoint());
                        done(std::move(addresses));
                      });
}

}  // namespace

// The returned function keeps a reference to `io`, which must outlive it.
RequestTopicCall request_topic_over(asio::io_context& io) {
  return [&io](std::string uri, const xmlrpc::Array& params, std::chrono::milliseconds time_limit,
               std::function<void(Result<xmlrpc::Response>)> done) {
    xmlrpc::async_call(io, std::move(uri), xmlrpc::kRequestTopicMethod, params, time_limit, std::move(done));
  };
}

// Checks in order: a failed call, a fault, a reply of the wrong shape, then another protocol; the
// first that applies decides the error. A port of 70000 passes and comes out as 4464 (70000 -
// 65536).
Result<PublisherAddress> check_request_topic_reply(Result<xmlrpc::Response> reply, std::string_view topic) {
  if (!reply)
    return could_not_connect(
        topic, Error(ErrorKind::client_error,
                     util::concat(xmlrpc::kClientErrorPrefix, xmlrpc::kCallFailed, reply.error().text())));
  if (std::holds_alternative<xmlrpc::Fault>(*reply))
    return fail(ErrorKind::communication, std::string(kRequestTopicFault));
  auto answer = xmlrpc::to_protocol_answer(std::get<xmlrpc::Array>(*reply));
  if (!answer)
    return could_not_connect(
        topic, Error(ErrorKind::server_error, util::concat(xmlrpc::kServerErrorPrefix, answer.error().text())));
  // The code and the status message are not looked at: any code with the right shape.
  if (answer->protocol != xmlrpc::kTcprosProtocol)
    return fail(ErrorKind::communication,
                util::concat(xmlrpc::kCommunicationFailure, kNonTcprosProtocol, answer->protocol));
  // Only the low 16 bits of the port count, as peers expect.
  return PublisherAddress{std::move(answer->host),
                          static_cast<std::uint16_t>(static_cast<std::uint64_t>(answer->port) & 0xFFFFu)};
}

void negotiate(asio::io_context& io, NegotiationRequest request, const RequestTopicCall& call, Negotiated done) {
  if (!util::split_uri(request.publisher_uri)) {
    // Posted rather than called here, so `done` runs on a loop thread and not inside negotiate().
    asio::post(io, [done = std::move(done), uri = request.publisher_uri] {
      done(fail(ErrorKind::protocol, util::concat(kBadUriProvided, uri)));
    });
    return;
  }
  // The third parameter is a list of protocols, each itself a list headed by its name, hence the
  // double nesting for a single one.
  const xmlrpc::Array tcpros_only{xmlrpc::Value(std::string(xmlrpc::kTcprosProtocol))};
  const xmlrpc::Array params{xmlrpc::Value(request.caller_id), xmlrpc::Value(request.topic),
                             xmlrpc::Value(xmlrpc::Array{xmlrpc::Value(tcpros_only)})};
  // One time limit covers the call and the look-up of the host it names.
  const auto deadline = std::chrono::steady_clock::now() + request.time_limit;
  // With a limit of 5 s, a reply after 3 s leaves the look-up 2 s. The handler is mutable so that
  // it can move `done` on to look_up.
  call(request.publisher_uri, params, request.time_limit,
       [&io, deadline, topic = request.topic, done = std::move(done)](Result<xmlrpc::Response> reply) mutable {
         auto address = check_request_topic_reply(std::move(reply), topic);
         if (!address) return done(forward_error(address));
         look_up(io, std::move(*address), deadline, std::move(done));
       });
}

}  // namespace graph::tcpros
