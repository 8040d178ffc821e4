// Data set services: the host's own data sets, read from CSV files with a typed header.
//
// LIBREF.MEMBER is the file MEMBER.csv (the name's case does not matter) in the directory
// assigned to LIBREF; a member alone, or the libref WORK, is read from the work library. The
// first line names each variable as NAME:TYPE[:FORMAT], TYPE being num or char and FORMAT a
// display format of the host's format catalogue written as in a FORMAT statement (DATE9.,
// DATETIME16., COMMA10.2, $8.). Every later line is one observation. Numeric cells hold a
// number, a date written YYYY-MM-DD (a day value; midnight of that day in a column with a
// datetime format), a datetime YYYY-MM-DDTHH:MM[:SS] (seconds), a time HH:MM[:SS] (seconds),
// or a missing value: empty, ".", ".A" to ".Z" or "._". Fields may be quoted as in RFC 4180.
//
// The whole file is read and checked when it is opened, so a bad file is an error of ds_open
// (with a log line that names the line and the variable), never of a later read.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "host/format_catalog.h"
#include "host/missing_value.h"
#include "standin/civil_date.h"
#include "standin/host/data_sets.h"
#include "standin/host/service_families.h"

namespace standin {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t data_set_magic = 0x5453445344415441ULL;
constexpr std::uint64_t info_magic = 0x545344534946464FULL;
// Caps variable and member names at 32 bytes; plain_name enforces it, and describe_variable copies
// a name into its fixed field relying on that.
constexpr std::size_t name_limit = 32;
constexpr std::size_t libref_limit = 8;
constexpr char work_libref[] = "WORK";

// One column of a data set. The defaults describe a numeric variable with no display format;
// parse_header fills in name, type and format, and load_data_set may widen length for character
// columns.
struct variable {
  std::string name;
  std::int32_t type = tsdlx::variable_type_number;
  std::int32_t length = 8;
  std::string format;  // empty: none
  std::int32_t width = 0;
  std::int32_t decimals = 0;
  // Copied from the catalogue row by parse_format. numeric_value reads it to decide whether a bare
  // date cell becomes a day count or seconds.
  tsdlx::format_category category = tsdlx::format_category::number;
};

// An open data set, held wholly in memory; its address is the handle the engine gets. Both tables
// have one row per observation and one slot per variable, so a column index is valid in either,
// whatever the variable's type.
struct data_set_object {
  std::uint64_t magic = data_set_magic;
  std::string label;  // LIBREF.MEMBER
  std::vector<variable> variables;
  std::vector<std::vector<double>> numbers;     // per observation, per variable (character: unused)
  std::vector<std::vector<std::string>> texts;  // per observation, per variable (numeric: unused)
  // Runs from -1 (before the first observation) to the number of observations (past the last).
  // Only values in between name an observation that ds_variable_value can read.
  std::int64_t current = -1;                    // the observation ds_read_next made current
  // Set by ds_read_next and cleared by ds_end_read; ds_close reports a fault when it is still set.
  bool reading = false;
};

// The information block of ds_get_info with its bookkeeping behind it. `info` must stay the first
// member: the engine gets its address as the handle, and info_of casts that address back to an
// info_object.
struct info_object {
  tsdlx::data_set_info info{};
  data_set_object* owner = nullptr;
  std::uint64_t magic = info_magic;
};

// What the services share within one host. The mutex guards the maps, sets and work path. `open`
// and `infos` own their objects and double as the lists of live handles, which is how a stale or
// foreign pointer is told from a real one.
struct data_set_state {
  std::mutex mutex;
  // Keyed by the upper-case libref. WORK is never put here; its directory is in `work`.
  std::map<std::string, fs::path> libraries;
  fs::path work;
  // True only for a directory that work_directory created itself, so that the destructor never
  // deletes one supplied by a client.
  bool work_is_temporary = false;
  std::set<data_set_object*> open;
  std::set<info_object*> infos;
  std::int64_t opens = 0;
  // Frees the blocks and data sets the engine left open, then removes the temporary work
  // directory. The error code overload keeps a failed removal from throwing out of a destructor.
  ~data_set_state() {
    for (info_object* info : infos) delete info;
    for (data_set_object* data_set : open) delete data_set;
    if (work_is_temporary) {
      std::error_code error;
      fs::remove_all(work, error);
    }
  }
};

std::string upper(std::string text) {
  // The cast to unsigned char matters: std::toupper is undefined for a negative char, which bytes
  // above 127 can be.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Copies a blank-padded text field that has a length and no terminator. A null pointer or a length
// of zero or less gives an empty text, which ds_open turns into WORK when it is the libref.
std::string trimmed(const char* text, std::int64_t length) {
  if (!text || length <= 0) return {};
  std::string s(text, static_cast<std::size_t>(length));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Strips blanks and tabs from both ends. Text of nothing else gives an empty string, since the two
// indexes meet.
std::string trim_blanks(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

// A plain name: a letter or underscore, then letters, digits and underscores.
bool plain_name(const std::string& name, std::size_t limit) {
  // Having no dots or path separators in a name also matters because ds_open builds a file name
  // from the member.
  if (name.empty() || name.size() > limit) return false;
  if (!(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Answers the work directory, creating a temporary one the first time it is needed. The caller
// must hold state.mutex, because this may set the path. An empty path means no directory could be
// created.
fs::path work_directory(data_set_state& state) {
  if (state.work.empty()) {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    for (unsigned attempt = 0;; ++attempt) {
      const fs::path candidate =
          base / ("tsdlx_work_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "_" +
                  std::to_string(attempt));
      // create_directory answers false for a directory that already exists, so one made by another
      // process is not adopted (and later deleted); the next attempt number gives a new name.
      if (fs::create_directory(candidate, error)) {
        state.work = candidate;
        state.work_is_temporary = true;
        break;
      }
      // Attempts 0 to 101 are tried before giving up, so an unwritable temporary directory cannot
      // loop for ever.
      if (attempt > 100) break;
    }
  }
  return state.work;
}

// ---- CSV -------------------------------------------------------------------------------------

struct csv_record {
  std::vector<std::string> fields;
  std::int64_t line = 0;  // where the record begins
};

// Splits the text into records of fields (RFC 4180). Answers false, with the line, for a
// quoted field that never ends or text after a closing quote.
bool split_csv(const std::string& text, std::vector<csv_record>* records, std::int64_t* bad_line) {
  // `i` is the only read position, and each pass of the outer loop consumes one record. `line`
  // counts physical lines, which can run ahead of the records when quoted fields contain newlines.
  std::size_t i = 0;
  std::int64_t line = 1;
  // Left in place, the mark would become part of the first variable's name and plain_name would
  // reject it.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;  // a byte-order mark
  while (i < text.size()) {
    csv_record record;
    record.line = line;
    std::string field;
    bool ended = false;
    while (!ended) {
      // A quote opens a quoted field only as its very first character. In ab"c, or after a leading
      // blank, it is ordinary text and is kept.
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= text.size()) {
            *bad_line = record.line;
            return false;
          }
          if (text[i] == '"') {
            // A doubled quote stands for one quote, so "a ""b""" gives a "b". A single quote ends
            // the field.
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          // Newlines inside quotes are data, but they still count, so that messages about later
          // records name the right line.
          if (text[i] == '\n') ++line;
          field += text[i++];
        }
        // After the closing quote only a comma, a line end or the end of the text may follow;
        // "ab"c is refused.
        if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
          *bad_line = line;
          return false;
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') field += text[i++];
      }
      record.fields.push_back(std::move(field));
      field.clear();
      // The last record needs no line end. A comma just before the end of the text comes back
      // round this loop and adds one empty field, so "1," has two fields.
      if (i >= text.size()) {
        ended = true;
      } else if (text[i] == ',') {
        ++i;
      } else {
        // CR LF, a lone LF and a lone CR each end one record and count as one line.
        if (text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
        ++line;
        ended = true;
      }
    }
    // Blank lines are skipped, not read as observations. In a file with one variable this applies
    // to an empty cell too, so a missing number there has to be written as ".".
    const bool blank = record.fields.size() == 1 && trim_blanks(record.fields[0]).empty();
    if (!blank) records->push_back(std::move(record));
  }
  return true;
}

// ---- Header ----------------------------------------------------------------------------------

const tsdlx::format_catalog_row* catalogue_format(const std::string& name) {
  // Matches the name exactly, so the caller passes it in upper case. Informats are passed over, as
  // they may share a name with a display format. The answer points into the catalogue and is not
  // to be freed.
  for (const auto& row : tsdlx::format_catalog)
    if (!row.informat && row.name == name) return &row;
  return nullptr;
}

// A display format written as NAME[w][.[d]]: DATE9., COMMA10.2, $8., 8.2 (the plain number F).
bool parse_format(const std::string& written, variable* v, std::string* problem) {
  // The text is taken apart from the right, since names may contain digits. COMMA10.2 splits at
  // the dot, then the digits before it give width 10 and leave the name COMMA, with 2 decimals.
  // $8. gives the name $ and width 8.
  const std::string spec = upper(trim_blanks(written));
  std::size_t split = spec.size();
  const std::size_t dot = spec.rfind('.');
  if (dot != std::string::npos && std::all_of(spec.begin() + static_cast<std::ptrdiff_t>(dot) + 1, spec.end(),
                                              [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    split = dot;
  }
  std::size_t digits = split;
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(spec[digits - 1]))) --digits;
  std::string name = spec.substr(0, digits);
  const std::string width = spec.substr(digits, split - digits);
  const std::string decimals = split < spec.size() ? spec.substr(split + 1) : std::string();
  // A width with no name is the plain number format: 8.2 becomes F with width 8 and 2 decimals.
  if (name.empty() && !width.empty()) name = "F";
  const tsdlx::format_catalog_row* row = catalogue_format(name);
  if (!row) {
    *problem = "the format " + written + " is not a display format of the host";
    return false;
  }
  // Needs v->type to be set already, which is why parse_header reads the type before the format.
  const bool text_format = row->category == tsdlx::format_category::character;
  if (text_format != (v->type == tsdlx::variable_type_text)) {
    *problem = "the format " + written + " does not fit a " + (text_format ? "numeric" : "character") + " variable";
    return false;
  }
  // Limiting the digits to three and two also keeps std::stoi below from overflowing, so it cannot
  // throw.
  if (width.size() > 3 || decimals.size() > 2) {
    *problem = "the format " + written + " has an impossible width";
    return false;
  }
  v->format = name;
  v->category = row->category;
  // Zero records that no width was written; the same goes for the decimals.
  v->width = width.empty() ? 0 : std::stoi(width);
  v->decimals = decimals.empty() ? 0 : std::stoi(decimals);
  return true;
}

// Reads the cells left to right and stops at the first bad one with the reason in `problem`.
// Variables accepted before it stay in the vector; load_data_set then fails and its caller
// discards the whole object.
bool parse_header(const csv_record& header, std::vector<variable>* variables, std::string* problem) {
  std::set<std::string> seen;
  for (const std::string& cell : header.fields) {
    std::vector<std::string> parts;
    std::stringstream in(cell);
    for (std::string part; std::getline(in, part, ':');) parts.push_back(trim_blanks(part));
    if (parts.empty() || parts.size() > 3) {
      *problem = "the header cell \"" + cell + "\" is not NAME:TYPE[:FORMAT]";
      return false;
    }
    variable v;
    v.name = parts[0];
    if (!plain_name(v.name, name_limit)) {
      *problem = "\"" + v.name + "\" is not a variable name";
      return false;
    }
    // Compared in upper case because ds_find_variable ignores case: with both Price and PRICE, the
    // second could never be found.
    if (!seen.insert(upper(v.name)).second) {
      *problem = "the variable " + v.name + " is named twice";
      return false;
    }
    // A cell with only a name declares a numeric variable.
    const std::string type = parts.size() > 1 ? upper(parts[1]) : "NUM";
    if (type == "NUM") {
      v.type = tsdlx::variable_type_number;
    } else if (type == "CHAR") {
      v.type = tsdlx::variable_type_text;
    } else {
      *problem = "the type of " + v.name + " is \"" + parts[1] + "\", not num or char";
      return false;
    }
    if (parts.size() == 3 && !parts[2].empty() && !parse_format(parts[2], &v, problem)) return false;
    variables->push_back(std::move(v));
  }
  return true;
}

// ---- Values ----------------------------------------------------------------------------------

bool digits_at(const std::string& s, std::size_t at, std::size_t count, int* value) {
  // Checking the length first lets callers probe any position. `value` is written only when every
  // character is a digit.
  if (at + count > s.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
  }
  *value = v;
  return true;
}

// Days from 1 January 1960 of a civil date; false for a date that does not exist.
bool day_of(int year, int month, int day, double* days) {
  // The day count is relative to 1960: 1960-01-01 is 0, 1960-01-02 is 1, and earlier dates are
  // negative.
  if (!civil::valid(year, month, day)) return false;
  *days = static_cast<double>(civil::days_from_civil(year, month, day) - civil::epoch_1960);
  return true;
}

// HH:MM or HH:MM:SS (seconds may carry a fraction) at `at`, to the end of the text.
bool time_of(const std::string& s, std::size_t at, double* seconds) {
  int hours = 0, minutes = 0;
  // The tests run in this order so that s[at + 2] is read only once it is known to exist.
  if (!digits_at(s, at, 2, &hours) || at + 2 >= s.size() || s[at + 2] != ':' || !digits_at(s, at + 3, 2, &minutes))
    return false;
  double secs = 0;
  std::size_t end = at + 5;
  if (end < s.size()) {
    if (s[end] != ':') return false;
    const std::string rest = s.substr(end + 1);
    // strtod would also accept leading blanks, a sign or "nan"; requiring a digit first shuts
    // those out.
    if (rest.empty() || !std::isdigit(static_cast<unsigned char>(rest[0]))) return false;
    char* stop = nullptr;
    secs = std::strtod(rest.c_str(), &stop);
    // The seconds must use up the rest of the text and stay below 60: 12:30:15.5 gives 45000 +
    // 15.5 = 45015.5.
    if (!stop || *stop != '\0' || secs >= 60) return false;
  }
  if (hours > 23 || minutes > 59) return false;
  *seconds = hours * 3600.0 + minutes * 60.0 + secs;
  return true;
}

// Tries the forms from most to least specific: missing marks, dates and datetimes, times, then
// plain numbers. Text that has the shape of a date but fails as one is refused at once and never
// retried as a number.
bool numeric_value(const std::string& cell, const variable& v, double* value) {
  const std::string s = trim_blanks(cell);
  if (s.empty() || s == ".") {
    *value = tsdlx::missing_value();
    return true;
  }
  // Only a dot and one more character can be a special missing value, in either case. A digit
  // there, as in ".5", falls through to be read as a number.
  if (s.size() == 2 && s[0] == '.') {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[1])));
    if ((c >= 'A' && c <= 'Z') || c == '_') {
      *value = tsdlx::missing_for_mark(c);
      return true;
    }
  }
  int year = 0, month = 0, day = 0;
  // The length test comes first because s[4] and s[7] are read directly. Anything not shaped like
  // a date moves on to the next form.
  if (s.size() >= 10 && digits_at(s, 0, 4, &year) && s[4] == '-' && digits_at(s, 5, 2, &month) && s[7] == '-' &&
      digits_at(s, 8, 2, &day)) {
    double days = 0;
    if (!day_of(year, month, day, &days)) return false;
    // The column's format decides the unit: 1960-01-02 is stored as 1, or as 86400 in a column
    // with a datetime format.
    if (s.size() == 10) {
      *value = v.category == tsdlx::format_category::datetime ? days * 86400 : days;
      return true;
    }
    double seconds = 0;
    // A date with a time is in seconds whatever the format: 1960-01-02T01:00 is 86400 + 3600 =
    // 90000.
    if ((s[10] != 'T' && s[10] != ' ') || !time_of(s, 11, &seconds)) return false;
    *value = days * 86400 + seconds;
    return true;
  }
  // 12:30 gives 45000 seconds. A malformed time falls through to strtod, which stops at the colon,
  // so the cell is refused there.
  if (s.size() >= 5 && s[2] == ':' && time_of(s, 0, value)) return true;
  char* stop = nullptr;
  const double number = std::strtod(s.c_str(), &stop);
  // The whole cell must be used up, so "12abc" fails, and a number too large for a double (1e999)
  // fails as infinite.
  if (!stop || *stop != '\0' || !std::isfinite(number)) return false;
  // strtod also reads hexadecimal numbers, "nan" and "inf"; a host reads decimal numbers only.
  if (s.find_first_of("xXnN") != std::string::npos) return false;
  *value = number;
  return true;
}

// ---- Opening ---------------------------------------------------------------------------------

// The file of a member in a directory: MEMBER.csv in any case.
bool member_file(const fs::path& directory, const std::string& member, fs::path* file) {
  std::error_code error;
  // The exact name is tried first, which saves the scan and makes it win over files that differ
  // only in case. Among several such files, the first in directory order is taken.
  const fs::path exact = directory / (member + ".csv");
  if (fs::is_regular_file(exact, error)) {
    *file = exact;
    return true;
  }
  const std::string wanted = upper(member + ".csv");
  fs::directory_iterator it(directory, error), end;
  if (error) return false;
  for (; it != end; it.increment(error)) {
    if (error) return false;
    if (upper(it->path().filename().string()) == wanted && it->is_regular_file(error)) {
      *file = it->path();
      return true;
    }
  }
  return false;
}

// Logs the reason and hands back the status, so that an error return and its log line stay
// together in one statement.
std::int32_t fail(host& h, std::int32_t code, const std::string& text) {
  h.log("ERROR: " + text);
  return code;
}

// Fills `data_set` from the file and answers 0, or logs the first problem and answers its status.
// On failure the object may be partly filled, so the caller must discard it.
std::int32_t load_data_set(host& h, const std::string& label, const fs::path& file, data_set_object* data_set) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return fail(h, tsdlx::status_ds_not_found, "The data set " + label + " (" + file.string() + ") cannot be read.");
  std::stringstream content;
  content << in.rdbuf();
  std::vector<csv_record> records;
  std::int64_t bad_line = 0;
  if (!split_csv(content.str(), &records, &bad_line)) {
    // With no complete record yet, the bad quote is in the header line; otherwise it is among the
    // values. The status follows that.
    return fail(h, records.empty() ? tsdlx::status_ds_bad_header : tsdlx::status_ds_bad_value,
                "The data set " + label + " has a quoted field that is not closed properly on line " +
                    std::to_string(bad_line) + ".");
  }
  if (records.empty()) {
    return fail(h, tsdlx::status_ds_bad_header,
                "The data set " + label + " (" + file.string() + ") has no header line.");
  }
  std::string problem;
  if (!parse_header(records[0], &data_set->variables, &problem)) {
    return fail(h, tsdlx::status_ds_bad_header,
                "The header of the data set " + label + " cannot be read: " + problem + ".");
  }
  const std::size_t width = data_set->variables.size();
  // Record 0 is the header. Each later record must have exactly as many fields as there are
  // variables; short lines are not padded.
  for (std::size_t r = 1; r < records.size(); ++r) {
    const csv_record& record = records[r];
    if (record.fields.size() != width) {
      return fail(h, tsdlx::status_ds_bad_value,
                  "Line " + std::to_string(record.line) + " of the data set " + label + " has " +
                      std::to_string(record.fields.size()) + " values for " + std::to_string(width) + " variables.");
    }
    // Both rows get full width: a character column keeps a missing value in `numbers`, and a
    // numeric one an empty text in `texts`.
    std::vector<double> numbers(width, tsdlx::missing_value());
    std::vector<std::string> texts(width);
    for (std::size_t c = 0; c < width; ++c) {
      variable& v = data_set->variables[c];
      if (v.type == tsdlx::variable_type_text) {
        texts[c] = record.fields[c];
        // A character variable is as long as its longest value in bytes, but at least the default
        // of 8: values of 3 and 12 bytes give 12. The length is final only after the last record.
        v.length = std::max<std::int32_t>(v.length, static_cast<std::int32_t>(texts[c].size()));
      } else if (!numeric_value(record.fields[c], v, &numbers[c])) {
        return fail(h, tsdlx::status_ds_bad_value,
                    "Line " + std::to_string(record.line) + " of the data set " + label + ": \"" + record.fields[c] +
                        "\" is not a value of the numeric variable " + v.name + ".");
      }
    }
    data_set->numbers.push_back(std::move(numbers));
    data_set->texts.push_back(std::move(texts));
  }
  return 0;
}

// Resolves the name to a file, loads it and registers the handle. `*result` is cleared early and
// set only on success, so after any failure past the argument check it is null.
std::int32_t ds_open(const char* libref, std::int32_t libref_length, const char* member, std::int32_t member_length,
                     void** result) {
  host& h = host::current();
  if (!result || libref_length < 0 || member_length < 0) {
    h.fault("ds_open: invalid arguments");
    return tsdlx::status_ds_bad_handle;
  }
  *result = nullptr;
  std::string lib = upper(trimmed(libref, libref_length));
  const std::string name = upper(trimmed(member, member_length));
  if (lib.empty()) lib = work_libref;
  if (!plain_name(lib, libref_limit) || !plain_name(name, name_limit)) {
    return fail(h, tsdlx::status_ds_bad_name, "\"" + lib + "." + name + "\" is not a data set name.");
  }
  const std::string label = lib + "." + name;
  data_set_state& state = h.family_state<data_set_state>();
  fs::path directory;
  {
    // The lock covers only the lookup of the directory. It is released before the file is read and
    // taken again to register the data set, so a long load does not hold up other calls.
    const std::lock_guard lock(state.mutex);
    if (lib == work_libref) {
      directory = work_directory(state);
    } else if (auto it = state.libraries.find(lib); it != state.libraries.end()) {
      directory = it->second;
    }
  }
  // An empty path means an unknown libref, or a work directory that could not be created.
  if (directory.empty()) return fail(h, tsdlx::status_ds_no_library, "The libref " + lib + " is not assigned.");
  fs::path file;
  if (!member_file(directory, name, &file)) {
    return fail(h, tsdlx::status_ds_not_found,
                "The data set " + label + " does not exist (no file " + name + ".csv in " + directory.string() + ").");
  }
  auto data_set = std::make_unique<data_set_object>();
  data_set->label = label;
  const std::int32_t loaded = load_data_set(h, label, file, data_set.get());
  // The unique_ptr frees the partly loaded object here; `open` and `opens` have not been touched,
  // so failed opens are not counted.
  if (loaded != 0) return loaded;
  const std::lock_guard lock(state.mutex);
  ++state.opens;
  *result = data_set.get();
  state.open.insert(data_set.release());
  return 0;
}

// Turns a handle into its data set, or reports a fault naming `service` and answers null. The
// pointer is only looked up, never dereferenced, so a closed or foreign handle can be tested. The
// lock is released on return, which lets callers such as ds_close take the non-recursive mutex
// again.
data_set_object* data_set_of(void* handle, const char* service) {
  host& h = host::current();
  data_set_state& state = h.family_state<data_set_state>();
  const std::lock_guard lock(state.mutex);
  auto* data_set = static_cast<data_set_object*>(handle);
  if (!state.open.count(data_set)) {
    h.fault(std::string(service) + ": not an open data set");
    return nullptr;
  }
  return data_set;
}

// The same check for information blocks; a data set handle passed here is a fault, as the two
// kinds are kept in separate sets.
info_object* info_of(void* handle, const char* service) {
  host& h = host::current();
  data_set_state& state = h.family_state<data_set_state>();
  const std::lock_guard lock(state.mutex);
  auto* info = static_cast<info_object*>(handle);
  if (!state.infos.count(info)) {
    h.fault(std::string(service) + ": not a live information block");
    return nullptr;
  }
  return info;
}

// Each call makes a new block, which the engine must give back with ds_free_info before it closes
// the data set. The counts are a copy and cannot go stale, because a data set does not change
// after it is loaded.
std::int32_t ds_get_info(void* handle, void** result) {
  data_set_object* data_set = data_set_of(handle, "ds_get_info");
  if (!data_set || !result) return tsdlx::status_ds_bad_handle;
  auto* info = new info_object;
  info->owner = data_set;
  info->info.observation_count = static_cast<std::int64_t>(data_set->numbers.size());
  info->info.variable_count = static_cast<std::int32_t>(data_set->variables.size());
  data_set_state& state = host::current().family_state<data_set_state>();
  const std::lock_guard lock(state.mutex);
  state.infos.insert(info);
  *result = &info->info;  // the first member: the block and the object share an address
  return 0;
}

// Takes the information block, not the data set. Variable numbers start at 1, and 0 is left in
// `*number` when the name is not found.
std::int32_t ds_find_variable(void* handle, const char* name, std::int32_t length, std::int32_t* number) {
  info_object* info = info_of(handle, "ds_find_variable");
  if (!info || !number || length < 0) return tsdlx::status_ds_bad_handle;
  *number = 0;
  // Checks the owner again, since the data set may have been closed while its block lived on; that
  // is then a fault and not a read of freed memory.
  data_set_object* data_set = data_set_of(info->owner, "ds_find_variable");
  if (!data_set) return tsdlx::status_ds_bad_handle;
  const std::string wanted = upper(trimmed(name, length));
  for (std::size_t i = 0; i < data_set->variables.size(); ++i) {
    if (upper(data_set->variables[i].name) == wanted) {
      *number = static_cast<std::int32_t>(i + 1);
      return 0;
    }
  }
  return tsdlx::status_ds_no_variable;
}

// Unlike ds_find_variable, this takes the data set handle. The caller's buffer must hold a whole
// variable_description, as all of it is overwritten.
std::int32_t describe_variable(void* handle, std::int32_t number, void* descriptor) {
  data_set_object* data_set = data_set_of(handle, "describe_variable");
  if (!data_set || !descriptor) return tsdlx::status_ds_bad_handle;
  if (number < 1 || static_cast<std::size_t>(number) > data_set->variables.size()) return tsdlx::status_ds_no_variable;
  const variable& v = data_set->variables[static_cast<std::size_t>(number - 1)];
  tsdlx::variable_description d{};
  // The text fields are padded with blanks and carry their length beside them, with no terminating
  // NUL.
  std::memset(d.name, ' ', sizeof d.name);
  std::memset(d.format_name, ' ', sizeof d.format_name);
  std::memcpy(d.name, v.name.data(), v.name.size());
  d.name_length = static_cast<std::int32_t>(v.name.size());
  d.type = v.type;
  d.length = v.length;
  std::memcpy(d.format_name, v.format.data(), std::min(v.format.size(), sizeof d.format_name));
  d.format_name_length = static_cast<std::int32_t>(std::min(v.format.size(), sizeof d.format_name));
  d.format_width = v.width;
  d.format_decimals = v.decimals;
  std::memcpy(descriptor, &d, sizeof d);
  return 0;
}

// Reads one number of the current observation. Character variables are refused with their own
// status, since their slot in `numbers` holds only a filler.
std::int32_t ds_variable_value(void* handle, std::int32_t number, double* value) {
  data_set_object* data_set = data_set_of(handle, "ds_variable_value");
  if (!data_set || !value) return tsdlx::status_ds_bad_handle;
  if (number < 1 || static_cast<std::size_t>(number) > data_set->variables.size()) return tsdlx::status_ds_no_variable;
  if (data_set->variables[static_cast<std::size_t>(number - 1)].type != tsdlx::variable_type_number)
    return tsdlx::status_ds_not_numeric;
  // Catches a call before the first ds_read_next, after a rewind, and after the end was reached.
  if (data_set->current < 0 || static_cast<std::size_t>(data_set->current) >= data_set->numbers.size())
    return tsdlx::status_ds_no_observation;
  *value = data_set->numbers[static_cast<std::size_t>(data_set->current)][static_cast<std::size_t>(number - 1)];
  return 0;
}

// Moves to the next observation. With two observations, current goes from -1 to 0, 1 and then 2
// with status_no_more.
std::int32_t ds_read_next(void* handle) {
  data_set_object* data_set = data_set_of(handle, "ds_read_next");
  if (!data_set) return tsdlx::status_ds_bad_handle;
  data_set->reading = true;
  if (data_set->current + 1 >= static_cast<std::int64_t>(data_set->numbers.size())) {
    // Parking one past the last observation makes further reads answer the end again and leaves no
    // current observation to take values from.
    data_set->current = static_cast<std::int64_t>(data_set->numbers.size());
    return tsdlx::status_no_more;
  }
  ++data_set->current;
  return 0;
}

// Goes back before the first observation. `reading` is left as it is, so ds_end_read is still due
// before the close.
std::int32_t ds_rewind(void* handle) {
  data_set_object* data_set = data_set_of(handle, "ds_rewind");
  if (!data_set) return tsdlx::status_ds_bad_handle;
  data_set->current = -1;
  return 0;
}

// The stand-in's data sets carry no sort order.
std::int32_t ds_sort_info(void* handle, void** sort) {
  if (!info_of(handle, "ds_sort_info") || !sort) return tsdlx::status_ds_bad_handle;
  *sort = nullptr;
  return 0;
}

// Ends the pass and also rewinds, so the next ds_read_next starts at the first observation.
std::int32_t ds_end_read(void* handle) {
  data_set_object* data_set = data_set_of(handle, "ds_end_read");
  if (!data_set) return tsdlx::status_ds_bad_handle;
  data_set->reading = false;
  data_set->current = -1;
  return 0;
}

// Does not look at the owner, so a block can still be freed after its data set was closed.
std::int32_t ds_free_info(void* handle) {
  info_object* info = info_of(handle, "ds_free_info");
  if (!info) return tsdlx::status_ds_bad_handle;
  data_set_state& state = host::current().family_state<data_set_state>();
  const std::lock_guard lock(state.mutex);
  state.infos.erase(info);
  delete info;
  return 0;
}

// Reading holds no lock on a file in the stand-in: releasing has nothing to give back.
std::int32_t ds_release(void* handle) { return data_set_of(handle, "ds_release") ? 0 : tsdlx::status_ds_bad_handle; }

// Closes the data set even when the engine broke the order of calls: a live information block or
// an unfinished read is reported as a fault, and the answer is still 0. Leftover blocks stay
// registered until ds_free_info or the end of the state frees them.
std::int32_t ds_close(void* handle) {
  data_set_object* data_set = data_set_of(handle, "ds_close");
  if (!data_set) return tsdlx::status_ds_bad_handle;
  host& h = host::current();
  data_set_state& state = h.family_state<data_set_state>();
  const std::lock_guard lock(state.mutex);
  for (info_object* info : state.infos) {
    if (info->owner == data_set)
      h.fault("ds_close: the data set " + data_set->label + " still has an information block");
  }
  if (data_set->reading) h.fault("ds_close: the data set " + data_set->label + " is closed while it is being read");
  state.open.erase(data_set);
  delete data_set;
  return 0;
}

}  // namespace

// Points a libref at a directory, replacing an earlier assignment. Only the name is checked; a
// directory that does not exist shows up later, when ds_open finds no file in it.
bool assign_data_library(host& h, const std::string& libref, const fs::path& directory) {
  const std::string lib = upper(libref);
  if (!plain_name(lib, libref_limit)) return false;
  data_set_state& state = h.family_state<data_set_state>();
  const std::lock_guard lock(state.mutex);
  if (lib == work_libref) {
    state.work = directory;
    // The directory now belongs to the client, so the destructor must not remove it.
    state.work_is_temporary = false;
  } else {
    state.libraries[lib] = directory;
  }
  return true;
}

// Forgets the libref. Data sets already open are unaffected, as their contents are in memory. WORK
// is not in this map, so clearing it changes nothing.
void clear_data_library(host& h, const std::string& libref) {
  data_set_state& state = h.family_state<data_set_state>();
  const std::lock_guard lock(state.mutex);
  state.libraries.erase(upper(libref));
}

void set_work_library(host& h, const fs::path& directory) { assign_data_library(h, work_libref, directory); }

// May create the temporary directory, so merely asking for the path can have an effect on disk.
fs::path work_library(host& h) {
  data_set_state& state = h.family_state<data_set_state>();
  const std::lock_guard lock(state.mutex);
  return work_directory(state);
}

// The first two numbers are what is live now, so both should be back at 0 once the engine has
// closed everything; the third counts successful opens and never falls.
data_set_counts data_set_usage(host& h) {
  data_set_state& state = h.family_state<data_set_state>();
  const std::lock_guard lock(state.mutex);
  return {static_cast<std::int64_t>(state.open.size()), static_cast<std::int64_t>(state.infos.size()), state.opens};
}

void install_data_set_services(service_tables& tables) {
  auto& t = tables.data_set;
  t.ds_open = ds_open;
  t.ds_get_info = ds_get_info;
  t.ds_find_variable = ds_find_variable;
  t.ds_variable_value = ds_variable_value;
  t.ds_read_next = ds_read_next;
  t.ds_rewind = ds_rewind;
  t.ds_sort_info = ds_sort_info;
  t.ds_end_read = ds_end_read;
  t.ds_free_info = ds_free_info;
  t.ds_release = ds_release;
  t.ds_close = ds_close;
  // describe_variable belongs to the library family's table, though it works on the data set
  // handles made here.
  tables.library.describe_variable = describe_variable;
}

}  // namespace standin
