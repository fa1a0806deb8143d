/*
 * Drives a join that gathers the outcomes of numbered parts and tells its caller exactly one
 * combined result. Each test announces the number of parts with expect(), ends them by index in
 * some order, and reads from a Told what the callback received. The result comes with the last
 * part to end, or earlier when the owner answers by itself; whatever ends after that is ignored.
 */
#include "graph/util/outcome_join.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace graph::util {
namespace {

// What the join's caller was told: nothing yet, success, or a failure's text.
struct Told {
  int times = 0;
  std::optional<std::string> failure;
};

// The callback keeps a reference, so the Told must outlive the join; the tests declare it first. A
// success leaves failure empty, which is why times has to be checked as well.
OutcomeJoin::Done into(Told& told) {
  return [&told](Status outcome) {
    ++told.times;
    if (!outcome) told.failure = outcome.error().text();
  };
}

Status failure(std::string text) { return fail(ErrorKind::io, std::move(text)); }

TEST(OutcomeJoin, TellsOnceTheLastPartHasEnded) {
  Told told;
  OutcomeJoin join(into(told));
  join.expect(3);
  join.end_part(2, {});
  join.end_part(0, {});
  EXPECT_EQ(told.times, 0);
  join.end_part(1, {});
  EXPECT_EQ(told.times, 1);
  EXPECT_FALSE(told.failure);
}

TEST(OutcomeJoin, TellsTheFailureOfTheLastPartInOrderWhateverOrderTheyEndIn) {
  Told told;
  OutcomeJoin join(into(told));
  join.expect(4);
  join.end_part(3, {});
  join.end_part(2, failure("third"));
  join.end_part(0, failure("first"));
  join.end_part(1, failure("second"));
  EXPECT_EQ(told.times, 1);
  // The highest failed index wins, not the latest to end: part 3 succeeded, part 1 ended last with
  // "second", yet part 2 decides.
  EXPECT_EQ(told.failure, "third");
}

TEST(OutcomeJoin, AnAnswerNowTellsWhatHasEndedAndNothingLater) {
  Told told;
  OutcomeJoin join(into(told));
  join.expect(3);
  join.end_part(0, failure("first"));
  join.answer();
  EXPECT_EQ(told.times, 1);
  EXPECT_EQ(told.failure, "first");
  join.end_part(1, failure("second"));
  join.end_part(2, {});
  join.answer();
  EXPECT_EQ(told.times, 1);
  EXPECT_EQ(told.failure, "first");
}

TEST(OutcomeJoin, ASuccessNowIgnoresTheFailuresSoFar) {
  Told told;
  OutcomeJoin join(into(told));
  join.expect(2);
  join.end_part(0, failure("first"));
  join.answer_success();
  join.end_part(1, {});
  EXPECT_EQ(told.times, 1);
  EXPECT_FALSE(told.failure);
}

TEST(OutcomeJoin, AJoinOfNoPartIsAnsweredByItsOwner) {
  Told told;
  OutcomeJoin join(into(told));
  join.expect(0);
  // With no part to end, nothing triggers the callback until the owner answers.
  EXPECT_EQ(told.times, 0);
  join.answer();
  EXPECT_EQ(told.times, 1);
  EXPECT_FALSE(told.failure);
}

TEST(OutcomeJoin, PartsEndingOnManyThreadsTellOnce) {
  constexpr std::size_t kParts = 64;
  Told told;
  auto join = std::make_shared<OutcomeJoin>(into(told));
  join->expect(kParts);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kParts; ++i)
    threads.emplace_back([join, i] { join->end_part(i, i % 2 == 0 ? failure(std::to_string(i)) : Status()); });
  for (auto& thread : threads) thread.join();
  // Joining the threads orders their writes before these reads, so Told needs no lock.
  EXPECT_EQ(told.times, 1);
  // Even indices fail, so of 0 to 63 the last failure is 62.
  EXPECT_EQ(told.failure, std::to_string(kParts - 2));
}

}  // namespace
}  // namespace graph::util
