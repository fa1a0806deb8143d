#pragma once
// Name look-ups side by side. Asio's own asynchronous resolver runs every look-up of an
// io_context on one thread, one after another, so a name server that never answers
// would hold up every later look-up (a publisher's URI, its TCPROS host) behind it.
// Here each look-up runs on a small pool of threads of the io_context's own (a service
// of the context), kLookupThreads at once; only look-ups beyond that many wait.
//
// Lifetime: the pool lives as long as the io_context; its destruction waits for the
// look-ups under way (the system's resolver gives up by itself). Any thread may call.

#include <cstddef>
#include <functional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace graph::util {

inline constexpr std::size_t kLookupThreads = 8;

using LookedUp = std::function<void(const boost::system::error_code&, boost::asio::ip::tcp::resolver::results_type)>;

// Looks up `host` and `service` (a port number) and runs `done` with the outcome through
// `executor` (the caller's strand, say). Returns at once. A caller that no longer wants
// the outcome (its time limit ran out) simply ignores it: a look-up cannot be taken back.
void async_look_up(boost::asio::io_context& io, std::string host, std::string service,
                   const boost::asio::any_io_executor& executor, LookedUp done);

// Runs `on_start` first on each look-up thread of `io` started from now on: the node
// names them, which this layer cannot.
void on_look_up_thread_start(boost::asio::io_context& io, std::function<void()> on_start);

}  // namespace graph::util
