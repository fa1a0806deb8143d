#pragma once
// The HTTP server of the node XML-RPC endpoint: owns the listener, the Asio
// io_context with its I/O threads, the pool of handler threads and the method table.
// Connections are served asynchronously, so a silent peer holds a socket and a timer
// but no thread; each read request is answered on a handler thread, so a method that
// blocks (publisherUpdate asking publishers) delays neither accepting nor the time
// limits of other peers.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "graph/error/error.hpp"
#include "graph/xmlrpc/endpoint/methods.hpp"
#include "graph/xmlrpc/endpoint/node_view.hpp"
#include "graph/xmlrpc/endpoint/request_handler.hpp"

namespace graph::xmlrpc::endpoint {

// Limits that keep one peer from holding the endpoint.
struct Limits {
  int io_threads = 2;        // run accepts, reads and writes
  int handler_threads = 8;   // run method calls: at most this many at once, the rest wait
  int max_connections = 256; // beyond: a new peer is closed at once
  // Slave API calls are small; a parsed document takes several times its body, so the
  // cap also bounds what one request can make the node hold.
  std::size_t max_body_bytes = 1024 * 1024;  // beyond: HTTP 413
  std::chrono::seconds read_timeout{15};   // for one whole request, headers and body
  std::chrono::seconds write_timeout{30};  // for one whole reply
};

struct ServerSettings {
  std::string bind_address;  // a host name or IP address; "0.0.0.0" for all interfaces
  std::string host_name;     // advertised in the URI and in requestTopic replies
  std::string master_uri;
  std::string caller_id;      // the node's name; no method checks a caller against it
  Limits limits{};
};

class Server {
 public:
  // Binds (bind address, port 0), starts serving and gives the running server.
  // Called once by node initialisation; `node` must outlive the server. The
  // shutdown request runs once, on a server thread, after a shutdown method has been
  // accepted and its reply written.
  static Result<std::unique_ptr<Server>> start(const ServerSettings& settings, NodeView& node,
                                               ShutdownRequest shutdown_request);

  // Stops serving and joins the threads; waits for method calls in progress. Not
  // from one of the server's own threads (the shutdown request included).
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // "http://<host name>:<port>/". Any thread.
  const std::string& uri() const noexcept { return uri_; }
  std::uint16_t port() const noexcept { return port_; }

  // For connections: the reply handler and the state of the stop.
  const RequestHandler& handler() const noexcept { return handler_; }
  const Limits& limits() const noexcept { return limits_; }
  boost::asio::thread_pool& handler_pool() noexcept { return handler_pool_; }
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

  Limits limits_;
  ShutdownRequest shutdown_request_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> request_made_{false};
  std::atomic<int> connections_{0};
  Methods methods_;
  RequestHandler handler_;
  std::string uri_;
  std::uint16_t port_ = 0;
  boost::asio::io_context context_;
  // Keeps the I/O threads running while a connection's only business is a method
  // call on the handler pool, or while the accept loop pauses.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_;
  std::mutex acceptor_mutex_;  // async_accept and close come from different threads
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_timer_;
  boost::asio::thread_pool handler_pool_;
  std::vector<std::thread> io_threads_;
};

}  // namespace graph::xmlrpc::endpoint
