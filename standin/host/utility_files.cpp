// Utility (scratch) files of the host stand-in: in memory up to the host's limit, else real files
// in the process's own scratch directory.
#include "standin/host/utility_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#else
#include <unistd.h>
#endif

#include "standin/host/host_standin.h"
#include "standin/host/scratch_directory.h"

namespace standin {
namespace {

namespace fs = std::filesystem;

// Serves the six file calls of the host's library table on scratch files that are removed when
// closed. A call enters through a plain function, which passes it to the current host's
// `utility_files`; there the lock is taken, the handle and arguments are checked, a planned test
// failure may be injected, and then bytes move to or from memory chunks or a buffered disk file. A
// file starts in memory unless the limit is 0, and moves to disk for good when a write would take
// the open memory files past the limit. Positions stay within 0 to the file's size, so a file has
// no unwritten gaps. After a fork, `owner` keeps a child from using or deleting its parent's disk
// files.
constexpr char utility_kind[] = "UTILITY ";
// Also the threshold at which a single read or write bypasses the buffer: 65536 bytes go straight
// to the descriptor, 65535 go through it.
constexpr std::int64_t disk_buffer_size = 64 * 1024;
constexpr std::int64_t memory_first_chunk = 64 * 1024;
constexpr std::int64_t memory_chunk = utility_memory_chunk;
// Keeps one call's count within the int that `_read` and `_write` return; a longer transfer is
// split, so 3 GiB takes at least three calls.
constexpr std::int64_t largest_transfer = std::int64_t{1} << 30;

// The service table holds function pointers with no object argument, so the state is found through
// the current host at each call.
utility_files& files() { return host::current().family_state<utility_files>(); }

std::string hex_of(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

void close_descriptor(int fd) {
#ifdef _WIN32
  ::_close(fd);
#else
  ::close(fd);
#endif
}

// Reads or writes all n bytes at offset `at`, going on after a partial transfer or an
// interrupted call.
bool read_fully(int fd, char* out, std::int64_t n, std::int64_t at) {
#ifdef _WIN32
  // `_read` has no offset argument, so the descriptor's own position is set once here and moves on
  // with each part. `pread` takes `at` every time and leaves that position alone.
  if (::_lseeki64(fd, at, SEEK_SET) != at) return false;
#endif
  while (n > 0) {
    const std::size_t part = static_cast<std::size_t>(std::min(n, largest_transfer));
#ifdef _WIN32
    const long got = ::_read(fd, out, static_cast<unsigned>(part));
#else
    const ssize_t got = ::pread(fd, out, part, static_cast<off_t>(at));
#endif
    if (got < 0 && errno == EINTR) continue;
    // A result of 0 means the file ended before n bytes were read. That is a failure here, since
    // callers ask only for bytes the file should hold.
    if (got <= 0) return false;
    out += got;
    at += got;
    n -= got;
  }
  return true;
}

bool write_fully(int fd, const char* data, std::int64_t n, std::int64_t at) {
#ifdef _WIN32
  if (::_lseeki64(fd, at, SEEK_SET) != at) return false;
#endif
  while (n > 0) {
    const std::size_t part = static_cast<std::size_t>(std::min(n, largest_transfer));
#ifdef _WIN32
    const long put = ::_write(fd, data, static_cast<unsigned>(part));
#else
    const ssize_t put = ::pwrite(fd, data, part, static_cast<off_t>(at));
#endif
    if (put < 0 && errno == EINTR) continue;
    // Counting 0 as a failure also keeps the loop from spinning when no progress is made.
    if (put <= 0) return false;
    data += put;
    at += put;
    n -= put;
  }
  return true;
}

std::int32_t entry_create(void** file, const tsdlx::file_create_request* request) {
  return files().create(file, request);
}
std::int32_t entry_close(void* file, std::int32_t mode) { return files().close(file, mode); }
std::int32_t entry_seek(void* file, std::int64_t position) { return files().seek(file, position); }
std::int32_t entry_read(void* file, void* buffer, std::int64_t size) { return files().read(file, buffer, size); }
std::int32_t entry_write(void* file, const void* buffer, std::int64_t size) {
  return files().write(file, buffer, size);
}
std::int32_t entry_tell(void* file, std::int64_t* position) { return files().tell(file, position); }

}  // namespace

// The default limit is read once, here; a later change of the default reaches this object only
// through `set_memory_limit`.
utility_files::utility_files() : memory_limit_(default_utility_memory_limit()) {}

// Files still open are cleaned up according to who made them: this process's own are removed,
// while a disk file from before a fork only has its descriptor closed. The directory is released
// last, once the files in it are gone.
utility_files::~utility_files() {
  const std::int64_t pid = current_process_id();
  for (auto& [handle, f] : files_) {
    if (!f->open) continue;
    if (f->owner == pid) {
      remove_file(*f);
    } else if (f->fd >= 0) {
      close_descriptor(f->fd);  // the parent's file stays where it is
      f->fd = -1;
    }
  }
  if (!directory_.empty()) release_scratch_directory_if_unused();
}

// Open memory files stay in memory even when the new limit is below what they hold; the limit is
// next applied when one has to grow. A negative value counts as 0.
void utility_files::set_memory_limit(std::int64_t bytes) {
  const std::lock_guard lock(mutex_);
  memory_limit_ = bytes > 0 ? bytes : 0;
  trim_free_chunks();
}

// Counts only the chunks waiting for reuse, not those of open files. The product is exact because
// `release_chunks` puts only full-length chunks on the free list.
std::int64_t utility_files::memory_kept() const {
  const std::lock_guard lock(mutex_);
  return static_cast<std::int64_t>(free_chunks_.size()) * memory_chunk;
}

// Gives back the free chunks beyond what the limit leaves beside the open memory files.
void utility_files::trim_free_chunks() {
  const std::int64_t room = std::max<std::int64_t>(0, memory_limit_ - memory_in_use_);
  const auto keep = static_cast<std::size_t>(room / memory_chunk);
  if (free_chunks_.size() > keep) free_chunks_.resize(keep);
}

// Plans one failure, of the n-th call from now: with 4 writes counted so far, n = 1 stores 5 and
// the next write fails. It replaces a plan made by `fail_from` for the same operation.
void utility_files::fail_at(utility_op op, std::uint64_t n) {
  const std::lock_guard lock(mutex_);
  fail_at_[index(op)] = counters_[index(op)] + n;
  fail_from_[index(op)] = 0;
}

// Like `fail_at`, but every call from the n-th on fails until the plan is cleared or replaced.
void utility_files::fail_from(utility_op op, std::uint64_t n) {
  const std::lock_guard lock(mutex_);
  fail_from_[index(op)] = counters_[index(op)] + n;
  fail_at_[index(op)] = 0;
}

void utility_files::clear_failures() {
  const std::lock_guard lock(mutex_);
  fail_at_.fill(0);
  fail_from_.fill(0);
}

// Counts the call even when no failure is planned, since plans are stored as absolute call
// numbers. The caller holds the lock, so the observer runs under it too. A `fail_at` plan is
// erased as it fires; a `fail_from` plan stays.
bool utility_files::injected(utility_op op) {
  const std::uint64_t n = ++counters_[index(op)];
  if (observer_) observer_(op, n);
  const std::uint64_t at = fail_at_[index(op)];
  const std::uint64_t from = fail_from_[index(op)];
  if (at != 0 && n == at) {
    fail_at_[index(op)] = 0;
    return true;
  }
  return from != 0 && n >= from;
}

// Closed files keep their entries in `files_`, so the size of the map would count too many.
std::size_t utility_files::open_count() const {
  const std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [handle, f] : files_) n += f->open ? 1 : 0;
  return n;
}

// Takes no lock of its own because `find` does. An unknown handle counts as not open.
bool utility_files::is_open(const void* file) const {
  const utility_file* f = find(file);
  return f && f->open;
}

// Also finds closed files, whose entries `close` leaves in place, so callers have to look at
// `open` themselves.
const utility_file* utility_files::find(const void* file) const {
  const std::lock_guard lock(mutex_);
  auto it = files_.find(file);
  return it == files_.end() ? nullptr : it->second.get();
}

// Reads the whole file without moving its position, adding to the byte count or triggering
// injected failures. An empty result can mean an empty file, but also an unknown or closed handle,
// a disk file of the parent, or a failed read.
std::vector<char> utility_files::contents(const void* file) {
  const std::lock_guard lock(mutex_);
  auto it = files_.find(file);
  if (it == files_.end() || !it->second->open) return {};
  utility_file& f = *it->second;
  std::vector<char> data(static_cast<std::size_t>(f.size));
  if (f.size == 0) return data;
  if (f.in_memory()) {
    memory_read(f, data.data(), 0, f.size);
  } else if (inherited(f) || !disk_read(f, data.data(), 0, f.size)) {
    return {};
  }
  return data;
}

bool utility_files::inherited(const utility_file& f) const { return f.owner != current_process_id(); }

// Unsaved buffer bytes are dropped without a flush, since the file is about to be deleted. The
// descriptor is closed first because Windows does not delete a file that is open in the ordinary
// way.
void utility_files::remove_file(utility_file& f) {
  if (f.in_memory()) {
    release_chunks(f);
  } else {
    close_descriptor(f.fd);
    f.fd = -1;
    f.buffer.reset();
    std::error_code ec;
    // The error code form does not throw on a failed removal; the destructor also comes through
    // here, and an exception leaving it would end the program.
    fs::remove(f.path, ec);
    scratch_file_released();
  }
  f.open = false;
}

// Changes nothing in `f` when no scratch file can be made. `directory_` is remembered so that the
// destructor knows there is a directory to release.
bool utility_files::open_on_disk(utility_file& f) {
  fs::path path;
  const int fd = create_scratch_file(&path);
  if (fd < 0) return false;
  f.fd = fd;
  f.path = path;
  directory_ = path.parent_path();
  f.buffer = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(disk_buffer_size));
  f.buffer_at = 0;
  f.buffer_length = 0;
  f.dirty = false;
  return true;
}

