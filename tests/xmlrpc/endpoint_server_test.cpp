#include "graph/xmlrpc/endpoint/server.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "graph/xmlrpc/value_reader.hpp"
#include "graph/xmlrpc/value_writer.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/fake_node.hpp"
#include "tests/support/test_loop.hpp"

namespace graph::xmlrpc::endpoint {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using graph::test::FakeNode;

using Response = http::response<http::string_body>;

// A plain Beast client on one connection to the endpoint.
class Client {
 public:
  // Connects at once and blocks until that is done. A refused connection throws
  // boost::system::system_error, which some tests catch and count as not being served. The context
  // is never run, since only blocking operations are used on the socket.
  explicit Client(std::uint16_t port) : socket_(context_) {
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }
  Response exchange(http::request<http::string_body> request) {
    request.prepare_payload();
    http::write(socket_, request);
    return receive();
  }
  // Sends a call without waiting for its reply.
  void send(std::string_view method, const Array& params, unsigned version = 11) {
    auto request = call_request(method, params, version);
    request.prepare_payload();
    http::write(socket_, request);
  }
  Response receive() {
    Response response;
    // One read may take in more bytes than this reply needs. They stay in buffer_ for the next
    // receive, so the buffer belongs to the connection and not to the call. A connection closed
    // before a whole reply throws.
    http::read(socket_, buffer_, response);
    return response;
  }
  Response call(std::string_view method, const Array& params, unsigned version = 11) {
    return exchange(call_request(method, params, version));
  }
  tcp::socket& socket() { return socket_; }

 private:
  // The version is Beast's two-digit form: 11 stands for HTTP/1.1 and 10 for HTTP/1.0. The length
  // is not set here, so whoever sends the request must call prepare_payload first.
  static http::request<http::string_body> call_request(std::string_view method, const Array& params, unsigned version) {
    http::request<http::string_body> request(http::verb::post, "/", version);
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, "text/xml");
    request.body() = write_call(method, params);
    return request;
  }

  // Declared before the socket, which is built on it and must be destroyed before it.
  asio::io_context context_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

// Unwraps the one parameter of a successful reply. A body that does not parse, a reply that holds
// no parameter array, or a count other than one gives the text "unreadable", so the caller's
// comparison fails with a visible value instead of throwing.
Value reply_of(const Response& response) {
  auto read = read_response(response.body());
  if (!read || !std::holds_alternative<Array>(*read) || std::get<Array>(*read).size() != 1) return Value("unreadable");
  return std::get<Array>(*read).front();
}

// The node's I/O loop as the endpoint meets it: one io_context, two threads.
using Loop = graph::test::TestLoop;

using graph::test::eventually;

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { start(Limits{}); }
  void TearDown() override {
    server.reset();
    // Replies still held refer to connections on the loop: dropped before it goes.
    std::lock_guard lock(node.mutex);
    node.held.clear();
  }
  // Drops the running server before starting the next one. If the start fails, the fatal failure
  // returns from this function with server left null.
  void start(Limits limits) {
    server.reset();
    // The last argument is the callback for a shutdown request. It may run on a loop thread while
    // the test waits, so it counts under the mutex and wakes whoever waits on changed.
    auto started = Server::start(
        loop.io(), ServerSettings{"127.0.0.1", "node-host", "http://master:11311/", "/endpoint", limits}, node, [this] {
          std::lock_guard lock(mutex);
          ++shutdown_requests;
          changed.notify_all();
        });
    ASSERT_TRUE(started) << started.error().chain();
    server = std::move(*started);
  }
  int shutdown_requests_made() {
    std::lock_guard lock(mutex);
    return shutdown_requests;
  }

  // The order of these members matters, as they are destroyed from last to first: the server goes
  // before the loop it runs on, and the loop before the node, mutex and counter that its handlers
  // may still use.
  FakeNode node;
  std::mutex mutex;
  std::condition_variable changed;
  int shutdown_requests = 0;
  Loop loop;
  std::unique_ptr<Server> server;
};

