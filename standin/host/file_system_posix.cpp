// The file-system questions of the file services on POSIX systems: stat for a path, and the
// directory entries' own kinds (d_type) for a listing, with one fstatat only for an entry
// whose kind the directory entry does not give (a link, or a file system without d_type).
#include "standin/host/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace standin {
namespace {

void fill(const struct stat& st, tsdlx::file_info_block& info) {
  info = {};
  if (S_ISDIR(st.st_mode)) info.attributes |= tsdlx::file_attribute_directory;
  if (S_ISREG(st.st_mode)) {
    info.attributes |= tsdlx::file_attribute_file;
    info.size = static_cast<std::int64_t>(st.st_size);
  }
  info.modified = static_cast<std::int64_t>(st.st_mtime);
}

}  // namespace

bool query_path(const std::filesystem::path& path, tsdlx::file_info_block& info) {
  info = {};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  fill(st, info);
  return true;
}

bool list_directory(const std::filesystem::path& path, std::vector<listed_entry>& entries, std::uint64_t& queries) {
  DIR* directory = ::opendir(path.c_str());
  if (!directory) return false;
  bool read_to_end = true;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(directory);
    if (!e) {
      read_to_end = errno == 0;
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    listed_entry entry;
    entry.file_name = e->d_name;
    bool known = false;
#ifdef DT_UNKNOWN
    switch (e->d_type) {
      case DT_REG: entry.info.attributes = tsdlx::file_attribute_file; known = true; break;
      case DT_DIR: entry.info.attributes = tsdlx::file_attribute_directory; known = true; break;
      case DT_FIFO:
      case DT_SOCK:
      case DT_CHR:
      case DT_BLK: known = true; break;  // neither a file nor a directory
      default: break;                    // a link, or a kind the file system does not give
    }
#endif
    if (!known) {
      ++queries;
      struct stat st {};
      if (::fstatat(::dirfd(directory), e->d_name, &st, 0) == 0) fill(st, entry.info);
      // else a link to nothing: neither a file nor a directory, and nothing more to learn
      entry.complete = true;
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(directory);
  return read_to_end;
}

}  // namespace standin
