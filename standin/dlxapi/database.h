// The open DLX database: its directory in memory and the data file its values come from.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "standin/dlxapi/format.h"
#include "standin/dlxapi/platform.h"

namespace standin {

class database {
 public:
  database() = default;
  ~database();  // keeps its directory's blocks for the next database opened
  database(const database&) = delete;
  database& operator=(const database&) = delete;

  // Opens NAME.DAT and NAME.idx for a path without extension ('/' or '\' separators, names
  // matched case-insensitively). Answers a dlx_* code; on success db holds the database.
  static std::int32_t open(const std::string& path, std::unique_ptr<database>& db);
  // The same from the two files' contents in memory (used by tests and the fuzz target).
  static std::int32_t open_memory(std::span<const std::uint8_t> index_file, std::span<const std::uint8_t> data_file,
                                  std::unique_ptr<database>& db);

  const std::vector<series_entry>& entries() const { return dir_.entries; }
  // Index of the series with this name, or -1. hint is a directory index to try first.
  std::int64_t find(std::string_view name, std::int64_t hint) const;
  // The stored values of entry i, checked against their checksum; null with code set otherwise.
  const double* values(std::size_t i, std::int32_t& code);

 private:
  directory dir_;
  read_file data_;
  std::span<const std::uint8_t> memory_;  // the data file when opened from memory
  bool in_memory_ = false;
  std::vector<std::uint8_t> bytes_;
  std::vector<double> cache_;
  std::int64_t cached_ = -1;  // entry whose values cache_ holds
};

}  // namespace standin
