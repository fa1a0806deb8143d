#pragma once
// A fake HTTP server for the client's tests: on 127.0.0.1, one connection per canned
// reply, in order; it sends the reply's bytes as they are and closes. It keeps every
// request it read. Started by its constructor, joined by its destructor (which waits
// until every canned reply has been sent).

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/loopback.hpp"

namespace graph::test {

class FakeServer {
 public:
  explicit FakeServer(std::vector<std::string> replies) : replies_(std::move(replies)), thread_([this] { serve(); }) {}
  ~FakeServer() { thread_.join(); }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::string uri(std::string_view path = "/") const { return listener_.uri(path); }
  unsigned short port() const { return listener_.port(); }
  // Valid once the client call has returned.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    for (const auto& reply : replies_) {
      boost::asio::ip::tcp::socket socket(listener_.context());
      listener_.accept(socket);
      std::string request = read_http_request(socket).text;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
      }
      boost::system::error_code ec;
      boost::asio::write(socket, boost::asio::buffer(reply), ec);
      socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    }
  }

  LoopbackListener listener_;
  std::vector<std::string> replies_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// The body of a request as the server kept it.
inline std::string body_of(const std::string& request) {
  auto end = request.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : request.substr(end + 4);
}

}  // namespace graph::test
