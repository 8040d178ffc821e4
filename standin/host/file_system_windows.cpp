// The file-system questions of the file services on Windows: GetFileAttributesExW for a path,
// and the find data of FindFirstFileW/FindNextFileW for a listing, which already hold each
// entry's kind, size and modification time. Only a reparse point (a link) costs a further
// question, to learn what it leads to.
#include "standin/host/file_system.h"

#include <windows.h>

#include <chrono>
#include <exception>
#include <system_error>

namespace standin {
namespace {

// Seconds since 1970 UTC of a FILETIME (100-nanosecond ticks since 1601 UTC).
std::int64_t unix_seconds(const FILETIME& time) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

void fill(DWORD attributes, DWORD size_high, DWORD size_low, const FILETIME& written, tsdlx::file_info_block& info) {
  info = {};
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.attributes |= tsdlx::file_attribute_directory;
  } else if (!(attributes & FILE_ATTRIBUTE_DEVICE)) {
    info.attributes |= tsdlx::file_attribute_file;
    info.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(size_high) << 32) | size_low);
  }
  info.modified = unix_seconds(written);
}

// A reparse point described by what it leads to; false when it leads nowhere.
bool query_followed(const std::filesystem::path& path, tsdlx::file_info_block& info) {
  info = {};
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return false;
  if (std::filesystem::is_directory(status)) info.attributes |= tsdlx::file_attribute_directory;
  if (std::filesystem::is_regular_file(status)) {
    info.attributes |= tsdlx::file_attribute_file;
    const auto size = std::filesystem::file_size(path, error);
    info.size = error ? 0 : static_cast<std::int64_t>(size);
  }
  const auto written = std::filesystem::last_write_time(path, error);
  if (!error) {
    const auto system = std::chrono::file_clock::to_sys(written);
    info.modified = std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
  }
  return true;
}

}  // namespace

bool query_path(const std::filesystem::path& path, tsdlx::file_info_block& info) {
  info = {};
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return query_followed(path, info);
  fill(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime, info);
  return true;
}

bool list_directory(const std::filesystem::path& path, std::vector<listed_entry>& entries, std::uint64_t& queries) {
  WIN32_FIND_DATAW data{};
  const std::filesystem::path pattern = path / L"*";
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool read_to_end = true;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    listed_entry entry;
    try {
      entry.file_name = std::filesystem::path(name).string();
    } catch (const std::exception&) {
      continue;  // a name the narrow encoding cannot hold: no caller could name that file
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      ++queries;
      query_followed(path / name, entry.info);  // a link to nothing is neither a file nor a directory
      entry.complete = true;
    } else {
      fill(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime, entry.info);
      entry.complete = true;
    }
    entries.push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  if (GetLastError() != ERROR_NO_MORE_FILES) read_to_end = false;
  FindClose(find);
  return read_to_end;
}

}  // namespace standin
