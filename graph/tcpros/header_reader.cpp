#include "graph/tcpros/header_reader.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <boost/asio/read.hpp>

#include "graph/msgs/wire.hpp"

namespace graph::tcpros {

namespace {

namespace asio = boost::asio;
using boost::system::error_code;

constexpr std::size_t kFirstStep = 4096;

// One read of a header block, from its T to its last field: what its handlers carry.
class HeaderBlockRead : public std::enable_shared_from_this<HeaderBlockRead> {
 public:
  HeaderBlockRead(std::shared_ptr<asio::ip::tcp::socket> socket, std::shared_ptr<TimeLimit> limit, HeaderRead done)
      : socket_(std::move(socket)), limit_(std::move(limit)), done_(std::move(done)) {}

  void read_length() {
    asio::async_read(*socket_, asio::buffer(length_),
                     [self = shared_from_this()](const error_code& ec, std::size_t) { self->on_length(ec); });
  }

 private:
  void on_length(const error_code& ec) {
    if (ec || limit_->expired()) return finish(fail(io_failure(ec, *limit_, kReadTimedOut)));
    size_ = msgs::load_u32(std::string_view(length_.data(), length_.size()));
    if (size_ > kHeaderCap)
      return finish(fail(ErrorKind::protocol, too_large_text(kHeaderTooLarge, size_, kHeaderCap)));
    read_fields();
  }

  // Reads the next step of the fields, growing the buffer as their bytes arrive.
  void read_fields() {
    const std::size_t have = fields_.size();
    if (have == size_) return finish(parse_header_fields(fields_));
    const std::size_t step = std::min<std::size_t>(size_ - have, std::max(have, kFirstStep));
    fields_.resize(have + step);
    asio::async_read(*socket_, asio::buffer(fields_.data() + have, step),
                     [self = shared_from_this()](const error_code& ec, std::size_t) {
                       if (ec || self->limit_->expired())
                         return self->finish(fail(io_failure(ec, *self->limit_, kReadTimedOut)));
                       self->read_fields();
                     });
  }

  void finish(Result<Header> header) {
    std::string().swap(fields_);
    HeaderRead done = std::move(done_);
    done(std::move(header));
  }

  const std::shared_ptr<asio::ip::tcp::socket> socket_;
  const std::shared_ptr<TimeLimit> limit_;
  HeaderRead done_;
  std::array<char, 4> length_{};
  std::uint32_t size_ = 0;  // announced by the peer, at most kHeaderCap
  std::string fields_;      // what has arrived of them, plus the step being read
};

}  // namespace

void async_read_header(std::shared_ptr<asio::ip::tcp::socket> socket, std::shared_ptr<TimeLimit> limit,
                       HeaderRead done) {
  std::make_shared<HeaderBlockRead>(std::move(socket), std::move(limit), std::move(done))->read_length();
}

}  // namespace graph::tcpros
