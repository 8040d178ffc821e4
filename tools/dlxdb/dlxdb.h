// The database builder and inspector behind the dlxdb command.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace dlxdb {

// One CSV of dates by series with its metadata CSV; "-" reads standard input.
struct input_spec {
  std::string data;                       // dates by series
  std::string meta;                       // metadata; default: data with .csv replaced by
                                          // .meta.csv when that file exists, else none
                                          // (empty texts, aggregation AVG)
  std::optional<std::int32_t> frequency;  // frequency code; inferred from the dates when absent
  std::string from, to;                   // bounds of the rows taken, in any date form (empty: none)
  std::vector<std::string> series;        // the series taken (empty: all)
};

struct build_options {
  std::string output;  // database path without extension
  std::vector<input_spec> inputs;
  std::optional<std::int32_t> modified;    // modification time of series without their own
  std::istream* standard_input = nullptr;  // what "-" reads; null: std::cin
};

// Builds the database; false with error ("file:line: problem") when the input is refused, in
// which case no file of the database has been written or replaced. Reports go to log.
bool build_database(const build_options& options, std::ostream& log, std::string& error);

struct inspect_options {
  std::string database;             // path without extension
  std::vector<std::string> series;  // empty: all
  std::string csv;                  // write the series' values here (empty: do not;
                                    // "-": to out, instead of the directory)
  std::string meta;                 // write the series' metadata here (the same)
};

// Prints the directory to out (each series' first and last periods as numbers and as dates)
// and writes the CSV files asked for; a CSV sent to "-" goes to out in place of the
// directory. False with error.
bool inspect_database(const inspect_options& options, std::ostream& out, std::string& error);

// Frequency code from a code or a name in any case, spelled as the engine's FREQ= option
// accepts it (ANNUAL, YEAR, QTR, QUARTERLY, MON, MONTHLY, WEEK, WEEK.1..WEEK.7, DAY, WEEKDAY,
// ...); false when it is neither.
bool parse_frequency(const std::string& text, std::int32_t& code);
// What a frequency may be, for messages about one that is not.
inline constexpr const char* frequency_choices =
    "give a code (10, 30, 40, 50 to 57, 60) or a name (ANNUAL, YEAR, QTR, QUARTERLY, MON, MONTHLY, WEEK, "
    "WEEK.1 to WEEK.7, DAY, DAILY, WEEKDAY, ...)";
// Name for reports, e.g. "monthly" or "weekly, weeks beginning Saturday".
std::string frequency_description(std::int32_t code);

// Command line: dlxdb build ... | dlxdb inspect ...; answers the process exit code.
int run_command_line(int argc, char** argv, std::ostream& out, std::ostream& err);
// The same, with "-" inputs read from in rather than std::cin.
int run_command_line(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace dlxdb
