// Utility (scratch) files of the host stand-in: the library services file_create, file_close,
// file_seek, file_read, file_write and file_tell.
//
// Each utility file is a real temporary file in a directory of its own under the system's
// temporary directory (one directory per host, made at the first file_create). The file is
// deleted when it is closed; whatever is still open when the host is destroyed is closed and
// deleted then, and the directory goes with it. Positions are byte offsets from the start of
// the file; file_seek also takes tsdlx::file_position_end (-2) for the end of the file.
//
// Answers of the services:
//   file_create  0; utility_error_create when the file cannot be made (*file is set to null).
//   file_close   0; utility_error_handle for a null, unknown or already closed file.
//   file_seek    0; utility_error_seek for a position past the end or negative (other than -2).
//   file_read    0 when all `size` bytes were read; 0x801 when the position was at the end and
//                nothing was read; utility_short_read when fewer than `size` bytes were left
//                (those bytes are read and the position is then at the end); utility_error_read
//                when the system read fails.
//   file_write   0; utility_error_write when the system write fails.
//   file_tell    0, or 0x801 when the position is at the end of the file (also for an empty
//                file); the position is written in both cases.
// A null, unknown or closed file handle, a second close, a null request or output pointer, a
// negative size and a kind other than "UTILITY " are contract faults (host::fault) and answer
// utility_error_handle or utility_error_argument. None of the error codes, with its bits
// 0x803FFFFF kept, equals 0x801: only the end of the file reads as the end of the file.
//
// Failure injection, for testing a caller's error paths: through the family state,
//   auto& files = h.family_state<standin::utility_files>();
//   files.fail_at(standin::utility_op::write, 3);  // the 3rd file_write from now fails
//   files.fail_from(standin::utility_op::read, 1); // every file_read from now on fails
//   files.clear_failures();
// An injected failure answers the operation's error code (create: utility_error_create,
// write: utility_error_write, read: utility_error_read, seek: utility_error_seek, tell and
// close: utility_error_io) and changes nothing; an injected close failure leaves the file open.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/service_groups.h"

namespace standin {

constexpr std::int32_t utility_end_of_file = 0x801;
constexpr std::int32_t utility_error_create = static_cast<std::int32_t>(0x80000E01u);
constexpr std::int32_t utility_error_write = static_cast<std::int32_t>(0x80000E02u);
constexpr std::int32_t utility_error_read = static_cast<std::int32_t>(0x80000E03u);
constexpr std::int32_t utility_short_read = static_cast<std::int32_t>(0x80000E04u);
constexpr std::int32_t utility_error_seek = static_cast<std::int32_t>(0x80000E05u);
constexpr std::int32_t utility_error_handle = static_cast<std::int32_t>(0x80000E06u);
constexpr std::int32_t utility_error_argument = static_cast<std::int32_t>(0x80000E07u);
constexpr std::int32_t utility_error_io = static_cast<std::int32_t>(0x80000E08u);

enum class utility_op { create, close, seek, read, write, tell };
constexpr std::size_t utility_op_count = 6;

// One utility file. Its address is the handle the module holds; records are kept (closed)
// until the host goes, so a handle is never reused and a second close is recognised.
struct utility_file {
  std::filesystem::path path;
  std::fstream stream;
  std::int64_t size = 0;        // bytes in the file
  std::int64_t position = 0;    // where the next read or write begins
  std::int64_t stream_at = -1;  // where the stream stands; -1 unknown
  int last_op = 0;              // 1 read, 2 write: a switch needs a seek of the stream
  bool open = true;
  std::int32_t close_mode = 0;
  tsdlx::file_create_request request{};
};

class utility_files {
 public:
  utility_files() = default;
  ~utility_files();
  utility_files(const utility_files&) = delete;
  utility_files& operator=(const utility_files&) = delete;

  // ---- Failure injection ----
  void fail_at(utility_op op, std::uint64_t n);    // the n-th call from now fails (1 = next)
  void fail_from(utility_op op, std::uint64_t n);  // the n-th and every later call fails
  void clear_failures();
  std::uint64_t calls(utility_op op) const { return counters_[index(op)]; }
  // Called at every counted call with the operation and its number (1 = the first of its kind),
  // before an injected failure is decided.
  void observe_calls(std::function<void(utility_op, std::uint64_t)> observer) { observer_ = std::move(observer); }
  // Bytes moved by file_read and file_write so far, over every file.
  std::uint64_t bytes_read() const { return bytes_read_; }
  std::uint64_t bytes_written() const { return bytes_written_; }

  // ---- Inspection, for tests ----
  std::size_t created_count() const { return files_.size(); }
  std::size_t open_count() const;
  bool is_open(const void* file) const;
  // The file record of a handle (open or closed), or null for an unknown one.
  const utility_file* find(const void* file) const;
  // The whole content of an open file (the position is left as it was); empty when unknown.
  std::vector<char> contents(const void* file);
  const std::filesystem::path& directory() const { return directory_; }

  // ---- The services' work (called by the entry points) ----
  std::int32_t create(void** file, const tsdlx::file_create_request* request);
  std::int32_t close(void* file, std::int32_t mode);
  std::int32_t seek(void* file, std::int64_t position);
  std::int32_t read(void* file, void* buffer, std::int64_t size);
  std::int32_t write(void* file, const void* buffer, std::int64_t size);
  std::int32_t tell(void* file, std::int64_t* position);

 private:
  static std::size_t index(utility_op op) { return static_cast<std::size_t>(op); }
  bool injected(utility_op op);
  utility_file* open_file(void* file, const char* service);
  bool make_directory();
  void remove_file(utility_file& f);

  std::map<const void*, std::unique_ptr<utility_file>> files_;
  std::filesystem::path directory_;
  std::uint64_t next_number_ = 0;
  std::array<std::uint64_t, utility_op_count> counters_{};
  std::uint64_t bytes_read_ = 0;
  std::uint64_t bytes_written_ = 0;
  std::array<std::uint64_t, utility_op_count> fail_at_{};
  std::array<std::uint64_t, utility_op_count> fail_from_{};
  std::function<void(utility_op, std::uint64_t)> observer_;
};

// Fills the utility-file entries of the library services.
void install_utility_file_services(tsdlx::library_services& table);

}  // namespace standin
