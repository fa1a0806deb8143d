#pragma once
// A fake HTTP server for the client's tests: on 127.0.0.1, one connection per canned
// reply, in order; it sends the reply's bytes as they are and closes. It keeps every
// request it read. Started by its constructor, joined by its destructor (which waits
// until every canned reply has been sent).

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace graph::xmlrpc::testing_support {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class FakeServer {
 public:
  explicit FakeServer(std::vector<std::string> replies)
      : acceptor_(context_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        replies_(std::move(replies)),
        thread_([this] { serve(); }) {}
  ~FakeServer() { thread_.join(); }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::string uri(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  // Valid once the client call has returned.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    for (const auto& reply : replies_) {
      tcp::socket socket(context_);
      acceptor_.accept(socket);
      boost::system::error_code ec;
      asio::streambuf buffer;
      std::size_t header_end = asio::read_until(socket, buffer, "\r\n\r\n", ec);
      std::string request(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
      auto length_at = request.find("Content-Length: ");
      std::size_t length = length_at == std::string::npos ? 0 : std::stoul(request.substr(length_at + 16));
      std::size_t have = request.size() - header_end;
      if (have < length) {
        asio::read(socket, buffer, asio::transfer_exactly(length - have), ec);
        request.assign(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      asio::write(socket, asio::buffer(reply), ec);
      socket.shutdown(tcp::socket::shutdown_both, ec);
    }
  }

  asio::io_context context_;
  tcp::acceptor acceptor_;
  std::vector<std::string> replies_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// An HTTP/1.1 reply with Content-Length; `extra` holds more header lines.
inline std::string reply(std::string_view status, std::string_view body, std::string_view extra = "") {
  return std::string("HTTP/1.1 ") + std::string(status) + "\r\nContent-Type: text/xml\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + std::string(extra) + "\r\n" + std::string(body);
}

// The body of a request as the server kept it.
inline std::string body_of(const std::string& request) {
  auto end = request.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : request.substr(end + 4);
}

}  // namespace graph::xmlrpc::testing_support
