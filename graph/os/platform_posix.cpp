// The POSIX platform layer.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "graph/os/per_thread.hpp"
#include "graph/os/platform.hpp"
#include "graph/os/stalled_output.hpp"
#include "graph/os/texts.hpp"
#include "graph/os/thread_name.hpp"
#include "graph/util/concat.hpp"
#include "graph/util/utf8.hpp"

namespace graph::os {
namespace {

std::string system_text(int code) {
  char buffer[256];
  // GNU strerror_r: returns the text, which may or may not be in `buffer`.
  return std::string(::strerror_r(code, buffer, sizeof buffer));
}

int stream_fd(Stream stream) { return stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO; }

// A write to a closed pipe must fail with EPIPE and reach the caller as an error
// ("failed printing to stdout: Broken pipe"), not end the process by signal.
void ignore_broken_pipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// The self-pipe between the signal handler and the watcher thread. The handler
// only writes one byte; everything else happens on the watcher.
std::atomic<int> event_pipe_write{-1};

extern "C" void on_console_signal(int) {
  int saved = errno;
  char byte = 1;
  int fd = event_pipe_write.load(std::memory_order_relaxed);
  if (fd >= 0) (void)!::write(fd, &byte, 1);
  errno = saved;
}

constexpr int captured_signals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

Result<std::vector<std::string>> arguments(int argc, char** argv) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    std::string_view entry(argv[i]);
    if (auto reason = util::utf8_error(entry)) {
      return fail(ErrorKind::io,
                  util::concat(texts::kArgumentNotUnicodePrefix, i, texts::kArgumentNotUnicodeSuffix, ": ", *reason));
    }
    out.emplace_back(entry);
  }
  return out;
}

std::optional<std::string> env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || util::utf8_error(value)) return std::nullopt;
  return std::string(value);
}

bool env_set(std::string_view name) { return std::getenv(std::string(name).c_str()) != nullptr; }

bool is_terminal(Stream stream) { return ::isatty(stream_fd(stream)) == 1; }

Status write(Stream stream, std::string_view bytes) {
  static std::mutex locks[2];
  ignore_broken_pipe_once();
  int fd = stream_fd(stream);
  std::lock_guard lock(locks[stream == Stream::out ? 0 : 1]);
  const WriteInProgress in_progress(stream);
  // Straight to the descriptor: nothing is buffered, so the line is out when this returns.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(ErrorKind::io, system_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::string> host_name() {
  char buffer[HOST_NAME_MAX + 2] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) {
    return fail(ErrorKind::io, system_text(errno));
  }
  std::string_view name(buffer);
  name = name.substr(0, name.find('.'));
  return util::utf8_lossy(name);
}

Status capture_console_events(std::function<void()> on_event) {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return fail(ErrorKind::interrupt_capture, std::string(texts::kCaptureAlreadyInstalled));

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    installed = false;
    return fail(ErrorKind::interrupt_capture, util::concat(texts::kCaptureFailed, system_text(errno)));
  }
  // A full pipe must not block the handler; the watcher catches up on what is there.
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  event_pipe_write.store(fds[1]);

  // The watcher lives for the rest of the process, which ends through exit_process
  // or a normal return from main; it is detached and never joined.
  std::thread([read_fd = fds[0], on_event = std::move(on_event)] {
    name_this_thread(texts::kWatcherThreadName);
    char bytes[64];
    while (true) {
      ssize_t n = ::read(read_fd, bytes, sizeof bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) on_event();
    }
  }).detach();

  struct sigaction action {};
  action.sa_handler = on_console_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : captured_signals) {
    if (::sigaction(signal_number, &action, nullptr) != 0) {
      return fail(ErrorKind::interrupt_capture, util::concat(texts::kCaptureFailed, system_text(errno)));
    }
  }
  return {};
}

ThreadKey::ThreadKey(void (*destroy)(void*)) : key_(0) {
  pthread_key_t key;
  if (int failed = ::pthread_key_create(&key, destroy); failed != 0)
    throw std::system_error(failed, std::generic_category(), "no per-thread key left");
  key_ = static_cast<std::uintptr_t>(key);
}

void* ThreadKey::get() const noexcept { return ::pthread_getspecific(static_cast<pthread_key_t>(key_)); }

bool ThreadKey::set(void* value) noexcept {
  return ::pthread_setspecific(static_cast<pthread_key_t>(key_), value) == 0;
}

void name_system_thread(std::string_view name) noexcept {
  // Linux refuses a name of 16 bytes or more as a whole: keep what fits, whole
  // characters only.
  std::size_t cut = std::min<std::size_t>(name.size(), 15);
  while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  const std::string kept(name.substr(0, cut));
  (void)pthread_setname_np(pthread_self(), kept.c_str());
}

void lower_this_thread_priority() noexcept {
  // On Linux a nice value belongs to the thread that the id names, not to the process.
  constexpr int kLower = 10;
  const auto thread = static_cast<id_t>(::gettid());
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, thread);
  if (now == -1 && errno != 0) return;
  (void)::setpriority(PRIO_PROCESS, thread, std::min(now + kLower, 19));
}

int process_id() noexcept { return static_cast<int>(::getpid()); }

void exit_process(int status) noexcept { ::_exit(status); }

}  // namespace graph::os
