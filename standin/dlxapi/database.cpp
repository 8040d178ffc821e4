// Opening a database: find both files, read and check the directory, keep the data file
// open; a series' values are read only when they are asked for.
#include "standin/dlxapi/database.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>

#include "dlx/dlxapi.h"

namespace standin {
namespace {

// Allows 4096 bytes a series on top of the header. open tests the promised size against this
// before it allocates memory for the whole index.
constexpr std::uint64_t max_index_file = index_header_size + static_cast<std::uint64_t>(max_series) * 4096;

std::int32_t code_of(read_result r) {
  switch (r) {
    case read_result::ok: return dlx_ok;
    case read_result::damaged: return dlx_damaged;
    case read_result::io_error: return dlx_io_error;
  }
  return dlx_damaged;
}

// The blocks of the database closed last, kept for the next one: a client opens the same
// database more than once in a row (to list a library, then to read a member), and each open
// would otherwise fault in fresh pages for a copy of the index file and the entries. Blocks of
// more than most_kept_bytes go back to the system at once.
constexpr std::size_t most_kept_bytes = std::size_t{64} << 20;

struct kept_blocks {
  std::mutex mutex;
  std::unique_ptr<std::uint8_t[]> index;
  std::size_t index_capacity = 0;
  std::vector<series_entry> entries;
  std::vector<std::uint64_t> names;
};

kept_blocks& kept() {
  static kept_blocks blocks;
  return blocks;
}

// A buffer of at least n bytes, uninitialised: the kept one when it is large enough.
std::unique_ptr<std::uint8_t[]> take_index_buffer(std::size_t n, std::size_t& capacity) {
  kept_blocks& k = kept();
  const std::lock_guard lock(k.mutex);
  if (k.index && k.index_capacity >= n) {
    capacity = k.index_capacity;
    k.index_capacity = 0;
    return std::move(k.index);
  }
  capacity = n;
  return std::make_unique_for_overwrite<std::uint8_t[]>(n);
}

void keep_index_buffer(std::unique_ptr<std::uint8_t[]> buffer, std::size_t capacity) {
  if (capacity > most_kept_bytes) return;
  kept_blocks& k = kept();
  const std::lock_guard lock(k.mutex);
  if (capacity > k.index_capacity) {
    k.index = std::move(buffer);
    k.index_capacity = capacity;
  }
}

}  // namespace

database::~database() {
  kept_blocks& k = kept();
  const std::lock_guard lock(k.mutex);
  if (dir_.entries.capacity() * sizeof(series_entry) <= most_kept_bytes &&
      dir_.entries.capacity() > k.entries.capacity())
    k.entries = std::move(dir_.entries);
  if (dir_.names.slots.capacity() * sizeof(std::uint64_t) <= most_kept_bytes &&
      dir_.names.slots.capacity() > k.names.capacity())
    k.names = std::move(dir_.names.slots);
}

std::int32_t database::open(const std::string& path, std::unique_ptr<database>& db) {
  db.reset();
  std::string resolved;
  if (path.empty() || !resolve_path(path, resolved)) return dlx_not_found;
  const std::size_t cut = resolved.find_last_of("/\\");
  const std::string dir = cut == std::string::npos ? std::string() : resolved.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? resolved : resolved.substr(cut + 1);
  if (name.empty()) return dlx_not_found;
  std::string index_path, data_path;
  if (!find_in_directory(dir, name + ".idx", index_path) || !find_in_directory(dir, name + ".DAT", data_path))
    return dlx_not_found;

  auto result = std::make_unique<database>();
  read_file index;
  bool not_found = false;
  if (!index.open(index_path, not_found)) return not_found ? dlx_not_found : dlx_io_error;
  if (!result->data_.open(data_path, not_found)) return not_found ? dlx_not_found : dlx_io_error;
  std::uint64_t index_size = 0, data_size = 0;
  if (!index.size(index_size) || !result->data_.size(data_size)) return dlx_io_error;
  // The header first: the size it promises must be the file's before anything more is read,
  // so a huge (or sparse) file behind a small header costs one read of 64 bytes.
  if (index_size < index_header_size) return dlx_damaged;
  std::array<std::uint8_t, index_header_size> index_header;
  if (!index.read_at(0, index_header.data(), index_header.size())) return dlx_io_error;
  const std::uint64_t promised = index_size_promised(index_header);
  if (promised == 0 || promised != index_size || promised > max_index_file) return dlx_damaged;
  // The whole file is read over the buffer at once: it starts uninitialised, since zeroing it
  // first would only touch every page twice.
  const auto index_length = static_cast<std::size_t>(promised);
  std::size_t index_capacity = 0;
  std::unique_ptr<std::uint8_t[]> index_bytes = take_index_buffer(index_length, index_capacity);
  std::memcpy(index_bytes.get(), index_header.data(), index_header.size());
  if (promised > index_header_size &&
      !index.read_at(index_header_size, index_bytes.get() + index_header_size, index_length - index_header_size))
    return dlx_io_error;
  std::array<std::uint8_t, data_header_size> header;
  const auto header_length = static_cast<std::size_t>(std::min<std::uint64_t>(data_size, data_header_size));
  if (header_length > 0 && !result->data_.read_at(0, header.data(), header_length)) return dlx_io_error;
  {
    kept_blocks& k = kept();
    const std::lock_guard lock(k.mutex);
    result->dir_.entries = std::move(k.entries);
    result->dir_.names.slots = std::move(k.names);
  }
  const std::int32_t code =
      code_of(parse_directory(std::span<const std::uint8_t>(index_bytes.get(), index_length),
                              std::span<const std::uint8_t>(header.data(), header_length), data_size, result->dir_));
  keep_index_buffer(std::move(index_bytes), index_capacity);
  if (code != dlx_ok) return code;
  db = std::move(result);
  return dlx_ok;
}

std::int32_t database::open_memory(std::span<const std::uint8_t> index_file, std::span<const std::uint8_t> data_file,
                                   std::unique_ptr<database>& db) {
  db.reset();
  auto result = std::make_unique<database>();
  const auto header = data_file.first(std::min<std::size_t>(data_file.size(), data_header_size));
  const std::int32_t code = code_of(parse_directory(index_file, header, data_file.size(), result->dir_));
  if (code != dlx_ok) return code;
  result->memory_ = data_file;
  result->in_memory_ = true;
  db = std::move(result);
  return dlx_ok;
}

std::int64_t database::find(std::string_view name, std::int64_t hint) const {
  if (hint >= 0 && static_cast<std::uint64_t>(hint) < dir_.entries.size() &&
      field_text(dir_.entries[static_cast<std::size_t>(hint)].name) == name)
    return hint;
  return dir_.names.find(name, dir_.entries);
}

// Keeps the values of one entry at a time: the pointer returned is good only until values are
// asked for another entry. i must be a valid index, as it is not checked.
const double* database::values(std::size_t i, std::int32_t& code) {
  code = dlx_ok;
  if (cached_ == static_cast<std::int64_t>(i)) return cache_.data();
  const series_entry& e = dir_.entries[i];
  const std::size_t n = static_cast<std::size_t>(e.count) * 8;
  std::span<const std::uint8_t> bytes;
  if (!in_memory_ && std::endian::native == std::endian::little) {
    // Read straight into the cache and check the bytes where they landed.
    cached_ = -1;
    // cached_ is cleared before the buffer is touched, so a failed read or checksum cannot leave
    // it naming an entry whose values were overwritten.
    cache_.resize(e.count);
    if (!data_.read_at(e.offset, cache_.data(), n)) {
      code = dlx_io_error;
      return nullptr;
    }
    if (crc32c(cache_.data(), n) != e.values_crc) {
      code = dlx_damaged;
      return nullptr;
    }
    cached_ = static_cast<std::int64_t>(i);
    return cache_.data();
  }
  if (in_memory_) {
    bytes = memory_.subspan(static_cast<std::size_t>(e.offset), n);  // bounds checked at open
  } else {
    // Reached for a file on a host that is not little-endian, where the stored bytes cannot serve
    // as doubles directly; they go through bytes_ and decode_values instead.
    bytes_.resize(n);
    if (!data_.read_at(e.offset, bytes_.data(), n)) {
      code = dlx_io_error;
      return nullptr;
    }
    bytes = bytes_;
  }
  cached_ = -1;
  cache_.resize(e.count);
  code = code_of(decode_values(e, bytes, cache_.data()));
  if (code != dlx_ok) return nullptr;
  // Set only after decoding succeeded, so a damaged entry is read and checked again on the next
  // call.
  cached_ = static_cast<std::int64_t>(i);
  return cache_.data();
}

}  // namespace standin
