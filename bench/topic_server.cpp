/*
 * Runs the publisher's side of a ROS connection up to the first message. A subscriber learns the
 * TCPROS port from the requestTopic reply, connects there and goes through handshake, which leaves
 * a plain descriptor in subscribers_ for wait_for_subscribers to hand over. The two loops run on
 * detached threads that use this object's members and have no stop, so the object must live as
 * long as they do.
 */
#include "bench/topic_server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "bench/events.hpp"
#include "bench/xmlrpc_http.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/tcpros/field_check.hpp"
#include "graph/tcpros/header.hpp"
#include "graph/tcpros/size_cap.hpp"
#include "graph/util/concat.hpp"
#include "tests/support/socket_reader.hpp"

namespace bench {

namespace http = boost::beast::http;
using boost::asio::ip::tcp;
using graph::util::concat;

namespace {
// A subscriber that never sends its header must not hold up the others for long.
constexpr auto kHeaderDeadline = std::chrono::seconds(5);

// The peer's field matches when it is ours or the wildcard that ROS publishers accept.
graph::Status check_or_wildcard(const graph::tcpros::Header& header, std::string_view field,
                                std::string_view expected) {
  // Only a field that is present and equal to "*" skips the comparison; everything else is left to
  // check_field.
  if (auto it = header.find(field); it != header.end() && it->second == "*") return {};
  return graph::tcpros::check_field(header, field, expected);
}
}  // namespace

// make_address takes numeric addresses only, hence the mapping of localhost; host_ itself keeps
// the given spelling for the URIs. The threads start in the body, when all members exist and both
// ports are bound.
TopicServer::TopicServer(std::string host, std::string topic, std::string caller_id)
    : host_(std::move(host)),
      topic_(std::move(topic)),
      caller_id_(std::move(caller_id)),
      xmlrpc_(io_, tcp::endpoint(boost::asio::ip::make_address(host_ == "localhost" ? "127.0.0.1" : host_), 0)),
      tcpros_(io_, tcp::endpoint(boost::asio::ip::make_address(host_ == "localhost" ? "127.0.0.1" : host_), 0)) {
  std::thread([this] { serve_xmlrpc(); }).detach();
  std::thread([this] { serve_tcpros(); }).detach();
}

std::string TopicServer::api_uri() const { return concat("http://", host_, ":", xmlrpc_.local_endpoint().port(), "/"); }

std::vector<int> TopicServer::wait_for_subscribers(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  // The predicate also covers subscribers that connected before this call. On a timeout the result
  // is simply shorter: asking for 2 with 1 connected returns that 1.
  changed_.wait_for(guard, timeout, [&] { return subscribers_.size() >= count; });
  // Leaves the list empty, so each descriptor is handed out once and a later call returns only
  // newer ones.
  return std::exchange(subscribers_, {});
}

// One request at a time: the only callers are the subscriber under test and the master.
void TopicServer::serve_xmlrpc() {
  // The replies can be built once because the ports stay fixed after construction.
  const std::string topic_reply = method_response(
      xml_array({xml_int(1), xml_string("ready"),
                 xml_array({xml_string("TCPROS"), xml_string(host_), xml_int(tcpros_.local_endpoint().port())})}));
  const std::string pid_reply = method_response(xml_array({xml_int(1), xml_string(""), xml_int(::getpid())}));
  const std::string unknown_reply =
      method_response(xml_array({xml_int(-1), xml_string("not served by the benchmark publisher"), xml_int(0)}));
  while (true) {
    // The try sits inside the loop so that a failed connection costs only itself; an exception
    // leaving the thread would end the process.
    try {
      tcp::socket socket(io_);
      xmlrpc_.accept(socket);
      boost::beast::flat_buffer buffer;
      http::request<http::string_body> request;
      http::read(socket, buffer, request);
      auto method = method_name(request.body());
      const std::string* body = &unknown_reply;
      if (method == "requestTopic") {
        // Emitted before the reply is written, so the event comes ahead of the subscriber's TCPROS
        // connection.
        emit(concat("request_topic ", now_ns()));
        body = &topic_reply;
      } else if (method == "getPid") {
        body = &pid_reply;
      }
      http::response<http::string_body> response(http::status::ok, 11);
      response.set(http::field::content_type, "text/xml");
      // The socket closes after one response, and raw_subscriber relies on that: it reads until
      // the end of the stream.
      response.keep_alive(false);
      response.body() = *body;
      // Sets Content-Length from the body, so it has to follow the assignment above.
      response.prepare_payload();
      http::write(socket, response);
    } catch (const boost::system::system_error& e) {
      emit(concat("xmlrpc_error ", now_ns(), " ", e.what()));
    }
  }
}

void TopicServer::serve_tcpros() {
  while (true) {
    try {
      // Each connection gets an io_context of its own, as the header reader requires.
      boost::asio::io_context connection_io;
      // Declared after its io_context so that it is destroyed first.
      tcp::socket socket(connection_io);
      tcpros_.accept(socket);
      handshake(connection_io, socket);
    } catch (const boost::system::system_error& e) {
      emit(concat("tcpros_error ", now_ns(), " ", e.what()));
    }
  }
}

void TopicServer::handshake(boost::asio::io_context& io, tcp::socket& socket) {
  const auto& type = graph::msgs::kStdStringType;
  auto header = graph::test::read_header_block(io, socket, graph::tcpros::kHeaderCap,
                                               std::chrono::steady_clock::now() + kHeaderDeadline);
  // The first failure decides the error text. The header is dereferenced only while checked holds,
  // which implies that it was read.
  graph::Status checked =
      header ? check_or_wildcard(*header, "md5sum", type.md5sum) : graph::Status(graph::fail(header.error()));
  if (checked) checked = check_or_wildcard(*header, "type", type.name);
  if (!checked) {
    auto text = checked.error().text();
    emit(concat("refused ", now_ns(), " ", text));
    boost::system::error_code ignored;
    // The error_code overload does not throw: a peer that has already gone stays a refusal and is
    // not reported as tcpros_error too.
    boost::asio::write(socket, boost::asio::buffer(graph::tcpros::write_header({{"error", text}})), ignored);
    return;  // the socket closes as it leaves scope
  }
  auto caller = header->contains("callerid") ? header->at("callerid") : std::string("?");
  auto reply = graph::tcpros::write_header({{"callerid", caller_id_},
                                            {"md5sum", type.md5sum},
                                            {"type", type.name},
                                            {"message_definition", type.definition},
                                            {"topic", topic_},
                                            {"latching", "0"}});
  // The reply goes out before the descriptor is published, so no message frame can precede the
  // header. If the write throws, the socket closes and is never listed.
  boost::asio::write(socket, boost::asio::buffer(reply));
  // No Nagle delay on the publisher's side: the figures are the subscriber's.
  socket.set_option(tcp::no_delay(true));
  // From here the descriptor outlives the socket and its io_context. It is made blocking because
  // the publisher's send loop drops a subscriber on any error but EINTR, and a full non-blocking
  // socket would give one.
  int fd = socket.release();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  emit(concat("connected ", now_ns(), " ", caller));
  // Taken only after the event is written, so "connected" is out before wait_for_subscribers can
  // return this descriptor, and output never happens under the lock.
  std::lock_guard guard(lock_);
  subscribers_.push_back(fd);
  changed_.notify_all();
}

}  // namespace bench
