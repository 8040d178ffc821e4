// The date forms of the builder's input: a day (YYYY-MM-DD or YYYYMMDD), a month (YYYY-MM), a
// quarter (YYYY-Qn) or a year (YYYY), each read as the span of days it covers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dlxdb {

enum class date_form { day, day_digits, month, quarter, year };  // day_digits: YYYYMMDD

struct parsed_date {
  date_form form = date_form::day;
  std::int64_t year = 0;
  std::int64_t first_day = 0;  // days from 1 January 1900 of the span's first day
  std::int64_t last_day = 0;   // and of its last day (the same day for a day)
};

// Reads one of the five forms; false with why ("\"2000-13\" is not a real month") when the
// text is none of them. Years before 1900 are read; whether they are allowed is the caller's.
bool parse_date(const std::string& text, parsed_date& out, std::string& why);

// The form as a user writes it: "YYYY-MM-DD", "YYYYMMDD", "YYYY-MM", "YYYY-Qn" or "YYYY".
const char* date_form_text(date_form form);

// The frequency code a short form fixes (40, 30, 10); none for a day in either spelling,
// whose frequency is given or inferred.
std::optional<std::int32_t> date_form_frequency(date_form form);

// What the date column may hold: the sentence that ends messages about dates refused.
inline constexpr const char* accepted_date_forms =
    "Accepted dates: days written YYYY-MM-DD or YYYYMMDD, all on the first or all on the last day of their "
    "year, quarter, month or week, or weekdays for daily data; months YYYY-MM; quarters YYYY-Qn; years YYYY; "
    "one form throughout a file.";

// YYYY-MM-DD of days from 1 January 1900.
std::string day_text(std::int64_t days);

}  // namespace dlxdb