// Moves a memory file to a new disk file with the same content, its chunks written out in
// order; on failure it stays as it was.
bool utility_files::move_to_disk(utility_file& f) {
  const bool opened = open_on_disk(f);
  bool written = opened;
  for (std::size_t i = 0; written && i < f.chunks.size(); ++i) {
    const std::int64_t at = static_cast<std::int64_t>(i) * memory_chunk;
    // Capacity may exceed the content, so only bytes below `f.size` are written. The last chunk
    // gives a short piece, and a chunk wholly past the size gives n <= 0 and is skipped.
    const std::int64_t n = std::min(memory_chunk, f.size - at);
    if (n > 0) written = write_fully(f.fd, f.chunks[i].get(), n, at);
  }
  if (!written) {
    if (opened) {
      close_descriptor(f.fd);
      std::error_code ec;
      fs::remove(f.path, ec);
      scratch_file_released();
    }
    // The chunks have not been touched yet, so clearing the disk fields is enough to make this the
    // same memory file again.
    f.fd = -1;
    f.path.clear();
    f.buffer.reset();
    return false;
  }
  // Only now that every byte is on disk may the chunks go; releasing them earlier would leave
  // nothing to fall back on after a failed write.
  release_chunks(f);
  ++spilled_;
  return true;
}

// Gives up a memory file's chunks: the full ones go to the free list while it stays within the
// limit less what the open memory files hold, the rest back to the heap.
void utility_files::release_chunks(utility_file& f) {
  // The file's own share is taken off first, so that its chunks can fill the room they leave. With
  // a limit of 4 chunks and other files holding 1, up to 3 free chunks are kept.
  memory_in_use_ -= f.capacity;
  const std::int64_t room = std::max<std::int64_t>(0, memory_limit_ - memory_in_use_);
  const auto keep = static_cast<std::size_t>(room / memory_chunk);
  for (std::size_t i = 0; i < f.chunks.size(); ++i) {
    // Only the last chunk can be shorter than full, and it is full exactly when the capacity is a
    // multiple of the chunk size. A short one must not reach the free list, whose chunks
    // `memory_grow` takes to be full length.
    const bool full = i + 1 < f.chunks.size() || f.capacity % memory_chunk == 0;
    if (full && free_chunks_.size() < keep) free_chunks_.push_back(std::move(f.chunks[i]));
  }
  f.chunks.clear();
  f.capacity = 0;
}

