// The inspector: prints a database's directory and writes series back to CSV, reading the
// database through the DLX API like any other client.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <ostream>

#include "dlx/dlxapi.h"
#include "standin/dlxapi/calendar.h"
#include "tools/dlxdb/csv.h"
#include "tools/dlxdb/dates.h"
#include "tools/dlxdb/dlxdb.h"

namespace dlxdb {
namespace {

// Reads a fixed-size character field of a record. A field filled to its last byte has no
// terminator, so the scan also stops at N, which is deduced from the array; a plain pointer will
// not do. Trailing blanks are kept.
template <std::size_t N>
std::string text(const char (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string(field, n);
}

// A type outside the three named cases is shown as AVG as well.
const char* aggregation_name(std::int32_t type) {
  switch (type) {
    case dlx_aggregate_sum: return "SUM";
    case dlx_aggregate_last: return "EOP";
    case dlx_aggregate_first: return "FOP";
    default: return "AVG";
  }
}

// to_chars without a precision writes the shortest text that reads back as the same double,
// whatever the locale, so the decimal mark cannot turn into a comma and split a CSV cell.
std::string number_text(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The first day of a period as YYYY-MM-DD, or "?" when the number is not a period of the
// frequency (a damaged directory entry).
std::string period_text(std::int32_t period, std::int32_t frequency) {
  standin::frequency_info f;
  // frequency_lookup fills in f, which period_valid and period_day then use, so it has to come
  // first.
  if (!standin::frequency_lookup(frequency, f) || !standin::period_valid(period, f)) return "?";
  return day_text(standin::period_day(period, f));
}

// Writes text to the named file, or to out for "-"; false with error.
bool write_output(const std::string& path, const std::string& text, std::ostream& out, std::string& error) {
  if (path == "-") {
    out << text;
    out.flush();
    if (!out) error = "cannot write to standard output";
    return static_cast<bool>(out);
  }
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  // Closing before the test brings out errors that appear only when buffered text reaches the
  // disk. A failed open leaves the stream failed too, so the one test below covers opening,
  // writing and closing.
  f.close();
  if (!f) error = path + ": cannot write the file";
  return static_cast<bool>(f);
}

const char* result_text(std::int32_t code) {
  switch (code) {
    case dlx_no_database: return "no database is open";
    case dlx_end_of_series: return "no further series";
    case dlx_not_found: return "not found";
    case dlx_damaged: return "the database is damaged";
    case dlx_bad_argument: return "bad argument";
    case dlx_too_many_values: return "too many values";
    case dlx_io_error: return "the files could not be read";
    default: return "unknown result";
  }
}

// Reads all values of a series at its own frequency, in spans of at most dlx_max_values.
bool read_series(DLXRECORD& r, std::vector<double>& out, std::string& error) {
  // A series without values skips the loop and succeeds with an empty result.
  out.assign(static_cast<std::size_t>(r.NumberOfValues), dlx_missing);
  std::vector<double> buffer(dlx_max_values);
  std::int32_t done = 0;
  while (done < r.NumberOfValues) {
    const std::int32_t n = std::min<std::int32_t>(dlx_max_values, r.NumberOfValues - done);
    // GetDate is given positions counted from 1, hence done + 1 for the first and done + n for the
    // last period of a span. If the limit were 100, a series of 250 values would be read as
    // positions 1 to 100, 101 to 200 and 201 to 250.
    const std::int32_t first = GetDate(r.FirstPeriod, done + 1, r.Frequency);
    const std::int32_t last = GetDate(r.FirstPeriod, done + n, r.Frequency);
    const std::int32_t code = DLXGetData(nullptr, &r, first, last, r.Frequency, buffer.data());
    if (code != dlx_ok) {
      error = "series " + text(r.VarName) + ": " + result_text(code);
      return false;
    }
    std::copy(buffer.begin(), buffer.begin() + n, out.begin() + done);
    done += n;
  }
  return true;
}

}  // namespace

// Lists all records first, picks the chosen ones, then writes the directory, the metadata and the
// values in that order. Once the database is open, every return has to pass DLXCloseDatabase.
// Output already written stays when a later step fails.
bool inspect_database(const inspect_options& options, std::ostream& out, std::string& error) {
  std::int32_t code = DLXOpenDatabase(options.database.c_str());
  if (code != dlx_ok) {
    error = options.database + ": cannot open the database: " + result_text(code);
    return false;
  }
  std::vector<DLXRECORD> records;
  DLXRECORD r{};
  // The walk starts from a blank name in an otherwise zeroed record. Each call gets r as both the
  // previous and the next record, so r must stay untouched between calls.
  std::memset(r.VarName, ' ', dlx_name_length);
  while ((code = DLXGetNextVar(nullptr, &r, &r)) == dlx_ok) records.push_back(r);
  // The loop stops at any code other than dlx_ok, but only dlx_end_of_series means that the list
  // is complete.
  if (code != dlx_end_of_series) {
    DLXCloseDatabase();
    error = options.database + ": " + result_text(code);
    return false;
  }
  std::vector<DLXRECORD> chosen;
  // Names must match exactly, case included. The output follows the order of the request rather
  // than of the directory, and a name given twice appears twice.
  for (const std::string& name : options.series) {
    const auto it =
        std::find_if(records.begin(), records.end(), [&](const DLXRECORD& x) { return text(x.VarName) == name; });
    if (it == records.end()) {
      DLXCloseDatabase();
      error = options.database + ": no series " + name;
      return false;
    }
    chosen.push_back(*it);
  }
  if (options.series.empty()) chosen = records;
  if (options.csv == "-" && options.meta == "-") {
    DLXCloseDatabase();
    error = "--csv - and --meta - would both write to standard output: send one of them to a file";
    return false;
  }
  // Standard output carries either the directory or the CSV asked for with "-".
  const bool directory_shown = options.csv != "-" && options.meta != "-";

  if (directory_shown) {
    char version[dlx_version_size];
    DLXGetVersion(version, sizeof version);
    out << "database " << options.database << ": " << records.size() << " series (" << version << ")\n";
    char line[512];
    std::snprintf(line, sizeof line, "%-10s %4s %8s %-10s %8s %-10s %6s %3s %-4s %-6s %-8s %-8s %-10s %s\n", "NAME",
                  "FREQ", "FIRST", "FIRSTDATE", "LAST", "LASTDATE", "COUNT", "AGG", "GRP", "SOURCE", "GEOG1", "GEOG2",
                  "SHORTSRC", "DESCRIPTION");
    out << line;
    for (const DLXRECORD& x : chosen) {
      // The widths repeat those of the heading above and have to change with them. The c_str()
      // pointers belong to temporaries that last until this call ends, so they cannot be stored
      // beforehand.
      std::snprintf(line, sizeof line, "%-10s %4d %8d %-10s %8d %-10s %6d %3s %-4s %-6s %-8s %-8s %-10s %s\n",
                    text(x.VarName).c_str(), x.Frequency, x.FirstPeriod,
                    period_text(x.FirstPeriod, x.Frequency).c_str(), x.LastPeriod,
                    period_text(x.LastPeriod, x.Frequency).c_str(), x.NumberOfValues,
                    aggregation_name(x.AggregationType), text(x.Group).c_str(), text(x.Source).c_str(),
                    text(x.Geography1).c_str(), text(x.Geography2).c_str(), text(x.ShortSource).c_str(),
                    text(x.Description).c_str());
      out << line;
    }
  }

  bool ok = true;
  if (!options.meta.empty()) {
    std::ostringstream m;
    // The loop below writes its cells in exactly this order; a new column has to be added in both
    // places.
    m << "series,description,source,geog1,geog2,shortsrc,longsrc,aggtype,group,attribute,stamp,modified,frequency\n";
    for (const DLXRECORD& x : chosen)
      m << csv_field(text(x.VarName)) << ',' << csv_field(text(x.Description)) << ',' << csv_field(text(x.Source))
        << ',' << csv_field(text(x.Geography1)) << ',' << csv_field(text(x.Geography2)) << ','
        << csv_field(text(x.ShortSource)) << ',' << csv_field(text(x.LongSource)) << ','
        << aggregation_name(x.AggregationType) << ',' << csv_field(text(x.Group)) << ',' << x.Attribute << ','
        << csv_field(text(x.SeriesStamp)) << ',' << x.ModifiedTime << ',' << x.Frequency << '\n';
    ok = write_output(options.meta, m.str(), out, error);
  }
  if (ok && !options.csv.empty()) {
    // Rows are keyed by day, so series of different frequencies would not line up in one table.
    // With no series chosen the loop does not run and chosen[0] is not touched; the CSV is then
    // just its heading.
    for (const DLXRECORD& x : chosen)
      if (x.Frequency != chosen[0].Frequency) {
        error = "the series have different frequencies (" + text(chosen[0].VarName) + " " +
                std::to_string(chosen[0].Frequency) + ", " + text(x.VarName) + " " + std::to_string(x.Frequency) +
                "): choose series of one frequency with --series";
        ok = false;
        break;
      }
    // Rows are the union of the series' days, as the builder reads them.
    std::map<std::int64_t, std::vector<std::string>> rows;
    standin::frequency_info f;
    for (std::size_t c = 0; ok && c < chosen.size(); ++c) {
      // read_series takes a record it may change, so it gets a copy and chosen keeps its own.
      DLXRECORD x = chosen[c];
      std::vector<double> values;
      if (!read_series(x, values, error) || !standin::frequency_lookup(x.Frequency, f)) {
        ok = false;
        break;
      }
      const std::int64_t first_day = standin::period_day(x.FirstPeriod, f);
      const std::int64_t first_index = standin::period_index(x.FirstPeriod, f);
      for (std::size_t k = 0; k < values.size(); ++k) {
        // Weekly periods step by seven days from the first: with first_day 100, the value at k = 2
        // falls on day 114. The other kinds count on from the first period's index and let the
        // calendar turn each index into a day.
        const std::int64_t day = f.kind == standin::calendar_kind::weekly
                                     ? first_day + 7 * static_cast<std::int64_t>(k)
                                     : standin::index_day(first_index + static_cast<std::int64_t>(k), f);
        // The first series to reach a day creates its row, with one empty cell per chosen series.
        // If A covers January and B covers January and February, the February row has an empty
        // cell for A.
        auto& row = rows[day];
        row.resize(chosen.size());
        // A missing value leaves its cell empty, which the builder reads as missing, but its row
        // is still written.
        if (values[k] != dlx_missing) row[c] = number_text(values[k]);
      }
    }
    if (ok) {
      std::ostringstream o;
      o << "date";
      for (const DLXRECORD& x : chosen) o << ',' << text(x.VarName);
      o << '\n';
      // The map is ordered by day, so the rows come out in date order even when the series start
      // at different times.
      for (auto& [day, cells] : rows) {
        cells.resize(chosen.size());
        // Dates are written as full days at every frequency, so unlike YYYY-MM or YYYY-Qn they do
        // not fix the frequency when the file is built again.
        o << day_text(day);
        for (const std::string& cell : cells) o << ',' << cell;
        o << '\n';
      }
      ok = write_output(options.csv, o.str(), out, error);
    }
  }
  DLXCloseDatabase();
  return ok;
}

}  // namespace dlxdb
