/*
 * Splits CSV text into rows of fields, and quotes single fields for writing. read_csv takes the
 * whole input into memory, cuts it at line feeds and walks each record character by character,
 * tracking whether it is inside quotes; the first problem ends the read with a message that names
 * the source through source_name. csv_field works the other way for one field, doubling the quotes
 * that read_csv folds back into one.
 */
#include "tools/dlxdb/csv.h"

#include <fstream>
#include <sstream>

namespace dlxdb {

std::string source_name(const std::string& path) { return path == "-" ? "<stdin>" : path; }

bool read_csv(const std::string& file, std::istream& standard_input, std::vector<csv_row>& rows, std::string& error) {
  rows.clear();
  const std::string path = source_name(file);
  std::stringstream buffer;
  if (file == "-") {
    buffer << standard_input.rdbuf();
    if (standard_input.bad()) {
      error = path + ": cannot read standard input";
      return false;
    }
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      error = path + ": cannot open the file";
      return false;
    }
    buffer << in.rdbuf();
  }
  std::string text = buffer.str();
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // a UTF-8 byte-order mark

  std::size_t pos = 0, line = 0;
  std::vector<std::size_t> blank_lines;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string record = text.substr(pos, end - pos);
    pos = end + 1;
    ++line;
    if (!record.empty() && record.back() == '\r') record.pop_back();
    if (record.find_first_not_of(" \t") == std::string::npos) {
      blank_lines.push_back(line);
      continue;
    }
    if (!blank_lines.empty()) {
      error = path + ":" + std::to_string(blank_lines.front()) + ": empty line inside the file";
      return false;
    }
    csv_row row;
    row.line = line;
    std::string field;
    bool quoted = false, was_quoted = false;
    for (std::size_t i = 0; i < record.size(); ++i) {
      const char c = record[i];
      if (quoted) {
        // A doubled quote is consumed as a pair, so the record "a ""b""",c gives the fields a "b"
        // and c.
        if (c == '"' && i + 1 < record.size() && record[i + 1] == '"') {
          field += '"';
          ++i;
        } else if (c == '"') {
          quoted = false;
          was_quoted = true;
        } else {
          field += c;
        }
      } else if (c == ',') {
        row.fields.push_back(field);
        field.clear();
        was_quoted = false;
      } else if (c == '"' && field.empty() && !was_quoted) {
        quoted = true;
      } else if (was_quoted) {
        error = path + ":" + std::to_string(line) + ": text after a closing quote";
        return false;
      } else {
        field += c;
      }
    }
    if (quoted) {
      error = path + ":" + std::to_string(line) + ": quote not closed (fields cannot span lines)";
      return false;
    }
    // No comma follows the last field, so it is added here; a record ending in a comma thus gets a
    // final empty field.
    row.fields.push_back(field);
    rows.push_back(std::move(row));
  }
  return true;
}

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace dlxdb
