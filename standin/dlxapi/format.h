// The DLX database files: NAME.DAT (series values) and NAME.idx (the series directory).
// docs/dlx-format.md describes the layout byte by byte; this header is its code form.
//
// All integers are little-endian and fixed-width; all offsets are from the start of a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "standin/dlxapi/calendar.h"

namespace standin {

inline constexpr std::array<std::uint8_t, 8> index_magic = {'D', 'L', 'X', 'I', 'D', 'X', 0x1A, '\n'};
inline constexpr std::array<std::uint8_t, 8> data_magic = {'D', 'L', 'X', 'D', 'A', 'T', 0x1A, '\n'};
inline constexpr std::uint16_t format_major = 1;
inline constexpr std::uint16_t format_minor = 0;
inline constexpr std::uint32_t index_header_size = 64;
inline constexpr std::uint32_t data_header_size = 32;
inline constexpr std::uint32_t entry_size = 256;
inline constexpr std::uint32_t max_series = 1000000;  // a directory of more entries is refused

// One directory entry: every attribute of the series record and where its values are.
struct series_entry {
  std::array<char, 12> name{};
  std::int32_t frequency = 0;
  std::int32_t first_period = 0;
  std::int32_t last_period = 0;
  std::uint32_t count = 0;
  std::int32_t modified = 0;
  std::int32_t aggregation = 0;
  std::int32_t attribute = 0;
  std::array<char, 8> stamp{};
  std::array<char, 4> group{};
  std::array<char, 6> source{};
  std::array<char, 8> geography1{};
  std::array<char, 8> geography2{};
  std::array<char, 82> description{};
  std::array<char, 10> short_source{};
  std::array<char, 70> long_source{};
  std::uint64_t offset = 0;      // of the first value in NAME.DAT
  std::uint32_t values_crc = 0;  // CRC-32C of the count x 8 value bytes
  // Derived when the directory is read, not stored:
  frequency_info calendar{};
  std::int64_t first_index = 0;  // period index of the first period
  std::int64_t first_day = 0;    // day named by the first period
};

// The entries' names, for finding a series by name: an open-addressing table of one word per
// slot (the name's hash in the high half, the entry's index + 1 in the low half, 0 for an empty
// slot), at least twice as many slots as entries. One block, no node per name.
struct name_index {
  std::vector<std::uint64_t> slots;

  // Makes room for count names, all slots empty.
  void reset(std::size_t count);
  // Adds entry `index` under `name`; false when an entry of that name is there already.
  bool insert(std::string_view name, std::uint32_t index, const std::vector<series_entry>& entries);
  // The index of the entry named `name`, or -1.
  std::int64_t find(std::string_view name, const std::vector<series_entry>& entries) const;
};

struct directory {
  std::array<std::uint8_t, 8> database_id{};
  std::int32_t created = 0;
  std::uint64_t data_size = 0;  // size NAME.DAT must have
  std::vector<series_entry> entries;
  name_index names;  // every entry's name, each once
};

// Result of reading the files; maps onto the API's result codes.
enum class read_result { ok, damaged, io_error };

// CRC-32 (reflected polynomial 0xEDB88320, initial and final XOR 0xFFFFFFFF), continuing from
// crc: by carry-less multiplication where the processor has it, else by table (allow_hardware
// false forces the table, for tests).
std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t crc = 0, bool allow_hardware = true);
// CRC-32C (reflected polynomial 0x82F63B78, initial and final XOR 0xFFFFFFFF) of a series'
// values: computed with the processor's CRC32 instruction where there is one, else by table
// (allow_hardware false forces the table, for tests).
std::uint32_t crc32c(const void* data, std::size_t size, bool allow_hardware = true);

// Reads and checks the directory file (the whole NAME.idx) and the header of NAME.DAT (its
// first bytes, at most data_header_size of them) against data_file_size, the size of NAME.DAT.
// Every count, offset, length, text and code is checked; any fault gives read_result::damaged.
// The blocks of out.entries and out.names are reused (their contents are replaced).
read_result parse_directory(std::span<const std::uint8_t> index_file, std::span<const std::uint8_t> data_header,
                            std::uint64_t data_file_size, directory& out);

// Reads the counts of a directory file's header (its first index_header_size bytes or fewer)
// and answers the size the whole file must have, header_size + stride x count, after the
// header's magic number, checksum, version and bounds have been checked; 0 for a header that
// is short or damaged. A reader compares this with the file's real size before it reads more.
std::uint64_t index_size_promised(std::span<const std::uint8_t> index_header);

// Checks a series' value bytes against its entry and decodes them into values (count doubles).
read_result decode_values(const series_entry& entry, std::span<const std::uint8_t> bytes, double* values);

// Text of a fixed-width field: up to the first NUL or the field's end.
std::string_view field_text(std::span<const char> field);

// Writes the two files' contents for the given entries and values (values[i] holds entry i's
// count values). Offsets, CRCs and the database id are computed here.
void encode_database(std::vector<series_entry>& entries, const std::vector<std::vector<double>>& values,
                     std::int32_t created, std::vector<std::uint8_t>& index_file, std::vector<std::uint8_t>& data_file);

}  // namespace standin
