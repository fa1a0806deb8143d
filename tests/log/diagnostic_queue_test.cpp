#include "graph/log/diagnostic_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "graph/util/concat.hpp"

namespace graph::log {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 30s;

// The stand-in for standard error: records every line it is given and, while held,
// keeps the writer at the line it is writing, as a pipe that nobody reads does.
class Stream {
 public:
  explicit Stream(bool held = false) : held_(held) {}

  // The queue's sink; on the writer thread.
  void write(std::string_view line) {
    std::unique_lock lock(mutex_);
    writing_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    writing_ = false;
    lines_.emplace_back(line);
    changed_.notify_all();
  }

  DiagnosticQueue::Sink sink() {
    return [this](std::string_view line) { write(line); };
  }

  // Waits until the writer is held inside a write.
  bool wait_writer_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return held_ && writing_; });
  }

  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_;
  bool writing_ = false;
  std::vector<std::string> lines_;
};

DiagnosticQueue::DroppedNotice notice() {
  return [](std::uint64_t count) { return util::concat("dropped ", count, "\n"); };
}

TEST(DiagnosticQueue, WritesEveryLineWholeInTheOrderOfEachThread) {
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  Stream stream;
  DiagnosticQueue queue(stream.sink(), notice(), {kThreads * kLines, 1 << 24});
  std::vector<std::thread> raisers;
  std::atomic<int> refused = 0;
  for (int t = 0; t < kThreads; ++t) {
    raisers.emplace_back([&, t] {
      // Lengths that vary, so that a line cut or joined with another would show.
      for (int n = 0; n < kLines; ++n)
        if (!queue.push(util::concat("thread ", t, " line ", n, " ", std::string(n % 97, 'x'), "\n"))) ++refused;
    });
  }
  for (auto& raiser : raisers) raiser.join();
  ASSERT_TRUE(queue.flush(kPatience));
  EXPECT_EQ(refused, 0);

  const auto lines = stream.lines();
  ASSERT_EQ(lines.size(), std::size_t{kThreads * kLines});
  std::vector<int> next(kThreads, 0);
  for (const auto& line : lines) {
    int t = line[7] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    const int n = next[t]++;
    EXPECT_EQ(line, util::concat("thread ", t, " line ", n, " ", std::string(n % 97, 'x'), "\n"));
  }
}

struct DropCase {
  const char* what;
  DiagnosticQueue::Limits limits;
  // Queued while the writer is held at the line "held\n" (which counts as waiting).
  std::vector<std::string> pushed;
  std::vector<bool> taken;
  // Everything written once the stream moves again, "held\n" first.
  std::vector<std::string> written;
};

