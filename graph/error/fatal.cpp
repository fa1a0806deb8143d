// Minimal fatal stop; the full one (thread names, stack traces) replaces this file.
#include "graph/error/fatal.hpp"

#include <string>

#include "graph/os/platform.hpp"
#include "graph/util/concat.hpp"

namespace graph {

void fatal_stop(std::string_view message, std::source_location where) {
  (void)os::write(os::Stream::err, util::concat("thread 'main' panicked at ", where.file_name(), ":",
                                                where.line(), ":", where.column(), ":\n", message, "\n"));
  os::exit_process(fatal_exit_status);
}

void name_this_thread(std::string_view) {}

}  // namespace graph
