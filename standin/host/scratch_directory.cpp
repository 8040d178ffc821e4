// The process's scratch directory: made on demand, private to the process (renewed in a forked
// child), removed at exit, on the terminating signals and, when left by a dead process, by the
// next process that makes one.
#include "standin/host/scratch_directory.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif
#endif

namespace standin {
namespace {

namespace fs = std::filesystem;

constexpr char directory_prefix[] = "tsdlx-scratch-";
constexpr std::size_t directory_prefix_length = sizeof directory_prefix - 1;
constexpr int most_name_attempts = 1000;

// What the process knows of its scratch directory. `owner` is the process the rest belongs to:
// when it is not the current process (a forked child), everything else is the parent's.
struct process_scratch {
  std::mutex mutex;
  std::int64_t owner = 0;
  fs::path directory;
  std::uint64_t next_number = 0;
  std::int64_t live_files = 0;
  bool swept = false;
  bool exit_hook = false;
  std::int64_t memory_limit = 0;
};

// Never destroyed: hosts that outlive the static objects may still release their files.
process_scratch& scratch_state() {
  static process_scratch* state = new process_scratch();
  return *state;
}

// What a signal handler needs, published without a lock: the directory's path and its owner.
constinit std::atomic<std::int64_t> signal_owner{0};
constinit std::atomic<bool> signal_path_ready{false};
constinit char signal_path[4096] = {};

void publish_for_signals(const process_scratch& s) {
  signal_path_ready.store(false);
  const std::string text = s.directory.string();
  if (text.empty() || text.size() >= sizeof signal_path) return;
  std::memcpy(signal_path, text.c_str(), text.size() + 1);
  signal_owner.store(s.owner);
  signal_path_ready.store(true);
}

#if defined(__linux__)
std::string read_first_line(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Field 22 of /proc/PID/stat: the process's start time in clock ticks since boot; empty when
// the process does not exist.
std::string start_time_of(const std::string& stat_path) {
  const std::string line = read_first_line(stat_path.c_str());
  const std::size_t paren = line.rfind(')');
  if (paren == std::string::npos) return {};
  std::size_t at = paren + 2;  // field 3 begins here
  for (int field = 3; field < 22; ++field) {
    at = line.find(' ', at);
    if (at == std::string::npos) return {};
    ++at;
  }
  const std::size_t end = line.find(' ', at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string boot_token() {
  std::string id = read_first_line("/proc/sys/kernel/random/boot_id");
  std::string token;
  for (char c : id)
    if (std::isxdigit(static_cast<unsigned char>(c)) && token.size() < 8) token += static_cast<char>(std::tolower(c));
  return token.empty() ? "0" : token;
}
#endif

#ifdef _WIN32
std::string creation_time_of(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return {};
  const unsigned long long t = (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  return std::to_string(t);
}
#endif

// The token that tells this process from another with the same id: "<start>-<boot>".
std::string identity_token() {
#if defined(_WIN32)
  const std::string created = creation_time_of(GetCurrentProcess());
  return (created.empty() ? "0" : created) + "-w";
#elif defined(__linux__)
  const std::string start = start_time_of("/proc/self/stat");
  return (start.empty() ? "0" : start) + "-" + boot_token();
#else
  return "0-0";
#endif
}

bool all_digits(const std::string& text) {
  if (text.empty() || text.size() > 20) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool all_lower_hex(const std::string& text) {
  if (text.empty() || text.size() > 16) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// Splits "tsdlx-scratch-PID-START-BOOT"; false for any other name.
bool parse_name(const std::string& name, std::string& pid, std::string& start, std::string& boot) {
  if (name.compare(0, directory_prefix_length, directory_prefix) != 0) return false;
  const std::string rest = name.substr(directory_prefix_length);
  const std::size_t a = rest.find('-');
  if (a == std::string::npos) return false;
  const std::size_t b = rest.find('-', a + 1);
  if (b == std::string::npos) return false;
  pid = rest.substr(0, a);
  start = rest.substr(a + 1, b - a - 1);
  boot = rest.substr(b + 1);
  return all_digits(pid) && all_digits(start) && all_lower_hex(boot) && std::strtoll(pid.c_str(), nullptr, 10) > 0;
}

// Removes the directory `name` under `parent` with the files in it, without following a
// symbolic link and only when the directory belongs to this user. Directories inside it
// (never made by the stand-in) are left, and so then is the directory.
bool remove_our_directory(const fs::path& parent, const std::string& name) {
#ifdef _WIN32
  std::error_code ec;
  const fs::path path = parent / name;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || status.type() != fs::file_type::directory) return false;
  for (const auto& entry : fs::directory_iterator(path, ec)) {
    std::error_code entry_ec;
    if (entry.symlink_status(entry_ec).type() != fs::file_type::directory) fs::remove(entry.path(), entry_ec);
  }
  return fs::remove(path, ec);
#else
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return false;
  bool removed = false;
  const int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()) {
    if (DIR* listing = ::fdopendir(fd)) {
      while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        struct stat entry_info;
        if (::fstatat(fd, entry->d_name, &entry_info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(entry_info.st_mode))
          ::unlinkat(fd, entry->d_name, 0);
      }
      ::closedir(listing);  // closes fd
    } else {
      ::close(fd);
    }
    removed = ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) == 0;
  } else if (fd >= 0) {
    ::close(fd);
  }
  ::close(parent_fd);
  return removed;
#endif
}

fs::path temporary_base() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  return ec ? fs::path() : base;
}

// Removes this process's own directory (the state is locked by the caller).
void remove_own_directory(process_scratch& s) {
  if (s.directory.empty()) return;
  // The path stays published until the directory is gone: a signal that arrives while it is
  // being removed then removes the rest itself instead of leaving it half removed.
  remove_our_directory(s.directory.parent_path(), s.directory.filename().string());
  signal_path_ready.store(false);
  s.directory.clear();
}

void at_exit() {
  process_scratch& s = scratch_state();
  const std::lock_guard lock(s.mutex);
  if (s.owner == current_process_id()) remove_own_directory(s);
}

#ifndef _WIN32
// Around fork: the state's lock is held across the fork so that the child never inherits it
// locked by a thread that does not exist there; the child then starts a state of its own.
void before_fork() { scratch_state().mutex.lock(); }
void after_fork_in_parent() { scratch_state().mutex.unlock(); }
void after_fork_in_child() {
  process_scratch& s = scratch_state();
  s.owner = 0;  // renewed at the next use
  s.mutex.unlock();
}
#endif

// Makes the state the current process's: in a forked child the parent's directory, counter
// and files are forgotten (never removed). The state is locked by the caller.
void renew_if_forked(process_scratch& s) {
  const std::int64_t pid = current_process_id();
  if (s.owner == pid) return;
  const bool first = s.owner == 0 && s.directory.empty() && s.next_number == 0;
  s.owner = pid;
  s.directory.clear();
  s.next_number = 0;
  s.live_files = 0;
  if (!first) signal_path_ready.store(false);
  if (!s.exit_hook) {
    s.exit_hook = true;
    std::atexit(at_exit);
#ifndef _WIN32
    ::pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
#endif
  }
}

void keep_handlers_in_front();

// Makes this process's directory (the state is locked by the caller).
bool make_directory(process_scratch& s) {
  const fs::path base = temporary_base();
  if (base.empty()) return false;
  const fs::path path = base / scratch_directory_name();
#ifdef _WIN32
  std::error_code ec;
  if (!fs::create_directory(path, ec) && (ec || fs::symlink_status(path, ec).type() != fs::file_type::directory))
    return false;
#else
  // The path is published before the directory is made, so that no signal can come between
  // the two and leave it behind (removing a directory that is not there yet does nothing).
  s.directory = path;
  publish_for_signals(s);
  if (::mkdir(path.c_str(), 0700) != 0) {
    // Only a directory of this very name left by this process is taken over.
    struct stat info;
    if (errno != EEXIST || ::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
      signal_path_ready.store(false);
      s.directory.clear();
      return false;
    }
  }
#endif
  s.directory = path;
  publish_for_signals(s);
  keep_handlers_in_front();
  return true;
}

#if defined(__linux__)
// Removes the files of the published directory and the directory, with async-signal-safe calls
// only (the directory is listed through the system call itself).
void remove_published_directory_in_handler() {
  if (!signal_path_ready.load() || signal_owner.load() != static_cast<std::int64_t>(::getpid())) return;
  const int fd = ::open(signal_path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char entries[4096];
    for (int pass = 0; pass < 2; ++pass) {
      ::lseek(fd, 0, SEEK_SET);
      for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, entries, sizeof entries);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
          unsigned short length = 0;
          std::memcpy(&length, entries + at + 16, sizeof length);  // d_reclen
          const char* name = entries + at + 19;                      // d_name
          const unsigned char type = static_cast<unsigned char>(entries[at + 18]);
          if (type != DT_DIR && !(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))))
            ::unlinkat(fd, name, 0);
          if (length == 0) break;
          at += length;
        }
      }
    }
    ::close(fd);
  }
  ::rmdir(signal_path);
}

