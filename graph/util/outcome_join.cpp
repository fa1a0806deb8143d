/*
 * Counts down parts under a lock, keeps one failure, and hands the outcome to a callback that is
 * taken out before it is called.
 */
#include "graph/util/outcome_join.hpp"

namespace graph::util {

void OutcomeJoin::expect(std::size_t parts) {
  std::lock_guard lock(mutex_);
  remaining_ = parts;
}

void OutcomeJoin::end_part(std::size_t index, const Status& outcome) {
  {
    std::lock_guard lock(mutex_);
    // The highest index wins whatever the order of ending: if parts 3 and 1 fail, 3 is reported.
    if (!outcome && (!last_failure_ || last_failure_->first < index)) last_failure_.emplace(index, outcome.error());
    // The zero test keeps a surplus call from wrapping the unsigned count.
    if (remaining_ == 0 || --remaining_ > 0) return;
  }
  answer();
}

void OutcomeJoin::answer() {
  Status outcome;
  Done done;
  {
    std::lock_guard lock(mutex_);
    if (!done_) return;
    done = std::exchange(done_, nullptr);
    if (last_failure_) outcome = fail(last_failure_->second);
  }
  done(std::move(outcome));
}

void OutcomeJoin::answer_success() {
  if (Done done = take_done()) done(Status());
}

OutcomeJoin::Done OutcomeJoin::take_done() {
  std::lock_guard lock(mutex_);
  return std::exchange(done_, nullptr);
}

}  // namespace graph::util
