// The time limit that travels with one operation on a socket.

#include "graph/tcpros/time_limit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "tests/support/loopback.hpp"

namespace graph::tcpros {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using boost::system::error_code;

// A socket connected to a silent peer, on `io`, which the test runs on its own thread.
using Connected = graph::test::LoopbackPair;

TEST(TimeLimit, OneThatPassesClosesTheSocketAndThePendingReadEndsAborted) {
  Connected pair;
  auto limit = TimeLimit::start(pair.socket, 50ms);
  char byte;
  std::optional<error_code> read;
  pair.socket->async_read_some(boost::asio::buffer(&byte, 1), [&](const error_code& ec, std::size_t) {
    read = ec;
    limit->finish();
  });
  pair.io.run();
  ASSERT_TRUE(read);
  EXPECT_TRUE(*read);
  EXPECT_TRUE(limit->expired());
  EXPECT_FALSE(pair.socket->is_open());
  EXPECT_EQ(io_failure(*read, *limit, kReadTimedOut).text(), kReadTimedOut);
}

TEST(TimeLimit, OneFinishedInTimeLeavesTheSocketAlone) {
  Connected pair;
  auto limit = TimeLimit::start(pair.socket, 20ms);
  limit->finish();
  // This test is about time itself: it waits well past the limit for an expiry that
  // must not come.
  boost::asio::steady_timer past(pair.io, 200ms);
  past.async_wait([](const error_code&) {});
  pair.io.run();
  EXPECT_FALSE(limit->expired());
  EXPECT_TRUE(pair.socket->is_open());
}

TEST(TimeLimit, KeepsTheSocketsOwnerAliveUntilItEnds) {
  struct Owner {
    explicit Owner(boost::asio::io_context& io) : socket(io) {}
    tcp::socket socket;
  };
  boost::asio::io_context io;
  auto owner = std::make_shared<Owner>(io);
  std::weak_ptr<Owner> watched = owner;
  auto limit = TimeLimit::start(std::shared_ptr<tcp::socket>(owner, &owner->socket), 10s);
  owner.reset();
  EXPECT_FALSE(watched.expired());
  limit->finish();
  EXPECT_TRUE(watched.expired());
  io.run();  // the cancelled expiry runs and does nothing
  EXPECT_FALSE(limit->expired());
}

TEST(IoFailure, Texts) {
  Connected pair;
  auto limit = TimeLimit::start(pair.socket, 10s);
  limit->finish();
  pair.io.run();
  EXPECT_EQ(io_failure(boost::asio::error::eof, *limit, kReadTimedOut).text(), "failed to fill whole buffer");
  const error_code reset = boost::asio::error::connection_reset;
  EXPECT_EQ(io_failure(reset, *limit, kReadTimedOut).text(), reset.message());
  EXPECT_EQ(io_failure(reset, *limit, kReadTimedOut).kind(), ErrorKind::io);
}

}  // namespace
}  // namespace graph::tcpros
