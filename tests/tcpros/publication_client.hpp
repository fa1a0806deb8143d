#pragma once
// A raw loopback TCP client of our own for the publication's tests: connects, sends
// whatever header bytes a test wants, reads the answer and decodes Log frames.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "graph/msgs/frame.hpp"
#include "graph/msgs/log_codec.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/msgs/wire.hpp"
#include "graph/tcpros/header.hpp"
#include "graph/tcpros/size_cap.hpp"
#include "graph/tcpros/time_limit.hpp"
#include "graph/util/run_until.hpp"
#include "bytes.hpp"
#include "tests/support/socket_reader.hpp"

namespace graph::tcpros::test {

using graph::test::Deadline;
using graph::test::read_frame;
using graph::test::read_header_block;

// Generous: these tests assert on what arrives, never on how fast.
inline Deadline generous() { return std::chrono::steady_clock::now() + std::chrono::seconds(20); }

// A header that the publication accepts, for "/rosout".
inline std::string good_header(std::string_view callerid = "/client") {
  return write_header({{"callerid", callerid},
                       {"md5sum", msgs::kRosoutLogType.md5sum},
                       {"type", msgs::kRosoutLogType.name},
                       {"topic", "/rosout"},
                       {"message_definition", msgs::kRosoutLogType.definition},
                       {"tcp_nodelay", "0"}});
}

// The rosgraph_msgs/Log fields of one payload.
inline Result<msgs::LogRecord> decode_log(std::string_view payload) {
  msgs::WireReader r(payload);
  msgs::LogRecord out;
  auto text = [&](std::string& into) -> Status {
    auto bytes = r.string_bytes();
    if (!bytes) return forward_error(bytes);
    into.assign(*bytes);
    return {};
  };
#define GRAPH_TRY(expr) \
  if (auto ok_ = (expr); !ok_) return forward_error(ok_)
  auto seq = r.u32();
  GRAPH_TRY(seq);
  auto sec = r.u32();
  GRAPH_TRY(sec);
  auto nsec = r.u32();
  GRAPH_TRY(nsec);
  out.seq = *seq;
  out.stamp = {*sec, *nsec};
  GRAPH_TRY(text(out.frame_id));
  auto level = r.u8();
  GRAPH_TRY(level);
  out.level = *level;
  GRAPH_TRY(text(out.name));
  GRAPH_TRY(text(out.msg));
  GRAPH_TRY(text(out.file));
  GRAPH_TRY(text(out.function));
  auto line = r.u32();
  GRAPH_TRY(line);
  out.line = *line;
  auto count = r.u32();
  GRAPH_TRY(count);
  for (std::uint32_t i = 0; i < *count; ++i) GRAPH_TRY(text(out.topics.emplace_back()));
#undef GRAPH_TRY
  return out;
}

class Client {
 public:
  // Connects to 127.0.0.1:`port`; `receive_buffer` > 0 shrinks the socket's receive
  // buffer first, for a subscriber that stops reading.
  explicit Client(std::uint16_t port, int receive_buffer = 0)
      : own_io_(std::make_unique<boost::asio::io_context>(1)), io_(*own_io_), socket_(io_) {
    connect(port, receive_buffer);
  }
  // The same on an io_context that many clients share (one at a time), so that each
  // client holds its socket's descriptor alone.
  Client(boost::asio::io_context& shared, std::uint16_t port) : io_(shared), socket_(io_) { connect(port, 0); }

  void send(std::string_view bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size())); }
  void close() { socket_.close(); }

  Result<Header> read_header(Deadline deadline = generous()) {
    return read_header_block(io_, socket_, kHeaderCap, deadline);
  }

  // Sends a good header and reads the publication's answer.
  Header subscribe(std::string_view callerid = "/client") {
    send(good_header(callerid));
    auto header = read_header();
    return header ? *header : Header{};
  }

  Result<msgs::LogRecord> read_log(Deadline deadline = generous()) {
    auto frame = read_frame(io_, socket_, 64u << 20, deadline);
    if (!frame) return forward_error(frame);
    return decode_log(msgs::frame_payload(*frame));
  }

  // The payload of the next frame, whatever its type.
  Result<std::string> read_payload(Deadline deadline = generous()) {
    auto frame = read_frame(io_, socket_, 64u << 20, deadline);
    if (!frame) return forward_error(frame);
    return std::string(msgs::frame_payload(*frame));
  }

  // True when a byte can be read within `wait`; unlike a read with a deadline, the
  // connection stays open when nothing comes.
  bool readable_within(std::chrono::milliseconds wait) {
    boost::system::error_code result = boost::asio::error::would_block;
    socket_.async_wait(boost::asio::socket_base::wait_read, [&](const boost::system::error_code& ec) { result = ec; });
    const bool finished = util::run_until_finished(
        io_, std::chrono::steady_clock::now() + wait, [&] { return result != boost::asio::error::would_block; },
        [&] { socket_.cancel(); });
    return finished && !result;
  }

  // Reads and discards everything until the connection ends, and gives the error
  // that ended it: "failed to fill whole buffer" for an orderly close, the system's
  // text for a reset, or kReadTimedOut when nothing more came but the connection
  // stayed open.
  std::string read_until_closed(std::chrono::seconds quiet = std::chrono::seconds(20)) {
    std::string chunk(64 * 1024, '\0');
    while (true) {
      boost::system::error_code result = boost::asio::error::would_block;
      socket_.async_read_some(boost::asio::buffer(chunk.data(), chunk.size()),
                              [&](const boost::system::error_code& ec, std::size_t) { result = ec; });
      const bool finished = util::run_until_finished(
          io_, std::chrono::steady_clock::now() + quiet, [&] { return result != boost::asio::error::would_block; },
          [&] { socket_.close(); });
      if (!finished) return std::string(kReadTimedOut);
      if (result == boost::asio::error::eof) return std::string(msgs::kShortBuffer);
      if (result) return result.message();
    }
  }

 private:
  void connect(std::uint16_t port, int receive_buffer) {
    socket_.open(boost::asio::ip::tcp::v4());
    if (receive_buffer > 0) socket_.set_option(boost::asio::socket_base::receive_buffer_size(receive_buffer));
    socket_.connect({boost::asio::ip::address_v4::loopback(), port});
  }

  std::unique_ptr<boost::asio::io_context> own_io_;
  boost::asio::io_context& io_;
  boost::asio::ip::tcp::socket socket_;
};

}  // namespace graph::tcpros::test
