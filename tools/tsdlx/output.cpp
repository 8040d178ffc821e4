/*
 * Turns rows of cells into csv, json, aligned text or markdown on a C stream, with the conversions
 * of numbers, dates and missing values behind them. make_writer picks the writer; the caller
 * passes it rows and ends with finish, which flushes the stream and answers whether everything was
 * written. The csv and json writers send each row as it comes, while the aligned one holds its
 * rows until finish, since a late row can still widen a column. A failed write does not stop later
 * rows; finish is where the caller learns of it.
 */
#include "tools/tsdlx/output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/missing_value.h"
#include "standin/civil_date.h"
#include "tools/tsdlx/standard_streams.h"

namespace tsdlx_cli {
namespace {

// The civil date of a host date value (days from 1 January 1960).
standin::civil::date civil_from_days(long long days_from_1960) {
  return standin::civil::civil_from_days(days_from_1960 + standin::civil::epoch_1960);
}

constexpr const char* month_names[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Days usable as a calendar date: finite and within the years 1 to 9999 give or take.
bool usable_days(double days) { return std::isfinite(days) && std::fabs(days) < 3.0e6; }

// Appends a csv field: as it is, or quoted when it holds a comma, a quote or a line break.
void append_csv_field(std::string& out, std::string_view text) {
  // Only these four characters force quotes. A field such as a,"b" becomes "a,""b""": wrapped in
  // quotes, with each inner quote doubled.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out += '"';
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
}

std::string csv_field(std::string_view text) {
  std::string out;
  append_csv_field(out, text);
  return out;
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when it is not one
// (a stray continuation byte, a truncated or overlong sequence, a surrogate, past U+10FFFF).
std::size_t utf8_sequence(std::string_view text) {
  // Goes through unsigned char because the lead and range comparisons below would fail for bytes
  // from 0x80 up where char is signed.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Reads the first byte unchecked, so the text must not be empty. An ASCII lead also answers 0,
  // which is why json_string deals with bytes below 0x80 first.
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // Leads 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The second byte has a narrower range after four leads: 0xE0 and 0xF0 need a higher minimum
    // to shut out overlong forms, 0xED a lower maximum to shut out surrogates, and 0xF4 a lower
    // maximum to stay within U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size test must come first, as it keeps byte(1) and the loop below inside the text.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// A json string. Texts come from file names and databases, which need not be UTF-8: a byte
// that is not part of a well-formed sequence is written as the escape \udcXX, so that every
// line parses, and a reader that decodes names the way the file system's own interface does
// (undecodable bytes as U+DC80..U+DCFF) gets the same name back.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  char escape[8];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          std::snprintf(escape, sizeof escape, "\\u%04x", u);
          out += escape;
        } else if (u < 0x80) {
          out += c;
        } else if (const std::size_t n = utf8_sequence(text.substr(i)); n > 0) {
          out.append(text.substr(i, n));
          // The loop's own ++i adds the last step, so a three-byte sequence moves i by 2 here and
          // by 1 there.
          i += n - 1;
        } else {
          std::snprintf(escape, sizeof escape, "\\u%04x", 0xDC00u + u);
          out += escape;
        }
    }
  }
  return out + "\"";
}

// Keeps a text within one table cell: a bar would start a new column and a line feed would end the
// row, so the bar is escaped and the line feed becomes a space.
std::string markdown_cell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c == '\n' ? ' ' : c;
  }
  return out;
}

// Buffered output may fail only when it is pushed out, so the writers' finish calls this before it
// trusts earlier successes.
bool flushed(std::FILE* out) {
  if (std::fflush(out) == 0) return true;
  note_write_failure(out);
  return false;
}

bool write_all(std::FILE* out, const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), out) == text.size()) return true;
  note_write_failure(out);
  return false;
}

class csv_writer final : public row_writer {
 public:
  csv_writer(std::FILE* out, std::vector<column> columns) : out_(out), columns_(std::move(columns)) {
    std::string header;
    // Reads columns_ and not the parameter, which has already been moved from. The header is
    // written on construction, so an export without rows still has one.
    for (std::size_t i = 0; i < columns_.size(); ++i) header.append(i ? "," : "").append(csv_field(columns_[i].name));
    ok_ = write_all(out_, header + "\r\n");
  }
  void row(const std::vector<cell>& cells) override {
    // One line buffer for every row; a text cell goes in without a copy of its own.
    line_.clear();
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) line_ += ',';
      if (cells[i].what == cell::kind::text) {
        append_csv_field(line_, cells[i].text);
      } else {
        field_.clear();
        append_cell_text(field_, cells[i], output_format::csv);
        append_csv_field(line_, field_);
      }
    }
    line_ += "\r\n";
    // The write stands before ok_ so that it is still tried after an earlier failure, while ok_
    // stays false once a row has failed.
    ok_ = write_all(out_, line_) && ok_;
  }
  bool finish() override { return flushed(out_) && ok_ && !std::ferror(out_); }

 private:
  std::FILE* out_;
  std::vector<column> columns_;
  std::string line_;
  std::string field_;
  bool ok_ = true;
};

