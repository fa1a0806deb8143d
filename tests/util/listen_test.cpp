/*
 * Opens listeners on port 0 of a given host and checks both ways this can end. On success the
 * acceptor that was passed in is already listening on the returned port, so a plain client can
 * connect at once. On failure the error is of kind io, starts with the text the caller supplied
 * for the step that failed, and the acceptor is left closed.
 */
#include "graph/util/listen.hpp"

#include <gtest/gtest.h>

#include <string>

#include <boost/asio/io_context.hpp>

namespace graph::util {
namespace {

using boost::asio::ip::tcp;

// The second text ends in a colon and a space because the system's reason is appended to it; the
// first stands alone.
const ListenTexts kTexts{"no address for h:0", "cannot bind h:0: "};

TEST(ListenOnFreePort, ListensOnAPortThatAcceptsConnections) {
  boost::asio::io_context io;
  tcp::acceptor acceptor(io);
  auto port = listen_on_free_port(acceptor, "127.0.0.1", kTexts);
  ASSERT_TRUE(port) << port.error().chain();
  // Port 0 only asks the system to choose, so the number handed back must be the one really bound.
  EXPECT_NE(*port, 0);
  EXPECT_EQ(acceptor.local_endpoint().port(), *port);
  tcp::socket client(io);
  // One thread can connect first and accept afterwards: the system completes the connection in the
  // listening queue.
  client.connect({boost::asio::ip::address_v4::loopback(), *port});
  tcp::socket served(io);
  acceptor.accept(served);
  EXPECT_TRUE(served.is_open());
}

TEST(ListenOnFreePort, FailuresNameTheStepAndLeaveTheAcceptorClosed) {
  struct Case {
    const char* host;
    std::string text;  // the whole text, or its start followed by the system's reason
    bool reason_in_text;
  };
  const Case table[] = {
      // The resolver's reason is the cause, beneath the listener's own text.
      {"no-such-host.invalid", "no address for h:0", false},
      // A documentation address that no interface of this machine carries.
      {"192.0.2.1", "cannot bind h:0: ", true},
  };
  for (const auto& row : table) {
    boost::asio::io_context io;
    tcp::acceptor acceptor(io);
    auto port = listen_on_free_port(acceptor, row.host, kTexts);
    ASSERT_FALSE(port) << row.host;
    EXPECT_EQ(port.error().kind(), ErrorKind::io) << row.host;
    if (row.reason_in_text) {
      EXPECT_TRUE(port.error().text().starts_with(row.text)) << port.error().text();
      // Strictly longer than the prefix, so a reason really follows it.
      EXPECT_GT(port.error().text().size(), row.text.size()) << row.host;
      EXPECT_TRUE(port.error().causes().empty()) << row.host;
    } else {
      EXPECT_EQ(port.error().text(), row.text);
      ASSERT_EQ(port.error().causes().size(), 1u) << row.host;
      EXPECT_FALSE(port.error().causes()[0].text().empty()) << row.host;
    }
    EXPECT_FALSE(acceptor.is_open()) << row.host;
  }
}

TEST(AnyPortOf, NamesPortZero) { EXPECT_EQ(any_port_of("localhost"), "localhost:0"); }

}  // namespace
}  // namespace graph::util
