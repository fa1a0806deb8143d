#pragma once
// The accepting side of the node XML-RPC endpoint and what its connections share:
// the listener socket, the method table, the connection slots and the state of the
// stop. Lives on the node's I/O loop; kept alive by the Server handle and by every
// connection and pending handler, so a handler never outlives what it refers to.
// Accepts and the stop's steps run on one strand of the loop.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "graph/error/error.hpp"
#include "graph/xmlrpc/endpoint/connection_slots.hpp"
#include "graph/xmlrpc/endpoint/methods.hpp"
#include "graph/xmlrpc/endpoint/node_view.hpp"
#include "graph/xmlrpc/endpoint/request_handler.hpp"
#include "graph/xmlrpc/endpoint/server.hpp"

namespace graph::xmlrpc::endpoint {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(boost::asio::io_context& io, const ServerSettings& settings, NodeView& node,
           ShutdownRequest shutdown_request);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds and listens on the first address of the bind address that takes it, on the
  // calling thread, before any handler runs.
  Status listen(const ServerSettings& settings);
  // Starts the accept loop.
  void start();
  // The server's end: no more connections, every connection closed, no shutdown
  // request. Any thread; returns at once.
  void end();

  std::uint16_t port() const noexcept { return port_; }

  // For connections, any thread.
  boost::asio::io_context& io() const noexcept { return io_; }
  const Limits& limits() const noexcept { return limits_; }
  const RequestHandler& handler() const noexcept { return handler_; }
  ConnectionSlots& slots() noexcept { return slots_; }
  // A shutdown method has been accepted (or the server has ended): replies tell their
  // peers that the connection closes.
  bool stopped() const noexcept { return stopped_.load(); }
  // The reply of the accepted shutdown method has been written (or its write failed):
  // makes the shutdown request, once, after the listener has been closed.
  void after_stop_reply();

 private:
  // Takes a stop request: stops accepting. Fails when the server has stopped.
  Status take_stop();
  void do_accept();
  void on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
  void close_listener();

  boost::asio::io_context& io_;
  const Limits limits_;
  ShutdownRequest shutdown_request_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> request_made_{false};
  Methods methods_;
  RequestHandler handler_;
  ConnectionSlots slots_;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::ip::tcp::acceptor acceptor_;   // on strand_
  boost::asio::steady_timer retry_timer_;     // on strand_
  std::chrono::milliseconds retry_pause_{0};  // on strand_
  std::uint16_t port_ = 0;
};

}  // namespace graph::xmlrpc::endpoint