class json_writer final : public row_writer {
 public:
  json_writer(std::FILE* out, std::vector<column> columns) : out_(out) {
    // The keys are quoted and escaped once here and reused for every row.
    for (const auto& c : columns) keys_.push_back(json_string(c.name));
  }
  void row(const std::vector<cell>& cells) override {
    std::string line = "{";
    for (std::size_t i = 0; i < cells.size() && i < keys_.size(); ++i) {
      const cell& c = cells[i];
      line += (i ? "," : "") + keys_[i] + ":";
      switch (c.what) {
        case cell::kind::missing: line += "null"; break;
        // JSON has no spelling for infinity, so a value that is not finite is written as null,
        // like a missing one.
        case cell::kind::number: line += std::isfinite(c.value) ? shortest_number(c.value) : "null"; break;
        case cell::kind::date:
        case cell::kind::text: line += json_string(cell_text(c, output_format::json)); break;
      }
    }
    ok_ = write_all(out_, line + "}\n") && ok_;
  }
  bool finish() override { return flushed(out_) && ok_ && !std::ferror(out_); }

 private:
  std::FILE* out_;
  std::vector<std::string> keys_;
  bool ok_ = true;
};

// Table and markdown output: held until finish, so that every column can be aligned.
class aligned_writer final : public row_writer {
 public:
  aligned_writer(std::FILE* out, std::vector<column> columns, bool markdown)
      : out_(out), columns_(std::move(columns)), markdown_(markdown) {
    // Widths start from the headings and grow in row(). They are measured on the text after
    // markdown escaping, because that is what gets padded.
    for (const auto& c : columns_) widths_.push_back(shown(c.name).size());
  }
  void row(const std::vector<cell>& cells) override {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < cells.size() && i < columns_.size(); ++i) {
      texts.push_back(shown(cell_text(cells[i], output_format::table)));
      widths_[i] = std::max(widths_[i], texts.back().size());
    }
    rows_.push_back(std::move(texts));
  }
  bool finish() override {
    bool ok = true;
    std::vector<std::string> header;
    for (const auto& c : columns_) header.push_back(shown(c.name));
    ok = write_all(out_, line(header)) && ok;
    if (markdown_) {
      std::string rule = "|";
      // Each rule segment fills the cell's width plus the two spaces around it. At width 5 a
      // numeric column gets six dashes and a colon, which marks right alignment, and a text column
      // gets seven dashes.
      for (std::size_t i = 0; i < columns_.size(); ++i)
        rule += columns_[i].numeric ? std::string(std::max<std::size_t>(widths_[i], 3) + 1, '-') + ":|"
                                    : std::string(std::max<std::size_t>(widths_[i], 3) + 2, '-') + "|";
      ok = write_all(out_, rule + "\n") && ok;
    }
    for (const auto& texts : rows_) ok = write_all(out_, line(texts)) && ok;
    return flushed(out_) && ok && !std::ferror(out_);
  }

 private:
  std::string shown(std::string_view text) const { return markdown_ ? markdown_cell(text) : std::string(text); }
  std::string line(const std::vector<std::string>& texts) const {
    std::string out = markdown_ ? "|" : "";
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::size_t width = markdown_ ? std::max<std::size_t>(widths_[i], 3) : widths_[i];
      // The min keeps the unsigned subtraction from wrapping round should a text be longer than
      // its column.
      const std::string pad(width - std::min(width, texts[i].size()), ' ');
      const bool last = i + 1 == texts.size();
      // Numbers are padded on the left. A text in the last column of a plain table gets no
      // padding, so lines do not end in a run of spaces.
      std::string field = columns_[i].numeric ? pad + texts[i] : texts[i] + (last && !markdown_ ? "" : pad);
      if (markdown_)
        out += " " + field + " |";
      else
        out += (i ? "  " : "") + field;
    }
    return out + "\n";
  }

  std::FILE* out_;
  std::vector<column> columns_;
  bool markdown_;
  std::vector<std::size_t> widths_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace

cell cell::number(double v) {
  cell c;
  c.set_number(v);
  return c;
}

cell cell::date(double v, std::string format, int width) {
  cell c;
  c.set_date(v, format, width);
  return c;
}

cell cell::of_text(std::string t) {
  cell c;
  c.what = kind::text;
  c.text = std::move(t);
  return c;
}

