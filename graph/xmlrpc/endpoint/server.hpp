#pragma once
// The HTTP server of the node XML-RPC endpoint: owns the listener, the Asio
// io_context and its threads, and the method table. Connections are served
// asynchronously on a pool of `worker_threads` threads; one request is handled at a
// time per connection, and at most `worker_threads` method calls run at once.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "graph/error/error.hpp"
#include "graph/xmlrpc/endpoint/methods.hpp"
#include "graph/xmlrpc/endpoint/node_view.hpp"
#include "graph/xmlrpc/endpoint/request_handler.hpp"

namespace graph::xmlrpc::endpoint {

struct ServerSettings {
  std::string bind_address;  // a host name or IP address; "0.0.0.0" for all interfaces
  std::string host_name;     // advertised in the URI and in requestTopic replies
  std::string master_uri;
  std::string caller_id;
};

// Limits that keep one peer from holding the endpoint.
inline constexpr int worker_threads = 4;
inline constexpr int max_connections = 256;
inline constexpr std::size_t max_body_bytes = 16 * 1024 * 1024;
inline constexpr int read_timeout_seconds = 15;
inline constexpr int write_timeout_seconds = 30;

class Server {
 public:
  // Binds (bind address, port 0), starts serving and gives the running server.
  // Called once by node initialisation; `node` must outlive the server. The
  // shutdown request runs once, on a server thread, after a shutdown method has been
  // accepted and its reply written.
  static Result<std::unique_ptr<Server>> start(const ServerSettings& settings, NodeView& node,
                                               ShutdownRequest shutdown_request);

  // Stops serving and joins the threads. Not from one of the server's own threads
  // (the shutdown request included).
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // "http://<host name>:<port>/". Any thread.
  const std::string& uri() const noexcept { return uri_; }
  std::uint16_t port() const noexcept { return port_; }

  // For connections: the reply handler and the state of the stop.
  const RequestHandler& handler() const noexcept { return handler_; }
  bool stopped() const noexcept { return stopped_.load(); }
  // Called by a connection after each reply has been written (or failed): makes
  // the shutdown request once, if a stop has been taken.
  void after_reply();
  // Called by a connection when it ends.
  void connection_closed() noexcept { connections_.fetch_sub(1); }

 private:
  Server(const ServerSettings& settings, NodeView& node, ShutdownRequest shutdown_request);
  Status listen(const ServerSettings& settings);
  void do_accept();
  // Takes a stop request: closes the listener. Fails when the server has stopped.
  Status take_stop();

  ShutdownRequest shutdown_request_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> request_made_{false};
  std::atomic<int> connections_{0};
  Methods methods_;
  RequestHandler handler_;
  std::string uri_;
  std::uint16_t port_ = 0;
  boost::asio::io_context context_;
  std::mutex acceptor_mutex_;  // async_accept and close come from different threads
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_timer_;
  std::vector<std::thread> threads_;
};

}  // namespace graph::xmlrpc::endpoint
