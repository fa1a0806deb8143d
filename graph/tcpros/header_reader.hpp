#pragma once
// Reading the connection header block that each peer sends once (header.hpp), on the
// node's loop: the one way both ends of our connections read their peer's header.
// The block's fields are read in steps that start at 4 KiB and double, so that a peer
// that announces a large header and sends nothing holds one small step, not the size
// it announced, however many handshakes are under way.

#include <functional>
#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "graph/error/error.hpp"
#include "graph/tcpros/header.hpp"
#include "graph/tcpros/size_cap.hpp"
#include "graph/tcpros/time_limit.hpp"

namespace graph::tcpros {

using HeaderRead = std::function<void(Result<Header>)>;

// Reads T, refuses a T above kHeaderCap before reading on (kHeaderTooLarge,
// ErrorKind::protocol), reads the T bytes and parses them (parse_header_fields).
// `done` runs once, on the socket's executor (a strand, on which the caller starts
// it), with the header or the failure: io_failure with kReadTimedOut, or a parse
// failure. `limit`, started by the caller, bounds the read; it is not finished here,
// since it may bound more than the read (the caller's whole handshake). On failure
// the socket is left open; the caller closes it. The operation keeps `socket`, which
// may alias its owner, alive until `done` runs.
void async_read_header(std::shared_ptr<boost::asio::ip::tcp::socket> socket, std::shared_ptr<TimeLimit> limit,
                       HeaderRead done);

}  // namespace graph::tcpros
