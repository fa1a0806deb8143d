#include "graph/time/wall_clock.hpp"

#include <thread>

namespace graph::time {

namespace {

class OperatingSystemTime final : public SystemTime {
 public:
  std::chrono::system_clock::time_point read() const noexcept override { return std::chrono::system_clock::now(); }
  void block(std::chrono::nanoseconds span) const override {
    // A day at a time: a period of decades (a sleeper at 0 Hz) must not overflow
    // whatever the platform's sleep converts the span into.
    constexpr std::chrono::nanoseconds kStep = std::chrono::hours(24);
    while (span > std::chrono::nanoseconds::zero()) {
      const auto now_step = span < kStep ? span : kStep;
      std::this_thread::sleep_for(now_step);
      span -= now_step;
    }
  }
};

}  // namespace

const SystemTime& operating_system_time() noexcept {
  static const OperatingSystemTime instance;
  return instance;
}

Result<Time> WallClock::now() const {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(source_->read().time_since_epoch());
  const std::int64_t count = since_epoch.count();
  if (count < 0) return fail(ErrorKind::io, std::string(kBeforeEpochText));
  // The seconds wrap in 2106, as they do on the wire; differences between times stay
  // right across the wrap (see time.hpp).
  return Time{static_cast<std::uint32_t>(count / kNanosecondsPerSecond),
              static_cast<std::uint32_t>(count % kNanosecondsPerSecond)};
}

void WallClock::sleep_for(Duration d) {
  const std::int64_t total = d.total_nanoseconds();
  if (total <= 0) return;
  source_->block(std::chrono::nanoseconds(total));
}

Status WallClock::sleep_until(Time t) {
  auto current = now();
  if (!current) return forward_error(current);
  sleep_for(t - *current);
  return {};
}

std::shared_ptr<Clock> wall_clock() {
  static const std::shared_ptr<Clock> instance = std::make_shared<WallClock>();
  return instance;
}

}  // namespace graph::time
