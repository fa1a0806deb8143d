#include "graph/xmlrpc/endpoint/server.hpp"

#include <algorithm>
#include <chrono>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/strand.hpp>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/util/concat.hpp"
#include "graph/xmlrpc/endpoint/connection.hpp"

namespace graph::xmlrpc::endpoint {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
namespace components = graph::log::components;

constexpr std::string_view bind_failed_prefix = "Failed to bind XML-RPC server to port: ";
constexpr std::string_view no_address_prefix = "No socket address to bind the XML-RPC server to at ";
constexpr std::string_view accept_error_prefix = "Error accepting new client: ";
constexpr std::string_view already_stopped_text = "the XML-RPC server has already stopped serving";
// A failing accept (out of descriptors, for one) is retried after this pause, so
// that it does not spin.
constexpr auto accept_retry_pause = std::chrono::milliseconds(100);

}  // namespace

Server::Server(const ServerSettings& settings, NodeView& node, ShutdownRequest shutdown_request)
    : limits_(settings.limits),
      shutdown_request_(std::move(shutdown_request)),
      methods_(MethodSettings{settings.host_name, settings.master_uri}, node, [this] { return take_stop(); }),
      handler_(methods_),
      keep_running_(context_.get_executor()),
      acceptor_(context_),
      retry_timer_(context_),
      handler_pool_(static_cast<std::size_t>(std::max(1, limits_.handler_threads))) {}

Result<std::unique_ptr<Server>> Server::start(const ServerSettings& settings, NodeView& node,
                                              ShutdownRequest shutdown_request) {
  std::unique_ptr<Server> server(new Server(settings, node, std::move(shutdown_request)));
  if (Status listening = server->listen(settings); !listening) return fail(listening.error());
  server->do_accept();
  for (int i = 0; i < std::max(1, server->limits_.io_threads); ++i)
    server->io_threads_.emplace_back([s = server.get()] { s->context_.run(); });
  return server;
}

Status Server::listen(const ServerSettings& settings) {
  const std::string where = util::concat(settings.bind_address, ":0");
  boost::system::error_code ec;
  tcp::resolver resolver(context_);
  auto found = resolver.resolve(settings.bind_address, "0", tcp::resolver::numeric_service, ec);
  if (ec || found.empty()) {
    Error error(ErrorKind::io, util::concat(no_address_prefix, where));
    if (ec) error = std::move(error).caused_by(Error(ErrorKind::io, ec.message()));
    return fail(std::move(error));
  }
  const tcp::endpoint endpoint = found.begin()->endpoint();
  auto bind_failure = [&] { return fail(ErrorKind::io, util::concat(bind_failed_prefix, ec.message())); };
  if (acceptor_.open(endpoint.protocol(), ec)) return bind_failure();
  if (acceptor_.bind(endpoint, ec)) return bind_failure();
  if (acceptor_.listen(asio::socket_base::max_listen_connections, ec)) return bind_failure();
  port_ = acceptor_.local_endpoint(ec).port();
  if (ec) return bind_failure();
  uri_ = util::concat("http://", settings.host_name, ":", port_, "/");
  return {};
}

void Server::do_accept() {
  std::lock_guard lock(acceptor_mutex_);
  if (stopped_) return;
  acceptor_.async_accept(asio::make_strand(context_), [this](boost::system::error_code ec, tcp::socket socket) {
    if (stopped_) return;
    if (ec) {
      GRAPH_DIAG(error, components::http_server, accept_error_prefix, ec.message());
      retry_timer_.expires_after(accept_retry_pause);
      retry_timer_.async_wait([this](boost::system::error_code) { do_accept(); });
      return;
    }
    // Beyond the cap, a new peer is closed at once rather than queued: the
    // connections already open keep being served.
    if (connections_.fetch_add(1) >= limits_.max_connections) {
      connections_.fetch_sub(1);
      boost::system::error_code ignored;
      socket.close(ignored);
    } else {
      serve_connection(*this, std::move(socket));
    }
    do_accept();
  });
}

Status Server::take_stop() {
  std::lock_guard lock(acceptor_mutex_);
  if (stopped_.exchange(true) || context_.stopped()) return fail(ErrorKind::internal, std::string(already_stopped_text));
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  retry_timer_.cancel();
  return {};
}

void Server::after_reply() {
  if (stopped_ && !request_made_.exchange(true) && shutdown_request_) shutdown_request_();
}

Server::~Server() {
  {
    std::lock_guard lock(acceptor_mutex_);
    stopped_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
  }
  handler_pool_.join();
  context_.stop();
  for (auto& thread : io_threads_) thread.join();
}

}  // namespace graph::xmlrpc::endpoint
