/*
 * Starts a Listener and wraps it, with the URI that advertises its port, in a Server whose
 * destruction ends the listener.
 */
#include "graph/xmlrpc/endpoint/server.hpp"

#include "graph/util/concat.hpp"
#include "graph/xmlrpc/endpoint/listener.hpp"

namespace graph::xmlrpc::endpoint {

Server::Server(std::shared_ptr<Listener> listener, std::string uri, std::uint16_t port)
    : listener_(std::move(listener)), uri_(std::move(uri)), port_(port) {}

Result<std::unique_ptr<Server>> Server::start(boost::asio::io_context& io, const ServerSettings& settings,
                                              NodeView& node, ShutdownRequest shutdown_request) {
  auto listener = std::make_shared<Listener>(io, settings, node, std::move(shutdown_request));
  if (Status listening = listener->listen(settings); !listening) return forward_error(listening);
  listener->start();
  // Read into a local first: the call below moves `listener` away and evaluates its arguments in
  // no fixed order, so listener->port() there could meet an empty pointer.
  const std::uint16_t port = listener->port();
  return std::unique_ptr<Server>(
      new Server(std::move(listener), util::concat("http://", settings.host_name, ":", port, "/"), port));
}

Server::~Server() { listener_->end(); }

}  // namespace graph::xmlrpc::endpoint