// On failure the buffer stays dirty with its range unchanged, so a later flush tries the same
// bytes again.
bool utility_files::flush(utility_file& f) {
  if (!f.dirty) return true;
  if (!write_fully(f.fd, f.buffer.get(), f.buffer_length, f.buffer_at)) return false;
  f.dirty = false;
  return true;
}

// Takes the offset before the length, the other way round from `read_fully`. The caller keeps the
// range within the file's size. With bytes 0 to 65535 buffered, a read of 10000 at 60000 copies
// 5536 from the buffer, refills it from 65536 on and copies the other 4464.
bool utility_files::disk_read(utility_file& f, char* out, std::int64_t at, std::int64_t n) {
  // What the buffer holds is served from it; the rest is read through it, or straight into
  // `out` when it is at least a buffer long.
  while (n > 0) {
    if (at >= f.buffer_at && at < f.buffer_at + f.buffer_length) {
      const std::int64_t part = std::min(n, f.buffer_at + f.buffer_length - at);
      std::memcpy(out, f.buffer.get() + (at - f.buffer_at), static_cast<std::size_t>(part));
      out += part;
      at += part;
      n -= part;
      continue;
    }
    // Unsaved bytes must reach the file before the buffer is reused, and also before a direct
    // read, whose range may cover them.
    if (!flush(f)) return false;
    // Marks the buffer as holding nothing, so a failed refill cannot leave a range that no longer
    // matches its bytes.
    f.buffer_length = 0;
    if (n >= disk_buffer_size) return read_fully(f.fd, out, n, at);
    const std::int64_t want = std::min(disk_buffer_size, f.size - at);
    if (want <= 0 || !read_fully(f.fd, f.buffer.get(), want, at)) return false;
    // The range is set only after the refill succeeded; the loop then comes round and serves the
    // bytes from the buffer.
    f.buffer_at = at;
    f.buffer_length = want;
  }
  return true;
}

