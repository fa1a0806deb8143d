#include "graph/util/name_lookup.hpp"

#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/post.hpp>

#include "graph/util/side_threads.hpp"

namespace graph::util {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct LookupThreads {
  static constexpr std::size_t kThreads = kLookupThreads;
};

}  // namespace

void async_look_up(asio::io_context& io, std::string host, std::string service, const asio::any_io_executor& executor,
                   LookedUp done) {
  // The caller's context counts the look-up as work until its outcome is posted, as it
  // would count its own resolver's, so that its run() does not return meanwhile.
  side_threads<LookupThreads>(io).post([host = std::move(host), service = std::move(service),
                                        executor = asio::prefer(executor, asio::execution::outstanding_work.tracked),
                                        done = std::move(done)] {
    // The blocking form, on this thread: the system's resolver, with its own
    // time-outs.
    boost::system::error_code ec;
    asio::io_context own;
    tcp::resolver resolver(own);
    auto found = resolver.resolve(host, service, ec);
    asio::post(executor, [done, ec, found = std::move(found)] { done(ec, found); });
  });
}

void on_look_up_thread_start(asio::io_context& io, std::function<void()> on_start) {
  side_threads<LookupThreads>(io).set_on_start(std::move(on_start));
}

}  // namespace graph::util
