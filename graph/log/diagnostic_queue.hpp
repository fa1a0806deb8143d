#pragma once
// The diagnostics' way to standard error: lines wait in a bounded queue for a writer
// thread of their own, so that a thread that raises a diagnostic (the I/O loop's, most
// often) never waits for the stream. A stream that nobody reads holds up the writer
// alone. Meanwhile lines pile up to the limits; beyond them they are dropped and
// counted, and once the writer has written everything queued before the first of them,
// it writes one line that tells how many there were. Lines are written whole, one at a
// time, in the order they were queued.
//
// Lifetime: the constructor starts the writer thread ("diagnostics" in fatal-stop
// reports); the destructor lets it write what is still queued, then joins it (so it
// waits for a sink that blocks). The diagnostics logger's queue is never destroyed:
// its writer lives until the process ends.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace graph::log {

class DiagnosticQueue {
 public:
  // What may wait, counted from the moment a line is queued until it has been written.
  struct Limits {
    std::size_t lines;
    std::size_t bytes;
  };
  // Rides out a stream that stalls for a while (a terminal scrolled back, a slow
  // reader) without losing a line of an ordinary burst; a flood beyond that would only
  // cost memory, and the count says what it held.
  static constexpr Limits kDefaultLimits{2048, 512 * 1024};

  // Writes one whole line, line feed included; may block as long as the stream does.
  // Called on the writer thread only, never under the queue's lock.
  using Sink = std::function<void(std::string_view line)>;
  // Forms the whole line that tells of `count` dropped lines. On the writer thread.
  using DroppedNotice = std::function<std::string(std::uint64_t count)>;

  DiagnosticQueue(Sink sink, DroppedNotice notice, Limits limits = kDefaultLimits);
  ~DiagnosticQueue();
  DiagnosticQueue(const DiagnosticQueue&) = delete;
  DiagnosticQueue& operator=(const DiagnosticQueue&) = delete;

  // Queues a copy of `line` behind every line queued before it. False when the line is
  // dropped instead: there is no room for it within the limits, or lines have been
  // dropped that the writer has not yet counted in a notice (so that the notice stands
  // where the lines it counts would have been). Takes the queue's lock briefly and never
  // waits for the sink. Any thread.
  bool push(std::string_view line) noexcept;

  // Waits until every line queued before the call, and the notice of every line
  // dropped before it, has been written; false when it gives up first. It gives up once
  // a write has been under way for `limit` with nothing written meanwhile (a stream
  // nobody reads), and at the latest after kUnstartedTimes × `limit` (a writer that
  // never got to run). While lines keep being written, and while the writer has not
  // yet begun (a loaded machine, where a thread may wait long for its first run), it
  // waits on. Any thread but the writer's.
  bool flush(std::chrono::steady_clock::duration limit) noexcept;
  static constexpr int kUnstartedTimes = 10;

 private:
  // The writer thread: takes what is queued, writes it, then the notice when one is due.
  void run() noexcept;
  void write_batch(std::vector<std::string>& batch) noexcept;
  void write_notice(std::uint64_t count) noexcept;

  const Sink sink_;
  const DroppedNotice notice_;
  const Limits limits_;

  std::mutex mutex_;
  std::condition_variable work_;     // the writer waits for lines, a count or the end
  std::condition_variable written_;  // flush waits for the writer
  std::vector<std::string> queued_;  // not yet taken by the writer
  // Queued and not yet written, taken lines included: what the limits bound.
  std::size_t waiting_lines_ = 0;
  std::size_t waiting_bytes_ = 0;
  std::uint64_t dropped_ = 0;  // since the last notice
  // Lines and notices in the order they are due, and how many of them are written.
  std::uint64_t due_ = 0;
  std::uint64_t done_ = 0;
  bool writing_ = false;  // the writer holds a batch or a notice it has not yet written
  bool ending_ = false;

  std::thread writer_;  // last: starts once everything above is in place
};

}  // namespace graph::log