TEST_F(ServerTest, AdvertisesHostNameWithBoundPort) {
  EXPECT_NE(server->port(), 0);
  EXPECT_EQ(server->uri(), "http://node-host:" + std::to_string(server->port()) + "/");
}

TEST_F(ServerTest, ReplyCarriesHeadersAndConnectionStaysOpen) {
  Client client(server->port());
  // Both rounds use one client. The second call can only succeed if the server left the connection
  // open after its first reply.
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
    // A result is an array of status code, message and value, where 1 stands for success.
    EXPECT_EQ(reply_of(response), (Array{Value(1), Value("Master URI"), Value("http://master:11311/")}));
  }
}

TEST_F(ServerTest, GetWithoutBodyIsBadRequest) {
  Client client(server->port());
  http::request<http::string_body> request(http::verb::get, "/anything", 11);
  // For a GET with an empty body prepare_payload adds no Content-Length, so the server gets
  // headers and nothing else.
  Response response = client.exchange(std::move(request));
  EXPECT_EQ(response.result_int(), 400u);
  EXPECT_EQ(response.body(), "");
}

TEST_F(ServerTest, OversizedBodyIsRefused) {
  Client client(server->port());
  // The announced length is one byte over the limit and no body byte is ever sent. The 413 must
  // therefore come from the headers alone; a server that waited for the body would leave the read
  // below hanging.
  std::string head =
      "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(Limits{}.max_body_bytes + 1) + "\r\n\r\n";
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
  // A new connection, with node.throws still set: one failed call must not take the server down.
  // Only the HTTP status is checked here, not the XML-RPC result.
  Client other(server->port());
  EXPECT_EQ(other.call("paramUpdate", {}).result_int(), 200u);
}

TEST_F(ServerTest, LargeReplyIsChunkedForHttp11Only) {
  node.subs.clear();
  // The names and types alone come to 24890 bytes: 7 for each "/topic_", 2890 digits in total and
  // 15 for each type. The XML tags around them take the body past the 32768 checked below.
  for (int i = 0; i < 1000; ++i) node.subs.emplace_back("/topic_" + std::to_string(i), "std_msgs/String");
  Client client(server->port());
  Response chunked = client.call("getSubscriptions", {Value("/test")});
  EXPECT_TRUE(chunked.chunked());
  EXPECT_GE(chunked.body().size(), 32768u);
  const Value expected = reply_of(chunked);
  ASSERT_TRUE(expected.is<Array>());
  EXPECT_EQ(std::get<Array>(expected.variant()).at(1), Value("List of subscriptions"));

  // HTTP/1.0 has no chunked transfer, so the same list must come in one piece with its length, and
  // parse to the same value.
  Client old(server->port());
  Response whole = old.call("getSubscriptions", {Value("/test")}, 10);
  EXPECT_FALSE(whole.chunked());
  EXPECT_EQ(whole[http::field::content_length], std::to_string(whole.body().size()));
  EXPECT_EQ(reply_of(whole), expected);
}

TEST_F(ServerTest, SilentClientsDoNotBlockOthers) {
  asio::io_context context;
  std::vector<tcp::socket> silent;
  // Far more connections than the loop has threads. If reading from a silent one held a thread,
  // the call at the end would get no reply. The sockets live until the test ends, so all of them
  // are still open during that call.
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
    // The client can have its reply before the callback runs, so the test waits for the count. The
    // predicate also covers a callback that came before the wait. Only after that is the port
    // probed, when it must already refuse.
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
  // A finished connect only shows that the system took the connection, not that the server
  // accepted it. One answered call on each proves that both are being served before the stop.
  EXPECT_EQ(first.call("getPid", {}).result_int(), 200u);
  EXPECT_EQ(second.call("getPid", {}).result_int(), 200u);
  EXPECT_EQ(reply_of(first.call("shutdown", {Value("/a"), Value("one")})),
            (Array{Value(1), Value("Shutdown"), Value(0)}));
  EXPECT_EQ(reply_of(second.call("shutdown", {Value("/b"), Value("two")})),
            (Array{Value(0), Value("Failed to shut down"), Value(0)}));
}