bool utility_files::disk_write(utility_file& f, const char* data, std::int64_t at, std::int64_t n) {
  // Writes that follow each other gather in the buffer; any other write first writes the
  // buffer back and then stands for what the buffer held.
  if (f.dirty && at == f.buffer_at + f.buffer_length && f.buffer_length + n <= disk_buffer_size) {
    std::memcpy(f.buffer.get() + f.buffer_length, data, static_cast<std::size_t>(n));
    f.buffer_length += n;
    return true;
  }
  // Flushing first keeps overlapping writes in order: the older bytes reach the file before the
  // newer ones can.
  if (!flush(f)) return false;
  f.buffer_length = 0;
  if (n >= disk_buffer_size) return write_fully(f.fd, data, n, at);
  std::memcpy(f.buffer.get(), data, static_cast<std::size_t>(n));
  f.buffer_at = at;
  f.buffer_length = n;
  f.dirty = true;
  return true;
}

// Makes the chunks of a memory file hold at least `end` bytes, within the limit (the caller has
// checked that `end` fits beside the other memory files). A new chunk is a free one where the
// limit has room for a full chunk; otherwise a block of the heap, the first of a file at least
// memory_first_chunk bytes and doubling, and a later one as long as the limit allows. A chunk
// shorter than full is replaced by a longer one, its bytes copied: at most one chunk's worth.
void utility_files::memory_grow(utility_file& f, std::int64_t end) {
  // What the other memory files hold. It stays fixed during the loop, as only this file's capacity
  // changes, and the total is put together again at the end.
  const std::int64_t others = memory_in_use_ - f.capacity;
  while (f.capacity < end) {
    // Capacity that is not a multiple of the chunk size means the last chunk is short. It has to
    // be replaced before another is added, because `for_each_piece` finds a byte's chunk by
    // dividing its offset by the chunk size.
    const bool short_last = !f.chunks.empty() && f.capacity % memory_chunk != 0;
    const std::size_t index = short_last ? f.chunks.size() - 1 : f.chunks.size();
    const std::int64_t start = static_cast<std::int64_t>(index) * memory_chunk;
    const std::int64_t had = short_last ? f.capacity - start : 0;
    const std::int64_t need = std::min(end - start, memory_chunk);
    const std::int64_t room = memory_limit_ - others - start;  // at least `need`
    std::unique_ptr<char[]> chunk;
    std::int64_t length = 0;
    if (!free_chunks_.empty() && room >= memory_chunk) {
      chunk = std::move(free_chunks_.back());
      free_chunks_.pop_back();
      length = memory_chunk;
    } else {
      length = std::min(room, memory_chunk);
      // Doubling keeps small files small without copying at each write. With no free chunk, and
      // with chunk size and room above these numbers, a first write of 100 bytes gets 65536;
      // growing to 70000 then gives the larger of 70000 and 131072, so 131072.
      if (index == 0 || short_last) length = std::min(length, std::max({need, had * 2, memory_first_chunk}));
      chunk = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(length));
    }
    if (short_last) {
      // `f.size` does not yet include the pending write, so just the bytes written so far are
      // copied. The rest of a chunk is uninitialised, which does no harm because reads stop at the
      // size.
      const std::int64_t valid = std::clamp<std::int64_t>(f.size - start, 0, had);
      if (valid > 0) std::memcpy(chunk.get(), f.chunks[index].get(), static_cast<std::size_t>(valid));
      f.chunks[index] = std::move(chunk);
    } else {
      f.chunks.push_back(std::move(chunk));
    }
    f.capacity = start + length;
  }
  memory_in_use_ = others + f.capacity;
}

