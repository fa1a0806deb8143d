// Stack traces for both platforms through Boost.Stacktrace. The build picks the
// back end: GCC's libbacktrace on Linux (names and file:line), dbgeng on Windows
// (addresses in the module, since the mingw build carries no PDB symbols).
#include <boost/stacktrace.hpp>

#include "graph/os/platform.hpp"

namespace graph::os {

std::string stack_trace() {
  // Skip this function's own frame; the caller's frame comes first.
  return boost::stacktrace::to_string(boost::stacktrace::stacktrace(1, static_cast<std::size_t>(-1)));
}

}  // namespace graph::os