// Waits for the server to close a connection that sent nothing more: the read ends
// in end-of-file (or a reset) rather than data.
bool closed_by_server(tcp::socket& socket) {
  char byte;
  boost::system::error_code ec;
  // Blocks without a limit of its own, so it relies on the server closing in the end. Data gives
  // no error and so false. A reset counts as closed because TCP sends one, instead of a plain end,
  // when a socket is closed with received bytes still unread.
  socket.read_some(asio::buffer(&byte, 1), ec);
  return ec == asio::error::eof || ec == asio::error::connection_reset;
}

TEST_F(ServerTest, SilentClientIsClosedAfterReadTimeout) {
  Limits limits;
  limits.read_timeout = std::chrono::seconds(1);
  start(limits);
  asio::io_context context;
  // One that sends part of a request, one that sends nothing at all, and one that
  // goes silent after a whole call.
  tcp::socket partial(context), silent(context);
  partial.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
  silent.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
  asio::write(partial, asio::buffer(std::string_view("POST / HTTP/1.1\r\n")));
  Client spoke(server->port());
  EXPECT_EQ(spoke.call("getPid", {}).result_int(), 200u);
  // The three can be checked one after another although they may close at about the same time: a
  // socket closed earlier still gives its end-of-file when it is read later.
  EXPECT_TRUE(closed_by_server(partial));
  EXPECT_TRUE(closed_by_server(silent));
  EXPECT_TRUE(closed_by_server(spoke.socket()));
}

TEST_F(ServerTest, HeldPublisherUpdatesDelayNoOtherMethod) {
  // With hold set, the node keeps the reply callbacks of publisherUpdate instead of calling them,
  // so those calls stay open until the test answers them.
  node.hold = true;
  const Array uris{Value("http://pub:1/")};
  std::vector<std::unique_ptr<Client>> updaters;
  for (int i = 0; i < 10; ++i) {
    updaters.push_back(std::make_unique<Client>(server->port()));
    updaters.back()->send("publisherUpdate", {Value("/master"), Value("/topic_" + std::to_string(i)), uris});
  }
  // Goes on only when all ten calls are with the node. Otherwise the calls below might be answered
  // before any update was pending, and would prove nothing.
  ASSERT_TRUE(eventually([&] { return node.held_count() == 10; }));

  Client other(server->port());
  EXPECT_EQ(reply_of(other.call("getPid", {Value("/x")})).get_if<Array>()->at(1), Value("PID"));
  EXPECT_EQ(
      reply_of(other.call("getSubscriptions", {Value("/x")})),
      (Array{Value(1), Value("List of subscriptions"), Array{Array{Value("/chatter"), Value("std_msgs/String")}}}));
  EXPECT_EQ(reply_of(other.call("requestTopic", {Value("/x"), Value("/rosout"), Array{Array{Value("TCPROS")}}})),
            (Array{Value(1), Value("Chosen protocol"), Array{Value("TCPROS"), Value("node-host"), Value(40123)}}));
  EXPECT_EQ(reply_of(other.call("paramUpdate", {Value("/x"), Value("/p"), Value(1)})),
            (Array{Value(1), Value("Parameter updated"), Value(0)}));
  Response stopped = other.call("shutdown", {Value("/x"), Value("test")});
  EXPECT_EQ(reply_of(stopped), (Array{Value(1), Value("Shutdown"), Value(0)}));
  EXPECT_FALSE(stopped.keep_alive());
  ASSERT_TRUE(eventually([&] { return shutdown_requests_made() == 1; }));

  // Released after the stop, half from this thread with a failure and half from a
  // loop thread: each connection still gets its own reply, and is then closed.
  std::vector<PublishersApplied> held;
  {
    // The callbacks are taken out under the lock but called after it is released, so none of them
    // runs while this thread holds the node's mutex.
    std::lock_guard lock(node.mutex);
    held.swap(node.held);
  }
  ASSERT_EQ(held.size(), 10u);
  std::map<std::string, std::size_t> index_of;
  // The updates came over ten connections, so their order of arrival is not fixed. The entry at a
  // position in applied belongs to the callback at the same position in held. If "/topic_3"
  // arrived first, index_of gives 0 for it and held[0] answers updaters[3].
  for (std::size_t i = 0; i < node.applied.size(); ++i) index_of[node.applied[i].first] = i;
  for (std::size_t i = 0; i < 5; ++i)
    held[index_of["/topic_" + std::to_string(i)]](graph::test::FakeNode::outcome("no luck"));
  std::vector<PublishersApplied> later;
  for (std::size_t i = 5; i < 10; ++i) later.push_back(std::move(held[index_of["/topic_" + std::to_string(i)]]));
  asio::post(loop.io(), [later = std::move(later)] {
    for (const auto& done : later) done(Status());
  });
  for (int i = 0; i < 10; ++i) {
    Response response = updaters[i]->receive();
    EXPECT_EQ(response.result_int(), 200u);
    // Each client must get the outcome of its own topic: number 4 is the last with code 0 and the
    // failure text, number 5 the first with code 1. A mix-up between connections would show here.
    EXPECT_EQ(reply_of(response), i < 5
                                      ? Value(Array{Value(0), Value("Failed to handle publishers: no luck"), Value(0)})
                                      : Value(Array{Value(1), Value("Publishers updated"), Value(0)}))
        << "update " << i;
    EXPECT_FALSE(response.keep_alive()) << "update " << i;
    EXPECT_TRUE(closed_by_server(updaters[i]->socket())) << "update " << i;
  }
  EXPECT_EQ(node.applied.size(), 10u);
  // The late replies must not lead to a second shutdown request.
  EXPECT_EQ(shutdown_requests_made(), 1);
}

