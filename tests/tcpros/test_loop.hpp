#pragma once
// The node's loop as the subscription tests need it (one io_context run by two
// threads, stopped and joined at the end; declare it before what uses it), and a
// publisher list applied and waited for.

#include <future>

#include "graph/error/error.hpp"
#include "graph/tcpros/subscription.hpp"
#include "tests/support/test_loop.hpp"

namespace graph::tcpros::test {

using graph::test::TestLoop;

// Applies a list and waits for its result.
inline Status apply(Subscription& subscription, std::vector<std::string> uris) {
  std::promise<Status> applied;
  auto result = applied.get_future();
  subscription.apply_publishers(std::move(uris), [&applied](Status status) { applied.set_value(std::move(status)); });
  return result.get();
}

}  // namespace graph::tcpros::test
