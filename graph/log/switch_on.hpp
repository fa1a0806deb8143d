#pragma once
// Public header of the graph library.
// Switching on the diagnostics logger: the client library's reports about its own
// work, kept or discarded by the filter in GRAPH_LOG and written as lines on standard
// error. Until it is switched on, every diagnostic is discarded.

namespace graph::log {

// Reads GRAPH_LOG and GRAPH_LOG_STYLE, builds the filter and the colour decision, and
// installs the logger for the whole process. Call once, from the main thread, before
// node initialisation; a second call is a fatal stop.
void switch_on();

}  // namespace graph::log