constexpr int handled_signals[] = {SIGINT, SIGTERM};
constinit struct sigaction previous_actions[2] = {};

void on_terminating_signal(int number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const struct sigaction& previous = previous_actions[number == SIGINT ? 0 : 1];
  // The directory goes first, whatever comes next: should the process go on (an earlier
  // handler that lets it), its open files still work through their descriptors and the next
  // file makes the directory again.
  remove_published_directory_in_handler();
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) previous.sa_sigaction(number, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
    previous.sa_handler(number);
  } else {
    // The default action: let the signal act as it would have (it is blocked while this
    // handler runs and arrives when it returns).
    ::sigaction(number, &previous, nullptr);
    ::raise(number);
  }
  errno = saved_errno;
}

constinit std::atomic<bool> handlers_wanted{false};

// Puts the handlers in front of whatever handles the signals now, unless they are there
// already or the signal is ignored. Called again whenever the directory is made, so that a
// handler that the program installed since is kept, behind ours.
void install_handlers() {
  if (!handlers_wanted.load()) return;
  for (std::size_t i = 0; i < 2; ++i) {
    struct sigaction current;
    if (::sigaction(handled_signals[i], nullptr, &current) != 0) continue;
    if (current.sa_flags & SA_SIGINFO) {
      if (current.sa_sigaction == on_terminating_signal) continue;
    } else if (current.sa_handler == SIG_IGN) {
      continue;  // stays ignored
    }
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, handled_signals[i]);
    ::pthread_sigmask(SIG_BLOCK, &block, &saved);
    previous_actions[i] = current;
    struct sigaction ours;
    std::memset(&ours, 0, sizeof ours);
    ours.sa_sigaction = on_terminating_signal;
    ours.sa_flags = SA_SIGINFO | SA_RESTART | (current.sa_flags & SA_ONSTACK);
    sigemptyset(&ours.sa_mask);
    ::sigaction(handled_signals[i], &ours, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }
}
#endif

