// The frequency of a file of full dates: inferred from the dates, or checked against the one
// given, with the reading of the dates (first or last days of their periods) for the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace dlxdb {

// A row's date as a day counted from 1 January 1900, and the line it is on.
struct dated_day {
  std::size_t line = 0;
  std::int64_t day = 0;
};

// What the frequency settled and how the dates were read, for the build's report: code and,
// e.g., "each date the last day of its month".
struct frequency_reading {
  std::int32_t code = 0;
  std::string reading;
};

// The coarsest frequency whose periods every date begins, or every date ends (a week is named
// by its first day), from annual down to daily. Refused, with the date forms accepted and the
// --frequency choices, when no frequency fits or when more than one reading remains: a single
// weekday (weekly or daily), or dates that mix first and last days of their periods. The days
// ascend and differ; file names the input in messages ("file:line: problem").
bool infer_frequency(const std::string& file, std::span<const dated_day> days, frequency_reading& out,
                     std::string& error);

// Checks the dates against a frequency given: each the first or the last day of its year,
// quarter or month, no two in one period; weekly dates all on one weekday; daily dates on
// weekdays. Refused with the --frequency that would take the dates.
bool check_frequency(const std::string& file, std::span<const dated_day> days, std::int32_t code,
                     frequency_reading& out, std::string& error);

// The name --frequency takes for a code: ANNUAL, QTR, MONTH, WEEK.1 to WEEK.7 or DAY.
std::string frequency_name(std::int32_t code);

}  // namespace dlxdb