TEST_F(ServerTest, IdleConnectionMakesRoomForANewPeer) {
  Limits limits;
  // With two slots, silent and spoke fill the server. The third peer is let in at the cost of
  // silent, the longest idle, and the fourth at the cost of spoke or master.
  limits.max_connections = 2;
  start(limits);
  asio::io_context context;
  // The longest idle: connected, never a byte.
  tcp::socket silent(context);
  silent.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
  // Idle since its reply.
  Client spoke(server->port());
  EXPECT_EQ(spoke.call("getPid", {}).result_int(), 200u);

  Client master(server->port());
  EXPECT_EQ(reply_of(master.call("publisherUpdate", {Value("/master"), Value("/chatter"), Array{}})),
            (Array{Value(1), Value("Publishers updated"), Value(0)}));
  EXPECT_TRUE(closed_by_server(silent));
  // The next one takes the slot of one of the two that are idle after a call: the
  // other goes on being served on its connection, the one given up is not.
  Client next(server->port());
  EXPECT_EQ(next.call("getPid", {}).result_int(), 200u);
  // A connection that was given up shows itself as an exception from the write or the read. Both
  // clients reuse the connection they have, so asking them takes no new slot.
  auto answers = [](Client& client) {
    try {
      return client.call("getPid", {}).result_int() == 200u;
    } catch (const boost::system::system_error&) {
      return false;
    }
  };
  const bool spoke_answered = answers(spoke);
  const bool master_answered = answers(master);
  // Exactly one of the two must still be served. Which one is left open, so the test does not
  // depend on it.
  EXPECT_NE(spoke_answered, master_answered);
}

