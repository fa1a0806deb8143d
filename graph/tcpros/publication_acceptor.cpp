// The publication's acceptor thread: one connection at a time, each handshake to its
// end (or its time limit) before the next accept.
#include "graph/tcpros/publication.hpp"

#include <boost/asio/error.hpp>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/tcpros/publisher_handshake.hpp"
#include "graph/tcpros/type_identity.hpp"

namespace graph::tcpros {

namespace {

namespace asio = boost::asio;
namespace components = graph::log::components;

// A failing accept (out of descriptors, for one) is retried after this pause, so
// that it does not spin.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);

}  // namespace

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

}  // namespace graph::tcpros
