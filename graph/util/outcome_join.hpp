#pragma once
// One outcome from many: a step made of parts that end on their own threads (the
// negotiations of one publisher list, the subscriptions of one topic) tells its caller
// once, when the last part has ended, with success or the failure of the part that
// comes last in the parts' order. Nothing is kept per part, so a join of thousands
// costs no more than a join of two.
//
// Threads: any thread may call any member, one call at a time or many at once; `done`
// runs outside the join's lock, once, on the thread of the call that ends the join.
// Shared by the parts (std::make_shared), neither copyable nor movable.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "graph/error/error.hpp"

namespace graph::util {

class OutcomeJoin {
 public:
  using Done = std::function<void(Status)>;

  explicit OutcomeJoin(Done done) : done_(std::move(done)) {}
  OutcomeJoin(const OutcomeJoin&) = delete;
  OutcomeJoin& operator=(const OutcomeJoin&) = delete;

  // How many parts to wait for. Before any part ends; a join of no part is ended by
  // its owner with answer().
  void expect(std::size_t parts);

  // Part `index` (0 to parts - 1) has ended with `outcome`; the last one to end runs
  // `done`.
  void end_part(std::size_t index, const Status& outcome);

  // Runs `done` now, unless it has run, with what the parts that have ended tell (the
  // others count as no failure).
  void answer();

  // Runs `done` with success now, unless it has run: the caller is told not to wait
  // any longer; the parts' failures then go unheard here.
  void answer_success();

 private:
  // Takes `done` out under the lock; empty when it had run.
  Done take_done();

  std::mutex mutex_;
  Done done_;                                                  // empty once it has run
  std::size_t remaining_ = 0;                                  // parts not ended yet
  std::optional<std::pair<std::size_t, Error>> last_failure_;  // by part index
};

}  // namespace graph::util
