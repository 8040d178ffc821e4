// POSIX implementation of the stand-in's file services.
#include "standin/dlxapi/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace standin {
namespace {

// Folds only the letters A to Z, whatever the locale; other bytes, including those of UTF-8
// letters, must match exactly.
bool iequal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// True for directories as well as files. Any failure of stat, such as a dangling link or a denied
// directory, counts as absent.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

read_file::~read_file() { close(); }

bool read_file::open(const std::string& path, bool& not_found) {
  // Closing first lets one object be reused, and a failed open leaves it closed rather than on the
  // old file.
  close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // errno is read before another call can change it. ENOTDIR means that a leading part of the path
  // is not a directory, so the file is absent too.
  not_found = fd < 0 && (errno == ENOENT || errno == ENOTDIR);
  if (fd < 0) return false;
  struct stat st {};
  // open succeeds on a directory when only reading is asked for, so anything but a regular file is
  // turned away here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    not_found = false;
    return false;
  }
  handle_ = fd;
  return true;
}

void read_file::close() {
  if (handle_ != invalid) ::close(static_cast<int>(handle_));
  handle_ = invalid;
}

bool read_file::size(std::uint64_t& out) const {
  struct stat st {};
  if (handle_ == invalid || ::fstat(static_cast<int>(handle_), &st) != 0 || st.st_size < 0) return false;
  out = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// pread may return fewer bytes than asked, so the loop goes on until n is used up. End of file
// gives 0 and fails, possibly with the buffer partly filled.
bool read_file::read_at(std::uint64_t offset, void* buffer, std::size_t n) const {
  if (handle_ == invalid) return false;
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    const ssize_t got = ::pread(static_cast<int>(handle_), p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

char path_separator() { return '/'; }

bool find_in_directory(const std::string& dir, const std::string& name, std::string& out) {
  // opendir needs "." for the current directory, while the prefix stays empty so that the result
  // is "name" and not "./name".
  const std::string base = dir.empty() ? std::string(".") : dir;
  const std::string prefix = dir.empty() ? std::string() : (dir.back() == '/' ? dir : dir + "/");
  if (exists(prefix + name)) {
    out = prefix + name;
    return true;
  }
  DIR* d = ::opendir(base.c_str());
  if (d == nullptr) return false;
  std::string best;
  bool found = false;
  while (const dirent* e = ::readdir(d)) {
    const std::string candidate = e->d_name;
    // readdir has no fixed order, so taking the smallest name gives the same answer each time:
    // "DATA" wins over "Data".
    if (iequal(candidate, name) && (!found || candidate < best)) {
      best = candidate;
      found = true;
    }
  }
  ::closedir(d);
  if (found) out = prefix + best;
  return found;
}

bool resolve_path(const std::string& path, std::string& out) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(current);
  std::string resolved;
  std::size_t i = 0;
  // A leading separator leaves an empty first part, which marks an absolute path. Later empty
  // parts, as in "a//b", are skipped.
  if (!parts.empty() && parts[0].empty() && parts.size() > 1) {  // absolute path
    resolved = "/";
    i = 1;
  }
  for (; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // ".." is kept in the path, not cancelled against the part before it, so the system resolves
      // it correctly across symbolic links.
      resolved += resolved.empty() || resolved.back() == '/' ? "../" : "/../";
      continue;
    }
    std::string found;
    // The last part is appended without a lookup, so success does not mean that it exists.
    if (i + 1 == parts.size()) {  // the last component is the database name, without extension
      resolved += (resolved.empty() || resolved.back() == '/') ? part : "/" + part;
      break;
    }
    const std::string dir = resolved.empty() ? std::string() : resolved;
    if (!find_in_directory(dir, part, found)) return false;
    resolved = found;
  }
  out = resolved;
  return true;
}

}  // namespace standin
