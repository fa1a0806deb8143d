#include "graph/util/name_lookup.hpp"

#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/post.hpp>

namespace graph::util {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The pool, as a service of the io_context: made on first use, ended with the context.
// Its threads start as look-ups come (a context that looks up one name, as a blocking
// call's does, starts one) and end when nothing is left to look up.
class LookupPool : public asio::execution_context::service {
 public:
  using key_type = LookupPool;
  static inline asio::execution_context::id id;

  explicit LookupPool(asio::execution_context& context) : asio::execution_context::service(context) {}

  void look_up(std::string host, std::string service, asio::any_io_executor executor, LookedUp done) {
    std::lock_guard lock(mutex_);
    // The caller's context counts the look-up as work until its outcome is posted, as
    // it would count its own resolver's, so that its run() does not return meanwhile.
    waiting_.push_back(Lookup{std::move(host), std::move(service),
                              asio::prefer(std::move(executor), asio::execution::outstanding_work.tracked),
                              std::move(done)});
    // A thread that is busy looking up takes the next only when it is done: start
    // another while there are fewer than kLookupThreads.
    if (threads_.size() - finished_.size() >= kLookupThreads) return;
    reap();
    threads_.emplace_back();
    auto self = std::prev(threads_.end());
    *self = std::thread([this, self] { run(self); });
  }

 private:
  struct Lookup {
    std::string host;
    std::string service;
    asio::any_io_executor executor;
    LookedUp done;
  };
  using Threads = std::list<std::thread>;

  void run(Threads::iterator self) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (waiting_.empty() || stopped_) {
        finished_.push_back(self);
        return;
      }
      Lookup next = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      // The blocking form, on this thread: the system's resolver, with its own
      // time-outs.
      boost::system::error_code ec;
      asio::io_context own;
      tcp::resolver resolver(own);
      auto found = resolver.resolve(next.host, next.service, ec);
      asio::post(next.executor, [done = std::move(next.done), ec, found = std::move(found)] { done(ec, found); });
      next.executor = {};
      lock.lock();
    }
  }

  // Joins the threads that have ended; under mutex_.
  void reap() {
    for (auto ended : finished_) {
      ended->join();
      threads_.erase(ended);
    }
    finished_.clear();
  }

  void shutdown() override {
    Threads all;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      waiting_.clear();
      finished_.clear();
      all.swap(threads_);
    }
    for (auto& thread : all) thread.join();
  }

  std::mutex mutex_;
  // Guarded by mutex_.
  std::deque<Lookup> waiting_;
  Threads threads_;
  std::vector<Threads::iterator> finished_;  // ended, to be joined
  bool stopped_ = false;
};

}  // namespace

void async_look_up(asio::io_context& io, std::string host, std::string service,
                   const asio::any_io_executor& executor, LookedUp done) {
  asio::use_service<LookupPool>(io).look_up(std::move(host), std::move(service), executor, std::move(done));
}

}  // namespace graph::util
