// The few operating-system services the DLX API stand-in needs: reading a file at an offset
// and finding a file whose name matches case-insensitively. platform_posix.cpp and
// platform_windows.cpp implement them; nothing else in the stand-in is platform-specific.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace standin {

class read_file {
 public:
  read_file() = default;
  ~read_file();
  read_file(const read_file&) = delete;
  read_file& operator=(const read_file&) = delete;

  // Opens path for reading; false when it cannot be opened (not_found tells whether it is absent).
  bool open(const std::string& path, bool& not_found);
  void close();
  bool is_open() const { return handle_ != invalid; }
  // Size of the file in bytes, or false.
  bool size(std::uint64_t& out) const;
  // Reads exactly n bytes at offset; false on any failure or short read.
  bool read_at(std::uint64_t offset, void* buffer, std::size_t n) const;

 private:
  static constexpr std::intptr_t invalid = -1;
  std::intptr_t handle_ = invalid;
};

// The platform's path separator.
char path_separator();

// Turns a path with '/' or '\' separators into the platform's form, and finds each component
// case-insensitively where the exact name does not exist (an exact match is preferred; among
// several case-insensitive matches the smallest name in byte order is taken). Answers false
// when a component cannot be found. The last component need not exist when may_be_absent.
bool resolve_path(const std::string& path, std::string& out);

// Finds a file named name (case-insensitively) in directory dir; false when there is none.
bool find_in_directory(const std::string& dir, const std::string& name, std::string& out);

}  // namespace standin
