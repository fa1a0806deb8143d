// The fatal stop: one report to standard error, written in one piece, then the
// process ends at once with status 101.
#include "graph/fatal/fatal.hpp"

#include <atomic>
#include <string>

#include "graph/fatal/before_report.hpp"
#include "graph/os/platform.hpp"
#include "graph/os/thread_name.hpp"
#include "graph/util/concat.hpp"

namespace graph {
namespace {

constexpr std::string_view kBacktraceVariable = "GRAPH_BACKTRACE";
constexpr std::string_view kBacktraceHint =
    "note: run with `GRAPH_BACKTRACE=1` environment variable to display a backtrace\n";
constexpr std::string_view kBacktraceHeading = "stack backtrace:\n";

std::atomic<BeforeFatalReport> before_report{nullptr};

bool backtrace_wanted() {
  auto value = os::env(kBacktraceVariable);
  return value && *value != "0";
}

}  // namespace

void set_before_fatal_report(BeforeFatalReport work) noexcept { before_report.store(work); }

void fatal_stop(std::string_view message, std::source_location where) {
  std::string report = util::concat("thread '", os::this_thread_name(), "' panicked at ", where.file_name(), ":",
                                    where.line(), ":", where.column(), ":\n", message, "\n");
  if (backtrace_wanted()) {
    std::string trace = os::stack_trace();
    if (!trace.empty() && trace.back() != '\n') trace.push_back('\n');
    report = util::concat(report, kBacktraceHeading, trace);
  } else {
    report.append(kBacktraceHint);
  }
  if (auto work = before_report.load()) work();
  // Written here and now, not queued: nothing is left to tell if even this write fails;
  // the exit status still says it.
  (void)os::write(os::Stream::err, report);
  os::exit_process(kFatalExitStatus);
}

}  // namespace graph
