#pragma once
// The HTTP side of an XML-RPC call: POSTs a request body to a URI and gives back the
// reply body, whatever the reply's status. Knows nothing of XML.
//
// Every call opens a TCP connection of its own and closes it at the end; nothing is
// shared between calls, so any number of threads may call at once and none waits
// for another. No time-out applies: a server that accepts the connection and never
// answers blocks the calling thread.

#include <cstddef>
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

// POSTs `body` (Content-Type text/xml) to `uri` over HTTP/1.1 and gives the final
// reply's body. Blocks the calling thread until the reply has been read; holds no
// lock meanwhile.
Result<std::string> http_post(std::string_view uri, std::string_view body);

}  // namespace graph::xmlrpc
