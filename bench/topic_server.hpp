#pragma once
// The benchmark publisher's two servers: its XML-RPC endpoint, which answers
// requestTopic with ["TCPROS", host, port], and its TCPROS acceptor, which checks each
// subscriber's header, answers with the publisher's own and keeps the connection.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace bench {

class TopicServer {
 public:
  // Binds both servers on `host` with ports chosen by the system and starts one
  // thread for each. They serve until the process ends (the threads are detached).
  // Throws boost::system::system_error when a port cannot be opened.
  TopicServer(std::string host, std::string topic, std::string caller_id);
  TopicServer(const TopicServer&) = delete;
  TopicServer& operator=(const TopicServer&) = delete;

  // The URI of the XML-RPC endpoint, for registerPublisher.
  std::string api_uri() const;

  // Waits until at least `count` subscribers have connected or `timeout` has passed,
  // then returns the blocking socket descriptors of all that connected so far. The
  // caller takes them over. Any thread; blocks on the acceptor's progress.
  std::vector<int> wait_for_subscribers(std::size_t count, std::chrono::milliseconds timeout);

 private:
  void serve_xmlrpc();
  void serve_tcpros();
  void handshake(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket);

  std::string host_;
  std::string topic_;
  std::string caller_id_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor xmlrpc_;
  boost::asio::ip::tcp::acceptor tcpros_;

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int> subscribers_;  // guarded by lock_
};

}  // namespace bench
