#pragma once
// One XML-RPC call over HTTP without blocking: write the request, POST it on the
// caller's io_context, read the reply, hand the outcome to a callback. The callback
// form of call() (graph/xmlrpc/call.hpp), with the same results and failure texts.

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/xmlrpc/value.hpp"
#include "graph/xmlrpc/value_reader.hpp"

namespace graph::xmlrpc {

// The reply's params or fault, or a transport failure whose text is the reason (a
// failed HTTP request, kNoReplyWithin after the time limit, "Failed to read data
// source." or a reader text).
using CallDone = std::function<void(Result<Response>)>;

// Calls `method` with `params` at `uri`. The request is written before this returns,
// so `params` may go away afterwards. `time_limit` covers the whole exchange, name
// resolution included (see async_http_post). Returns at once; `done` runs exactly
// once on a thread running `io` (never inside this call), unless `io` is stopped
// first, in which case the call is dropped and `done` is destroyed uncalled. One
// socket per call, nothing else opened. Any thread.
void async_call(boost::asio::io_context& io, std::string uri, std::string_view method, const Array& params,
                std::chrono::milliseconds time_limit, CallDone done);

}  // namespace graph::xmlrpc
