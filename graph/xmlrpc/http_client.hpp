#pragma once
// The HTTP side of an XML-RPC call: POSTs a request body to a URI and gives back the
// reply body, whatever the reply's status. Knows nothing of XML.
//
// Every call opens a TCP connection of its own and closes it at the end; nothing is
// shared between calls, so any number of threads may call at once and none waits
// for another. No time-out applies unless the caller gives one: a server that accepts
// the connection and never answers blocks the calling thread.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/xmlrpc/ros_reply.hpp"  // kFailedToReadDataSource

namespace graph::xmlrpc {

// A redirection (3xx with Location) is followed at most this many times per call.
inline constexpr int kMaxRedirects = 10;
// A reply body larger than this is refused as unreadable, so a hostile peer cannot
// make the node hold unbounded memory. Real replies are a few kilobytes.
inline constexpr std::size_t kMaxReplyBody = 64 * 1024 * 1024;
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

// POSTs `body` (Content-Type text/xml) to `uri` over HTTP/1.1 and gives the final
// reply's body. Blocks the calling thread until the reply has been read; holds no
// lock meanwhile.
Result<std::string> http_post(std::string_view uri, std::string_view body);

// The same with a time limit on the whole call (connecting, sending and reading the
// reply, redirections included); name resolution is not covered. When it runs out the
// connection is closed and the call fails with kNoReplyWithin. For calls made while
// the caller holds a lock that others wait for (requestTopic to publishers).
Result<std::string> http_post(std::string_view uri, std::string_view body,
                              std::optional<std::chrono::milliseconds> time_limit);

}  // namespace graph::xmlrpc
