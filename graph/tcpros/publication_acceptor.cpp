// The publication's acceptor, on the strand: every accepted connection's handshake
// runs beside the others, each to its end or its own time limit, so a silent client
// delays no other. The handshakes under way are bounded (settings.max_handshakes):
// with no room left the accept pauses, and the connections behind wait in the
// listener's backlog, holding no descriptor of ours, until a handshake ends.
// Subscribers join the sending in the order their handshakes end, each at the next
// frame to be published, or at the last one published when the publication is
// latched.
#include "graph/tcpros/publication_core.hpp"

#include <algorithm>
#include <vector>

#include <boost/asio/error.hpp>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/tcpros/handshake_failure.hpp"

namespace graph::tcpros::detail {

namespace {

namespace asio = boost::asio;
namespace components = graph::log::components;

}  // namespace

void PublicationCore::do_accept() {
  if (released_) return;
  // The socket opens only once a connection is taken: a failed accept holds nothing.
  auto connection = std::make_shared<PublicationConnection>(strand_);
  acceptor_.async_accept(connection->socket(),
                         [self = shared_from_this(), connection](const boost::system::error_code& ec) {
                           self->on_accept(ec, connection);
                         });
}

void PublicationCore::on_accept(const boost::system::error_code& ec, Connection connection) {
  if (released_) return;  // a connection that arrived after the release closes with `connection`
  if (ec) {
    if (ec == asio::error::operation_aborted) return;
    GRAPH_DIAG(error, components::kAcceptor, kTcpConnectionFailed, "topic '", settings_.topic, "'", ": ", ec.message());
    retry_timer_.expires_after(retry_pause_);
    retry_pause_ = std::min(retry_pause_ * 2, kLongestAcceptRetryPause);
    retry_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& waited) {
      if (!waited) self->do_accept();
    });
    return;
  }
  retry_pause_ = kFirstAcceptRetryPause;
  // Listed before it starts: a handshake that fails at once ends inside handshake().
  handshaking_.push_back(connection);
  connection->handshake(
      {settings_.type.get(), settings_.topic, our_header_, settings_.answer_refusals, settings_.nodelay_on_request},
      settings_.handshake_time_limit,
      [self = shared_from_this(), connection](Status done) { self->on_handshake(connection, std::move(done)); });
  accept_if_room();
}

void PublicationCore::accept_if_room() {
  if (handshaking_.size() >= settings_.max_handshakes) {
    accept_paused_ = true;
    return;
  }
  do_accept();
}

void PublicationCore::on_handshake(const Connection& connection, Status done) {
  // After the release, close_all closes what is still listed.
  if (released_) return;
  std::erase(handshaking_, connection);
  if (!done) {
    GRAPH_DIAG(error, components::kPublisher, handshake_failure_text(settings_.topic, done.error()));
  } else {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      // It gets what is published from now on; with the latch, the last frame first.
      std::uint64_t place = queue_.next();
      if (settings_.latch && !queue_.empty()) {
        --place;
        wake = !sending_;
        sending_ = true;
      }
      joining_.push_back({connection, place});
      subscribers_.fetch_add(1);
    }
    if (wake) send_frames();
  }
  // An accept under way, or a retry waiting on its timer, goes on by itself.
  if (accept_paused_) {
    accept_paused_ = false;
    do_accept();
  }
}

}  // namespace graph::tcpros::detail
