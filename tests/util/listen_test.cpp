#include "graph/util/listen.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

namespace graph::util {
namespace {

using boost::asio::ip::tcp;

const ListenTexts kTexts{"no address for h:0", "cannot bind h:0: "};

TEST(ListenOnFreePort, ListensOnAPortThatAcceptsConnections) {
  boost::asio::io_context io;
  tcp::acceptor acceptor(io);
  auto port = listen_on_free_port(acceptor, "127.0.0.1", kTexts);
  ASSERT_TRUE(port) << port.error().chain();
  EXPECT_NE(*port, 0);
  EXPECT_EQ(acceptor.local_endpoint().port(), *port);
  tcp::socket client(io);
  client.connect({boost::asio::ip::address_v4::loopback(), *port});
  tcp::socket served(io);
  acceptor.accept(served);
  EXPECT_TRUE(served.is_open());
}

TEST(ListenOnFreePort, AHostWithoutAddressGivesTheTextAndTheResolversReason) {
  boost::asio::io_context io;
  tcp::acceptor acceptor(io);
  auto port = listen_on_free_port(acceptor, "no-such-host.invalid", kTexts);
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error().kind(), ErrorKind::io);
  EXPECT_EQ(port.error().text(), "no address for h:0");
  ASSERT_EQ(port.error().causes().size(), 1u);
  EXPECT_FALSE(port.error().causes()[0].text().empty());
  EXPECT_FALSE(acceptor.is_open());
}

TEST(ListenOnFreePort, AnAddressNoInterfaceCarriesGivesTheSystemsReason) {
  boost::asio::io_context io;
  tcp::acceptor acceptor(io);
  // A documentation address that no interface of this machine carries.
  auto port = listen_on_free_port(acceptor, "192.0.2.1", kTexts);
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error().kind(), ErrorKind::io);
  EXPECT_TRUE(port.error().text().starts_with("cannot bind h:0: ")) << port.error().text();
  EXPECT_GT(port.error().text().size(), kTexts.bind_failed.size());
  EXPECT_FALSE(acceptor.is_open());
}

TEST(AnyPortOf, NamesPortZero) { EXPECT_EQ(any_port_of("localhost"), "localhost:0"); }

}  // namespace
}  // namespace graph::util
