#pragma once
// The HTTP side of an XML-RPC call: POSTs a request body to a URI and gives back the
// reply body, whatever the reply's status. Knows nothing of XML.
//
// Every call opens a TCP connection of its own (one descriptor, one hop at a time) and
// closes it at the end; nothing is shared between calls, so calls made at the same
// time neither wait for nor disturb one another. No time-out applies unless the
// caller gives one.

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/xmlrpc/ros_reply.hpp"  // kFailedToReadDataSource

namespace graph::xmlrpc {

// A redirection (3xx with Location) is followed at most this many times per call.
inline constexpr int kMaxRedirects = 10;
// A reply body larger than this is refused as unreadable, so a hostile peer cannot
// make the node hold more than that (and its parse) per call. Real replies to our calls
// (requestTopic, the master's) are a few kilobytes; the largest, a busy topic's publisher
// list, is far below. The same bound as the endpoint's on a request.
inline constexpr std::size_t kMaxReplyBody = 1024 * 1024;
// The reply header (status line and fields) is bounded too.
inline constexpr std::size_t kMaxReplyHeader = 64 * 1024;

// Failure texts (kind io). A failed exchange reads
// "HTTP request to <uri> failed: <reason>"; a reply that breaks off or does not
// frame as HTTP/1.1 reads kFailedToReadDataSource exactly.
inline constexpr std::string_view kHttpRequestTo = "HTTP request to ";
inline constexpr std::string_view kHttpFailed = " failed: ";
inline constexpr std::string_view kTooManyRedirects = "redirected more than 10 times, last to ";
// The reason when a call with a time limit ran out of it: followed by
// "<milliseconds> ms" (so the text reads "HTTP request to <uri> failed: no complete
// reply within 10000 ms").
inline constexpr std::string_view kNoReplyWithin = "no complete reply within ";

// The outcome of an asynchronous POST: the final reply's body or the failure.
using HttpDone = std::function<void(Result<std::string>)>;

// POSTs `body` (Content-Type text/xml) to `uri` over HTTP/1.1 on `io` and hands the
// final reply's body (or the failure, with the texts above) to `done`.
//
// The time limit, when given, covers the whole exchange: name resolution, connecting,
// sending and reading the reply, redirections included; when it runs out the
// connection is closed and the call fails with kNoReplyWithin. A host given as an
// address literal is not looked up; a name is looked up by Asio's resolver (its one
// lookup thread belongs to `io`).
//
// Returns at once; `done` runs exactly once, on a thread running `io`, never inside
// this call. When `io` is stopped before the exchange ends, the exchange is dropped
// and `done` is destroyed without being called. Any thread.
void async_http_post(boost::asio::io_context& io, std::string_view uri, std::string body,
                     std::optional<std::chrono::milliseconds> time_limit, HttpDone done);

// POSTs `body` and gives the final reply's body: the asynchronous POST above, run to
// its end on a context of the calling thread's own. Blocks the calling thread until
// the reply has been read; holds no lock meanwhile. Never call it on a thread that
// runs a shared loop.
Result<std::string> http_post(std::string_view uri, std::string_view body);

// The same with a time limit on the whole call (see async_http_post). For calls made
// while the caller holds a lock that others wait for (requestTopic to publishers).
Result<std::string> http_post(std::string_view uri, std::string_view body,
                              std::optional<std::chrono::milliseconds> time_limit);

}  // namespace graph::xmlrpc
