#include "graph/xmlrpc/endpoint/server.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "graph/xmlrpc/value_reader.hpp"
#include "graph/xmlrpc/value_writer.hpp"
#include "endpoint_fake_node.hpp"

namespace graph::xmlrpc::endpoint {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using testing::FakeNode;

using Response = http::response<http::string_body>;

// A plain Beast client on one connection to the endpoint.
class Client {
 public:
  explicit Client(std::uint16_t port) : socket_(context_) {
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }
  Response exchange(http::request<http::string_body> request) {
    request.prepare_payload();
    http::write(socket_, request);
    Response response;
    http::read(socket_, buffer_, response);
    return response;
  }
  Response call(std::string_view method, const Array& params, unsigned version = 11) {
    http::request<http::string_body> request(http::verb::post, "/", version);
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, "text/xml");
    request.body() = write_call(method, params);
    return exchange(std::move(request));
  }
  tcp::socket& socket() { return socket_; }

 private:
  asio::io_context context_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

Value reply_of(const Response& response) {
  auto read = read_response(response.body());
  if (!read || !std::holds_alternative<Array>(*read) || std::get<Array>(*read).size() != 1) return Value("unreadable");
  return std::get<Array>(*read).front();
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Server::start(ServerSettings{"127.0.0.1", "node-host", "http://master:11311/", "/endpoint"}, node,
                                 [this] {
                                   std::lock_guard lock(mutex);
                                   ++shutdown_requests;
                                   changed.notify_all();
                                 });
    ASSERT_TRUE(started) << started.error().chain();
    server = std::move(*started);
  }

  FakeNode node;
  std::mutex mutex;
  std::condition_variable changed;
  int shutdown_requests = 0;
  std::unique_ptr<Server> server;
};

TEST_F(ServerTest, AdvertisesHostNameWithBoundPort) {
  EXPECT_NE(server->port(), 0);
  EXPECT_EQ(server->uri(), "http://node-host:" + std::to_string(server->port()) + "/");
}

TEST_F(ServerTest, ReplyCarriesHeadersAndConnectionStaysOpen) {
  Client client(server->port());
  for (int round = 0; round < 2; ++round) {
    Response response = client.call("getMasterUri", {Value("/test")});
    EXPECT_EQ(response.result_int(), 200u);
    EXPECT_EQ(response[http::field::content_type], "text/xml");
    const std::string date(response[http::field::date]);
    EXPECT_EQ(date.size(), 29u) << date;  // "Sun, 06 Nov 1994 08:49:37 GMT"
    EXPECT_THAT(date, ::testing::EndsWith(" GMT"));
    EXPECT_FALSE(response[http::field::server].empty());
    EXPECT_EQ(response[http::field::content_length], std::to_string(response.body().size()));
    EXPECT_TRUE(response.keep_alive());
    EXPECT_EQ(reply_of(response), (Array{Value(1), Value("Master URI"), Value("http://master:11311/")}));
  }
}

TEST_F(ServerTest, GetWithoutBodyIsBadRequest) {
  Client client(server->port());
  http::request<http::string_body> request(http::verb::get, "/anything", 11);
  Response response = client.exchange(std::move(request));
  EXPECT_EQ(response.result_int(), 400u);
  EXPECT_EQ(response.body(), "");
}

TEST_F(ServerTest, OversizedBodyIsRefused) {
  Client client(server->port());
  std::string head = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(Limits{}.max_body_bytes + 1) + "\r\n\r\n";
  asio::write(client.socket(), asio::buffer(head));
  Response response;
  beast::flat_buffer buffer;
  http::read(client.socket(), buffer, response);
  EXPECT_EQ(response.result_int(), 413u);
}

TEST_F(ServerTest, InternalFaultGives500AndServingGoesOn) {
  node.throws = true;
  Client client(server->port());
  Response response = client.call("getSubscriptions", {Value("/test")});
  EXPECT_EQ(response.result_int(), 500u);
  EXPECT_EQ(response[http::field::content_type], "text/html; charset=utf-8");
  EXPECT_EQ(response.body(), "<h1>Internal Server Error</h1><p>An internal error has occurred on the server.</p>");
  Client other(server->port());
  EXPECT_EQ(other.call("paramUpdate", {}).result_int(), 200u);
}

TEST_F(ServerTest, LargeReplyIsChunkedForHttp11Only) {
  node.subs.clear();
  for (int i = 0; i < 1000; ++i) node.subs.emplace_back("/topic_" + std::to_string(i), "std_msgs/String");
  Client client(server->port());
  Response chunked = client.call("getSubscriptions", {Value("/test")});
  EXPECT_TRUE(chunked.chunked());
  EXPECT_GE(chunked.body().size(), 32768u);
  const Value expected = reply_of(chunked);
  ASSERT_TRUE(expected.is<Array>());
  EXPECT_EQ(std::get<Array>(expected.variant()).at(1), Value("List of subscriptions"));

  Client old(server->port());
  Response whole = old.call("getSubscriptions", {Value("/test")}, 10);
  EXPECT_FALSE(whole.chunked());
  EXPECT_EQ(whole[http::field::content_length], std::to_string(whole.body().size()));
  EXPECT_EQ(reply_of(whole), expected);
}

