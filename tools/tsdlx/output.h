// What tsdlx writes: cells (numbers, dates, texts, missing values) and the four output formats.
//
// Numbers are written as the shortest text that reads back to the same double; a DATE is shown
// in the display format the engine gave it in table and markdown output, and as an ISO 8601
// date (YYYY-MM-DD) in csv and json. Missing values are "." in a table, empty in csv, null in
// json. csv follows RFC 4180 (CRLF line ends, a header row, fields quoted when they hold a
// comma, a quote or a line break); json is one object a line.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tsdlx/command_line.h"

namespace tsdlx_cli {

struct cell {
  enum class kind : unsigned char { missing, number, date, text };
  kind what = kind::missing;
  double value = 0.0;
  std::string text;       // kind::text; for kind::date the display format's name
  int width = 0;          // kind::date: the display format's width
  char missing_mark = 0;  // kind::missing: 'A'..'Z' or '_' for a special missing value, else 0

  static cell number(double v);  // a NaN becomes a missing value
  static cell date(double v, std::string format, int width);
  static cell of_text(std::string t);

  // The same in place, keeping the text's block: a row of cells refilled for each record
  // then allocates nothing once its texts have grown to their widths.
  void set_number(double v);
  void set_date(double v, std::string_view format, int width);
  void set_text(std::string_view t);
};

// The shortest text that reads back to exactly `value` (finite values only).
std::string shortest_number(double value);
// A day count from 1 January 1960 as YYYY-MM-DD.
std::string iso_date(double days);
// A day count shown in a display format: YEAR, YYQ, MONYY or DATE (and their widths).
std::string display_date(double days, std::string_view format, int width);

// One column of output: its name, and whether a table aligns it to the right.
struct column {
  std::string name;
  bool numeric = false;
};

// Writes rows of cells to a stream in one format. The header goes out with the first row (or
// at finish when there are no rows); table and markdown output is aligned, so it is held until
// finish.
class row_writer {
 public:
  virtual ~row_writer() = default;
  virtual void row(const std::vector<cell>& cells) = 0;
  // Answers false when the stream could not be written.
  virtual bool finish() = 0;
};

std::unique_ptr<row_writer> make_writer(output_format format, std::FILE* out, std::vector<column> columns);

// A cell as the given format shows it (used by writers and by the contents summary).
std::string cell_text(const cell& c, output_format format);
// The same, appended to `out`.
void append_cell_text(std::string& out, const cell& c, output_format format);

}  // namespace tsdlx_cli
