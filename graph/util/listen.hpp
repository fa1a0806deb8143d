#pragma once
// Opening a TCP listener on a free port of the node's bind address, as the XML-RPC
// endpoint and the TCPROS publication both do.

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "graph/error/error.hpp"

namespace graph::util {

// The texts a listener gives its two failures, in its own words.
struct ListenTexts {
  // The whole text when the host resolves to no address; the resolver's reason, when
  // it gave one, is its cause.
  std::string no_address;
  // Followed by the system's reason for the last address tried.
  std::string bind_failed;
};

// "<host>:0", the address a listener names in its failures.
std::string any_port_of(std::string_view host);

// Opens `acceptor` listening on a free port of `host` (a host name or an IP address):
// the addresses the resolver gives, in its order, are tried one after the other and
// the first that opens, binds and listens wins. Gives the port. On failure the
// acceptor is left closed. Blocks the calling thread for the name lookup; call it
// before anything else uses the acceptor.
Result<std::uint16_t> listen_on_free_port(boost::asio::ip::tcp::acceptor& acceptor, std::string_view host,
                                          const ListenTexts& texts);

}  // namespace graph::util
