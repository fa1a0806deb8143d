#pragma once
// One XML-RPC call over HTTP: write the request, POST it, read the reply. Any thread;
// blocks the calling thread until the reply has been read (no time-out), holds no
// lock while it waits.

#include <chrono>
#include <optional>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/xmlrpc/value.hpp"
#include "graph/xmlrpc/value_reader.hpp"

namespace graph::xmlrpc {

// The call failure of a call whose arguments cannot be written (kind client_error),
// followed by the reason: "Client error: Failed to serialize parameters: <reason>".
inline constexpr std::string_view kFailedToSerialize = "Failed to serialize parameters: ";

// The request body of a call (write_call), or the failure above when a text in the
// method name or the params is one that XML cannot carry (check_writable). Pure.
Result<std::string> call_body(std::string_view method, const Array& params);

// A plain call: the reply's params or fault, or a transport failure whose text is
// the reason (a failed HTTP request, "Failed to read data source." or a reader text),
// or the call_body failure (nothing is sent then).
Result<Response> call(std::string_view uri, std::string_view method, const Array& params);
// The same with a time limit on the HTTP exchange (see http_post): for calls made
// under a lock that other threads wait for.
Result<Response> call(std::string_view uri, std::string_view method, const Array& params,
                      std::chrono::milliseconds time_limit);

// A call whose reply follows the ROS convention [code, statusMessage, value]: the
// value on code 1, otherwise a call failure ("Client error: ..." / "Server error: ...").
Result<Value> ros_call(std::string_view uri, std::string_view method, const Array& params);
// The same with a time limit on the HTTP exchange, when one is given: for calls that
// must end within a bound whatever the callee does (the withdrawals at exit).
Result<Value> ros_call(std::string_view uri, std::string_view method, const Array& params,
                       std::optional<std::chrono::milliseconds> time_limit);

}  // namespace graph::xmlrpc
