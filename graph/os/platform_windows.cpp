// The Windows platform layer. Text crosses the system boundary as UTF-16 and is
// UTF-8 everywhere else.
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "graph/os/console_attributes.hpp"
#include "graph/os/per_thread.hpp"
#include "graph/os/platform.hpp"
#include "graph/os/stalled_output.hpp"
#include "graph/os/texts.hpp"
#include "graph/os/thread_name.hpp"
#include "graph/util/concat.hpp"
#include "graph/util/utf8.hpp"

namespace graph::os {
namespace {

// UTF-16 to UTF-8. With `strict`, an unpaired surrogate is a failure (nullopt);
// otherwise it becomes U+FFFD.
std::optional<std::string> to_utf8(std::wstring_view wide, bool strict) {
  if (wide.empty()) return std::string();
  DWORD flags = strict ? WC_ERR_INVALID_CHARS : 0;
  int size =
      ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// The system's text for an error code, without the trailing line break.
std::string system_text(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = to_utf8(std::wstring_view(buffer, length), false).value_or("");
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = util::concat("system error ", static_cast<std::uint32_t>(code));
  return text;
}

HANDLE stream_handle(Stream stream) {
  return ::GetStdHandle(stream == Stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// What one stream is, found out at its first write and kept: whether it is a
// console, whether that console interprets ANSI sequences, and its attributes
// before we wrote, to which every line returns.
struct StreamState {
  std::mutex lock;
  bool probed = false;
  bool console = false;
  bool virtual_terminal = false;
  WORD initial_attributes = kAttributeRed | kAttributeGreen | kAttributeBlue;
};

StreamState& stream_state(Stream stream) {
  // Never destroyed, so that its first use registers nothing to run at exit: a thread
  // whose first write comes while the main thread is ending (the diagnostics writer of
  // a short program) would otherwise wait for the C runtime's exit lock, held by the
  // ending thread that waits for that very write.
  static StreamState* const states = new StreamState[2];
  return states[stream == Stream::out ? 0 : 1];
}

void probe(HANDLE handle, StreamState& state) {
  state.probed = true;
  DWORD mode = 0;
  if (!::GetConsoleMode(handle, &mode)) return;
  state.console = true;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) {
    state.virtual_terminal = true;
  } else {
    state.virtual_terminal = ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(handle, &info)) state.initial_attributes = info.wAttributes;
}

Status write_bytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(bytes.size() > (1u << 30) ? (1u << 30) : bytes.size());
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
      return fail(ErrorKind::io, system_text(::GetLastError()));
    }
    bytes.remove_prefix(written);
  }
  return {};
}

Status write_console_text(HANDLE handle, std::string_view text) {
  std::wstring wide = to_wide(text);
  std::wstring_view rest(wide);
  while (!rest.empty()) {
    // Older consoles refuse very large single writes; 8192 units is far below that.
    DWORD chunk = static_cast<DWORD>(rest.size() > 8192 ? 8192 : rest.size());
    if (chunk < rest.size() && IS_HIGH_SURROGATE(rest[chunk - 1])) --chunk;
    DWORD written = 0;
    if (!::WriteConsoleW(handle, rest.data(), chunk, &written, nullptr)) {
      return fail(ErrorKind::io, system_text(::GetLastError()));
    }
    if (written == 0) return fail(ErrorKind::io, "the console accepted nothing");
    rest.remove_prefix(written);
  }
  return {};
}

// The console-event capture: the handler runs on a thread of the system's making,
// counts the event and wakes the watcher, which calls on_event once per event.
struct ConsoleEvents {
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t raised = 0;   // events the handler has seen
  std::uint64_t handled = 0;  // events on_event has returned from
  std::function<void()> on_event;
};

ConsoleEvents& console_events() {
  // Never destroyed: the handler and the watcher may run while the process ends.
  static ConsoleEvents* events = new ConsoleEvents;
  return *events;
}

// Closing the console ends the process as soon as the handler returns, so for that
// event the handler waits until the watcher has acted, at most this long.
constexpr auto kCloseEventWait = std::chrono::seconds(4);

BOOL WINAPI on_console_event(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  ConsoleEvents& events = console_events();
  std::unique_lock lock(events.lock);
  std::uint64_t ticket = ++events.raised;
  events.changed.notify_all();
  if (type == CTRL_CLOSE_EVENT) {
    events.changed.wait_for(lock, kCloseEventWait, [&] { return events.handled >= ticket; });
  }
  return TRUE;
}

void watch_console_events() {
  name_this_thread(texts::kWatcherThreadName);
  ConsoleEvents& events = console_events();
  std::unique_lock lock(events.lock);
  while (true) {
    events.changed.wait(lock, [&] { return events.raised > events.handled; });
    lock.unlock();
    events.on_event();
    lock.lock();
    ++events.handled;
    events.changed.notify_all();
  }
}

}  // namespace

