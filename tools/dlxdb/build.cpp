// The builder: CSV of dates by series, with an optional metadata CSV, into a DLX database.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <ostream>
#include <set>

#include "dlx/dlxapi.h"
#include "standin/dlxapi/calendar.h"
#include "standin/dlxapi/format.h"
#include "tools/dlxdb/csv.h"
#include "tools/dlxdb/dates.h"
#include "tools/dlxdb/dlxdb.h"

namespace dlxdb {
namespace {

using standin::calendar_kind;
using standin::frequency_info;

// Monday comes first because the table is indexed by standin::weekday_of and by a frequency's
// week_start.
const char* const weekday_names[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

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

std::string date_text(std::int64_t days) { return day_text(days); }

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

// A row of the data file after its date has been read.
struct data_row {
  std::size_t line;
  std::int64_t day;
  // Points into the csv_row vector that read_input holds, so that vector must neither grow nor go
  // away while the rows are in use.
  const std::vector<std::string>* fields;
};

// Whether a day is in a calendar: the period's first day for the month-based calendars, any
// weekday for daily; weekly days are checked separately (one weekday throughout).
bool in_calendar(std::int64_t day, const frequency_info& f, std::string& why) {
  // why is written only when the answer is false, so a caller must not read it after a true
  // result; it may still hold an older text.
  std::int64_t y;
  unsigned m, d;
  standin::civil_from_days(day, y, m, d);
  switch (f.kind) {
    case calendar_kind::annual:
      if (m == 1 && d == 1) return true;
      why = "annual dates are 1 January of their year";
      return false;
    case calendar_kind::quarterly:
      // Months 1, 4, 7 and 10 leave remainder 0 here; May leaves (5 - 1) % 3 = 1 and is refused.
      if (d == 1 && (m - 1) % 3 == 0) return true;
      why = "quarterly dates are the first day of a quarter (1 January, 1 April, 1 July, 1 October)";
      return false;
    case calendar_kind::monthly:
      if (d == 1) return true;
      why = "monthly dates are the first day of their month";
      return false;
    case calendar_kind::daily:
      if (!standin::is_weekend(day)) return true;
      why = std::string("the date is a ") + weekday_names[standin::weekday_of(day)] +
            ", and daily (code 60) series hold weekdays only, Monday to Friday";
      return false;
    // One date alone cannot be off a weekly calendar; read_input compares it with the weekday of
    // the first row.
    case calendar_kind::weekly: return true;
  }
  return false;
}

std::int32_t week_code_of(int weekday) {  // 0 = Monday ... 6 = Sunday
  // Sunday sits before the other days in the code order: Monday 0 gives 51, Saturday 5 gives 56,
  // and Sunday 6 gives 50.
  return weekday == 6 ? 50 : 51 + weekday;
}

// Infers the frequency from the rows' dates, or explains why none fits.
bool infer_frequency(const std::string& file, const std::vector<data_row>& rows, std::int32_t& code,
                     std::string& error) {
  if (rows.empty()) {
    error = file + ": no rows of data";
    return false;
  }
  // Each flag starts true and stays true only while all rows agree, which is why the empty case
  // has to be turned away first.
  bool all_first = true, all_january = true, all_quarter = true;
  for (const data_row& r : rows) {
    std::int64_t y;
    unsigned m, d;
    standin::civil_from_days(r.day, y, m, d);
    all_first = all_first && d == 1;
    all_january = all_january && m == 1;
    all_quarter = all_quarter && (m - 1) % 3 == 0;
  }
  if (all_first) {
    // The coarsest calendar that holds all the dates wins. 1 January and 1 April give quarterly,
    // and adding 1 May makes it monthly. A single row dated 1 January is taken as annual.
    code = all_january ? dlx_annual : all_quarter ? dlx_quarterly : dlx_monthly;
    return true;
  }
  // This test follows the first-of-month case on purpose: a lone 1 April is still answered as
  // quarterly, while a lone 3 April fits both weekly and daily.
  if (rows.size() == 1) {
    error = at(file, rows[0].line) + "one date cannot tell weekly from daily data: give the frequency";
    return false;
  }
  const int weekday = standin::weekday_of(rows[0].day);
  bool same_weekday = true;
  for (const data_row& r : rows) same_weekday = same_weekday && standin::weekday_of(r.day) == weekday;
  // Weekly is tried before the weekend check below, because a weekly series may well fall on
  // Saturdays or Sundays. 3, 10 and 17 January 2024 are all Wednesdays, weekday 2, and give code
  // 53.
  if (same_weekday) {
    code = week_code_of(weekday);
    return true;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The first weekend row is the one reported. The inner scan then looks through the whole file
    // for neighbouring days that touch a weekend, only to choose the message: Friday 5 January
    // 2024 followed by Saturday the 6th means a 7-day calendar.
    if (!standin::is_weekend(rows[i].day)) continue;
    bool seven_day = false;
    for (std::size_t k = 1; k < rows.size() && !seven_day; ++k)
      seven_day = rows[k].day - rows[k - 1].day == 1 &&
                  (standin::is_weekend(rows[k].day) || standin::is_weekend(rows[k - 1].day));
    if (seven_day) {
      error = at(file, rows[i].line) + "the dates are on a 7-day calendar (" + date_text(rows[i].day) + " is a " +
              weekday_names[standin::weekday_of(rows[i].day)] +
              "), which no DLX frequency has: daily (code 60) series hold weekdays only, Monday to Friday";
    } else {
      error = at(file, rows[i].line) + "the dates fit no DLX frequency (" + date_text(rows[i].day) + " is a " +
              weekday_names[standin::weekday_of(rows[i].day)] + " among dates of several weekdays)";
    }
    return false;
  }
  // Reached only when the dates use several weekdays and none of them is a Saturday or Sunday.
  code = dlx_daily;
  return true;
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

// Reads one input pair into series.
bool read_input(const input_spec& in, std::optional<std::int32_t> modified, std::istream& standard_input,
                std::vector<built_series>& out, std::ostream& log, std::string& error) {
  const std::string file = source_name(in.data);
  std::vector<csv_row> data;
  if (!read_csv(in.data, standard_input, data, error)) return false;
  if (data.empty()) {
    error = file + ": the file is empty";
    return false;
  }
  // Header: date, then the series.
  const csv_row& header = data[0];
  if (upper(trim(header.fields[0])) != "DATE") {
    error = at(file, header.line) + "the first column must be \"date\"";
    return false;
  }
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (std::size_t c = 1; c < header.fields.size(); ++c) {
    const std::string name = trim(header.fields[c]);
    if (!valid_name(name)) {
      error = at(file, header.line) + "series name \"" + name +
              "\" is not 1 to 10 letters, digits or '_' beginning with a letter or '_'";
      return false;
    }
    // Uniqueness ignores case, so "gdp" and "GDP" clash, while the names themselves keep the case
    // of the header.
    if (!seen.insert(upper(name)).second) {
      error = at(file, header.line) + "duplicate series " + name;
      return false;
    }
    names.push_back(name);
  }
  if (names.empty()) {
    error = at(file, header.line) + "no series columns";
    return false;
  }
  // With no series asked for, every column starts as wanted; otherwise all start false and only
  // the names listed are switched on. The names must match the header's case exactly.
  std::vector<bool> wanted(names.size(), in.series.empty());
  for (const std::string& s : in.series) {
    const auto it = std::find(names.begin(), names.end(), s);
    if (it == names.end()) {
      error = file + ": series " + s + " asked for is not a column of the file";
      return false;
    }
    wanted[static_cast<std::size_t>(it - names.begin())] = true;
  }

  // Bounds: --from is the first day of its period, --to the last day of its period, so that
  // "--to 2001" keeps every row dated in 2001.
  std::int64_t from = std::numeric_limits<std::int64_t>::min(), to = std::numeric_limits<std::int64_t>::max();
  std::string why;
  parsed_date bound;
  if (!in.from.empty()) {
    if (!parse_date(in.from, bound, why)) {
      error = "--from: " + why;
      return false;
    }
    from = bound.first_day;
  }
  if (!in.to.empty()) {
    if (!parse_date(in.to, bound, why)) {
      error = "--to: " + why;
      return false;
    }
    to = bound.last_day;
  }

  // Rows: dates of one form, ascending, no duplicates, the right number of fields.
  std::vector<data_row> rows;
  std::int64_t previous = 0;
  std::size_t previous_line = 0;
  std::optional<date_form> form;
  std::size_t form_line = 0;
  for (std::size_t i = 1; i < data.size(); ++i) {
    const csv_row& r = data[i];
    if (r.fields.size() != header.fields.size()) {
      error = at(file, r.line) + std::to_string(r.fields.size()) + " fields where the header has " +
              std::to_string(header.fields.size());
      return false;
    }
    const std::string date = trim(r.fields[0]);
    parsed_date parsed;
    if (!parse_date(date, parsed, why)) {
      error = at(file, r.line) + why;
      return false;
    }
    // The first date read fixes the form for the file, because the form can decide the frequency
    // further down.
    if (form && *form != parsed.form) {
      error = at(file, r.line) + "date \"" + date + "\" has the form " + date_form_text(parsed.form) + ", but line " +
              std::to_string(form_line) + "'s has the form " + date_form_text(*form) +
              ": the dates of one file all have one form";
      return false;
    }
    if (!form) {
      form = parsed.form;
      form_line = r.line;
    }
    const std::int64_t day = parsed.first_day;
    // This comes before the order checks, so rows skipped here never become the previous date.
    // Their date must still parse and have the common form.
    if (parsed.year < standin::first_year) {
      if (day < from) continue;  // rows before --from are left out unread
      error = at(file, r.line) + "date " + date +
              " lies before 1900, where DLX periods begin (leave such rows out with --from)";
      return false;
    }
    // previous_line 0 means that no row has been accepted yet, so the first one has nothing to be
    // compared with.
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
    // The range is applied after the order checks, so rows outside --from and --to must still
    // ascend without duplicates.
    if (day < from || day > to) continue;
    rows.push_back({r.line, day, &r.fields});
  }

  // Metadata: the file named by --meta, else FILE.meta.csv beside the data when it exists;
  // without one every series has the defaults (empty texts, aggregation AVG).
  namespace fs = std::filesystem;
  std::string meta_path = in.meta;
  if (meta_path.empty() && in.data != "-") {
    // "gdp.csv" looks for "gdp.meta.csv", while "gdp.txt" looks for "gdp.txt.meta.csv". Data from
    // standard input has no file to look beside.
    const std::string beside = (in.data.size() > 4 && in.data.compare(in.data.size() - 4, 4, ".csv") == 0)
                                   ? in.data.substr(0, in.data.size() - 4) + ".meta.csv"
                                   : in.data + ".meta.csv";
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined counts as having no
    // metadata. A file named with --meta skips this test, so failing to read it stops the build.
    if (fs::exists(beside, ec)) meta_path = beside;
  }
  const bool has_meta = !meta_path.empty();
  const std::string meta_name = source_name(meta_path);
  std::vector<csv_row> meta;
  std::map<std::string, std::size_t> column;
  std::map<std::string, const csv_row*> meta_rows;
  if (!has_meta) {
    log << file << ": no metadata file, so every series has an empty description and aggregation AVG\n";
  } else {
    if (!read_csv(meta_path, standard_input, meta, error)) return false;
    if (meta.empty()) {
      error = meta_name + ": the file is empty";
      return false;
    }
    static const std::vector<std::string> known = {"series",   "description", "source",   "geog1", "geog2",
                                                   "shortsrc", "longsrc",     "aggtype",  "group", "attribute",
                                                   "stamp",    "modified",    "frequency"};
    for (std::size_t c = 0; c < meta[0].fields.size(); ++c) {
      std::string h = trim(meta[0].fields[c]);
      // Headers are matched in lower case, so "Series" and "SERIES" both find the same column, and
      // using both is a duplicate.
      for (char& ch : h) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (std::find(known.begin(), known.end(), h) == known.end()) {
        error = at(meta_name, meta[0].line) + "unknown column \"" + h + "\"";
        return false;
      }
      // Maps each header to its field index, which is how later lookups work whatever the order of
      // the columns.
      if (!column.emplace(h, c).second) {
        error = at(meta_name, meta[0].line) + "duplicate column \"" + h + "\"";
        return false;
      }
    }
    if (!column.count("series")) {
      error = at(meta_name, meta[0].line) + "no \"series\" column";
      return false;
    }
    for (std::size_t i = 1; i < meta.size(); ++i) {
      const csv_row& r = meta[i];
      if (r.fields.size() != meta[0].fields.size()) {
        error = at(meta_name, r.line) + std::to_string(r.fields.size()) + " fields where the header has " +
                std::to_string(meta[0].fields.size());
        return false;
      }
      const std::string name = trim(r.fields[column["series"]]);
      // Names must match the data header exactly, case included. Rows for series that were not
      // asked for are still allowed, as names holds all the columns.
      const auto it = std::find(names.begin(), names.end(), name);
      if (it == names.end()) {
        error = at(meta_name, r.line) + "series " + name + " is not a column of " + file;
        return false;
      }
      if (!meta_rows.emplace(name, &r).second) {
        error = at(meta_name, r.line) + "duplicate series " + name;
        return false;
      }
    }
  }

  // A frequency column (as the inspector writes) gives the frequency when --frequency does not.
  std::optional<std::int32_t> given = in.frequency;
  if (column.count("frequency")) {
    // All metadata rows take part, including those of series that were not asked for. Empty cells
    // are passed over.
    for (const auto& [name, row] : meta_rows) {
      const std::string text = trim(row->fields[column["frequency"]]);
      std::int32_t code = 0;
      if (text.empty()) continue;
      if (!parse_frequency(text, code)) {
        error = at(meta_name, row->line) + "frequency \"" + text + "\" is not a DLX frequency: " + frequency_choices;
        return false;
      }
      // given starts as the command-line value and then takes the first code found, so one
      // comparison catches both a clash with the option and a clash between rows.
      if (given && *given != code) {
        error = at(meta_name, row->line) + "frequency " + std::to_string(code) + " differs from " +
                std::to_string(*given) + (in.frequency ? " given on the command line" : " of the rows before");
        return false;
      }
      given = code;
    }
  }

  // Frequency: given, or fixed by the form of the dates (YYYY-MM is monthly, ...), or inferred
  // from full dates; then every date in its calendar.
  const std::optional<std::int32_t> form_code = form ? date_form_frequency(*form) : std::nullopt;
  // A form that implies a frequency cannot be overridden: monthly dates written YYYY-MM with code
  // 30 given are refused, even if they all begin quarters.
  if (form_code && given && *given != *form_code) {
    error = at(file, form_line) + "dates of the form " + date_form_text(*form) + " are " +
            frequency_description(*form_code) + ", but the frequency given is " + std::to_string(*given) + " (" +
            frequency_description(*given) + "): give full dates (YYYY-MM-DD) for another frequency";
    return false;
  }
  std::int32_t code = 0;
  // Inference runs last, and it is the step that rejects a file with no rows. When the code is
  // already known, an empty set of rows gets past here and fails later as a series without values.
  if (given) {
    code = *given;
  } else if (form_code) {
    code = *form_code;
  } else if (!infer_frequency(file, rows, code, error)) {
    return false;
  }
  frequency_info f;
  if (!standin::frequency_lookup(code, f)) {
    error = file + ": frequency code " + std::to_string(code) + " is not a DLX frequency";
    return false;
  }
  for (const data_row& r : rows) {
    // Needed even for an inferred code, since the same loop serves given codes, which nothing has
    // yet compared with the dates.
    if (!in_calendar(r.day, f, why)) {
      error = at(file, r.line) + "date " + date_text(r.day) + " is not in the calendar of frequency " +
              std::to_string(code) + ": " + why;
      return false;
    }
    // The first row sets the weekday for the file. rows[0] exists because the loop body runs only
    // when there are rows.
    if (f.kind == calendar_kind::weekly && standin::weekday_of(r.day) != standin::weekday_of(rows[0].day)) {
      error = at(file, r.line) + "date " + date_text(r.day) + " is a " + weekday_names[standin::weekday_of(r.day)] +
              ", but the weekly dates of this file fall on " + weekday_names[standin::weekday_of(rows[0].day)];
      return false;
    }
  }
  log << file << ": frequency " << code << " (" << frequency_description(code) << ")"
      << (given       ? " as given"
          : form_code ? " from the form of the dates"
                      : " inferred from the dates")
      << "\n";

  // Series: from the first to the last value; empty cells and absent dates inside are missing.
  for (std::size_t c = 0; c < names.size(); ++c) {
    if (!wanted[c]) continue;
    const std::string& name = names[c];
    const auto mrow = meta_rows.find(name);
    // Once a metadata file is in use, each wanted series must have a row in it; the defaults apply
    // only when there is no file at all.
    if (has_meta && mrow == meta_rows.end()) {
      error = meta_name + ": no metadata row for series " + name;
      return false;
    }
    const csv_row* meta_row = has_meta ? mrow->second : nullptr;
    built_series s;
    standin::series_entry& e = s.entry;
    e.frequency = code;
    e.calendar = f;
    // Errors about texts point to the metadata row when there is one, else just to the data file.
    const std::string where = meta_row ? at(meta_name, meta_row->line) : file + ": ";
    auto field = [&](const char* col) -> std::string {
      // An absent column and an empty cell both come back as the empty string, so each optional
      // column can be left out and the defaults below still apply.
      const auto it = column.find(col);
      return !meta_row || it == column.end() ? std::string() : trim(meta_row->fields[it->second]);
    };
    // The chain stops at the first text that fails, so error describes that one and is not
    // overwritten by a later field.
    if (!set_text(e.name, name, where, "series name", error) ||
        !set_text(e.description, field("description"), where, "description", error) ||
        !set_text(e.source, field("source"), where, "source", error) ||
        !set_text(e.geography1, field("geog1"), where, "geog1", error) ||
        !set_text(e.geography2, field("geog2"), where, "geog2", error) ||
        !set_text(e.short_source, field("shortsrc"), where, "shortsrc", error) ||
        !set_text(e.long_source, field("longsrc"), where, "longsrc", error) ||
        !set_text(e.group, field("group"), where, "group", error) ||
        !set_text(e.stamp, field("stamp"), where, "stamp", error))
      return false;
    const std::string agg = upper(field("aggtype"));
    if (agg.empty() || agg == "AVG")
      e.aggregation = dlx_aggregate_average;
    else if (agg == "SUM")
      e.aggregation = dlx_aggregate_sum;
    else if (agg == "EOP")
      e.aggregation = dlx_aggregate_last;
    else if (agg == "FOP")
      e.aggregation = dlx_aggregate_first;
    else {
      error = where + "aggtype \"" + agg + "\" is none of AVG, SUM, EOP, FOP";
      return false;
    }
    const std::string attribute = field("attribute");
    // An empty cell skips the parse, so the attribute keeps the value a new series_entry starts
    // with.
    if (!attribute.empty() && !parse_int32(attribute, e.attribute)) {
      error = where + "attribute \"" + attribute + "\" is not a 32-bit integer";
      return false;
    }
    const std::string mod = field("modified");
    if (!mod.empty()) {
      if (!parse_int32(mod, e.modified)) {
        error = where + "modified \"" + mod + "\" is not a time in seconds since 1970";
        return false;
      }
    } else {
      // The metadata cell wins over the option. With neither, 0 marks the time as not given, and
      // build_database replaces it with the build time.
      e.modified = modified.value_or(0);
    }

    // Values.
    std::int64_t first_row = -1, last_row = -1;
    std::vector<std::pair<std::int64_t, double>> points;  // period index, value
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // names leaves out the date column, so name c sits in field c + 1.
      const std::string cell = trim((*rows[i].fields)[c + 1]);
      if (is_missing_spelling(cell)) continue;
      double v = 0;
      const char* end = cell.data() + cell.size();
      const auto r = std::from_chars(cell.data(), end, v);
      // The whole cell must be a number, so "1,234" and "5%" are refused. A value too large for a
      // double sets ec and ends here as well.
      if (r.ec != std::errc() || r.ptr != end) {
        error = at(file, rows[i].line) + "series " + name + ": \"" + cell + "\" is not a number";
        return false;
      }
      // from_chars accepts spellings such as "inf", which pass the test above and have to be
      // stopped here.
      if (!std::isfinite(v)) {
        error = at(file, rows[i].line) + "series " + name + ": \"" + cell +
                "\" is not a finite number (a missing value is empty, NA, NaN or .)";
        return false;
      }
      // An exact comparison is right, because only the very value of the mark would be read back
      // as missing. Both "1e9" and "1000000000" parse to it.
      if (v == dlx_missing) {
        error = at(file, rows[i].line) + "series " + name +
                ": the value 1.0e9 is the DLX missing-value mark "
                "and would read back as missing; leave the cell empty (or write NA) for a missing value";
        return false;
      }
      if (first_row < 0) first_row = static_cast<std::int64_t>(i);
      last_row = static_cast<std::int64_t>(i);
      points.emplace_back(standin::day_index(rows[i].day, f), v);
    }
    // Without one value there is no first or last period, and the casts below would turn -1 into a
    // huge index.
    if (first_row < 0) {
      error = at(file, header.line) + "series " + name + " has no values";
      return false;
    }
    const std::int64_t first_day = rows[static_cast<std::size_t>(first_row)].day;
    const std::int64_t last_day = rows[static_cast<std::size_t>(last_row)].day;
    e.first_period = standin::period_of_day(first_day, f);
    e.last_period = standin::period_of_day(last_day, f);
    const std::int64_t i0 = standin::day_index(first_day, f);
    // Both ends count, hence the + 1. A monthly series with values for January, February and April
    // gets 4 places, with March left missing.
    const std::int64_t count = standin::day_index(last_day, f) - i0 + 1;
    // Values take 8 bytes each, so this keeps the size of a series in bytes within a signed 32-bit
    // integer. It has to come before the allocation below.
    if (count > 0x7FFFFFFF / 8) {
      error = file + ": series " + name + " spans too many periods";
      return false;
    }
    s.values.assign(static_cast<std::size_t>(count), dlx_missing);
    // The indexes stay inside the vector because the rows ascend and i0 belongs to the first row
    // with a value. Trailing and leading empty cells are not stored at all.
    for (const auto& [index, v] : points) s.values[static_cast<std::size_t>(index - i0)] = v;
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

bool parse_frequency(const std::string& text, std::int32_t& code) {
  // Case and outer blanks are dropped first, so " week.2 " finds WEEK.2 and gives 51.
  const std::string t = upper(trim(text));
  // The names the engine's FREQ= option accepts, with the codes it gives them.
  static const std::pair<const char*, std::int32_t> names[] = {
      {"ANNUAL", 10},    {"YEAR", 10},   {"YEARLY", 10}, {"QTR", 30},     {"QTRLY", 30},  {"QUARTER", 30},
      {"QUARTERLY", 30}, {"MON", 40},    {"MONTH", 40},  {"MONTHLY", 40}, {"WEEK", 50},   {"WEEKLY", 50},
      {"WEEK.1", 57},    {"WEEK.2", 51}, {"WEEK.3", 52}, {"WEEK.4", 53},  {"WEEK.5", 54}, {"WEEK.6", 55},
      {"WEEK.7", 56},    {"DAY", 60},    {"DAILY", 60},  {"WEEKDAY", 60}};
  for (const auto& [name, value] : names)
    if (t == name) {
      code = value;
      return true;
    }
  frequency_info f;
  // Anything that is not a listed name must be a whole number that frequency_lookup knows: "40" is
  // accepted as monthly. code may have been changed even when the answer is false, so callers use
  // it only after true.
  return parse_int32(t, code) && standin::frequency_lookup(code, f);
}

std::string frequency_description(std::int32_t code) {
  frequency_info f;
  // An unknown code gives a word and not an error, so this can be called while building a message
  // about a bad frequency.
  if (!standin::frequency_lookup(code, f)) return "unknown";
  switch (f.kind) {
    case calendar_kind::annual: return "annual";
    case calendar_kind::quarterly: return "quarterly";
    case calendar_kind::monthly: return "monthly";
    case calendar_kind::daily: return "daily, Monday to Friday";
    case calendar_kind::weekly: return std::string("weekly, weeks beginning ") + weekday_names[f.week_start];
  }
  return "unknown";
}

}  // namespace dlxdb
