#include "graph/util/name_lookup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

namespace graph::util {
namespace {

using boost::asio::ip::tcp;

// The look-ups count as the context's work, as its own resolver's would: a context
// run for nothing but them returns once every outcome has been handed over, on the
// caller's executor.
TEST(NameLookup, TheContextRunsUntilEveryOutcomeIsHandedOver) {
  boost::asio::io_context io;
  auto strand = boost::asio::make_strand(io);
  std::vector<std::string> outcomes;
  for (int i = 0; i < 3 * static_cast<int>(kLookupThreads); ++i)
    // From the hosts file and the services file: no name server is asked.
    async_look_up(io, "localhost", i % 2 ? "80" : "no-such-service", strand,
                  [&, i](const boost::system::error_code& ec, tcp::resolver::results_type found) {
                    EXPECT_TRUE(strand.running_in_this_thread());
                    if (i % 2) {
                      EXPECT_FALSE(ec) << ec.message();
                      EXPECT_FALSE(found.empty());
                      outcomes.push_back(found.empty() ? "none" : "found");
                    } else {
                      EXPECT_TRUE(ec);
                      outcomes.push_back("failed");
                    }
                  });
  io.run();
  ASSERT_EQ(outcomes.size(), 3 * kLookupThreads);
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "found"), static_cast<long>(3 * kLookupThreads / 2));
}

}  // namespace
}  // namespace graph::util
