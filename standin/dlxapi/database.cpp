// Opening a database: find both files, read and check the directory, keep the data file
// open; a series' values are read only when they are asked for.
#include "standin/dlxapi/database.h"

#include <algorithm>
#include <bit>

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

}  // namespace

// Works on a local object and hands it over only at the end, so db is null after any failure.
// Whatever db held before is gone even when the new open fails.
std::int32_t database::open(const std::string& path, std::unique_ptr<database>& db) {
  db.reset();
  std::string resolved;
  if (path.empty() || !resolve_path(path, resolved)) return dlx_not_found;
  // Splits after the last separator and keeps it in dir: "data/abc" becomes "data/" and "abc".
  // Without a separator dir stays empty, and a path ending in one has no name and is not found.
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
  std::vector<std::uint8_t> index_bytes(index_header_size);
  if (!index.read_at(0, index_bytes.data(), index_bytes.size())) return dlx_io_error;
  const std::uint64_t promised = index_size_promised(index_bytes);
  // All three tests must pass before the resize below, which takes its size from the file's own
  // header.
  if (promised == 0 || promised != index_size || promised > max_index_file) return dlx_damaged;
  index_bytes.resize(static_cast<std::size_t>(promised));
  if (promised > index_header_size &&
      !index.read_at(index_header_size, index_bytes.data() + index_header_size, promised - index_header_size))
    return dlx_io_error;
  // A data file shorter than its header gives a shorter buffer, empty for an empty file.
  // parse_directory gets the true size beside it and decides.
  std::vector<std::uint8_t> header(static_cast<std::size_t>(std::min<std::uint64_t>(data_size, data_header_size)));
  if (!header.empty() && !result->data_.read_at(0, header.data(), header.size())) return dlx_io_error;
  const std::int32_t code = code_of(parse_directory(index_bytes, header, data_size, result->dir_));
  if (code != dlx_ok) return code;
  // Runs after parse_directory has filled dir_, because it builds the name map from the entries.
  result->finish_open();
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
  // Only a view is kept, so the caller's data_file bytes must outlive the database.
  result->memory_ = data_file;
  result->in_memory_ = true;
  result->finish_open();
  db = std::move(result);
  return dlx_ok;
}

std::int32_t database::finish_open() {
  by_name_.reserve(dir_.entries.size());
  // The keys are string views and own no text, so the entries must not change or move from here
  // on. emplace keeps the first index when a name occurs twice.
  for (std::size_t i = 0; i < dir_.entries.size(); ++i) by_name_.emplace(field_text(dir_.entries[i].name), i);
  return dlx_ok;
}

std::int64_t database::find(std::string_view name, std::int64_t hint) const {
  // A hint counts only if the entry there has the wanted name; a stale or out-of-range one falls
  // through to the map. For a repeated name the hint can reach an entry that the map does not
  // hold.
  if (hint >= 0 && static_cast<std::uint64_t>(hint) < dir_.entries.size() &&
      field_text(dir_.entries[static_cast<std::size_t>(hint)].name) == name)
    return hint;
  const auto it = by_name_.find(name);
  return it == by_name_.end() ? -1 : static_cast<std::int64_t>(it->second);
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
