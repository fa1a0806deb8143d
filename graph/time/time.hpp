#pragma once
// Public header of the graph library (through msgs/clock.hpp).
// The node's time values as ROS 1 carries them on the wire: a time is an unsigned
// count of seconds since 1970 plus nanoseconds, a duration a signed pair. Both are
// compared by their total nanoseconds, so {1 s, 0 ns} equals {0 s, 1000000000 ns}:
// peers may send fields that are not normalised and we compare what they mean.
//
// The arithmetic keeps only the low 32 bits of the seconds, as the wire does. That
// makes differences serial-number arithmetic: a deadline a few seconds past the
// 32-bit wrap of the seconds (year 2106) still lies a few seconds ahead of a time
// just before it.

#include <compare>
#include <cstdint>

namespace graph::time {

inline constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

struct Time {
  std::uint32_t sec = 0;
  std::uint32_t nsec = 0;

  // sec × 1000000000 + nsec; never overflows 64 bits.
  constexpr std::int64_t total_nanoseconds() const noexcept {
    return static_cast<std::int64_t>(sec) * kNanosecondsPerSecond + nsec;
  }
  constexpr bool is_zero() const noexcept { return total_nanoseconds() == 0; }

  friend constexpr bool operator==(Time a, Time b) noexcept { return a.total_nanoseconds() == b.total_nanoseconds(); }
  friend constexpr std::strong_ordering operator<=>(Time a, Time b) noexcept {
    return a.total_nanoseconds() <=> b.total_nanoseconds();
  }
};

struct Duration {
  std::int32_t sec = 0;
  std::int32_t nsec = 0;

  constexpr std::int64_t total_nanoseconds() const noexcept {
    return static_cast<std::int64_t>(sec) * kNanosecondsPerSecond + nsec;
  }
  constexpr bool is_negative() const noexcept { return total_nanoseconds() < 0; }

  friend constexpr bool operator==(Duration a, Duration b) noexcept {
    return a.total_nanoseconds() == b.total_nanoseconds();
  }
  friend constexpr std::strong_ordering operator<=>(Duration a, Duration b) noexcept {
    return a.total_nanoseconds() <=> b.total_nanoseconds();
  }
};

inline constexpr Time kZeroTime{};

// A duration from a signed count of nanoseconds: sec is the low 32 bits of
// count / 1000000000, nsec the remainder; both carry the sign of the count.
constexpr Duration duration_from_nanoseconds(std::int64_t count) noexcept {
  return Duration{static_cast<std::int32_t>(count / kNanosecondsPerSecond),
                  static_cast<std::int32_t>(count % kNanosecondsPerSecond)};
}

// time + duration: the total is formed in 64 bits, then sec keeps the low 32 bits of
// total / 1000000000 and nsec is the remainder. A total below zero (only reachable
// with a negative duration) leaves a remainder below zero, which wraps in the
// unsigned field; comparisons by total nanoseconds stay consistent with it.
constexpr Time operator+(Time t, Duration d) noexcept {
  const std::int64_t total =
      (static_cast<std::int64_t>(t.sec) + d.sec) * kNanosecondsPerSecond + static_cast<std::int64_t>(t.nsec) + d.nsec;
  return Time{static_cast<std::uint32_t>(total / kNanosecondsPerSecond),
              static_cast<std::uint32_t>(total % kNanosecondsPerSecond)};
}

// a − b: both seconds taken as unsigned 32-bit numbers, the total in 64 bits; sec and
// nsec both carry the sign of the total, sec truncated to its low 32 bits.
constexpr Duration operator-(Time a, Time b) noexcept {
  const std::int64_t total =
      (static_cast<std::int64_t>(a.sec) - static_cast<std::int64_t>(b.sec)) * kNanosecondsPerSecond +
      static_cast<std::int64_t>(a.nsec) - static_cast<std::int64_t>(b.nsec);
  return duration_from_nanoseconds(total);
}

}  // namespace graph::time
