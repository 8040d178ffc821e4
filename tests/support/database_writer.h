// Writes DLX databases for the tests with the DLX API stand-in's format writer: the fixtures
// describe their series in their own terms, fill the stand-in's entries and write them here.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "standin/dlxapi/format.h"

namespace tsdlx_test {

// A text into a fixed field, NUL-padded; a text as long as the field fills it with no NUL.
template <std::size_t N>
void put_field(std::array<char, N>& field, const std::string& text) {
  field.fill('\0');
  std::memcpy(field.data(), text.data(), text.size() < N ? text.size() : N);
}

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Encodes the entries and their values (the database stamped `created`) and writes
// base + data_extension and, when asked, base.idx into `directory`.
inline void write_database_files(const std::filesystem::path& directory, const std::string& base,
                                 std::vector<standin::series_entry> entries,
                                 const std::vector<std::vector<double>>& values, std::int32_t created,
                                 bool with_index = true, const std::string& data_extension = ".DAT") {
  std::vector<std::uint8_t> index_file, data_file;
  standin::encode_database(entries, values, created, index_file, data_file);
  write_file(directory / (base + data_extension), data_file);
  if (with_index) write_file(directory / (base + ".idx"), index_file);
}

}  // namespace tsdlx_test
