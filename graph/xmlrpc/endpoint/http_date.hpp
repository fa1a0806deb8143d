#pragma once
// The HTTP date of the Date header (IMF-fixdate): "Sun, 06 Nov 1994 08:49:37 GMT".

#include <chrono>
#include <string>

namespace graph::xmlrpc::endpoint {

std::string http_date(std::chrono::system_clock::time_point when);

}  // namespace graph::xmlrpc::endpoint
