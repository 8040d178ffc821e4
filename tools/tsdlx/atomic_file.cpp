#include "tools/tsdlx/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace tsdlx_cli {
namespace {

namespace fs = std::filesystem;

// The temporary file being written, for the signal handler: a plain buffer, so the handler
// touches nothing but it.
constinit char pending_temporary[4096] = {};
// True only while the buffer holds a complete path: it is cleared before the copy and set after
// it, so the handler never unlinks a half-written name.
constinit std::atomic<bool> pending = false;
constinit bool handlers_installed = false;

void remove_pending() {
  if (!pending.load()) return;
#ifdef _WIN32
  _unlink(pending_temporary);
#else
  unlink(pending_temporary);
#endif
}

#ifdef _WIN32
// Windows: the C runtime's signal(), whose handler is reset to the default before it runs.
using signal_handler = void (*)(int);
constinit signal_handler previous_handlers[2] = {};

extern "C" void remove_pending_and_pass_on(int signal_number) {
  remove_pending();
  const signal_handler previous = previous_handlers[signal_number == SIGINT ? 0 : 1];
  if (previous != SIG_DFL && previous != SIG_IGN && previous != SIG_ERR && previous != nullptr) {
    previous(signal_number);
    return;
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void install_handlers() {
  for (int i = 0; i < 2; ++i) {
    const int number = i == 0 ? SIGINT : SIGTERM;
    const signal_handler previous = std::signal(number, remove_pending_and_pass_on);
    if (previous == SIG_IGN) std::signal(number, SIG_IGN);  // an ignored signal stays ignored
    previous_handlers[i] = previous;
  }
}
#else
// POSIX: the handling that was in place before (the host stand-in's, which removes the
// process's scratch directory, or the default action) is handed the signal after the
// temporary file is gone. Only async-signal-safe calls are made.
constexpr int handled_signals[] = {SIGINT, SIGTERM};
constinit struct sigaction previous_actions[2] = {};
// Set while the handler runs for a signal: a handler installed after ours that hands the
// signal back to ours (as the scratch directory's does) must not go round for ever.
constinit volatile std::sig_atomic_t handling[2] = {0, 0};

extern "C" void remove_pending_and_pass_on(int number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const int i = number == SIGINT ? 0 : 1;
  const struct sigaction& previous = previous_actions[i];
  remove_pending();
  if (handling[i] == 0 && (previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
    handling[i] = 1;
    previous.sa_sigaction(number, info, context);
    handling[i] = 0;
  } else if (handling[i] == 0 && !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL &&
             previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
    handling[i] = 1;
    previous.sa_handler(number);
    handling[i] = 0;
  } else {
    // The default action: the signal, blocked while the handler runs, acts when it returns.
    struct sigaction default_action;
    std::memset(&default_action, 0, sizeof default_action);
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(number, &default_action, nullptr);
    raise(number);
  }
  errno = saved_errno;
}

void install_handlers() {
  for (std::size_t i = 0; i < 2; ++i) {
    struct sigaction current;
    if (sigaction(handled_signals[i], nullptr, &current) != 0) continue;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;  // stays ignored
    // Blocked while the previous action is recorded, so the handler never sees half of it.
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, handled_signals[i]);
    pthread_sigmask(SIG_BLOCK, &block, &saved);
    previous_actions[i] = current;
    struct sigaction ours;
    std::memset(&ours, 0, sizeof ours);
    ours.sa_sigaction = remove_pending_and_pass_on;
    ours.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    sigaction(handled_signals[i], &ours, nullptr);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }
}
#endif

void set_pending(const fs::path& path) {
  const std::string text = path.string();
  pending.store(false);
  if (text.size() >= sizeof pending_temporary) return;
  std::memcpy(pending_temporary, text.c_str(), text.size() + 1);
  pending.store(true);
  if (!handlers_installed) {
    install_handlers();
    handlers_installed = true;
  }
}

// Exclusive creation fails with EEXIST when the name is taken, so an existing file is never opened
// or truncated; open relies on that errno.
std::FILE* create_exclusive(const fs::path& path) {
#ifdef _WIN32
  const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  return fd < 0 ? nullptr : _fdopen(fd, "wb");
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* stream = fdopen(fd, "wb");
  // When fdopen fails the descriptor still belongs to this function and would leak.
  if (!stream) ::close(fd);
  return stream;
#endif
}

bool sync_to_disk(std::FILE* stream) {
#ifdef _WIN32
  return _commit(_fileno(stream)) == 0;
#else
  return fsync(fileno(stream)) == 0;
#endif
}

#ifdef _WIN32
int process_id() { return _getpid(); }

// Windows delivers Ctrl-C on a thread of its own; there is nothing to hold it back with.
struct terminating_signals_held {
  terminating_signals_held() {}
  ~terminating_signals_held() {}
};
#else
int process_id() { return static_cast<int>(getpid()); }

// Holds back SIGINT and SIGTERM for its lifetime, so that the temporary file is never on disk
// without the handler knowing it: a signal that comes while the file is being made acts once
// it is recorded, and the handler removes it.
class terminating_signals_held {
 public:
  terminating_signals_held() {
    sigset_t held;
    sigemptyset(&held);
    for (const int number : handled_signals) sigaddset(&held, number);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~terminating_signals_held() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  terminating_signals_held(const terminating_signals_held&) = delete;
  terminating_signals_held& operator=(const terminating_signals_held&) = delete;

 private:
  sigset_t previous_;
};
#endif

}  // namespace

atomic_file::~atomic_file() { discard(); }

bool atomic_file::open(const fs::path& target, std::string& error) {
  discard();
  target_ = target;
  const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const terminating_signals_held held;
  for (int attempt = 0; attempt < 100 && !stream_; ++attempt) {
    // Built by appending: "literal" + std::string trips a false -Wrestrict in g++ 12 at -O3.
    std::string name(1, '.');
    name.append(target.filename().string()).append(".tmp-").append(std::to_string(process_id()));
    name.append("-").append(std::to_string(attempt));
    temporary_ = directory / name;
    stream_ = create_exclusive(temporary_);
    if (!stream_ && errno != EEXIST) break;
  }
  if (!stream_) {
    error = "cannot create a file in " + directory.string() + ": " + std::strerror(errno);
    temporary_.clear();
    return false;
  }
  set_pending(temporary_);
  return true;
}

bool atomic_file::commit(std::string& error) {
  if (!stream_) {
    error = "nothing to write";
    return false;
  }
  // ferror catches a write that failed earlier, which a successful final flush would not report.
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  if (!ok) error = std::string("cannot write ") + target_.string() + ": " + std::strerror(errno);
  if (ok && !sync_to_disk(stream_)) {
    error = "cannot flush " + target_.string() + " to the disk: " + std::strerror(errno);
    ok = false;
  }
  // The stream is closed even after a failure, but its error is reported only when no earlier one
  // was.
  if (std::fclose(stream_) != 0 && ok) {
    error = "cannot write " + target_.string() + ": " + std::strerror(errno);
    ok = false;
  }
  stream_ = nullptr;
  if (ok) {
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec) {
      error = "cannot rename the finished file onto " + target_.string() + ": " + ec.message();
      ok = false;
    }
  }
  if (!ok) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
  }
  // Cleared only after the rename or removal, so an interruption before that still finds the path.
  pending.store(false);
  temporary_.clear();
  return ok;
}

void atomic_file::discard() {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  // A commit or a failed open has cleared the path, so the destructor's call then removes nothing.
  if (!temporary_.empty()) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    pending.store(false);
    temporary_.clear();
  }
}

}  // namespace tsdlx_cli
