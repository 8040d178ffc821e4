// The builder: CSV of dates by series, with an optional metadata CSV, into a DLX database.
//
// One input is read in steps, each refusing what it cannot take with "file:line: problem":
// the data file's header, the --from/--to bounds, the dated rows, the metadata file, the
// frequency (given, fixed by the form of the dates, or inferred from them), then each series'
// directory entry and values.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <ostream>
#include <set>

#include "dlx/dlxapi.h"
#include "standin/dlxapi/calendar.h"
#include "standin/dlxapi/format.h"
#include "tools/dlxdb/csv.h"
#include "tools/dlxdb/dates.h"
#include "tools/dlxdb/dlxdb.h"
#include "tools/dlxdb/frequency.h"

namespace dlxdb {
namespace {

using standin::frequency_info;

// Builds the prefix that ties an error to its place: "gdp.csv" and 7 become "gdp.csv:7: ".
std::string at(const std::string& file, std::size_t line) { return file + ":" + std::to_string(line) + ": "; }

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, so a char with its high bit set has
  // to pass through unsigned char first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t");
  // A text of nothing but blanks and tabs has no first character to keep and becomes the empty
  // string, which callers treat like an empty cell.
  if (a == std::string::npos) return {};
  const std::size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// The spellings of a missing value: an empty cell, ".", NA or NaN in any case.
bool is_missing_spelling(const std::string& cell) {
  if (cell.empty() || cell == ".") return true;
  const std::string u = upper(cell);
  return u == "NA" || u == "NAN";
}

bool valid_name(const std::string& name) {
  // The empty test must stay first, since the next line reads name[0]. The length is counted in
  // bytes.
  if (name.empty() || name.size() > dlx_name_length) return false;
  if (std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

template <std::size_t N>
bool set_text(std::array<char, N>& field, const std::string& text, const std::string& where, const char* what,
              std::string& error) {
  // A text of exactly N bytes is accepted and leaves no NUL in the field, so readers must stop at
  // the field's width as well as at a NUL.
  if (text.size() > N) {
    error = where + what + " \"" + text + "\" is longer than its " + std::to_string(N) + " characters";
    return false;
  }
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      error = where + what + " holds a control character";
      return false;
    }
  // Clearing the whole field first leaves NULs after a shorter text, so no old bytes reach the
  // database.
  field.fill('\0');
  std::memcpy(field.data(), text.data(), text.size());
  return true;
}

bool parse_int32(const std::string& text, std::int32_t& out) {
  // The whole text must be consumed, so "12x" fails although from_chars has already stored 12 in
  // out. Callers must not use out after a false result. A leading '+' or blank fails too.
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, out);
  return r.ec == std::errc() && r.ptr == end;
}

// One finished series on its way to the encoder. values holds one number for each period from the
// entry's first period to its last, with gaps filled by dlx_missing.
struct built_series {
  standin::series_entry entry;
  std::vector<double> values;
};

// The data file as read: its records (the header first), the series columns and which of
// them are taken.
struct data_file {
  std::string name;  // for messages
  std::vector<csv_row> records;
  std::vector<std::string> series;
  std::vector<bool> wanted;
  const csv_row& header() const { return records[0]; }
};

// Reads the data file and its header: "date", then series names, each valid and once.
bool read_data_file(const input_spec& in, std::istream& standard_input, data_file& data, std::string& error) {
  data.name = source_name(in.data);
  if (!read_csv(in.data, standard_input, data.records, error)) return false;
  if (data.records.empty()) {
    error = data.name + ": the file is empty";
    return false;
  }
  const csv_row& header = data.header();
  if (upper(trim(header.fields[0])) != "DATE") {
    error = at(data.name, header.line) + "the first column must be \"date\"";
    return false;
  }
  std::set<std::string> seen;
  for (std::size_t c = 1; c < header.fields.size(); ++c) {
    const std::string name = trim(header.fields[c]);
    if (!valid_name(name)) {
      error = at(data.name, header.line) + "series name \"" + name +
              "\" is not 1 to 10 letters, digits or '_' beginning with a letter or '_'";
      return false;
    }
    if (!seen.insert(upper(name)).second) {
      error = at(data.name, header.line) + "duplicate series " + name;
      return false;
    }
    data.series.push_back(name);
  }
  if (data.series.empty()) {
    error = at(data.name, header.line) + "no series columns";
    return false;
  }
  data.wanted.assign(data.series.size(), in.series.empty());
  for (const std::string& s : in.series) {
    const auto it = std::find(data.series.begin(), data.series.end(), s);
    if (it == data.series.end()) {
      error = data.name + ": series " + s + " asked for is not a column of the file";
      return false;
    }
    data.wanted[static_cast<std::size_t>(it - data.series.begin())] = true;
  }
  return true;
}

// The days the rows taken lie in: --from is the first day of its period, --to the last day of
// its period, so that "--to 2001" keeps every row dated in 2001.
struct day_bounds {
  std::int64_t from = std::numeric_limits<std::int64_t>::min();
  std::int64_t to = std::numeric_limits<std::int64_t>::max();
};

bool read_bounds(const input_spec& in, day_bounds& bounds, std::string& error) {
  std::string why;
  parsed_date bound;
  if (!in.from.empty()) {
    if (!parse_date(in.from, bound, why)) {
      error = "--from: " + why;
      return false;
    }
    bounds.from = bound.first_day;
  }
  if (!in.to.empty()) {
    if (!parse_date(in.to, bound, why)) {
      error = "--to: " + why;
      return false;
    }
    bounds.to = bound.last_day;
  }
  return true;
}

// A row of the data file after its date has been read.
struct data_row {
  std::size_t line;
  std::int64_t day;
  // Points into the csv_row vector that read_input holds, so that vector must neither grow nor go
  // away while the rows are in use.
  const std::vector<std::string>* fields;
};

// The rows inside the bounds, and the form their dates are written in.
struct dated_rows {
  std::vector<data_row> rows;
  std::optional<date_form> form;
  std::size_t form_line = 0;
};

// Reads the rows: dates of one form, ascending, no duplicates, the right number of fields.
bool read_dates(const data_file& data, const day_bounds& bounds, dated_rows& out, std::string& error) {
  const std::string& file = data.name;
  const std::size_t width = data.header().fields.size();
  std::int64_t previous = 0;
  std::size_t previous_line = 0;
  std::string why;
  for (std::size_t i = 1; i < data.records.size(); ++i) {
    const csv_row& r = data.records[i];
    if (r.fields.size() != width) {
      error = at(file, r.line) + std::to_string(r.fields.size()) + " fields where the header has " +
              std::to_string(width);
      return false;
    }
    const std::string date = trim(r.fields[0]);
    parsed_date parsed;
    if (!parse_date(date, parsed, why)) {
      error = at(file, r.line) + why;
      return false;
    }
    if (out.form && *out.form != parsed.form) {
      error = at(file, r.line) + "date \"" + date + "\" has the form " + date_form_text(parsed.form) + ", but line " +
              std::to_string(out.form_line) + "'s has the form " + date_form_text(*out.form) +
              ". " + accepted_date_forms;
      return false;
    }
    if (!out.form) {
      out.form = parsed.form;
      out.form_line = r.line;
    }
    const std::int64_t day = parsed.first_day;
    if (parsed.year < standin::first_year) {
      if (day < bounds.from) continue;  // rows before --from are left out unread
      error = at(file, r.line) + "date " + date +
              " lies before 1900, where DLX periods begin (leave such rows out with --from)";
      return false;
    }
    if (previous_line != 0 && day == previous) {
      error = at(file, r.line) + "duplicate date " + date + " (also on line " + std::to_string(previous_line) + ")";
      return false;
    }
    if (previous_line != 0 && day < previous) {
      error = at(file, r.line) + "date " + date + " is not after the date of line " + std::to_string(previous_line);
      return false;
    }
    previous = day;
    previous_line = r.line;
    if (day < bounds.from || day > bounds.to) continue;
    out.rows.push_back({r.line, day, &r.fields});
  }
  return true;
}

// The metadata file, when there is one: its columns by name and its rows by series.
struct metadata {
  bool present = false;
  std::string name;  // for messages
  std::vector<csv_row> records;
  std::map<std::string, std::size_t> column;
  std::map<std::string, const csv_row*> rows;

