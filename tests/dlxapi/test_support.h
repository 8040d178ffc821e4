// Shared helpers of the DLX API tests: scratch directories, small files, the sample data.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dlx/dlxapi.h"

namespace dlxtest {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed when the object goes.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  const fs::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

void write_text(const std::string& path, const std::string& text);
std::string read_text(const std::string& path);
std::vector<unsigned char> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes);

// Directory of the sample CSV files.
std::string sample_data_dir();

// Builds a database; answers the error text ("" on success).
std::string build(const std::string& output, const std::vector<std::string>& args);

// A record whose name is the given text padded with blanks to ten characters.
DLXRECORD named(const std::string& name);
// Day-based period number of a calendar date.
std::int32_t ymd(int year, int month, int day);

}  // namespace dlxtest