namespace {

// Hands `visit` each piece of bytes [at, at + n) of a memory file that lies in one chunk: the
// chunk's bytes at that place, how many, and how far into the range the piece begins.
template <typename Visit>
void for_each_piece(const utility_file& f, std::int64_t at, std::int64_t n, Visit visit) {
  // A range that starts 10 bytes before a chunk's end and is 30 long gives a piece of 10 with
  // `done` 0, then a piece of 20 from the start of the next chunk with `done` 10.
  for (std::int64_t done = 0; done < n;) {
    const std::int64_t offset = (at + done) % memory_chunk;
    const std::int64_t part = std::min(n - done, memory_chunk - offset);
    visit(f.chunks[static_cast<std::size_t>((at + done) / memory_chunk)].get() + offset, static_cast<std::size_t>(part),
          static_cast<std::size_t>(done));
    done += part;
  }
}

}  // namespace

void utility_files::memory_read(const utility_file& f, char* out, std::int64_t at, std::int64_t n) const {
  for_each_piece(f, at, n,
                 [&](const char* piece, std::size_t part, std::size_t done) { std::memcpy(out + done, piece, part); });
}

// Writes at the file's position but leaves moving the position and size to `write`, which does so
// only on success.
bool utility_files::memory_write(utility_file& f, const char* data, std::int64_t n) {
  const std::int64_t end = f.position + n;
  if (end > f.capacity) {
    // This file's present capacity is replaced by `end` in the sum. With a limit of 1000 and 700
    // in use, 200 of it by this file, an `end` of 500 still fits and 501 moves the file to disk.
    if (memory_in_use_ - f.capacity + end > memory_limit_) {
      // Past the limit: the file goes on on disk.
      if (!move_to_disk(f)) return false;
      return disk_write(f, data, f.position, n);
    }
    memory_grow(f, end);
  }
  for_each_piece(f, f.position, n,
                 [&](char* piece, std::size_t part, std::size_t done) { std::memcpy(piece, data + done, part); });
  return true;
}

// Turns a handle into an open file, or reports a fault on the host and answers null. It takes no
// lock, unlike `find`, so the caller must hold it already.
utility_file* utility_files::open_file(void* file, const char* service) {
  host& h = host::current();
  if (!file) {
    h.fault(std::string(service) + ": null file handle");
    return nullptr;
  }
  auto it = files_.find(file);
  if (it == files_.end()) {
    h.fault(std::string(service) + ": unknown file handle " + hex_of(file));
    return nullptr;
  }
  // A closed file's entry and object are kept, so a second close or late use is told apart from an
  // unknown handle, and a new file cannot be given the same address.
  if (!it->second->open) {
    h.fault(std::string(service) + ": file " + hex_of(file) + " is already closed");
    return nullptr;
  }
  return it->second.get();
}

std::int32_t utility_files::create(void** file, const tsdlx::file_create_request* request) {
  const std::lock_guard lock(mutex_);
  host& h = host::current();
  if (!file || !request) {
    h.fault("file_create: null file address or request");
    return utility_error_argument;
  }
  *file = nullptr;
  if (std::memcmp(request->kind, utility_kind, sizeof request->kind) != 0) {
    h.fault("file_create: only utility files (kind \"UTILITY \") are served");
    return utility_error_argument;
  }
  // The checks above come first, so a call with bad arguments is not counted as a create.
  if (injected(utility_op::create)) return utility_error_create;

  auto f = std::make_unique<utility_file>();
  f->request = *request;
  f->owner = current_process_id();
  if (memory_limit_ == 0 && !open_on_disk(*f)) return utility_error_create;
  // The object's address serves as the handle and must be taken before the next line moves the
  // pointer away.
  void* handle = f.get();
  files_.emplace(handle, std::move(f));
  *file = handle;
  return 0;
}

std::int32_t utility_files::close(void* file, std::int32_t mode) {
  const std::lock_guard lock(mutex_);
  utility_file* f = open_file(file, "file_close");
  if (!f) return utility_error_handle;
  // An injected failure returns before anything is released: the file stays open and can be closed
  // again.
  if (injected(utility_op::close)) return utility_error_io;
  // The mode is only recorded; it does not change what happens to the file.
  f->close_mode = mode;
  if (!f->in_memory() && inherited(*f)) {
    // The parent's file: this process lets go of it and leaves it to the parent.
    close_descriptor(f->fd);
    f->fd = -1;
    f->buffer.reset();
    f->open = false;
    return 0;
  }
  remove_file(*f);
  return 0;
}

