#pragma once
// How failed checks show times and durations: their fields, since equality compares
// totals and a wrong split would otherwise be invisible.

#include <ostream>

#include "graph/time/time.hpp"

namespace graph::time {

inline void PrintTo(Time t, std::ostream* out) { *out << t.sec << " s " << t.nsec << " ns"; }
inline void PrintTo(Duration d, std::ostream* out) { *out << d.sec << " s " << d.nsec << " ns"; }

struct TimeFields {
  std::uint32_t sec, nsec;
  friend bool operator==(TimeFields, TimeFields) = default;
  friend void PrintTo(TimeFields t, std::ostream* out) { *out << t.sec << " s " << t.nsec << " ns"; }
};
struct DurationFields {
  std::int32_t sec, nsec;
  friend bool operator==(DurationFields, DurationFields) = default;
  friend void PrintTo(DurationFields d, std::ostream* out) { *out << d.sec << " s " << d.nsec << " ns"; }
};
inline TimeFields fields(Time t) { return {t.sec, t.nsec}; }
inline DurationFields fields(Duration d) { return {d.sec, d.nsec}; }

}  // namespace graph::time
