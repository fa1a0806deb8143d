#pragma once
// The HTTP server of the node XML-RPC endpoint, on the node's I/O loop: a listener
// that accepts connections and one connection object per peer, each with its time
// limits as timers on the loop. A silent peer holds a socket and a timer but no
// thread. Requests are parsed and answered on the loop, but for those with bodies over
// 32 KiB, which go in turn to one thread beside the loop (the loop's context owns it)
// so that however many peers send them they hold up nothing on the loop;
// publisherUpdate replies when the node has applied the list, so a list still being
// applied delays no other request.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "graph/error/error.hpp"
#include "graph/xmlrpc/endpoint/node_view.hpp"

namespace graph::xmlrpc::endpoint {

// Limits that keep one peer from holding the endpoint.
struct Limits {
  // Beyond: the most stalled connection gives its slot up (see ConnectionSlots), or,
  // when none is stalled, the new peer is closed at once.
  int max_connections = 256;
  // A request unfinished this long, or coming in slower than the floor, no longer
  // keeps its connection's slot from a new peer once all are held.
  std::chrono::milliseconds stalled_after{std::chrono::seconds(2)};
  std::size_t floor_bytes_per_second = 1024;
  // Slave API calls are small; a parsed document takes several times its body, so the
  // cap also bounds what one request can make the node hold.
  std::size_t max_body_bytes = 1024 * 1024;  // beyond: HTTP 413
  // What all unfinished requests may hold together; beyond, the one holding the most
  // is refused with HTTP 503.
  std::size_t max_held_bytes = std::size_t{32} << 20;
  // For one whole request, headers and body, from the end of the previous reply (or
  // the connect) on: a peer idle that long is closed.
  std::chrono::milliseconds read_timeout{std::chrono::seconds(15)};
  std::chrono::milliseconds write_timeout{std::chrono::seconds(30)};  // for one whole reply
};

struct ServerSettings {
  std::string bind_address;  // a host name or IP address; "0.0.0.0" for all interfaces
  std::string host_name;     // advertised in the URI and in requestTopic replies
  std::string master_uri;
  std::string caller_id;  // the node's name; no method checks a caller against it
  Limits limits{};
};

class Listener;

class Server {
 public:
  // Binds (bind address, port 0) on the calling thread, starts accepting on `io` and
  // gives the running server. Called once by node initialisation; `io` must be run by
  // the node's loop threads, and `node` must outlive the loop's handlers. After an
  // accepted shutdown method the server stops accepting (the listener is closed
  // before the method's reply is written) and, once that reply has been written,
  // makes the shutdown request once on a loop thread.
  static Result<std::unique_ptr<Server>> start(boost::asio::io_context& io, const ServerSettings& settings,
                                               NodeView& node, ShutdownRequest shutdown_request);

  // Stops serving: closes the listener and every connection through the loop and
  // returns at once, from any thread (the loop's included). Handlers still queued
  // finish with operation_aborted; a publisherUpdate reply still to come is dropped.
  // No shutdown request is made after this.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // "http://<host name>:<port>/". Any thread.
  const std::string& uri() const noexcept { return uri_; }
  std::uint16_t port() const noexcept { return port_; }

 private:
  Server(std::shared_ptr<Listener> listener, std::string uri, std::uint16_t port);

  std::shared_ptr<Listener> listener_;
  std::string uri_;
  std::uint16_t port_;
};

}  // namespace graph::xmlrpc::endpoint
