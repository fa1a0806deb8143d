#pragma once
// Fake publishers on loopback for the subscription tests: the XML-RPC side that answers
// requestTopic, and the TCPROS side that runs a script on every connection it accepts.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "graph/msgs/wire.hpp"
#include "graph/tcpros/header.hpp"
#include "graph/xmlrpc/value_writer.hpp"
#include "tests/support/loopback.hpp"

namespace graph::tcpros::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Accepts connections on 127.0.0.1 and runs `serve` for each on a thread of its own.
// The destructor stops accepting and joins every thread: scripts must end once the
// other side closes.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::function<void(tcp::socket&)> serve)
      : serve_(std::move(serve)), thread_([this] { accept_loop(); }) {}
  ~LoopbackServer() {
    stopping_ = true;
    boost::system::error_code ec;
    tcp::socket wake(listener_.context());
    wake.connect(listener_.endpoint(), ec);
    thread_.join();
    std::lock_guard lock(mutex_);
    for (auto& t : sessions_) t.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  unsigned short port() const { return listener_.port(); }
  int accepted() const { return accepted_.load(); }

 private:
  void accept_loop() {
    for (;;) {
      auto socket = std::make_shared<tcp::socket>(listener_.context());
      boost::system::error_code ec;
      listener_.accept(*socket, ec);
      if (stopping_ || ec) return;
      ++accepted_;
      std::lock_guard lock(mutex_);
      sessions_.emplace_back([this, socket] { serve_(*socket); });
    }
  }

  graph::test::LoopbackListener listener_;
  std::function<void(tcp::socket&)> serve_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::list<std::thread> sessions_;
  std::thread thread_;
};

// The XML-RPC side of a fake publisher: answers every call with `body` (an XML-RPC
// methodResponse) and counts the calls; `on_call` runs for each, before the answer.
class FakeRequestTopic {
 public:
  explicit FakeRequestTopic(std::string body, std::function<void()> on_call = {})
      : body_(std::move(body)), on_call_(std::move(on_call)), server_([this](tcp::socket& s) { answer(s); }) {}

  std::string uri() const { return "http://127.0.0.1:" + std::to_string(server_.port()) + "/"; }
  int calls() const { return calls_.load(); }
  std::string last_request() {
    std::lock_guard lock(mutex_);
    return last_request_;
  }

 private:
  void answer(tcp::socket& socket) {
    auto request = graph::test::read_http_request(socket);
    if (!request.header_complete) return;
    {
      std::lock_guard lock(mutex_);
      last_request_ = std::move(request.text);
    }
    ++calls_;
    if (on_call_) on_call_();
    boost::system::error_code ec;
    asio::write(socket, asio::buffer(graph::test::http_reply("200 OK", body_)), ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }

  std::string body_;
  std::function<void()> on_call_;
  std::atomic<int> calls_{0};
  std::mutex mutex_;
  std::string last_request_;
  LoopbackServer server_;  // last: stops before the members it uses go
};

// The requestTopic answer [code, message, [protocol, host, port]].
inline std::string protocol_answer(int code, std::string protocol, std::string host, int port) {
  using xmlrpc::Array;
  using xmlrpc::Value;
  return xmlrpc::write_response(Value(Array{
      Value(code), Value("ready"), Value(Array{Value(std::move(protocol)), Value(std::move(host)), Value(port)})}));
}

// Reads the subscriber's header block on a fake publisher's connection.
inline Result<Header> read_subscriber_header(tcp::socket& socket) {
  char length[4];
  boost::system::error_code ec;
  asio::read(socket, asio::buffer(length), ec);
  if (ec) return fail(ErrorKind::io, ec.message());
  std::string fields(msgs::load_u32(std::string_view(length, 4)), '\0');
  asio::read(socket, asio::buffer(fields), ec);
  if (ec) return fail(ErrorKind::io, ec.message());
  return parse_header_fields(fields);
}

// Blocks until the other side closes the connection, discarding what it sends.
inline void wait_for_close(tcp::socket& socket) {
  char byte;
  boost::system::error_code ec;
  while (!ec) asio::read(socket, asio::buffer(&byte, 1), ec);
}

using graph::test::refusing_port;

inline void send(tcp::socket& socket, std::string_view bytes) {
  boost::system::error_code ec;
  asio::write(socket, asio::buffer(bytes), ec);
}

}  // namespace graph::tcpros::test
