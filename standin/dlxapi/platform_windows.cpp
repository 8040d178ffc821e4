// Windows implementation of the stand-in's file services. Windows file names are already
// case-insensitive, so lookups only normalise the separators.
#include "standin/dlxapi/platform.h"

#include <windows.h>

namespace standin {

read_file::~read_file() { close(); }

bool read_file::open(const std::string& path, bool& not_found) {
  close();
  // Other readers may share the file, but a request to open it for writing fails while this handle
  // is open.
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // The error code is read at once, before another call can replace it.
    const DWORD error = ::GetLastError();
    not_found = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return false;
  }
  not_found = false;
  // INVALID_HANDLE_VALUE is -1, the same value as invalid, so the closed state looks alike on both
  // platforms.
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

void read_file::close() {
  if (handle_ != invalid) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = invalid;
}

bool read_file::size(std::uint64_t& out) const {
  LARGE_INTEGER size;
  if (handle_ == invalid || !::GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) return false;
  out = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

bool read_file::read_at(std::uint64_t offset, void* buffer, std::size_t n) const {
  if (handle_ == invalid) return false;
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    OVERLAPPED at{};
    // The 64-bit offset is split in two: 0x100000010 becomes 0x10 and a high part of 1. Each round
    // starts from a fresh structure with the advanced offset.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // ReadFile takes a 32-bit length, so larger reads go in steps of at most 1 GiB.
    const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    DWORD got = 0;
    // A read at the end of the file gives no bytes, which counts as a short read and fails.
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), p, want, &got, &at) || got == 0) return false;
    p += got;
    n -= got;
    offset += got;
  }
  return true;
}

char path_separator() { return '\\'; }

// The result keeps the caller's spelling of the name, not the one stored on disk.
bool find_in_directory(const std::string& dir, const std::string& name, std::string& out) {
  std::string prefix = dir;
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/') prefix += '\\';
  const std::string path = prefix + name;
  if (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  out = path;
  return true;
}

// No component is looked up here, so a missing directory shows only when a file is opened or
// searched for.
bool resolve_path(const std::string& path, std::string& out) {
  out = path;
  for (char& c : out)
    if (c == '/') c = '\\';
  return true;
}

}  // namespace standin
