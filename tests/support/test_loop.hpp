#pragma once
// The node's I/O loop as the tests meet it: one io_context run by a few threads
// (two unless told otherwise), kept running until stop() or the end of the loop's
// life, which stops it and joins the threads. Declare it before what uses it.

#include <algorithm>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace graph::test {

class TestLoop {
 public:
  explicit TestLoop(int threads = 2) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~TestLoop() { stop(); }
  TestLoop(const TestLoop&) = delete;
  TestLoop& operator=(const TestLoop&) = delete;

  boost::asio::io_context& io() { return io_; }

  // Stops the io_context and joins its threads; handlers not yet run never run.
  void stop() {
    guard_.reset();
    io_.stop();
    for (auto& thread : threads_)
      if (thread.joinable()) thread.join();
  }
  bool runs_on_loop(std::thread::id id) const {
    return std::any_of(threads_.begin(), threads_.end(), [id](const std::thread& t) { return t.get_id() == id; });
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{io_.get_executor()};
  std::vector<std::thread> threads_;
};

}  // namespace graph::test