Result<std::vector<std::string>> arguments(int, char**) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return fail(ErrorKind::io, system_text(::GetLastError()));
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto entry = to_utf8(wide[i], true);
    if (!entry) {
      ::LocalFree(wide);
      return fail(ErrorKind::io, util::concat(texts::kArgumentNotUnicodePrefix, i, texts::kArgumentNotUnicodeSuffix));
    }
    out.push_back(std::move(*entry));
  }
  ::LocalFree(wide);
  return out;
}

std::optional<std::string> env(std::string_view name) {
  std::wstring wide_name = to_wide(name);
  std::wstring value(64, L'\0');
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      // Zero is both "missing" and "set to the empty text"; the last error tells them apart.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return to_utf8(value, true);
    }
    value.resize(n);  // n is the size needed, with the terminator
  }
}

bool env_set(std::string_view name) {
  std::wstring wide_name = to_wide(name);
  ::SetLastError(ERROR_SUCCESS);
  // With no buffer the size needed comes back, and zero only for a missing variable.
  DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  return n != 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

bool is_terminal(Stream stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(stream_handle(stream), &mode) != 0;
}

Status write(Stream stream, std::string_view bytes) {
  StreamState& state = stream_state(stream);
  HANDLE handle = stream_handle(stream);
  std::lock_guard lock(state.lock);
  const WriteInProgress in_progress(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return fail(ErrorKind::io, "the stream is not open");
  if (!state.probed) probe(handle, state);
  if (!state.console) return write_bytes(handle, bytes);
  if (state.virtual_terminal) return write_console_text(handle, bytes);

  Status result;
  for (const ConsolePiece& piece : console_pieces(bytes, state.initial_attributes)) {
    if (piece.is_text) {
      result = write_console_text(handle, piece.text);
      if (!result) break;
    } else {
      ::SetConsoleTextAttribute(handle, piece.attributes);
    }
  }
  ::SetConsoleTextAttribute(handle, state.initial_attributes);
  return result;
}

Result<std::string> host_name() {
  DWORD size = 0;
  ::GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  if (size == 0) return fail(ErrorKind::io, system_text(::GetLastError()));
  std::wstring wide(size, L'\0');
  if (!::GetComputerNameExW(ComputerNameDnsHostname, wide.data(), &size)) {
    return fail(ErrorKind::io, system_text(::GetLastError()));
  }
  wide.resize(size);
  std::string name = util::utf8_lossy(to_utf8(wide, false).value_or(""));
  name.resize(std::min(name.size(), name.find('.')));
  return name;
}

Status capture_console_events(std::function<void()> on_event) {
  ConsoleEvents& events = console_events();
  {
    std::lock_guard lock(events.lock);
    if (events.on_event) return fail(ErrorKind::interrupt_capture, std::string(texts::kCaptureAlreadyInstalled));
    events.on_event = std::move(on_event);
  }
  // The watcher lives for the rest of the process; it is detached and never joined.
  std::thread(watch_console_events).detach();
  // A process started in a new process group inherits "ignore Ctrl+C"; undo that
  // so the interrupt key reaches our handler too.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  if (!::SetConsoleCtrlHandler(on_console_event, TRUE)) {
    return fail(ErrorKind::interrupt_capture, util::concat(texts::kCaptureFailed, system_text(::GetLastError())));
  }
  return {};
}

ThreadKey::ThreadKey(void (*destroy)(void*)) : key_(0) {
  // A fiber-local slot's callback runs when its thread ends, with the thread's value.
  // x86-64 has one calling convention, so `destroy` is the callback as it is.
  const DWORD key = ::FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(destroy));
  if (key == FLS_OUT_OF_INDEXES)
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "no per-thread key left");
  key_ = key;
}

void* ThreadKey::get() const noexcept {
  // Reading a slot may clear the thread's last error, which a caller may be about to read.
  const DWORD last_error = ::GetLastError();
  void* value = ::FlsGetValue(static_cast<DWORD>(key_));
  ::SetLastError(last_error);
  return value;
}

bool ThreadKey::set(void* value) noexcept { return ::FlsSetValue(static_cast<DWORD>(key_), value) != 0; }

void name_system_thread(std::string_view name) noexcept {
  // Looked up rather than linked: Windows has it since 10 (1607), and a system or a
  // wine without it simply leaves the thread unnamed.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetDescription>(
      reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (!set_description) return;
  try {
    const std::wstring wide = to_wide(name);
    (void)set_description(::GetCurrentThread(), wide.c_str());
  } catch (...) {
  }
}

void lower_this_thread_priority() noexcept {
  (void)::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

int process_id() noexcept { return static_cast<int>(::GetCurrentProcessId()); }

void exit_process(int status) noexcept {
  // TerminateProcess neither runs static destructors nor DLL detach code nor waits
  // for other threads; everything we wrote went straight to the handles already.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  ::ExitProcess(static_cast<UINT>(status));
}

}  // namespace graph::os
