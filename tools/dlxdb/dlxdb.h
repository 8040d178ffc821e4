// The database builder and inspector behind the dlxdb command.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace dlxdb {

// One CSV of dates by series with its metadata CSV.
struct input_spec {
  std::string data;                       // dates by series
  std::string meta;                       // metadata; default: data with .csv replaced by .meta.csv
  std::optional<std::int32_t> frequency;  // frequency code; inferred from the dates when absent
  std::string from, to;                   // YYYY-MM-DD bounds of the rows taken (empty: none)
  std::vector<std::string> series;        // the series taken (empty: all)
};

struct build_options {
  std::string output;                     // database path without extension
  std::vector<input_spec> inputs;
  std::optional<std::int32_t> modified;   // modification time of series without their own
};

// Builds the database; false with error ("file:line: problem") when the input is refused, in
// which case no file of the database has been written or replaced. Reports go to log.
bool build_database(const build_options& options, std::ostream& log, std::string& error);

struct inspect_options {
  std::string database;                   // path without extension
  std::vector<std::string> series;        // empty: all
  std::string csv;                        // write the series' values here (empty: do not)
  std::string meta;                       // write the series' metadata here (empty: do not)
};

// Prints the directory to out and writes the CSV files asked for; false with error.
bool inspect_database(const inspect_options& options, std::ostream& out, std::string& error);

// Frequency code from a code or a name (ANNUAL, QUARTERLY, MONTHLY, WEEKLY, WEEK.1..WEEK.7,
// DAILY); false when it is neither.
bool parse_frequency(const std::string& text, std::int32_t& code);
// Name for reports, e.g. "monthly" or "weekly, weeks beginning Saturday".
std::string frequency_description(std::int32_t code);

// Command line: dlxdb build ... | dlxdb inspect ...; answers the process exit code.
int run_command_line(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace dlxdb
