#pragma once
// What the fatal stop does before it writes its report. The layers above the fatal
// stop hand it work that must not be lost with the process: the diagnostics logger
// lets out the lines still queued for standard error, so that they come before the
// report, in the order they were raised, as when each was written at once.

namespace graph {

// Runs on the thread that stops, before the report; must return soon, whatever the
// stream does.
using BeforeFatalReport = void (*)() noexcept;

// Sets the work; a later call replaces it. Any thread.
void set_before_fatal_report(BeforeFatalReport work) noexcept;

}  // namespace graph