TEST_F(ServerTest, BusyConnectionsKeepTheirSlots) {
  Limits limits;
  limits.max_connections = 2;
  start(limits);
  node.hold = true;
  const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), server->port());
  {
    // Both wait for their publisherUpdate replies: no slot is idle.
    Client one(server->port()), two(server->port());
    one.send("publisherUpdate", {Value("/master"), Value("/a"), Array{}});
    two.send("publisherUpdate", {Value("/master"), Value("/b"), Array{}});
    // Both calls must be with the node before the third peer connects; until then a slot could
    // still count as idle and be given up for it.
    ASSERT_TRUE(eventually([&] { return node.held_count() == 2; }));
    asio::io_context context;
    tcp::socket third(context);
    third.connect(at);
    EXPECT_TRUE(closed_by_server(third));
    node.release_held();
    for (Client* client : {&one, &two})
      EXPECT_EQ(reply_of(client->receive()), (Array{Value(1), Value("Publishers updated"), Value(0)}));
  }
  // The two have gone; a new peer is served once the server has seen them close.
  ASSERT_TRUE(eventually([&] {
    // Until the server has noticed the closed connections, a new one may be turned away. That
    // shows as an exception, which counts as not yet and leads to another try.
    try {
      Client again(server->port());
      return again.call("getPid", {}).result_int() == 200u;
    } catch (const boost::system::system_error&) {
      return false;
    }
  }));
}

TEST_F(ServerTest, RequestOverTheHeldBytesBoundIsRefusedWith503) {
  Limits limits;
  limits.max_held_bytes = 64 * 1024;
  // A node that read on without a bound would leave the refused client waiting until
  // this limit closed it, without a reply.
  limits.read_timeout = std::chrono::seconds(10);
  start(limits);
  Client greedy(server->port());
  const std::size_t announced = 200 * 1024;
  std::string head = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n";
  // The server answers and closes once it holds more than the bound, so on a slow
  // machine the end of this write may meet the closed connection; the answer is read
  // all the same.
  boost::system::error_code unsent;
  asio::write(greedy.socket(), asio::buffer(head + std::string(100 * 1024, 'a')), unsent);
  Response refused = greedy.receive();
  EXPECT_EQ(refused.result_int(), 503u);
  EXPECT_EQ(refused.body(), "");
  EXPECT_FALSE(refused.keep_alive());
  EXPECT_TRUE(closed_by_server(greedy.socket()));
  // What it held is free again: a call is answered, on the same bound.
  Client other(server->port());
  EXPECT_EQ(other.call("getPid", {}).result_int(), 200u);
}

// Large requests are handled on a thread of their own, one after another: one whose
// handling is held up delays neither small calls nor anything on the loop, and the
// large ones queued behind it still count towards the held bytes' bound.
TEST_F(ServerTest, LargeRequestsWaitForTheirThreadAndStillCount) {
  Limits limits;
  limits.max_held_bytes = 90 * 1024;
  start(limits);
  std::mutex gate_mutex;
  std::condition_variable gate_changed;
  bool gate_open = false;
  // Raised on the thread that handles large requests and polled from this one, hence atomic.
  std::atomic<int> lists{0};
  // Takes the place of the node's own handling and blocks its thread until the gate opens. It
  // captures locals of this test by reference, so it must be removed before they go.
  node.on_publishers = [&](std::string_view, std::vector<std::string>, PublishersApplied done) {
    ++lists;
    std::unique_lock lock(gate_mutex);
    gate_changed.wait(lock, [&] { return gate_open; });
    done(Status());
  };
  Array many;
  for (int i = 0; i < 1000; ++i) many.push_back(Value("http://publisher-" + std::to_string(i) + ":1/"));
  Client first(server->port()), second(server->port());
  first.send("publisherUpdate", {Value("/master"), Value("/first"), many});
  // Once the count is 1 the first list is inside the handler and holds the thread, so the second,
  // sent after this, can't be handled before the gate opens.
  ASSERT_TRUE(eventually([&] { return lists.load() == 1; }));
  second.send("publisherUpdate", {Value("/master"), Value("/second"), many});

  Client small(server->port());
  EXPECT_EQ(small.call("getPid", {Value("/x")}).result_int(), 200u);
  // An unfinished request, smaller, takes the total over: the queued one, the largest,
  // goes.
  Client greedy(server->port());
  std::string head = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 30000\r\n\r\n";
  // 25000 of the 30000 announced bytes are sent, so this request stays unfinished and what has
  // arrived goes on counting.
  asio::write(greedy.socket(), asio::buffer(head + std::string(25000, 'a')));
  Response refused = second.receive();
  EXPECT_EQ(refused.result_int(), 503u);
  EXPECT_TRUE(closed_by_server(second.socket()));

  {
    // The flag is changed under the mutex the handler waits with. Without that, the handler could
    // test it, miss the notification and sleep on.
    std::lock_guard lock(gate_mutex);
    gate_open = true;
  }
  gate_changed.notify_all();
  EXPECT_EQ(reply_of(first.receive()), (Array{Value(1), Value("Publishers updated"), Value(0)}));
  EXPECT_EQ(lists.load(), 1) << "the refused list is never applied";
  // The node belongs to the fixture and outlives the gate and the counter that the handler refers
  // to.
  node.on_publishers = nullptr;
}