void keep_handlers_in_front() {
#if defined(__linux__)
  install_handlers();
#endif
}

// "0", "4096", "64K", "256M", "1G": a size in bytes; `otherwise` for anything else.
std::int64_t parse_size(const char* text, std::int64_t otherwise) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || errno != 0 || value < 0) return otherwise;
  std::int64_t scale = 1;
  switch (*end) {
    case 'k': case 'K': scale = std::int64_t{1} << 10; ++end; break;
    case 'm': case 'M': scale = std::int64_t{1} << 20; ++end; break;
    case 'g': case 'G': scale = std::int64_t{1} << 30; ++end; break;
    default: break;
  }
  if (*end != 0 || value > (std::int64_t{1} << 50) / scale) return otherwise;
  return value * scale;
}

}  // namespace

#ifndef _WIN32
namespace {
// The process id once read; 0 until then. The C library no longer keeps it, and the utility
// files ask at every operation, so it is kept here: a fork's child handler forgets it, and the
// child reads its own at its first use. (A child made without the fork handlers, by vfork or
// posix_spawn, runs another program at once and never asks.)
std::atomic<std::int64_t> known_process_id{0};
void forget_process_id() { known_process_id.store(0, std::memory_order_relaxed); }
}  // namespace
#endif

std::int64_t current_process_id() {
#ifdef _WIN32
  return static_cast<std::int64_t>(GetCurrentProcessId());  // no fork here, and a cheap call
#else
  const std::int64_t known = known_process_id.load(std::memory_order_relaxed);
  if (known != 0) return known;
  // The handler goes in before the first id is kept, so that no fork can copy a kept id.
  static const bool forgotten_at_fork = ::pthread_atfork(nullptr, nullptr, forget_process_id) == 0;
  const auto pid = static_cast<std::int64_t>(::getpid());
  if (forgotten_at_fork) known_process_id.store(pid, std::memory_order_relaxed);
  return pid;
#endif
}