TEST(DiagnosticQueue, DropsWhatFindsNoRoomAndWritesTheCountInItsPlace) {
  const DropCase cases[] = {
      {"lines bound",
       {3, 1000},
       {"a\n", "b\n", "c\n", "d\n"},
       {true, true, false, false},
       {"held\n", "a\n", "b\n", "dropped 2\n"}},
      {"bytes bound", {100, 20}, {"aaaaaaaaa\n", "bbbbb\n"}, {true, false}, {"held\n", "aaaaaaaaa\n", "dropped 1\n"}},
      {"a line that would fit again after a drop",
       {100, 20},
       {"aaaaaaaaa\n", "bbbbb\n", "c\n"},
       {true, false, false},
       {"held\n", "aaaaaaaaa\n", "dropped 2\n"}},
      {"exactly at both bounds",
       {3, 16},
       {"aaaaa\n", "bbbb\n", "c\n"},
       {true, true, false},
       {"held\n", "aaaaa\n", "bbbb\n", "dropped 1\n"}},
      {"a line larger than the bytes bound",
       {100, 8},
       {"123456789\n", "b\n"},
       {false, false},
       {"held\n", "dropped 2\n"}},
      {"room enough", {100, 1000}, {"a\n", "b\n"}, {true, true}, {"held\n", "a\n", "b\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stream stream(true);
    DiagnosticQueue queue(stream.sink(), notice(), c.limits);
    ASSERT_TRUE(queue.push("held\n"));
    ASSERT_TRUE(stream.wait_writer_held());
    std::vector<bool> taken;
    for (const auto& line : c.pushed) taken.push_back(queue.push(line));
    EXPECT_EQ(taken, c.taken);
    stream.release();
    ASSERT_TRUE(queue.flush(kPatience));
    EXPECT_EQ(stream.lines(), c.written);
    // Once the count is out, lines are taken again, behind it.
    EXPECT_TRUE(queue.push("after\n"));
    ASSERT_TRUE(queue.flush(kPatience));
    auto lines = stream.lines();
    EXPECT_EQ(lines.size(), c.written.size() + 1);
    EXPECT_EQ(lines.back(), "after\n");
  }
}

TEST(DiagnosticQueue, ALineLargerThanTheBoundIsCountedEvenWhenNothingWaits) {
  Stream stream;
  DiagnosticQueue queue(stream.sink(), notice(), {100, 8});
  EXPECT_FALSE(queue.push("123456789\n"));
  ASSERT_TRUE(queue.flush(kPatience));
  EXPECT_EQ(stream.lines(), std::vector<std::string>{"dropped 1\n"});
}

// Many raisers against a stream that keeps stalling: each line is written or counted,
// never both and never neither, and the count sits where the lines it counts were.
TEST(DiagnosticQueue, EveryLineIsWrittenOrCountedUnderContention) {
  constexpr int kThreads = 4;
  constexpr int kLines = 3000;
  std::atomic<int> written_by_sink = 0;
  std::mutex mutex;
  std::vector<std::string> lines;
  // A slow stream: every line takes a while, so the small queue keeps filling up.
  DiagnosticQueue::Sink slow = [&](std::string_view line) {
    const auto until = std::chrono::steady_clock::now() + 20us;
    while (std::chrono::steady_clock::now() < until) {
    }
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
    ++written_by_sink;
  };
  DiagnosticQueue queue(slow, notice(), {16, 4096});
  std::atomic<int> taken = 0;
  std::vector<std::thread> raisers;
  for (int t = 0; t < kThreads; ++t) {
    raisers.emplace_back([&, t] {
      for (int n = 0; n < kLines; ++n)
        if (queue.push(util::concat("line ", t, " ", n, "\n"))) ++taken;
    });
  }
  for (auto& raiser : raisers) raiser.join();
  ASSERT_TRUE(queue.flush(kPatience));

  std::lock_guard lock(mutex);
  int kept = 0;
  std::uint64_t dropped = 0;
  std::vector<int> last(kThreads, -1);
  bool after_notice = false;
  for (const auto& line : lines) {
    if (line.starts_with("dropped ")) {
      // Never two counts in a row: each stands for one gap between written lines.
      EXPECT_FALSE(after_notice) << "two counts in a row";
      dropped += std::stoull(line.substr(8));
      after_notice = true;
      continue;
    }
    after_notice = false;
    ++kept;
    int t = line[5] - '0';
    int n = std::stoi(line.substr(7));
    EXPECT_GT(n, last[t]) << line;
    last[t] = n;
  }
  EXPECT_EQ(kept, taken.load());
  EXPECT_EQ(kept + dropped, std::uint64_t{kThreads * kLines});
  EXPECT_GT(dropped, 0u) << "the stream never fell behind: the test proves nothing";
}

TEST(DiagnosticQueue, FlushGivesUpOnAStreamThatDoesNotMove) {
  Stream stream(true);
  DiagnosticQueue queue(stream.sink(), notice());
  EXPECT_TRUE(queue.flush(0ms)) << "nothing queued: nothing to wait for";
  ASSERT_TRUE(queue.push("held\n"));
  ASSERT_TRUE(stream.wait_writer_held());
  ASSERT_TRUE(queue.push("waits\n"));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue.flush(100ms));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, kPatience);
  stream.release();
  EXPECT_TRUE(queue.flush(kPatience));
  EXPECT_EQ(stream.lines(), (std::vector<std::string>{"held\n", "waits\n"}));
}

// A slow stream that keeps moving is waited for past the limit: only a write that
// stands still for the limit gives up. The sink's pauses are the slowness itself.
TEST(DiagnosticQueue, FlushWaitsOnWhileTheStreamMoves) {
  std::mutex mutex;
  std::vector<std::string> written;
  DiagnosticQueue queue(
      [&](std::string_view line) {
        std::this_thread::sleep_for(40ms);
        std::lock_guard lock(mutex);
        written.emplace_back(line);
      },
      notice());
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(queue.push(util::concat("line ", i, "\n")));
  EXPECT_TRUE(queue.flush(100ms)) << "8 lines of 40 ms each take longer than the limit, but move";
  std::lock_guard lock(mutex);
  EXPECT_EQ(written.size(), 8u);
}

TEST(DiagnosticQueue, FlushWaitsForTheCountOfWhatWasDroppedBeforeIt) {
  Stream stream(true);
  DiagnosticQueue queue(stream.sink(), notice(), {2, 1000});
  ASSERT_TRUE(queue.push("held\n"));
  ASSERT_TRUE(stream.wait_writer_held());
  ASSERT_TRUE(queue.push("a\n"));
  ASSERT_FALSE(queue.push("b\n"));
  std::thread mover([&] { stream.release(); });
  EXPECT_TRUE(queue.flush(kPatience));
  EXPECT_EQ(stream.lines(), (std::vector<std::string>{"held\n", "a\n", "dropped 1\n"}));
  mover.join();
}

TEST(DiagnosticQueue, EndingWritesWhatIsStillQueued) {
  Stream stream(true);
  {
    DiagnosticQueue queue(stream.sink(), notice());
    ASSERT_TRUE(queue.push("held\n"));
    ASSERT_TRUE(stream.wait_writer_held());
    for (int n = 0; n < 10; ++n) ASSERT_TRUE(queue.push(util::concat(n, "\n")));
    stream.release();
  }
  const auto lines = stream.lines();
  ASSERT_EQ(lines.size(), 11u);
  for (int n = 0; n < 10; ++n) EXPECT_EQ(lines[n + 1], util::concat(n, "\n"));
}

}  // namespace
}  // namespace graph::log