  // A row's field of a column, trimmed; empty without the column (or without a row).
  std::string field(const csv_row* row, const char* col) const {
    const auto it = column.find(col);
    return !row || it == column.end() ? std::string() : trim(row->fields[it->second]);
  }
};

// The file named by --meta, else FILE.meta.csv beside the data when it exists, else none.
std::string metadata_path(const input_spec& in) {
  if (!in.meta.empty() || in.data == "-") return in.meta;
  const std::string beside = (in.data.size() > 4 && in.data.compare(in.data.size() - 4, 4, ".csv") == 0)
                                 ? in.data.substr(0, in.data.size() - 4) + ".meta.csv"
                                 : in.data + ".meta.csv";
  std::error_code ec;
  return std::filesystem::exists(beside, ec) ? beside : std::string();
}

// The header: known columns, each once, "series" among them.
bool read_metadata_columns(metadata& meta, std::string& error) {
  static const std::vector<std::string> known = {"series",   "description", "source",  "geog1", "geog2",
                                                 "shortsrc", "longsrc",     "aggtype", "group", "attribute",
                                                 "stamp",    "modified",    "frequency"};
  const csv_row& header = meta.records[0];
  for (std::size_t c = 0; c < header.fields.size(); ++c) {
    std::string h = trim(header.fields[c]);
    for (char& ch : h) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (std::find(known.begin(), known.end(), h) == known.end()) {
      error = at(meta.name, header.line) + "unknown column \"" + h + "\"";
      return false;
    }
    if (!meta.column.emplace(h, c).second) {
      error = at(meta.name, header.line) + "duplicate column \"" + h + "\"";
      return false;
    }
  }
  if (!meta.column.count("series")) {
    error = at(meta.name, header.line) + "no \"series\" column";
    return false;
  }
  return true;
}

// The rows: one for each of some series of the data file, each once.
bool read_metadata_rows(const data_file& data, metadata& meta, std::string& error) {
  const std::size_t width = meta.records[0].fields.size();
  for (std::size_t i = 1; i < meta.records.size(); ++i) {
    const csv_row& r = meta.records[i];
    if (r.fields.size() != width) {
      error = at(meta.name, r.line) + std::to_string(r.fields.size()) + " fields where the header has " +
              std::to_string(width);
      return false;
    }
    const std::string name = trim(r.fields[meta.column.at("series")]);
    if (std::find(data.series.begin(), data.series.end(), name) == data.series.end()) {
      error = at(meta.name, r.line) + "series " + name + " is not a column of " + data.name;
      return false;
    }
    if (!meta.rows.emplace(name, &r).second) {
      error = at(meta.name, r.line) + "duplicate series " + name;
      return false;
    }
  }
  return true;
}

// Without a metadata file every series has the defaults (empty texts, aggregation AVG).
bool read_metadata(const input_spec& in, const data_file& data, std::istream& standard_input, metadata& meta,
                   std::ostream& log, std::string& error) {
  const std::string path = metadata_path(in);
  meta.present = !path.empty();
  meta.name = source_name(path);
  if (!meta.present) {
    log << data.name << ": no metadata file, so every series has an empty description and aggregation AVG\n";
    return true;
  }
  if (!read_csv(path, standard_input, meta.records, error)) return false;
  if (meta.records.empty()) {
    error = meta.name + ": the file is empty";
    return false;
  }
  return read_metadata_columns(meta, error) && read_metadata_rows(data, meta, error);
}

// The frequency given: --frequency, or else a frequency column (as the inspector writes it),
// whose rows must agree with it and with each other.
bool given_frequency(const input_spec& in, const metadata& meta, std::optional<std::int32_t>& given,
                     std::string& error) {
  given = in.frequency;
  if (!meta.column.count("frequency")) return true;
  for (const auto& [name, row] : meta.rows) {
    const std::string text = meta.field(row, "frequency");
    std::int32_t code = 0;
    if (text.empty()) continue;
    if (!parse_frequency(text, code)) {
      error = at(meta.name, row->line) + "frequency \"" + text + "\" is not a DLX frequency: " + frequency_choices;
      return false;
    }
    if (given && *given != code) {
      error = at(meta.name, row->line) + "frequency " + std::to_string(code) + " differs from " +
              std::to_string(*given) + (in.frequency ? " given on the command line" : " of the rows before");
      return false;
    }
    given = code;
  }
  return true;
}

// The frequency: given, or fixed by the form of the dates (YYYY-MM is monthly, ...), or
// inferred from full dates; every date in its calendar. Reports it and how it was found.
bool settle_frequency(const input_spec& in, const data_file& data, const dated_rows& dated, const metadata& meta,
                      std::int32_t& code, std::ostream& log, std::string& error) {
  std::optional<std::int32_t> given;
  if (!given_frequency(in, meta, given, error)) return false;
  const std::optional<std::int32_t> form_code = dated.form ? date_form_frequency(*dated.form) : std::nullopt;
  if (form_code && given && *given != *form_code) {
    error = at(data.name, dated.form_line) + "dates of the form " + date_form_text(*dated.form) + " are " +
            frequency_description(*form_code) + ", but the frequency given is " + std::to_string(*given) + " (" +
            frequency_description(*given) + "): give full dates (YYYY-MM-DD) for another frequency";
    return false;
  }
  std::vector<dated_day> days;
  for (const data_row& r : dated.rows) days.push_back({r.line, r.day});
  frequency_reading found;
  if (given) {
    if (!check_frequency(data.name, days, *given, found, error)) return false;
  } else if (form_code) {
    found.code = *form_code;  // a short form stands for the first day of its period
  } else if (!infer_frequency(data.name, days, found, error)) {
    return false;
  }
  code = found.code;
  log << data.name << ": frequency " << code << " (" << frequency_description(code) << ")"
      << (given       ? " as given"
          : form_code ? " from the form of the dates"
                      : " inferred from the dates")
      << (given && form_code ? "" : found.reading.empty() ? "" : ", " + found.reading) << "\n";
  return true;
}

bool read_aggregation(const std::string& text, const std::string& where, std::int32_t& aggregation,
                      std::string& error) {
  const std::string agg = upper(text);
  if (agg.empty() || agg == "AVG")
    aggregation = dlx_aggregate_average;
  else if (agg == "SUM")
    aggregation = dlx_aggregate_sum;
  else if (agg == "EOP")
    aggregation = dlx_aggregate_last;
  else if (agg == "FOP")
    aggregation = dlx_aggregate_first;
  else {
    error = where + "aggtype \"" + agg + "\" is none of AVG, SUM, EOP, FOP";
    return false;
  }
  return true;
}

// A series' directory entry but for its periods: name, texts, aggregation, attribute and
// modification time from its metadata row (the defaults without a metadata file).
bool describe_series(const std::string& name, const data_file& data, const metadata& meta,
                     std::optional<std::int32_t> modified, standin::series_entry& e, std::string& error) {
  const auto found = meta.rows.find(name);
  if (meta.present && found == meta.rows.end()) {
    error = meta.name + ": no metadata row for series " + name;
    return false;
  }
  const csv_row* row = meta.present ? found->second : nullptr;
  const std::string where = row ? at(meta.name, row->line) : data.name + ": ";
  auto field = [&](const char* col) { return meta.field(row, col); };
  if (!set_text(e.name, name, where, "series name", error) ||
      !set_text(e.description, field("description"), where, "description", error) ||
      !set_text(e.source, field("source"), where, "source", error) ||
      !set_text(e.geography1, field("geog1"), where, "geog1", error) ||
      !set_text(e.geography2, field("geog2"), where, "geog2", error) ||
      !set_text(e.short_source, field("shortsrc"), where, "shortsrc", error) ||
      !set_text(e.long_source, field("longsrc"), where, "longsrc", error) ||
      !set_text(e.group, field("group"), where, "group", error) ||
      !set_text(e.stamp, field("stamp"), where, "stamp", error) ||
      !read_aggregation(field("aggtype"), where, e.aggregation, error))
    return false;
  const std::string attribute = field("attribute");
  if (!attribute.empty() && !parse_int32(attribute, e.attribute)) {
    error = where + "attribute \"" + attribute + "\" is not a 32-bit integer";
    return false;
  }
  const std::string mod = field("modified");
  if (mod.empty()) {
    e.modified = modified.value_or(0);
  } else if (!parse_int32(mod, e.modified)) {
    error = where + "modified \"" + mod + "\" is not a time in seconds since 1970";
    return false;
  }
  return true;
}

// One cell: a missing spelling (false in present), or a finite number other than the DLX
// missing mark; false with why otherwise.
bool read_value(const std::string& cell, double& v, bool& present, std::string& why) {
  present = !is_missing_spelling(cell);
  if (!present) return true;
  const char* end = cell.data() + cell.size();
  const auto r = std::from_chars(cell.data(), end, v);
  if (r.ec != std::errc() || r.ptr != end) {
    why = "\"" + cell + "\" is not a number";
    return false;
  }
  if (!std::isfinite(v)) {
    why = "\"" + cell + "\" is not a finite number (a missing value is empty, NA, NaN or .)";
    return false;
  }
  if (v == dlx_missing) {
    why =
        "the value 1.0e9 is the DLX missing-value mark "
        "and would read back as missing; leave the cell empty (or write NA) for a missing value";
    return false;
  }
  return true;
}

// A series' values and periods: from its first to its last value, with empty cells and the
// periods that have no row inside that span missing.
bool read_values(const data_file& data, const dated_rows& dated, std::size_t column, const frequency_info& f,
                 built_series& s, std::string& error) {
  const std::string& name = data.series[column];
  const std::vector<data_row>& rows = dated.rows;
  std::int64_t first_row = -1, last_row = -1;
  std::vector<std::pair<std::int64_t, double>> points;  // period index, value
  for (std::size_t i = 0; i < rows.size(); ++i) {
    double v = 0;
    bool present = false;
    std::string why;
    if (!read_value(trim((*rows[i].fields)[column + 1]), v, present, why)) {
      error = at(data.name, rows[i].line) + "series " + name + ": " + why;
      return false;
    }
    if (!present) continue;
    if (first_row < 0) first_row = static_cast<std::int64_t>(i);
    last_row = static_cast<std::int64_t>(i);
    points.emplace_back(standin::day_index(rows[i].day, f), v);
  }
  if (first_row < 0) {
    error = at(data.name, data.header().line) + "series " + name + " has no values";
    return false;
  }
  const std::int64_t first_day = rows[static_cast<std::size_t>(first_row)].day;
  const std::int64_t last_day = rows[static_cast<std::size_t>(last_row)].day;
  s.entry.first_period = standin::period_of_day(first_day, f);
  s.entry.last_period = standin::period_of_day(last_day, f);
  const std::int64_t i0 = standin::day_index(first_day, f);
  const std::int64_t count = standin::day_index(last_day, f) - i0 + 1;
  if (count > 0x7FFFFFFF / 8) {
    error = data.name + ": series " + name + " spans too many periods";
    return false;
  }
  s.values.assign(static_cast<std::size_t>(count), dlx_missing);
  for (const auto& [index, v] : points) s.values[static_cast<std::size_t>(index - i0)] = v;
  return true;
}

// Reads one input pair into series.
bool read_input(const input_spec& in, std::optional<std::int32_t> modified, std::istream& standard_input,
                std::vector<built_series>& out, std::ostream& log, std::string& error) {
  data_file data;
  day_bounds bounds;
  dated_rows dated;
  metadata meta;
  std::int32_t code = 0;
  if (!read_data_file(in, standard_input, data, error) || !read_bounds(in, bounds, error) ||
      !read_dates(data, bounds, dated, error) || !read_metadata(in, data, standard_input, meta, log, error) ||
      !settle_frequency(in, data, dated, meta, code, log, error))
    return false;
  frequency_info f;
  standin::frequency_lookup(code, f);
  for (std::size_t c = 0; c < data.series.size(); ++c) {
    if (!data.wanted[c]) continue;
    built_series s;
    s.entry.frequency = code;
    s.entry.calendar = f;
    if (!describe_series(data.series[c], data, meta, modified, s.entry, error) ||
        !read_values(data, dated, c, f, s, error))
      return false;
    out.push_back(std::move(s));
  }
  return true;
}

}  // namespace

bool build_database(const build_options& options, std::ostream& log, std::string& error) {
  namespace fs = std::filesystem;
  if (options.output.empty()) {
    error = "no output database given";
    return false;
  }
  if (options.inputs.empty()) {
    error = "no input given (--data FILE)";
    return false;
  }
  int standard_input_uses = 0;
  // Each comparison adds 0 or 1, so an input that names "-" for both its data and its metadata
  // already counts as two uses and is refused.
  for (const input_spec& in : options.inputs) standard_input_uses += (in.data == "-") + (in.meta == "-");
  if (standard_input_uses > 1) {
    error = "standard input (-) can be read by only one --data or --meta";
    return false;
  }
  std::vector<built_series> series;
  // Inputs are read in order into one shared list, and the first failure ends the build before any
  // file is touched.
  for (const input_spec& in : options.inputs)
    if (!read_input(in, options.modified, options.standard_input ? *options.standard_input : std::cin, series, log,
                    error))
      return false;
  std::set<std::string> seen;
  for (const built_series& s : series) {
    // read_input checks names only within one file; this pass catches the same name coming from
    // two. field_text is used because a name that fills its field has no NUL.
    const std::string name(standin::field_text(s.entry.name));
    if (!seen.insert(upper(name)).second) {
      error = "series " + name + " appears in more than one input";
      return false;
    }
  }

  std::vector<standin::series_entry> entries;
  std::vector<std::vector<double>> values;
  // Entry i and value vector i must stay together, so both lists are filled in the same pass. The
  // values are moved out, leaving series without them.
  for (built_series& s : series) {
    entries.push_back(s.entry);
    values.push_back(std::move(s.values));
  }
  std::int32_t created = options.modified.value_or(0);
  // With a fixed time in the options the clock is not read, so the times stored do not depend on
  // when the build runs. Otherwise one reading serves the database and the entries still at 0.
  if (!options.modified) {
    created = static_cast<std::int32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    for (auto& e : entries)
      if (e.modified == 0) e.modified = created;
  }
  std::vector<std::uint8_t> index_file, data_file;
  standin::encode_database(entries, values, created, index_file, data_file);

  // Write both files under temporary names beside their final ones, then rename them.
  const fs::path out(options.output);
  std::error_code ec;
  // The result is not tested here: if the directory cannot be made, opening the temporary files
  // fails and the build reports that.
  if (out.has_parent_path()) fs::create_directories(out.parent_path(), ec);
  // The suffixes are appended and replace nothing, so output "db.v1" gives "db.v1.DAT" and
  // "db.v1.idx".
  const std::string dat = options.output + ".DAT", idx = options.output + ".idx";
  const std::string dat_tmp = dat + ".tmp", idx_tmp = idx + ".tmp";
  auto write = [&](const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test matters, as buffered bytes may reach the disk only now and a full
    // disk would otherwise go unnoticed. A file that failed to open also ends up false.
    f.close();
    return static_cast<bool>(f);
  };
  auto cleanup = [&] {
    fs::remove(dat_tmp, ec);
    fs::remove(idx_tmp, ec);
  };
  // Both files are complete before either is renamed, so a failed write leaves an existing
  // database as it was.
  if (!write(dat_tmp, data_file) || !write(idx_tmp, index_file)) {
    cleanup();
    error = options.output + ": cannot write the database files";
    return false;
  }
  fs::rename(dat_tmp, dat, ec);
  // The index is moved only if the data file went into place. A successful rename clears ec, so
  // nothing left from create_directories is taken for a failure.
  if (!ec) fs::rename(idx_tmp, idx, ec);
  if (ec) {
    cleanup();
    error = options.output + ": cannot rename the database files into place: " + ec.message();
    return false;
  }
  log << "wrote " << dat << " and " << idx << ": " << entries.size() << " series\n";
  return true;
}

}  // namespace dlxdb
