// A small strict CSV reader and writer for the builder and inspector: comma-separated fields,
// optional double quotes ("" inside quotes is a quote), one record per line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dlxdb {

struct csv_row {
  std::size_t line = 0;  // 1-based line number in the file
  std::vector<std::string> fields;
};

// Reads a whole file into rows. Blank lines at the end are dropped; a blank line elsewhere,
// an unterminated quote or text after a closing quote is an error ("file:line: problem").
bool read_csv(const std::string& path, std::vector<csv_row>& rows, std::string& error);

// One field, quoted when it holds a comma, quote, or line break.
std::string csv_field(const std::string& text);

}  // namespace dlxdb