std::int32_t utility_files::seek(void* file, std::int64_t position) {
  const std::lock_guard lock(mutex_);
  utility_file* f = open_file(file, "file_seek");
  if (!f) return utility_error_handle;
  if (injected(utility_op::seek)) return utility_error_seek;
  // After a fork, both processes' descriptors refer to the same file, so a child is refused seek,
  // read, write and tell on its parent's disk file.
  if (!f->in_memory() && inherited(*f)) return utility_error_seek;
  // Tested before the range check, so the special value is not taken for an ordinary position.
  if (position == tsdlx::file_position_end) {
    f->position = f->size;
    return 0;
  }
  // A position equal to the size is allowed, for appending. Going beyond it is refused, since a
  // write there would leave bytes that were never set.
  if (position < 0 || position > f->size) {
    host::current().fault("file_seek: position " + std::to_string(position) + " outside the file of " +
                          std::to_string(f->size) + " bytes");
    return utility_error_seek;
  }
  f->position = position;
  return 0;
}

std::int32_t utility_files::read(void* file, void* buffer, std::int64_t size) {
  const std::lock_guard lock(mutex_);
  utility_file* f = open_file(file, "file_read");
  if (!f) return utility_error_handle;
  if (size < 0 || (size > 0 && !buffer)) {
    host::current().fault("file_read: bad buffer or size " + std::to_string(size));
    return utility_error_argument;
  }
  if (injected(utility_op::read)) return utility_error_read;
  if (size == 0) return 0;
  if (!f->in_memory() && inherited(*f)) return utility_error_read;
  if (f->position >= f->size) return utility_end_of_file;
  // Reading 80 bytes at position 60 of a 100-byte file delivers 40, moves to 100 and answers
  // `utility_short_read`; the next read answers `utility_end_of_file` and delivers nothing.
  const std::int64_t n = std::min(size, f->size - f->position);
  if (f->in_memory()) {
    memory_read(*f, static_cast<char*>(buffer), f->position, n);
  } else if (!disk_read(*f, static_cast<char*>(buffer), f->position, n)) {
    return utility_error_read;
  }
  f->position += n;
  bytes_read_ += static_cast<std::uint64_t>(n);
  return n == size ? 0 : utility_short_read;
}

std::int32_t utility_files::write(void* file, const void* buffer, std::int64_t size) {
  const std::lock_guard lock(mutex_);
  utility_file* f = open_file(file, "file_write");
  if (!f) return utility_error_handle;
  if (size < 0 || (size > 0 && !buffer)) {
    host::current().fault("file_write: bad buffer or size " + std::to_string(size));
    return utility_error_argument;
  }
  // Comes before the test for size 0, so empty writes are counted and can be made to fail too.
  if (injected(utility_op::write)) return utility_error_write;
  if (size == 0) return 0;
  if (!f->in_memory() && inherited(*f)) return utility_error_write;
  const char* data = static_cast<const char*>(buffer);
  const bool written = f->in_memory() ? memory_write(*f, data, size) : disk_write(*f, data, f->position, size);
  if (!written) return utility_error_write;
  // Position and size change only after the whole write succeeded. The size takes the larger value
  // because a write inside the file must not shorten it.
  f->position += size;
  bytes_written_ += static_cast<std::uint64_t>(size);
  f->size = std::max(f->size, f->position);
  return 0;
}

std::int32_t utility_files::tell(void* file, std::int64_t* position) {
  const std::lock_guard lock(mutex_);
  utility_file* f = open_file(file, "file_tell");
  if (!f) return utility_error_handle;
  if (!position) {
    host::current().fault("file_tell: null position address");
    return utility_error_argument;
  }
  if (injected(utility_op::tell)) return utility_error_io;
  if (!f->in_memory() && inherited(*f)) return utility_error_io;
  *position = f->position;
  // The position is set in both cases; the status only adds whether it is at the end. An empty
  // file therefore gives position 0 together with `utility_end_of_file`.
  return f->position >= f->size ? utility_end_of_file : 0;
}

// Fills just the six file entries and leaves the rest of the table as it is.
void install_utility_file_services(tsdlx::library_services& table) {
  table.file_create = entry_create;
  table.file_close = entry_close;
  table.file_seek = entry_seek;
  table.file_read = entry_read;
  table.file_write = entry_write;
  table.file_tell = entry_tell;
}

}  // namespace standin
