// Utility (scratch) files of the host stand-in, backed by real temporary files.
#include "standin/host/utility_files.h"

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "standin/host/host_standin.h"

namespace standin {
namespace {

namespace fs = std::filesystem;

// Serves scratch files to the engine, each backed by a real file in a temporary directory made on
// first use. The table's entry functions forward to the utility_files object of the current host,
// and a handle is the address of the utility_file record it owns. Operations check the handle,
// then let injected count the call and perhaps make it fail, before they touch the stream.
// Position and size are kept in the record, and the stream is moved only when it no longer agrees
// with them.
constexpr char utility_kind[] = "UTILITY ";
// Values of last_op; 0 stands for neither and makes the next read or write reposition the stream.
constexpr int op_read = 1;
constexpr int op_write = 2;

// Fetched anew on each call, so the entries follow whichever host is current.
utility_files& files() { return host::current().family_state<utility_files>(); }

std::string hex_of(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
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

// Streams are closed and their files removed before the directory goes. The error_code forms are
// used so that a failed removal does not throw from the destructor.
utility_files::~utility_files() {
  for (auto& [handle, f] : files_)
    if (f->open) remove_file(*f);
  if (!directory_.empty()) {
    std::error_code ec;
    fs::remove_all(directory_, ec);
  }
}

// Makes one later call fail, counted from now: after 5 calls, n = 2 hits call 7. It replaces a
// failure set by fail_from for the same operation.
void utility_files::fail_at(utility_op op, std::uint64_t n) {
  fail_at_[index(op)] = counters_[index(op)] + n;
  fail_from_[index(op)] = 0;
}

// Like fail_at, but the failure lasts: the n-th call from now and those after it fail until
// clear_failures or a new setting.
void utility_files::fail_from(utility_op op, std::uint64_t n) {
  fail_from_[index(op)] = counters_[index(op)] + n;
  fail_at_[index(op)] = 0;
}

// The call counters keep running; only the planned failures are dropped.
void utility_files::clear_failures() {
  fail_at_.fill(0);
  fail_from_.fill(0);
}

// Must be called once per operation, since it also does the counting. The limits are read after
// the observer has run, so a change the observer makes already applies to this call.
bool utility_files::injected(utility_op op) {
  const std::uint64_t n = ++counters_[index(op)];
  if (observer_) observer_(op, n);
  const std::uint64_t at = fail_at_[index(op)];
  const std::uint64_t from = fail_from_[index(op)];
  if (at != 0 && n == at) {
    // Disarmed once hit, so a retry of the same operation can succeed.
    fail_at_[index(op)] = 0;
    return true;
  }
  return from != 0 && n >= from;
}

// Closed files stay in the map and have to be left out of the count.
std::size_t utility_files::open_count() const {
  std::size_t n = 0;
  for (const auto& [handle, f] : files_) n += f->open ? 1 : 0;
  return n;
}

bool utility_files::is_open(const void* file) const {
  const utility_file* f = find(file);
  return f && f->open;
}

const utility_file* utility_files::find(const void* file) const {
  auto it = files_.find(file);
  return it == files_.end() ? nullptr : it->second.get();
}

// Reads the whole file through its own stream without moving the caller's position or counting as
// a read. An unknown or closed handle gives an empty result, just like an empty file.
std::vector<char> utility_files::contents(const void* file) {
  auto it = files_.find(file);
  if (it == files_.end() || !it->second->open) return {};
  utility_file& f = *it->second;
  std::vector<char> data(static_cast<std::size_t>(f.size));
  f.stream.clear();
  f.stream.seekg(0);
  if (f.size > 0) f.stream.read(data.data(), static_cast<std::streamsize>(f.size));
  f.stream.clear();
  // No file position is -1, so the next read or write has to seek before using the stream.
  f.stream_at = -1;
  return data;
}

bool utility_files::make_directory() {
  if (!directory_.empty()) return true;
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return false;
  std::random_device device;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto tick = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::string name = "tsdlx-utility-" + std::to_string(device()) + "-" + std::to_string(tick % 1000000007ULL);
    const fs::path candidate = base / name;
    // An existing directory answers false here, so a name clash leads to another attempt with a
    // new name; after 16 attempts the create fails.
    if (fs::create_directory(candidate, ec) && !ec) {
      directory_ = candidate;
      return true;
    }
  }
  return false;
}

void utility_files::remove_file(utility_file& f) {
  // Closed first, because some platforms refuse to delete an open file.
  f.stream.close();
  std::error_code ec;
  fs::remove(f.path, ec);
  f.open = false;
}

// Common guard of the operations on a handle. Null, unknown and closed handles each raise their
// own fault, and the callers turn the nullptr into utility_error_handle.
utility_file* utility_files::open_file(void* file, const char* service) {
  host& h = host::current();
  if (!file) {
    h.fault(std::string(service) + ": null file handle");
    return nullptr;
  }
  // The handle is looked up by its address before anything is read through it, so a foreign
  // pointer is not dereferenced.
  auto it = files_.find(file);
  if (it == files_.end()) {
    h.fault(std::string(service) + ": unknown file handle " + hex_of(file));
    return nullptr;
  }
  if (!it->second->open) {
    h.fault(std::string(service) + ": file " + hex_of(file) + " is already closed");
    return nullptr;
  }
  return it->second.get();
}

std::int32_t utility_files::create(void** file, const tsdlx::file_create_request* request) {
  host& h = host::current();
  if (!file || !request) {
    h.fault("file_create: null file address or request");
    return utility_error_argument;
  }
  *file = nullptr;
  // Compares the full width of the kind field, so the trailing blank counts.
  if (std::memcmp(request->kind, utility_kind, sizeof request->kind) != 0) {
    h.fault("file_create: only utility files (kind \"UTILITY \") are served");
    return utility_error_argument;
  }
  // Comes after the argument checks, so a rejected request does not use up a planned failure.
  if (injected(utility_op::create)) return utility_error_create;
  if (!make_directory()) return utility_error_create;

  auto f = std::make_unique<utility_file>();
  f->request = *request;
  // The name is appended piece by piece: "u" + std::to_string(...) trips a false -Wrestrict
  // warning in g++ 12's string library at -O3.
  std::string file_name = "u";
  // The number is used up even if the open fails, so file names do not repeat within the
  // directory.
  file_name += std::to_string(++next_number_);
  file_name += ".tmp";
  f->path = directory_ / file_name;
  // trunc is what creates the file, since in and out alone require an existing one; binary keeps
  // byte counts and positions exact.
  f->stream.open(f->path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  if (!f->stream.is_open()) return utility_error_create;
  f->stream_at = 0;
  // Taken before the move, which leaves f empty. The record stays at this address while the map
  // owns it.
  void* handle = f.get();
  files_.emplace(handle, std::move(f));
  *file = handle;
  return 0;
}

std::int32_t utility_files::close(void* file, std::int32_t mode) {
  utility_file* f = open_file(file, "file_close");
  if (!f) return utility_error_handle;
  // A planned failure leaves the file open, so the caller can close it again.
  if (injected(utility_op::close)) return utility_error_io;
  f->close_mode = mode;
  // The record itself is kept. Its address is therefore not given to a later file, and a stale
  // handle is reported as closed.
  remove_file(*f);
  return 0;
}

// Changes only the recorded position; the stream follows at the next read or write.
std::int32_t utility_files::seek(void* file, std::int64_t position) {
  utility_file* f = open_file(file, "file_seek");
  if (!f) return utility_error_handle;
  if (injected(utility_op::seek)) return utility_error_seek;
  if (position == tsdlx::file_position_end) {
    f->position = f->size;
    return 0;
  }
  // The end itself is allowed: in a file of 100 bytes, 100 is accepted and 101 is refused.
  if (position < 0 || position > f->size) {
    host::current().fault("file_seek: position " + std::to_string(position) + " outside the file of " +
                          std::to_string(f->size) + " bytes");
    return utility_error_seek;
  }
  f->position = position;
  return 0;
}

std::int32_t utility_files::read(void* file, void* buffer, std::int64_t size) {
  utility_file* f = open_file(file, "file_read");
  if (!f) return utility_error_handle;
  if (size < 0 || (size > 0 && !buffer)) {
    host::current().fault("file_read: bad buffer or size " + std::to_string(size));
    return utility_error_argument;
  }
  if (injected(utility_op::read)) return utility_error_read;
  if (size == 0) return 0;
  if (f->position >= f->size) return utility_end_of_file;
  // Reads stop at the end: 20 bytes asked for at position 90 of 100 deliver 10, and the answer is
  // utility_short_read.
  const std::int64_t n = std::min(size, f->size - f->position);
  // A file stream needs a seek when it changes from writing to reading, even at the right place,
  // so the last operation is checked as well as the position.
  if (f->last_op != op_read || f->stream_at != f->position) {
    f->stream.clear();
    f->stream.seekg(f->position);
  }
  f->stream.read(static_cast<char*>(buffer), static_cast<std::streamsize>(n));
  // After a failure the recorded position is unchanged, but the buffer may already be partly
  // filled.
  if (!f->stream || f->stream.gcount() != n) {
    f->stream.clear();
    f->stream_at = -1;
    f->last_op = 0;
    return utility_error_read;
  }
  f->position += n;
  f->stream_at = f->position;
  f->last_op = op_read;
  bytes_read_ += static_cast<std::uint64_t>(n);
  return n == size ? 0 : utility_short_read;
}

std::int32_t utility_files::write(void* file, const void* buffer, std::int64_t size) {
  utility_file* f = open_file(file, "file_write");
  if (!f) return utility_error_handle;
  if (size < 0 || (size > 0 && !buffer)) {
    host::current().fault("file_write: bad buffer or size " + std::to_string(size));
    return utility_error_argument;
  }
  if (injected(utility_op::write)) return utility_error_write;
  if (size == 0) return 0;
  // The same rule as in read, for the change from reading to writing.
  if (f->last_op != op_write || f->stream_at != f->position) {
    f->stream.clear();
    f->stream.seekp(f->position);
  }
  f->stream.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(size));
  if (!f->stream) {
    f->stream.clear();
    f->stream_at = -1;
    f->last_op = 0;
    return utility_error_write;
  }
  f->position += size;
  bytes_written_ += static_cast<std::uint64_t>(size);
  // Grows the file only past its old end: with 100 bytes, writing 20 at position 90 makes 110,
  // while writing them at 10 leaves 100.
  f->size = std::max(f->size, f->position);
  f->stream_at = f->position;
  f->last_op = op_write;
  return 0;
}

std::int32_t utility_files::tell(void* file, std::int64_t* position) {
  utility_file* f = open_file(file, "file_tell");
  if (!f) return utility_error_handle;
  if (!position) {
    host::current().fault("file_tell: null position address");
    return utility_error_argument;
  }
  if (injected(utility_op::tell)) return utility_error_io;
  *position = f->position;
  // End of file is an answer here, not a failure: the position has been stored, and a new empty
  // file gives 0 with this code.
  return f->position >= f->size ? utility_end_of_file : 0;
}

void install_utility_file_services(tsdlx::library_services& table) {
  table.file_create = entry_create;
  table.file_close = entry_close;
  table.file_seek = entry_seek;
  table.file_read = entry_read;
  table.file_write = entry_write;
  table.file_tell = entry_tell;
}

}  // namespace standin
