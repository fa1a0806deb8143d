#pragma once
// Loopback TCP for the tests' own peers: a listener on a free port of 127.0.0.1, a
// port where nothing listens, and the one blocking HTTP exchange the fake XML-RPC
// servers speak.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

namespace graph::test {

// A listener on a free port of 127.0.0.1, with an io_context of its own for blocking
// accepts. It accepts only when asked: until then the kernel completes connections and
// keeps them in its backlog, so a client connects and then waits for an answer that
// never comes. Lives as long as its owner; accept() on one thread at a time, while
// any thread may ask for the port (known from the start, not asked of the socket).
class LoopbackListener {
 public:
  LoopbackListener()
      : acceptor_(context_, {boost::asio::ip::address_v4::loopback(), 0}), endpoint_(acceptor_.local_endpoint()) {}
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return endpoint_.port(); }
  boost::asio::ip::tcp::endpoint endpoint() const { return endpoint_; }
  // "http://127.0.0.1:<port><path>"
  std::string uri(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
  }

  // Blocks until a connection comes; `socket` may belong to any io_context.
  template <class Socket>
  void accept(Socket& socket) {
    acceptor_.accept(socket);
  }
  template <class Socket>
  void accept(Socket& socket, boost::system::error_code& ec) {
    acceptor_.accept(socket, ec);
  }

  // The listener's own io_context, for sockets that nothing runs asynchronously.
  boost::asio::io_context& context() { return context_; }

 private:
  boost::asio::io_context context_;
  boost::asio::ip::tcp::acceptor acceptor_;
  const boost::asio::ip::tcp::endpoint endpoint_;
};

// A connected pair on loopback: `peer`, on a context of its own, writes blocking;
// `socket`, on `io`, is the end under test, shared as the asynchronous operations on it
// keep it alive.
struct LoopbackPair {
  LoopbackPair() {
    LoopbackListener listener;
    peer.connect(listener.endpoint());
    listener.accept(*socket);
  }
  void send(std::string_view bytes) { boost::asio::write(peer, boost::asio::buffer(bytes.data(), bytes.size())); }
  void hang_up() { peer.close(); }

  boost::asio::io_context peer_io;
  boost::asio::ip::tcp::socket peer{peer_io};
  boost::asio::io_context io;
  std::shared_ptr<boost::asio::ip::tcp::socket> socket = std::make_shared<boost::asio::ip::tcp::socket>(io);
};

// A loopback port where nothing listens (it was free a moment ago): connections to it
// are refused.
inline std::uint16_t refusing_port() { return LoopbackListener().port(); }

// One HTTP request as a fake server read it.
struct HttpRequest {
  std::string text;              // the header block and as much of the body as came
  bool header_complete = false;  // false when the peer stopped before the blank line
};

// Reads one request (its header block, then a Content-Length body) from `socket`,
// blocking.
inline HttpRequest read_http_request(boost::asio::ip::tcp::socket& socket) {
  namespace asio = boost::asio;
  boost::system::error_code ec;
  asio::streambuf buffer;
  const std::size_t header_end = asio::read_until(socket, buffer, "\r\n\r\n", ec);
  HttpRequest request{std::string(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data())), !ec};
  if (!request.header_complete) return request;
  const auto length_at = request.text.find("Content-Length: ");
  const std::size_t length = length_at == std::string::npos ? 0 : std::stoul(request.text.substr(length_at + 16));
  const std::size_t have = request.text.size() - header_end;
  if (have < length) {
    asio::read(socket, buffer, asio::transfer_exactly(length - have), ec);
    request.text.assign(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
  }
  return request;
}

// An HTTP/1.1 reply with a text/xml body and its Content-Length; `extra` holds more
// header lines.
inline std::string http_reply(std::string_view status, std::string_view body, std::string_view extra = "") {
  return std::string("HTTP/1.1 ") + std::string(status) +
         "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + std::string(extra) +
         "\r\n" + std::string(body);
}

}  // namespace graph::test
