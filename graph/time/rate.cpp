#include "graph/time/rate.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace graph::time {

namespace {

// A double to int64 by truncation toward zero, saturating at the ends of the range
// and taking not-a-number as 0, where a plain cast would be undefined.
std::int64_t saturating_truncate(double value) noexcept {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (std::isnan(value)) return 0;
  if (value >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace

Duration period_for(double frequency) noexcept {
  return duration_from_nanoseconds(saturating_truncate(1e9 / frequency));
}

Rate Rate::create(std::shared_ptr<Clock> clock, double frequency) {
  clock->wait_for_start();
  auto start = clock->now();
  std::optional<Time> next;
  if (start) next = *start;
  return Rate(std::move(clock), period_for(frequency), next);
}

Status Rate::sleep() {
  if (!next_) {
    auto current = clock_->now();
    if (!current) {
      clock_->sleep_for(period_);
      return forward_error(current);
    }
    next_ = *current;
  }
  *next_ = *next_ + period_;
  if (auto slept = clock_->sleep_until(*next_); !slept) {
    next_.reset();
    clock_->sleep_for(period_);
    return slept;
  }
  return {};
}

}  // namespace graph::time
