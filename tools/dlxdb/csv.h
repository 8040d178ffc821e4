// A small strict CSV reader and writer for the builder and inspector: comma-separated fields,
// optional double quotes ("" inside quotes is a quote), one record per line.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace dlxdb {

struct csv_row {
  std::size_t line = 0;  // 1-based line number in the file
  std::vector<std::string> fields;
};

// The name messages give a path: "<stdin>" for "-", else the path itself.
std::string source_name(const std::string& path);

// Reads a whole file into rows; the path "-" reads standard_input to its end. Blank lines at
// the end are dropped; a blank line elsewhere, an unterminated quote or text after a closing
// quote is an error ("file:line: problem").
bool read_csv(const std::string& path, std::istream& standard_input, std::vector<csv_row>& rows, std::string& error);

// One field, quoted when it holds a comma, quote, or line break.
std::string csv_field(const std::string& text);

}  // namespace dlxdb
