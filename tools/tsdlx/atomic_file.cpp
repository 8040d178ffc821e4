/*
 * Writes a file by way of a temporary in the target's own directory. open creates the temporary,
 * the caller writes to its stdio stream, and commit flushes, syncs, closes and renames it, while
 * discard closes and deletes it. The temporary's path is also copied into a process-wide buffer,
 * from which the SIGINT and SIGTERM handler unlinks it. That buffer has one slot, so it holds the
 * path registered last.
 */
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

extern "C" void remove_pending_and_stop(int signal_number) {
  if (pending.load()) {
#ifdef _WIN32
    _unlink(pending_temporary);
#else
    unlink(pending_temporary);
#endif
  }
  // With the default action restored first, the raised signal ends the process as that signal
  // would, instead of entering this handler again.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void set_pending(const fs::path& path) {
  const std::string text = path.string();
  pending.store(false);
  // A path of 4096 bytes or more leaves no room for the terminator and stays unregistered.
  if (text.size() >= sizeof pending_temporary) return;
  std::memcpy(pending_temporary, text.c_str(), text.size() + 1);
  pending.store(true);
  if (!handlers_installed) {
    std::signal(SIGINT, remove_pending_and_stop);
    std::signal(SIGTERM, remove_pending_and_stop);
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
#else
int process_id() { return static_cast<int>(getpid()); }
#endif

}  // namespace

atomic_file::~atomic_file() { discard(); }

bool atomic_file::open(const fs::path& target, std::string& error) {
  discard();
  target_ = target;
  // A bare file name has no parent path; "." keeps the temporary beside the target, so the rename
  // stays within one directory.
  const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
  for (int attempt = 0; attempt < 100 && !stream_; ++attempt) {
    // Built by appending: "literal" + std::string trips a false -Wrestrict in g++ 12 at -O3.
    std::string name(1, '.');
    // For target out.csv in process 4711 the names tried are .out.csv.tmp-4711-0, then
    // .out.csv.tmp-4711-1, and so on.
    name.append(target.filename().string()).append(".tmp-").append(std::to_string(process_id()));
    name.append("-").append(std::to_string(attempt));
    temporary_ = directory / name;
    stream_ = create_exclusive(temporary_);
    // Only a name collision is worth another number; other errors would come back with the next
    // name.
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
