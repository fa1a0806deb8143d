#pragma once
// Running an io_context on the calling thread for one operation with a deadline, as
// the blocking socket reads (and the tests' raw clients) do.

#include <chrono>

#include <boost/asio/io_context.hpp>

namespace graph::util {

// Runs `io` on the calling thread until it has no work left (the caller's operation
// has completed) or `deadline` passes; a deadline of time_point::max() never passes.
// When it has passed and `finished()` is still false, `abandon()` runs (it closes or
// cancels what the operation waits on) and `io` runs on until the operation has ended
// as aborted, so that no handler that refers to the caller's state is left to run
// later. Gives finished() as it stood at the deadline, or true without a deadline.
// `io` must serve this operation alone, and no other thread may run it meanwhile.
template <class Finished, class Abandon>
bool run_until_finished(boost::asio::io_context& io, std::chrono::steady_clock::time_point deadline, Finished finished,
                        Abandon abandon) {
  io.restart();
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    io.run();
    return true;
  }
  io.run_until(deadline);
  if (finished()) return true;
  abandon();
  io.restart();
  io.run();
  return false;
}

}  // namespace graph::util
