#include "graph/log/diagnostic_queue.hpp"

#include <utility>

#include "graph/os/thread_name.hpp"

namespace graph::log {

namespace {

constexpr std::string_view kWriterName = "diagnostics";

}  // namespace

DiagnosticQueue::DiagnosticQueue(Sink sink, DroppedNotice notice, Limits limits)
    : sink_(std::move(sink)), notice_(std::move(notice)), limits_(limits), writer_([this] { run(); }) {}

DiagnosticQueue::~DiagnosticQueue() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  work_.notify_one();
  writer_.join();
}

bool DiagnosticQueue::push(std::string_view line) noexcept {
  bool queued = false;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (dropped_ == 0 && waiting_lines_ < limits_.lines && line.size() <= limits_.bytes - waiting_bytes_) {
      try {
        queued_.emplace_back(line);
        queued = true;
      } catch (...) {
        // Out of memory: dropped and counted as a line without room is.
      }
    }
    if (queued) {
      ++waiting_lines_;
      waiting_bytes_ += line.size();
      ++due_;
      wake = true;
    } else if (dropped_++ == 0) {
      // The first line of a gap makes the notice due in its place; the writer may be
      // idle, with nothing queued (a line larger than the bound).
      ++due_;
      wake = true;
    }
  }
  if (wake) work_.notify_one();
  return queued;
}

bool DiagnosticQueue::flush(std::chrono::steady_clock::duration limit) noexcept {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = due_;
  const auto latest = std::chrono::steady_clock::now() + limit * kUnstartedTimes;
  std::uint64_t seen = done_;
  for (;;) {
    if (written_.wait_for(lock, limit, [&] { return done_ >= target; })) return true;
    if (done_ != seen) {
      seen = done_;
      continue;
    }
    if (writing_ || std::chrono::steady_clock::now() >= latest) return false;
  }
}

void DiagnosticQueue::run() noexcept {
  os::name_this_thread(kWriterName);
  std::vector<std::string> batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return ending_ || !queued_.empty() || dropped_ > 0; });
    if (!queued_.empty()) {
      // Everything queued so far came before any drop still to be told of.
      batch.swap(queued_);
      writing_ = true;
      lock.unlock();
      write_batch(batch);
      lock.lock();
      writing_ = false;
    } else if (dropped_ > 0) {
      // Nothing is queued while a count is pending, so the notice follows the last line
      // that found room; lines are taken again from here on.
      const std::uint64_t count = std::exchange(dropped_, 0);
      writing_ = true;
      lock.unlock();
      write_notice(count);
      lock.lock();
      writing_ = false;
    } else {
      return;  // ending, with everything written
    }
  }
}

void DiagnosticQueue::write_batch(std::vector<std::string>& batch) noexcept {
  for (auto& line : batch) {
    try {
      sink_(line);
    } catch (...) {
      // A line the sink could not take is lost; the queue goes on.
    }
    {
      std::lock_guard lock(mutex_);
      --waiting_lines_;
      waiting_bytes_ -= line.size();
      ++done_;
    }
    written_.notify_all();
  }
  batch.clear();
}

void DiagnosticQueue::write_notice(std::uint64_t count) noexcept {
  try {
    sink_(notice_(count));
  } catch (...) {
    // Forming the notice ran out of memory: the count is lost with it.
  }
  {
    std::lock_guard lock(mutex_);
    ++done_;
  }
  written_.notify_all();
}

}  // namespace graph::log
