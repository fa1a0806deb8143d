#include "graph/tcpros/publication.hpp"

#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include "graph/error/fatal.hpp"
#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/tcpros/publisher_handshake.hpp"
#include "graph/tcpros/socket_writer.hpp"
#include "graph/tcpros/type_identity.hpp"
#include "graph/util/concat.hpp"

namespace graph::tcpros {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
namespace components = graph::log::components;

// A failing accept (out of descriptors, for one) is retried after this pause, so
// that it does not spin.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);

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
  p->acceptor_thread_ = std::thread([p] {
    name_this_thread("rosout acceptor");
    p->accept_io_.run();
  });
  p->sender_thread_ = std::thread([p] {
    name_this_thread("rosout sender");
    p->send_frames();
  });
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

// ---- acceptor thread ----

void Publication::do_accept() {
  accepting_ = std::make_unique<SubscriberLink>();
  acceptor_.async_accept(accepting_->socket, [this](const boost::system::error_code& ec) { on_accept(ec); });
}

void Publication::on_accept(const boost::system::error_code& ec) {
  if (released_) {
    accepting_.reset();  // closes a connection that arrived after the release
    return;
  }
  if (ec) {
    if (ec == asio::error::operation_aborted) return;
    GRAPH_DIAG(error, components::acceptor, kTcpConnectionFailed, "topic '", settings_.topic, "'", ": ",
               ec.message());
    retry_timer_.expires_after(kAcceptRetryPause);
    retry_timer_.async_wait([this](const boost::system::error_code& waited) {
      if (!waited && !released_) do_accept();
    });
    return;
  }
  serve_handshake(std::move(accepting_));
  if (!released_) do_accept();
}

void Publication::serve_handshake(std::unique_ptr<SubscriberLink> link) {
  const auto deadline = std::chrono::steady_clock::now() + settings_.handshake_time_limit;
  if (Status done = handshake(*link, kRosoutLogType, settings_.topic, our_header_, deadline); !done) {
    GRAPH_DIAG(error, components::publisher, handshake_failure_text(settings_.topic, done.error()));
    return;  // the link closes here
  }
  std::lock_guard lock(mutex_);
  if (released_) return;
  joining_.push_back(std::move(link));
}

// ---- publishing, any thread ----

Status Publication::publish(const LogRecord& record) {
  WireTime stamp = record.stamp;
  if (stamp == WireTime{}) {
    // A clock that cannot tell the time leaves the stamp at zero; the record still goes.
    if (auto now = clock_->now()) stamp = WireTime{now->sec, now->nsec};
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
    wake = std::exchange(sender_waiting_, false);
  }
  if (wake) wake_.notify_one();
  return {};
}

// ---- sender thread ----

void Publication::send_frames() {
  std::string frame;
  std::vector<std::unique_ptr<SubscriberLink>> links;
  try {
    while (true) {
      {
        std::unique_lock lock(mutex_);
        while (queue_.empty() && !released_) {
          sender_waiting_ = true;
          wake_.wait(lock);
        }
        if (released_) break;
        queue_.pop(frame);
        // Subscribers that finished their handshake before this frame was taken get it.
        for (auto& link : joining_) links.push_back(std::move(link));
        joining_.clear();
      }
      // With no subscriber the frame is simply consumed.
      write_to_each(links, frame);
    }
  } catch (...) {
    // Out of memory in the sender: nothing can be sent any more. Publishing notices.
  }
  std::lock_guard lock(mutex_);
  sender_alive_ = false;
  joining_.clear();
  links.clear();  // closes every subscriber connection
}

void Publication::write_to_each(std::vector<std::unique_ptr<SubscriberLink>>& links, std::string_view frame) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < links.size(); ++i) {
    SubscriberLink& link = *links[i];
    const auto deadline = std::chrono::steady_clock::now() + settings_.write_time_limit;
    // A subscriber whose write fails or times out is dropped without a diagnostic.
    if (!write_all(link.io, link.socket, frame, deadline, &released_)) {
      links[i].reset();
      continue;
    }
    if (kept != i) links[kept] = std::move(links[i]);
    ++kept;
  }
  links.resize(kept);
}

// ---- release ----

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
