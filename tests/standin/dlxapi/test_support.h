// Shared helpers of the DLX API tests: scratch directories, small files, the sample data.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dlx/dlxapi.h"
#include "tests/support/temporary_directory.h"

namespace dlxtest {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed when the object goes.
struct scratch_dir : tsdlx_test::temporary_directory {
  scratch_dir() : tsdlx_test::temporary_directory("dlxapi_test") {}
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