// Resets every field first, so a cell refilled for the next record keeps nothing of the previous
// one. clear() leaves the text's capacity in place for reuse.
void cell::set_number(double v) {
  value = 0.0;
  width = 0;
  missing_mark = 0;
  text.clear();
  if (std::isnan(v)) {
    // The host's special missing values .A to .Z and ._ keep their letter; the ordinary one
    // and any other NaN show as ".".
    what = kind::missing;
    const char mark = tsdlx::missing_letter(v);
    if (mark && mark != '.') missing_mark = mark;
    return;
  }
  what = kind::number;
  value = v;
}

void cell::set_date(double v, std::string_view format, int width_of_format) {
  set_number(v);
  // A NaN has already become a missing value in set_number and stays one; only a real number is
  // turned into a date with a format.
  if (what == kind::number) {
    what = kind::date;
    text.assign(format);
    width = width_of_format;
  }
}

void cell::set_text(std::string_view t) {
  what = kind::text;
  value = 0.0;
  width = 0;
  missing_mark = 0;
  text.assign(t);
}

namespace {

// The shortest text that reads back to `value`, appended to `out` ("?" should it not fit).
void append_shortest_number(std::string& out, double value) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  if (ec != std::errc())
    out += '?';
  else
    out.append(text, end);
}

}  // namespace

std::string shortest_number(double value) {
  std::string out;
  append_shortest_number(out, value);
  return out;
}

std::string iso_date(double days) {
  if (!usable_days(days)) return shortest_number(days);
  // Floors before the cast, which would round towards zero: -0.5 falls on 31 December 1959, not on
  // 1 January 1960. The usable_days test above also keeps the cast within range.
  const standin::civil::date c = civil_from_days(static_cast<long long>(std::floor(days)));
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d", static_cast<long long>(c.year), c.month, c.day);
  return text;
}

std::string display_date(double days, std::string_view format, int width) {
  if (!usable_days(days)) return shortest_number(days);
  const standin::civil::date c = civil_from_days(static_cast<long long>(std::floor(days)));
  // The full width of each format shows four-digit years; a narrower one shows two digits.
  const int full_width = format == "DATE" ? 9 : format == "MONYY" ? 7 : format == "YYQ" ? 6 : 4;
  char year_text[24];
  if (width > 0 && width < full_width)
    std::snprintf(year_text, sizeof year_text, "%02lld", static_cast<long long>((c.year % 100 + 100) % 100));
  else
    std::snprintf(year_text, sizeof year_text, "%lld", static_cast<long long>(c.year));
  char text[48];
  if (format == "YEAR") {
    std::snprintf(text, sizeof text, "%s", year_text);
  } else if (format == "YYQ") {
    // Integer division maps months 1 to 3 to quarter 1 and so on: May gives (5 - 1) / 3 + 1 = 2.
    std::snprintf(text, sizeof text, "%sQ%d", year_text, (c.month - 1) / 3 + 1);
  } else if (format == "MONYY") {
    std::snprintf(text, sizeof text, "%s%s", month_names[c.month - 1], year_text);
  } else if (format == "DATE") {
    std::snprintf(text, sizeof text, "%02d%s%s", c.day, month_names[c.month - 1], year_text);
  } else {
    // A format name not handled above falls back to the ISO date and ignores the width.
    return iso_date(days);
  }
  return text;
}

std::string cell_text(const cell& c, output_format format) {
  const bool display = format == output_format::table || format == output_format::markdown;
  switch (c.what) {
    case cell::kind::missing:
      if (!display) return "";
      return c.missing_mark ? std::string(".") + c.missing_mark : ".";
    case cell::kind::number: return shortest_number(c.value);
    case cell::kind::date: return display ? display_date(c.value, c.text, c.width) : iso_date(c.value);
    case cell::kind::text: return c.text;
  }
  return "";
}

// Must give the same text as cell_text. Texts and numbers are appended directly to spare a
// temporary string for each cell, which csv_writer relies on for its reused buffers.
void append_cell_text(std::string& out, const cell& c, output_format format) {
  if (c.what == cell::kind::text) {
    out.append(c.text);
  } else if (c.what == cell::kind::number) {
    append_shortest_number(out, c.value);
  } else {
    out.append(cell_text(c, format));
  }
}

std::unique_ptr<row_writer> make_writer(output_format format, std::FILE* out, std::vector<column> columns) {
  switch (format) {
    case output_format::csv: return std::make_unique<csv_writer>(out, std::move(columns));
    case output_format::json: return std::make_unique<json_writer>(out, std::move(columns));
    case output_format::markdown: return std::make_unique<aligned_writer>(out, std::move(columns), true);
    case output_format::table: break;
  }
  return std::make_unique<aligned_writer>(out, std::move(columns), false);
}

}  // namespace tsdlx_cli
