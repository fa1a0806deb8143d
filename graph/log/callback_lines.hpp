#pragma once
// Public header of the graph library.
// Gathering the console lines of callbacks: for a program whose subscription callbacks
// log a line and return at once (the listener), the lines of the messages that arrived
// together go out in one write, rather than a system call each.

namespace graph::log {

// Switches gathering on for the whole process (it is off unless called). From then on,
// while a subscription's delivery thread runs callbacks back to back for frames that
// are already there, the standard-output lines of the log call from those callbacks
// wait in that thread's buffer, and go out together, whole and in order, before the
// thread waits for more, once 1 ms has passed since the first of them, once 16 KiB
// wait, or before a line for standard error. A callback that took longer than 50 µs
// stops the gathering until the next wait. What it changes for a callback that logs and
// then works on: its line may show when it returns rather than when it was logged; and
// text that a callback writes to standard output some other way (printf) is not held,
// so it may come before lines logged earlier. The log topic's records of those calls
// wait with the lines and go with them, stamped with the time of the first. Any
// thread, at any time.
void gather_callback_lines() noexcept;

}  // namespace graph::log