TEST_F(ServerTest, SilentClientsDoNotBlockOthers) {
  asio::io_context context;
  std::vector<tcp::socket> silent;
  for (int i = 0; i < 100; ++i) {
    silent.emplace_back(context);
    silent.back().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
  }
  // One that stops in the middle of its headers.
  asio::write(silent.front(), asio::buffer(std::string_view("POST / HTTP/1.1\r\nContent-Le")));
  Client client(server->port());
  Response response = client.call("getPid", {Value("/test")});
  EXPECT_EQ(response.result_int(), 200u);
}

TEST_F(ServerTest, ShutdownRepliesThenStopsListening) {
  Client client(server->port());
  Response response = client.call("shutdown", {Value("/rosnode"), Value("user request")});
  EXPECT_EQ(reply_of(response), (Array{Value(1), Value("Shutdown"), Value(0)}));
  EXPECT_FALSE(response.keep_alive());
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return shutdown_requests > 0; }));
  }
  asio::io_context context;
  tcp::socket probe(context);
  boost::system::error_code ec;
  probe.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()), ec);
  EXPECT_EQ(ec, asio::error::connection_refused);
  std::lock_guard lock(mutex);
  EXPECT_EQ(shutdown_requests, 1);
}

TEST_F(ServerTest, SecondShutdownOnOpenConnectionFails) {
  // A connection that was open before the stop has its request answered; the
  // hand-over then fails because the server has already stopped.
  Client first(server->port());
  Client second(server->port());
  EXPECT_EQ(first.call("getPid", {}).result_int(), 200u);
  EXPECT_EQ(second.call("getPid", {}).result_int(), 200u);
  EXPECT_EQ(reply_of(first.call("shutdown", {Value("/a"), Value("one")})), (Array{Value(1), Value("Shutdown"), Value(0)}));
  EXPECT_EQ(reply_of(second.call("shutdown", {Value("/b"), Value("two")})),
            (Array{Value(0), Value("Failed to shut down"), Value(0)}));
}

// Waits for the server to close a connection that sent nothing more: the read ends
// in end-of-file (or a reset) rather than data.
bool closed_by_server(tcp::socket& socket) {
  char byte;
  boost::system::error_code ec;
  socket.read_some(asio::buffer(&byte, 1), ec);
  return ec == asio::error::eof || ec == asio::error::connection_reset;
}

std::unique_ptr<Server> start_with(FakeNode& node, Limits limits) {
  auto started = Server::start(ServerSettings{"127.0.0.1", "h", "http://m:1/", "/e", limits}, node, [] {});
  return started ? std::move(*started) : nullptr;
}

TEST(ServerLimits, SilentClientIsClosedAfterReadTimeout) {
  FakeNode node;
  Limits limits;
  limits.read_timeout = std::chrono::seconds(1);
  auto server = start_with(node, limits);
  ASSERT_TRUE(server);
  asio::io_context context;
  tcp::socket silent(context);
  silent.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
  asio::write(silent, asio::buffer(std::string_view("POST / HTTP/1.1\r\n")));
  EXPECT_TRUE(closed_by_server(silent));
}

TEST(ServerLimits, PeersBeyondTheCapAreClosedAndServingGoesOn) {
  FakeNode node;
  Limits limits;
  limits.max_connections = 2;
  auto server = start_with(node, limits);
  ASSERT_TRUE(server);
  const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), server->port());
  {
    Client one(server->port()), two(server->port());
    EXPECT_EQ(one.call("getPid", {}).result_int(), 200u);
    EXPECT_EQ(two.call("getPid", {}).result_int(), 200u);
    asio::io_context context;
    tcp::socket third(context);
    third.connect(at);
    EXPECT_TRUE(closed_by_server(third));
  }
  // The two have gone; a new peer is served once the server has seen them close.
  for (int attempt = 0;; ++attempt) {
    try {
      Client again(server->port());
      EXPECT_EQ(again.call("getPid", {}).result_int(), 200u);
      break;
    } catch (const boost::system::system_error&) {
      ASSERT_LT(attempt, 200) << "the server never took a new peer";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

TEST(ServerStart, AllInterfacesStillAdvertiseTheHostName) {
  FakeNode node;
  auto started = Server::start(ServerSettings{"0.0.0.0", "some-host", "http://m:1/", "/e"}, node, [] {});
  ASSERT_TRUE(started) << started.error().chain();
  EXPECT_EQ((*started)->uri(), "http://some-host:" + std::to_string((*started)->port()) + "/");
  Client client((*started)->port());
  EXPECT_EQ(client.call("getPid", {}).result_int(), 200u);
}

TEST(ServerStart, UnresolvableAddressNamesIt) {
  FakeNode node;
  auto started = Server::start(ServerSettings{"no-such-host.invalid", "h", "http://m:1/", "/e"}, node, [] {});
  ASSERT_FALSE(started);
  EXPECT_THAT(started.error().chain(), ::testing::HasSubstr("no-such-host.invalid:0"));
}

TEST(ServerStart, BindFailureGivesSystemReason) {
  FakeNode node;
  // A documentation address that no interface of this machine carries.
  auto started = Server::start(ServerSettings{"192.0.2.1", "h", "http://m:1/", "/e"}, node, [] {});
  ASSERT_FALSE(started);
  EXPECT_THAT(started.error().text(), ::testing::StartsWith("Failed to bind XML-RPC server to port: "));
  EXPECT_GT(started.error().text().size(), std::string_view("Failed to bind XML-RPC server to port: ").size());
}

}  // namespace
}  // namespace graph::xmlrpc::endpoint
