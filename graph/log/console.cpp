#include "graph/log/console.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>

#include "graph/log/ansi.hpp"
#include "graph/log/callback_lines.hpp"
#include "graph/os/per_thread.hpp"
#include "graph/util/kept_capacity.hpp"

namespace graph::log {

namespace {

void append_plain_line(std::string& out, const ConsoleLevel& level, std::string_view head, std::string_view tail,
                       std::string_view file, std::uint32_t line) {
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, line).ptr;
  // One growth for the whole line (the colour sequences are short and fit the slack).
  out.reserve(out.size() + level.word.size() + file.size() + head.size() + tail.size() + 32);
  out.append("[").append(level.word).append(" @ ").append(file).append(":");
  out.append(digits, end).append("]: ").append(head).append(tail);
}

// Inserts `colour` after every reset sequence from `from` on, in place: counts the
// resets, grows the text once and moves the bytes from the back, so a text full of
// resets costs linear time.
void rearm_after_resets(std::string& out, std::size_t from, std::string_view colour) {
  std::size_t resets = 0;
  for (auto at = out.find(kAnsiReset, from); at != std::string::npos; at = out.find(kAnsiReset, at + kAnsiReset.size()))
    ++resets;
  if (resets == 0) return;
  std::size_t old_end = out.size();
  out.resize(old_end + resets * colour.size());
  auto* data = out.data();
  std::size_t read = old_end;
  std::size_t write = out.size();
  while (resets > 0) {
    // The last reset that ends at or before `read`.
    std::string_view before(data + from, read - from);
    std::size_t at = before.rfind(kAnsiReset) + from;
    std::size_t tail = read - (at + kAnsiReset.size());
    write -= tail;
    std::memmove(data + write, data + at + kAnsiReset.size(), tail);
    write -= colour.size();
    std::copy(colour.begin(), colour.end(), data + write);
    write -= kAnsiReset.size();
    std::memmove(data + write, data + at, kAnsiReset.size());
    read = at;
    --resets;
  }
}

}  // namespace

std::optional<ConsoleLevel> console_level(std::uint8_t code) noexcept {
  switch (code) {
    case 1: return ConsoleLevel{"DEBUG", os::Stream::out, 37};
    case 2: return ConsoleLevel{"INFO", os::Stream::out, 37};
    case 4: return ConsoleLevel{"WARN", os::Stream::err, 33};
    case 8: return ConsoleLevel{"ERROR", os::Stream::err, 31};
    case 16: return ConsoleLevel{"FATAL", os::Stream::err, 31};
    default: return std::nullopt;
  }
}

bool decide_console_colour(const EnvLookup& env, bool stdout_is_terminal) {
  if (auto force = env("CLICOLOR_FORCE"); force && *force != "0") return true;
  if (env("NO_COLOR")) return false;
  auto clicolor = env("CLICOLOR");
  return (!clicolor || *clicolor != "0") && stdout_is_terminal;
}

void format_console_line(std::string& out, const ConsoleLevel& level, std::string_view text, std::string_view file,
                         std::uint32_t line, bool colour) {
  format_console_line(out, level, text, {}, file, line, colour);
}

void format_console_line(std::string& out, const ConsoleLevel& level, std::string_view head, std::string_view tail,
                         std::string_view file, std::uint32_t line, bool colour) {
  if (!colour) {
    append_plain_line(out, level, head, tail, file, line);
    out.push_back('\n');
    return;
  }
  char sequence[8] = {'\x1b', '['};
  auto end = std::to_chars(sequence + 2, sequence + sizeof sequence - 1, level.colour).ptr;
  *end++ = 'm';
  std::string_view select(sequence, static_cast<std::size_t>(end - sequence));
  out.append(select);
  std::size_t plain_start = out.size();
  append_plain_line(out, level, head, tail, file, line);
  rearm_after_resets(out, plain_start, select);
  out.append(kAnsiReset).push_back('\n');
}

void write_console_line(std::uint8_t level, std::string_view text, std::string_view file, std::uint32_t line) noexcept {
  write_console_line(level, text, {}, file, line);
}

namespace {

std::atomic<bool> gathering{false};

// A thread's console state: a delivery thread's standard-output lines that wait to be
// written together, and the buffer each line is formed in, kept between calls so that
// the hot path does not allocate once warmed up.
struct ThreadLines {
  bool holding = false;
  std::string lines;
  HeldOutputFlush beside = nullptr;  // what else waits with them
  std::string buffer;
};

os::PerThread<ThreadLines>& per_thread() {
  static os::PerThread<ThreadLines> each;
  return each;
}

// The calling thread's, made on first use; null when there is no memory to make it.
ThreadLines* lines_of_this_thread() noexcept {
  try {
    return &per_thread().get();
  } catch (...) {
    return nullptr;
  }
}

// Writes `mine`'s held lines, then hands on what waits beside them.
void flush_lines(ThreadLines& mine) noexcept {
  if (!mine.lines.empty()) {
    (void)os::write(os::Stream::out, mine.lines);  // as a single line's, a failure is ignored
    mine.lines.clear();
    util::release_if_large(mine.lines);
  }
  if (HeldOutputFlush beside = std::exchange(mine.beside, nullptr)) beside();
}

}  // namespace

void gather_callback_lines() noexcept { gathering.store(true, std::memory_order_relaxed); }

bool callback_lines_gathered() noexcept { return gathering.load(std::memory_order_relaxed); }

void hold_console_lines(bool hold) noexcept {
  // A thread that cannot hold writes each line at once.
  if (ThreadLines* mine = hold ? lines_of_this_thread() : per_thread().find()) mine->holding = hold;
}

bool console_lines_held() noexcept {
  const ThreadLines* mine = per_thread().find();
  return mine && (!mine->lines.empty() || mine->beside != nullptr);
}

bool console_lines_holding() noexcept {
  const ThreadLines* mine = per_thread().find();
  return mine && mine->holding;
}

void hold_beside_lines(HeldOutputFlush flush) noexcept {
  if (ThreadLines* mine = per_thread().find()) mine->beside = flush;
  else flush();  // nothing holds on this thread: they go now
}

void flush_console_lines() noexcept {
  if (ThreadLines* mine = per_thread().find()) flush_lines(*mine);
}

void write_console_line(std::uint8_t level, std::string_view head, std::string_view tail, std::string_view file,
                        std::uint32_t line) noexcept {
  auto shown = console_level(level);
  if (!shown) return;
  ThreadLines* mine = lines_of_this_thread();
  try {
    static const bool colour = decide_console_colour(os::env, os::is_terminal(os::Stream::out));
    if (mine && mine->holding && shown->stream == os::Stream::out) {
      format_console_line(mine->lines, *shown, head, tail, file, line, colour);
      if (mine->lines.size() >= kMaxHeldConsoleBytes) flush_lines(*mine);
      return;
    }
    if (mine) flush_lines(*mine);  // the lines held so far come first
    std::string unkept;
    std::string& buffer = mine ? mine->buffer : unkept;
    format_console_line(buffer, *shown, head, tail, file, line, colour);
    (void)os::write(shown->stream, buffer);  // a lost console line must not stop the record
  } catch (...) {
    // Out of memory while forming the line: the line is lost, nothing is written.
  }
  if (!mine) return;
  // A huge line's buffer is freed.
  mine->buffer.clear();
  util::release_if_large(mine->buffer);
}

}  // namespace graph::log