TEST_F(ServerTest, EndClosesConnectionsAndReturnsAtOnce) {
  node.hold = true;
  Client waiting(server->port());
  waiting.send("publisherUpdate", {Value("/master"), Value("/chatter"), Array{}});
  ASSERT_TRUE(eventually([&] { return node.held_count() == 1; }));
  Client idle(server->port());
  EXPECT_EQ(idle.call("getPid", {}).result_int(), 200u);
  // Kept in a local because the server is gone when the port is probed.
  const auto port = server->port();
  server.reset();
  EXPECT_TRUE(closed_by_server(idle.socket()));
  EXPECT_TRUE(closed_by_server(waiting.socket()));
  // A reply that comes after the end is dropped.
  node.release_held();
  asio::io_context context;
  tcp::socket probe(context);
  boost::system::error_code ec;
  ASSERT_TRUE(eventually([&] {
    // Each try starts from a closed socket, as a failed connect can leave the last one open. The
    // error of close is overwritten by that of connect.
    probe.close(ec);
    probe.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    return ec == asio::error::connection_refused;
  }));
  // Destroying the server is not a shutdown request, so the callback must not have run.
  EXPECT_EQ(shutdown_requests_made(), 0);
}

TEST(ServerStart, AllInterfacesStillAdvertiseTheHostName) {
  FakeNode node;
  Loop loop;
  auto started = Server::start(loop.io(), ServerSettings{"0.0.0.0", "some-host", "http://m:1/", "/e"}, node, [] {});
  ASSERT_TRUE(started) << started.error().chain();
  EXPECT_EQ((*started)->uri(), "http://some-host:" + std::to_string((*started)->port()) + "/");
  Client client((*started)->port());
  EXPECT_EQ(client.call("getPid", {}).result_int(), 200u);
}

TEST(ServerStart, UnresolvableAddressNamesIt) {
  FakeNode node;
  Loop loop;
  auto started =
      Server::start(loop.io(), ServerSettings{"no-such-host.invalid", "h", "http://m:1/", "/e"}, node, [] {});
  ASSERT_FALSE(started);
  // Names under .invalid are reserved and never resolve. The error must name the host with its
  // port, 0 here because none was set.
  EXPECT_THAT(started.error().chain(), ::testing::HasSubstr("no-such-host.invalid:0"));
}

TEST(ServerStart, BindFailureGivesSystemReason) {
  FakeNode node;
  Loop loop;
  // A documentation address that no interface of this machine carries.
  auto started = Server::start(loop.io(), ServerSettings{"192.0.2.1", "h", "http://m:1/", "/e"}, node, [] {});
  ASSERT_FALSE(started);
  EXPECT_THAT(started.error().text(), ::testing::StartsWith("Failed to bind XML-RPC server to port: "));
  // The system's wording differs between platforms, so the test only asks that some reason follows
  // the fixed prefix.
  EXPECT_GT(started.error().text().size(), std::string_view("Failed to bind XML-RPC server to port: ").size());
}

}  // namespace
}  // namespace graph::xmlrpc::endpoint
