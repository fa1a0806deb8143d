/*
 * Accepts connections in a loop and carries out the endpoint's stop. Each accept completes on the
 * listener's strand, hands its socket to a new connection and starts the next accept; a failed one
 * retries through a timer. A stop comes either from the shutdown method (take_stop, then
 * after_stop_reply once the reply is out) or from end(). Both set atomic flags at once from the
 * calling thread and post the closing of the acceptor and timer to the strand.
 */
#include "graph/xmlrpc/endpoint/listener.hpp"

#include <algorithm>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/util/concat.hpp"
#include "graph/util/listen.hpp"
#include "graph/xmlrpc/endpoint/connection.hpp"

namespace graph::xmlrpc::endpoint {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
namespace components = graph::log::components;

constexpr std::string_view kBindFailedPrefix = "Failed to bind XML-RPC server to port: ";
constexpr std::string_view kNoAddressPrefix = "No socket address to bind the XML-RPC server to at ";
constexpr std::string_view kAcceptErrorPrefix = "Error accepting new client: ";
constexpr std::string_view kAlreadyStoppedText = "the XML-RPC server has already stopped serving";
// A failing accept (out of descriptors, for one) is retried after a pause that
// doubles up to a second while it keeps failing, so that it neither spins nor floods
// the diagnostics; the first success resets it.
constexpr auto kFirstRetryPause = std::chrono::milliseconds(100);
constexpr auto kLongestRetryPause = std::chrono::milliseconds(1000);

}  // namespace

// The slot capacity is raised to at least 1, so a limit of 0 or less still admits one connection.
// The stop callback holds a bare `this`, which is sound because `methods_` is a member and dies
// with the listener.
Listener::Listener(asio::io_context& io, const ServerSettings& settings, NodeView& node,
                   ShutdownRequest shutdown_request)
    : io_(io),
      limits_(settings.limits),
      shutdown_request_(std::move(shutdown_request)),
      methods_(MethodSettings{settings.host_name, settings.master_uri}, node, [this] { return take_stop(); }),
      handler_(methods_),
      slots_(SlotRules{static_cast<std::size_t>(std::max(1, limits_.max_connections)), limits_.stalled_after,
                       limits_.floor_bytes_per_second, limits_.max_held_bytes}),
      strand_(asio::make_strand(io)),
      acceptor_(strand_),
      retry_timer_(strand_) {}

Status Listener::listen(const ServerSettings& settings) {
  auto port = util::listen_on_free_port(
      acceptor_, settings.bind_address,
      {util::concat(kNoAddressPrefix, util::any_port_of(settings.bind_address)), std::string(kBindFailedPrefix)});
  if (!port) return forward_error(port);
  port_ = *port;
  return {};
}

// Needs a shared_ptr to own the listener already, as shared_from_this throws otherwise.
void Listener::start() {
  asio::dispatch(strand_, [self = shared_from_this()] { self->do_accept(); });
}

void Listener::do_accept() {
  // Also catches a retry wait that had expired before the timer was cancelled: its handler still
  // arrives without an error.
  if (stopped_) return;
  // The new socket gets a strand of its own, while the handler runs on the acceptor's strand.
  acceptor_.async_accept(asio::make_strand(io_),
                         [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
                           self->on_accept(ec, std::move(socket));
                         });
}

void Listener::on_accept(boost::system::error_code ec, tcp::socket socket) {
  // A peer accepted while the stop was under way is closed with its socket.
  if (stopped_) return;
  if (ec) {
    GRAPH_DIAG(error, components::kHttpServer, kAcceptErrorPrefix, ec.message());
    // Successive failures wait 100, 200, 400, 800, then 1000 ms.
    retry_pause_ = retry_pause_.count() == 0 ? kFirstRetryPause : std::min(retry_pause_ * 2, kLongestRetryPause);
    retry_timer_.expires_after(retry_pause_);
    retry_timer_.async_wait([self = shared_from_this()](boost::system::error_code waited) {
      if (!waited) self->do_accept();
    });
    return;
  }
  retry_pause_ = std::chrono::milliseconds(0);
  serve_connection(shared_from_this(), std::move(socket));
  do_accept();
}

void Listener::close_listener() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  retry_timer_.cancel();
}

Status Listener::take_stop() {
  // The exchange lets one caller win when several shutdown calls race; the others get the error.
  if (stopped_.exchange(true)) return fail(ErrorKind::internal, std::string(kAlreadyStoppedText));
  // Posted because the caller runs on a connection's strand or another thread, and the acceptor
  // may only be touched on this one.
  asio::post(strand_, [self = shared_from_this()] { self->close_listener(); });
  return {};
}

void Listener::after_stop_reply() {
  if (request_made_.exchange(true)) return;
  // On the strand, so after the listener's close that the stop has queued there.
  asio::post(strand_, [self = shared_from_this()] {
    // Checked when the posted step runs, so an end() that comes after the reply but before this
    // step still suppresses the request.
    if (!self->ended_ && self->shutdown_request_) self->shutdown_request_();
  });
}

void Listener::end() {
  ended_ = true;
  stopped_ = true;
  asio::post(strand_, [self = shared_from_this()] { self->close_listener(); });
  slots_.close_all();
}

}  // namespace graph::xmlrpc::endpoint