std::string scratch_directory_name() {
  return directory_prefix + std::to_string(current_process_id()) + "-" + identity_token();
}

bool scratch_owner_alive(const std::string& directory_name) {
  std::string pid_text, start, boot;
  if (!parse_name(directory_name, pid_text, start, boot)) return false;
#if defined(_WIN32)
  const DWORD pid = static_cast<DWORD>(std::strtoull(pid_text.c_str(), nullptr, 10));
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;  // denied: someone's, alive
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  const std::string created = creation_time_of(process);
  CloseHandle(process);
  return running && (start == "0" || created.empty() || created == start);
#elif defined(__linux__)
  if (boot != "0" && boot != boot_token()) return false;  // a process of an earlier boot
  const std::string now = start_time_of("/proc/" + pid_text + "/stat");
  if (now.empty()) {
    const pid_t pid = static_cast<pid_t>(std::strtoll(pid_text.c_str(), nullptr, 10));
    return ::kill(pid, 0) == 0 || errno == EPERM;
  }
  return start == "0" || now == start;
#else
  const pid_t pid = static_cast<pid_t>(std::strtoll(pid_text.c_str(), nullptr, 10));
  return ::kill(pid, 0) == 0 || errno == EPERM;
#endif
}

int remove_stale_scratch(const fs::path& base_directory) {
  const fs::path base = base_directory.empty() ? temporary_base() : base_directory;
  if (base.empty()) return 0;
  const std::string own = scratch_directory_name();
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::string pid, start, boot;
    if (name == own || !parse_name(name, pid, start, boot)) continue;
    std::error_code status_ec;
    if (it->symlink_status(status_ec).type() != fs::file_type::directory) continue;
    if (scratch_owner_alive(name)) continue;
    removed += remove_our_directory(base, name) ? 1 : 0;
  }
  return removed;
}

int create_scratch_file(fs::path* path) {
  process_scratch& s = scratch_state();
  const std::lock_guard lock(s.mutex);
  renew_if_forked(s);
  if (!s.swept) {
    s.swept = true;
    remove_stale_scratch();
  }
  for (int attempt = 0; attempt < most_name_attempts; ++attempt) {
    if (s.directory.empty() && !make_directory(s)) return -1;
    std::string name = "u";
    name += std::to_string(++s.next_number);
    name += ".tmp";
    const fs::path candidate = s.directory / name;
#ifdef _WIN32
    const int fd = ::_wopen(candidate.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
#else
    const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
#endif
    if (fd >= 0) {
      ++s.live_files;
      if (path) *path = candidate;
      return fd;
    }
    if (errno == ENOENT) {
      s.directory.clear();  // removed under us: made again
      continue;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void scratch_file_released() {
  process_scratch& s = scratch_state();
  const std::lock_guard lock(s.mutex);
  if (s.owner != current_process_id() || s.live_files <= 0) return;
  // With its last file the directory goes too, so that a process that ends without its exit
  // handlers (a forked worker, a killed process) leaves nothing between its reads.
  if (--s.live_files == 0) remove_own_directory(s);
}

void release_scratch_directory_if_unused() {
  process_scratch& s = scratch_state();
  const std::lock_guard lock(s.mutex);
  if (s.owner != current_process_id() || s.live_files > 0) return;
  remove_own_directory(s);
}

void remove_scratch_on_signals() {
#if defined(__linux__)
  {
    // The state is made this process's now, so that the exit and fork hooks are in place.
    process_scratch& s = scratch_state();
    const std::lock_guard lock(s.mutex);
    renew_if_forked(s);
  }
  handlers_wanted.store(true);
  install_handlers();
#endif
}

void prepare_scratch_files(const scratch_setup& setup) {
  {
    process_scratch& s = scratch_state();
    const std::lock_guard lock(s.mutex);
    renew_if_forked(s);
    s.memory_limit = setup.memory_limit > 0 ? setup.memory_limit : 0;
    if (const char* text = std::getenv("TSDLX_SCRATCH_MEMORY")) s.memory_limit = parse_size(text, s.memory_limit);
    if (!s.swept) {
      s.swept = true;
      remove_stale_scratch();
    }
  }
  if (setup.signals) remove_scratch_on_signals();
}

std::int64_t default_utility_memory_limit() {
  process_scratch& s = scratch_state();
  const std::lock_guard lock(s.mutex);
  return s.memory_limit;
}

}  // namespace standin
