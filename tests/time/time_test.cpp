#include "graph/time/time.hpp"

#include <gtest/gtest.h>

#include "tests/time/print.hpp"

namespace graph::time {
namespace {

constexpr std::uint32_t kMaxSec = 4294967295u;

TEST(TimeArithmetic, TimePlusDurationCarriesAndWraps) {
  struct Case {
    Time t;
    Duration d;
    TimeFields expected;
  };
  const Case cases[] = {
      {{5, 900000000}, {0, 200000000}, {6, 100000000}},
      {{10, 0}, {0, 0}, {10, 0}},
      {{10, 500000000}, {-1, 0}, {9, 500000000}},
      {{10, 0}, {0, -1}, {9, 999999999}},
      {{0, 0}, {0, 1}, {0, 1}},
      // Seconds keep their low 32 bits.
      {{kMaxSec, 500000000}, {0, 600000000}, {0, 100000000}},
      {{kMaxSec, 0}, {1, 0}, {0, 0}},
      {{0, 0}, {-1, 0}, {kMaxSec, 0}},
      // Fields that are not normalised still add up by their total.
      {{1, 2500000000u}, {0, 0}, {3, 500000000}},
      // A total below zero leaves a remainder below zero in the unsigned field.
      {{0, 0}, {0, -500000000}, {0, static_cast<std::uint32_t>(-500000000)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.t) + " + " + testing::PrintToString(c.d));
    EXPECT_EQ(fields(c.t + c.d), c.expected);
  }
}

TEST(TimeArithmetic, TimeMinusTimeCarriesTheSignInBothFields) {
  struct Case {
    Time a, b;
    DurationFields expected;
    bool negative;
  };
  const Case cases[] = {
      {{10, 0}, {10, 500000000}, {0, -500000000}, true},
      {{10, 500000000}, {10, 0}, {0, 500000000}, false},
      {{12, 100000000}, {10, 900000000}, {1, 200000000}, false},
      {{10, 900000000}, {12, 100000000}, {-1, -200000000}, true},
      {{7, 0}, {7, 0}, {0, 0}, false},
      // Seconds are unsigned: a large sec is not negative.
      {{kMaxSec, 0}, {0, 0}, {-1, 0}, true},  // 4294967295 s truncated to 32 bits
      // Across the wrap of the seconds the difference stays the short way round.
      {{0, 500000000}, {kMaxSec, 200000000}, {2, -700000000}, false},  // +1.3 s
      {{kMaxSec, 200000000}, {0, 500000000}, {-2, 700000000}, true},   // -1.3 s
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " - " + testing::PrintToString(c.b));
    const Duration d = c.a - c.b;
    EXPECT_EQ(fields(d), c.expected);
    EXPECT_EQ(d.is_negative(), c.negative);
  }
}

TEST(TimeArithmetic, ComparesByTotalNanoseconds) {
  EXPECT_EQ((Time{1, 0}), (Time{0, 1000000000}));
  EXPECT_LT((Time{0, 999999999}), (Time{1, 0}));
  EXPECT_LT((Time{kMaxSec, 0}), (Time{kMaxSec - 1, 1999999999}));
  EXPECT_EQ((Duration{1, -1000000000}), (Duration{0, 0}));
  EXPECT_LT((Duration{0, -1}), (Duration{0, 0}));
  EXPECT_LT((Duration{-1, 999999999}), (Duration{0, 0}));
  EXPECT_TRUE((Duration{-1, 999999999}).is_negative());
  EXPECT_FALSE((Duration{1, -999999999}).is_negative());
  EXPECT_TRUE(kZeroTime.is_zero());
  EXPECT_FALSE((Time{0, 1}).is_zero());
}

}  // namespace
}  // namespace graph::time
