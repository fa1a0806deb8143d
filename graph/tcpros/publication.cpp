#include "graph/tcpros/publication.hpp"

#include <system_error>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include "graph/error/fatal.hpp"
#include "graph/tcpros/publisher_handshake.hpp"
#include "graph/tcpros/type_identity.hpp"
#include "graph/util/concat.hpp"

namespace graph::tcpros {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

}  // namespace

Publication::Publication(PublicationSettings settings, std::shared_ptr<time::Clock> clock)
    : settings_(std::move(settings)),
      clock_(std::move(clock)),
      our_header_(publisher_header(kRosoutLogType, settings_.topic, settings_.caller_id)) {}

Result<std::unique_ptr<Publication>> Publication::create(PublicationSettings settings,
                                                         std::shared_ptr<time::Clock> clock) {
  std::unique_ptr<Publication> publication(new Publication(std::move(settings), std::move(clock)));
  if (Status listening = publication->listen(); !listening) return fail(std::move(listening.error()));
  Publication* p = publication.get();
  p->do_accept();
  try {
    p->acceptor_thread_ = std::thread([p] {
      name_this_thread("rosout acceptor");
      p->accept_io_.run();
    });
    p->sender_thread_ = std::thread([p] {
      name_this_thread("rosout sender");
      p->send_frames();
    });
  } catch (const std::system_error& e) {
    return fail(ErrorKind::io, e.what());  // the destructor stops whichever thread did start
  }
  return publication;
}

Status Publication::listen() {
  const std::string where = util::concat(settings_.bind_address, ":0");
  boost::system::error_code ec;
  tcp::resolver resolver(accept_io_);
  auto found = resolver.resolve(settings_.bind_address, "0", tcp::resolver::numeric_service, ec);
  if (ec || found.empty()) {
    Error error(ErrorKind::io, util::concat(kNoAddressToBind, where));
    if (ec) error = std::move(error).caused_by(Error(ErrorKind::io, ec.message()));
    return fail(std::move(error));
  }
  // The addresses in the resolver's order; the first that binds wins.
  for (const auto& entry : found) {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    const tcp::endpoint endpoint = entry.endpoint();
    if (acceptor_.open(endpoint.protocol(), ec)) continue;
    if (acceptor_.bind(endpoint, ec)) continue;
    if (acceptor_.listen(asio::socket_base::max_listen_connections, ec)) continue;
    port_ = acceptor_.local_endpoint(ec).port();
    if (!ec) return {};
  }
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  return fail(ErrorKind::io, util::concat(kBindFailed, where, ": ", ec.message()));
}

Status Publication::publish(const LogRecord& record) {
  time::Time stamp = record.stamp;
  if (stamp == time::Time{}) {
    // A clock that cannot tell the time leaves the stamp at zero; the record still goes.
    if (auto now = clock_->now()) stamp = *now;
  }
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (released_) return {};
    if (!sender_alive_) fatal_stop(kConnectedThreadDied);
    std::uint32_t seq = record.seq;
    if (seq == 0) seq = static_cast<std::uint32_t>(counter_++);
    Status queued =
        queue_.push([&](std::string& buffer) { return append_log_frame(buffer, record, seq, stamp); });
    if (!queued) return queued;
    if (sender_waiting_ && sending_to_ == 0 && joining_.empty()) {
      // An idle sender with no subscriber would only take this frame and drop it: take
      // it here instead of waking it for that.
      queue_.pop(dropped_);
      return {};
    }
    wake = std::exchange(sender_waiting_, false);
  }
  if (wake) wake_.notify_one();
  return {};
}

std::size_t Publication::queued_frames() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void Publication::release() noexcept {
  {
    std::lock_guard lock(mutex_);
    if (released_.exchange(true)) return;
  }
  wake_.notify_one();
  // The listener is the acceptor thread's: close it there. A handshake in progress
  // ends first, within its time limit.
  asio::post(accept_io_, [this] {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retry_timer_.cancel();
  });
}

Publication::~Publication() {
  release();
  if (acceptor_thread_.joinable()) acceptor_thread_.join();
  if (sender_thread_.joinable()) sender_thread_.join();
}

}  // namespace graph::tcpros
