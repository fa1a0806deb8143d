#pragma once
// The node's loop as the subscription tests need it: one io_context run by two
// threads, stopped and joined at the end. Declare it before what uses it.

#include <future>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "graph/error/error.hpp"
#include "graph/tcpros/subscription.hpp"

namespace graph::tcpros::test {

class TestLoop {
 public:
  TestLoop() {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~TestLoop() {
    guard_.reset();
    io_.stop();
    for (auto& thread : threads_) thread.join();
  }
  TestLoop(const TestLoop&) = delete;
  TestLoop& operator=(const TestLoop&) = delete;

  boost::asio::io_context& io() { return io_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{io_.get_executor()};
  std::vector<std::thread> threads_;
};

// Applies a list and waits for its result.
inline Status apply(Subscription& subscription, std::vector<std::string> uris) {
  std::promise<Status> applied;
  auto result = applied.get_future();
  subscription.apply_publishers(std::move(uris), [&applied](Status status) { applied.set_value(std::move(status)); });
  return result.get();
}

}  // namespace graph::tcpros::test
