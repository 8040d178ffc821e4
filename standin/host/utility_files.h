// Utility (scratch) files of the host stand-in: the library services file_create, file_close,
// file_seek, file_read, file_write and file_tell.
//
// A utility file is of one of two kinds, chosen by the host's memory limit (set_memory_limit;
// a new host takes default_utility_memory_limit(), which is 0 unless a program asked for memory
// files, see scratch_directory.h):
//   - on disk (limit 0, the default): a real file u<N>.tmp, created exclusively in the process's
//     own scratch directory (scratch_directory.h) and read and written through a buffer of the
//     stand-in's own;
//   - in memory: the bytes are kept in chunks of the host's heap while the host's memory files
//     hold at most `limit` bytes together; a write that would pass the limit moves that file to
//     disk first (its content copied to a new disk file), and it goes on there.
// A memory file is a row of chunks of utility_memory_chunk bytes each, byte p in chunk
// p / utility_memory_chunk, so growing never copies what is written. Only the last chunk may be
// shorter: a file's first chunk starts at 64 KiB and doubles up to the full size (a tiny file
// stays tiny), and a chunk cut short by the limit grows the same way when room is made. What
// counts against the limit is the bytes of the chunks the open memory files hold. The full
// chunks of a closed or spilled file are kept in a free list (at most the limit less what the
// open memory files hold; given back when the host goes) and handed to the next file before
// any new block, so that it writes into pages the process has touched already.
// The answers, the handles and the failure injection are the same for both kinds. The file is
// deleted when it is closed; whatever is still open when the host is destroyed is closed and
// deleted then, and the process's directory goes with the last of its files. Positions are
// byte offsets from the start of the file; file_seek also takes tsdlx::file_position_end (-2)
// for the end of the file.
//
// In a forked child, memory files are the child's own copies and go on working; a disk file
// made by the parent is the parent's: the child's operations on it answer the operation's error
// code (close answers 0 and leaves the parent's file alone), and the child's destruction of the
// host never removes the parent's files. The services may be called from several threads.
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
#include <map>
#include <memory>
#include <mutex>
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

// The size of a memory file's chunks (its first chunk is smaller while the file is small).
constexpr std::int64_t utility_memory_chunk = std::int64_t{1} << 20;

enum class utility_op { create, close, seek, read, write, tell };
constexpr std::size_t utility_op_count = 6;

// One utility file. Its address is the handle the module holds; records are kept (closed)
// until the host goes, so a handle is never reused and a second close is recognised.
struct utility_file {
  std::filesystem::path path;   // the disk file; empty while the file is in memory
  std::int64_t size = 0;        // bytes in the file
  std::int64_t position = 0;    // where the next read or write begins
  bool open = true;
  std::int32_t close_mode = 0;
  tsdlx::file_create_request request{};
  std::int64_t owner = 0;       // the process that made the file

  bool in_memory() const { return fd < 0; }

  // In memory: the bytes, in `chunks` of `capacity` bytes together; every chunk but the last
  // holds utility_memory_chunk bytes.
  std::vector<std::unique_ptr<char[]>> chunks;
  std::int64_t capacity = 0;
  // On disk: the descriptor and one buffer of bytes [buffer_at, buffer_at + buffer_length),
  // written back first when `dirty`.
  int fd = -1;
  std::unique_ptr<char[]> buffer;
  std::int64_t buffer_at = 0;
  std::int64_t buffer_length = 0;
  bool dirty = false;
};

class utility_files {
 public:
  utility_files();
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
  // The scratch directory of the last disk file made (empty before the first).
  const std::filesystem::path& directory() const { return directory_; }
  // Bytes that the memory files may hold together; 0 makes every new file a disk file.
  void set_memory_limit(std::int64_t bytes);
  std::int64_t memory_limit() const { return memory_limit_; }
  std::int64_t memory_in_use() const { return memory_in_use_; }
  // Bytes of the free chunks kept for later memory files (not counted in memory_in_use()).
  std::int64_t memory_kept() const;
  // How many files went from memory to disk.
  std::uint64_t spilled_count() const { return spilled_; }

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
  void remove_file(utility_file& f);
  bool open_on_disk(utility_file& f);
  bool move_to_disk(utility_file& f);
  bool flush(utility_file& f);
  bool disk_read(utility_file& f, char* out, std::int64_t at, std::int64_t n);
  bool disk_write(utility_file& f, const char* data, std::int64_t at, std::int64_t n);
  bool memory_write(utility_file& f, const char* data, std::int64_t n);
  void memory_grow(utility_file& f, std::int64_t end);
  void memory_read(const utility_file& f, char* out, std::int64_t at, std::int64_t n) const;
  void release_chunks(utility_file& f);
  void trim_free_chunks();
  bool inherited(const utility_file& f) const;

  std::map<const void*, std::unique_ptr<utility_file>> files_;
  std::filesystem::path directory_;
  std::int64_t memory_limit_ = 0;
  std::int64_t memory_in_use_ = 0;
  std::uint64_t spilled_ = 0;
  // Full chunks of closed memory files, kept for the next ones (not counted in memory_in_use_).
  std::vector<std::unique_ptr<char[]>> free_chunks_;
  // Every service and inspection holds it: the host's threads may share the files.
  mutable std::recursive_mutex mutex_;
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
