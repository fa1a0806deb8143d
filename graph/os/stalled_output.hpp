#pragma once
// How long the oldest write to standard output or standard error has been under way.
// A reader that stops reading a pipe blocks its writer for good, and the lock of the
// stream with it: the exit's guard looks here to tell a thread stuck on its output from
// one that is merely busy.

#include <chrono>

#include "graph/os/process.hpp"

namespace graph::os {

// Marks one write to `stream` as under way for its lifetime; the platform's write takes
// one after it has the stream's lock. Not copyable; one per write.
class WriteInProgress {
 public:
  explicit WriteInProgress(Stream stream) noexcept;
  ~WriteInProgress();
  WriteInProgress(const WriteInProgress&) = delete;
  WriteInProgress& operator=(const WriteInProgress&) = delete;

 private:
  Stream stream_;
};

// The age of the oldest write under way to either stream; zero when none is. Any
// thread; takes no lock.
std::chrono::steady_clock::duration oldest_write_in_progress() noexcept;

}  // namespace graph::os
