/*
 * Resolves a host and offers each resulting endpoint to one reused acceptor until one can listen,
 * then reports the port the system picked.
 */
#include "graph/util/listen.hpp"

#include "graph/util/concat.hpp"

namespace graph::util {

namespace asio = boost::asio;
using asio::ip::tcp;

std::string any_port_of(std::string_view host) { return concat(host, ":0"); }

Result<std::uint16_t> listen_on_free_port(tcp::acceptor& acceptor, std::string_view host, const ListenTexts& texts) {
  boost::system::error_code ec;
  tcp::resolver resolver(acceptor.get_executor());
  // Service "0" gives every endpoint port 0, which asks the system for a free port at bind.
  auto found = resolver.resolve(host, "0", tcp::resolver::numeric_service, ec);
  if (ec || found.empty()) {
    Error error(ErrorKind::io, texts.no_address);
    if (ec) error = std::move(error).caused_by(Error(ErrorKind::io, ec.message()));
    return fail(std::move(error));
  }
  for (const auto& entry : found) {
    boost::system::error_code ignored;
    // A candidate that failed at bind or listen left the acceptor open, and open() on an open
    // acceptor fails.
    acceptor.close(ignored);
    const tcp::endpoint endpoint = entry.endpoint();
    if (acceptor.open(endpoint.protocol(), ec)) continue;
    if (acceptor.bind(endpoint, ec)) continue;
    if (acceptor.listen(asio::socket_base::max_listen_connections, ec)) continue;
    const std::uint16_t port = acceptor.local_endpoint(ec).port();
    if (!ec) return port;
  }
  boost::system::error_code ignored;
  acceptor.close(ignored);
  // Closing wrote to `ignored`, so `ec` still holds the last candidate's error.
  return fail(ErrorKind::io, concat(texts.bind_failed, ec.message()));
}

}  // namespace graph::util
