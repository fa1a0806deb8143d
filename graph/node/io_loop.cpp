#include "graph/node/io_loop.hpp"

#include <string>

#include "graph/os/thread_name.hpp"
#include "graph/util/name_lookup.hpp"

namespace graph::node {

namespace {

constexpr std::string_view kLookupThreadName = "name-lookup";

}  // namespace

IoLoop::IoLoop(int threads) : context_(threads), keep_running_(context_.get_executor()) {
  util::on_look_up_thread_start(context_, [] { os::name_this_thread(kLookupThreadName); });
  threads_.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    threads_.emplace_back([this, i] {
      os::name_this_thread("io-" + std::to_string(i));
      // A handler that throws is a fault of ours: let it reach the fatal-stop report
      // rather than leaving a loop thread silently gone.
      context_.run();
    });
  }
}

IoLoop::~IoLoop() { stop(); }

void IoLoop::stop() {
  keep_running_.reset();
  context_.stop();
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
}

}  // namespace graph::node
