// Calendars of the DLX frequency codes: period numbers, period indexes and days.
//
// Days are counted from Monday 1 January 1900 (day 0). A period index numbers the periods of
// one calendar consecutively (year, quarter, month, week or weekday), so that the number of
// periods between two period numbers is a difference of indexes.
#pragma once

#include <cstdint>

namespace standin {

enum class calendar_kind { annual, quarterly, monthly, weekly, daily };

// What a frequency code means. rank orders the calendars from lowest to highest frequency.
struct frequency_info {
  calendar_kind kind = calendar_kind::annual;
  int week_start = 0;  // weekly: first weekday of the week, 0 = Monday ... 6 = Sunday
  int rank = 0;        // 0 annual, 1 quarterly, 2 monthly, 3 weekly, 4 daily
};

inline constexpr int first_year = 1900;  // period numbers start here (year - 1900 >= 0)
inline constexpr int last_year = 9999;

// The calendar of a frequency code; false for a code that is not a DLX frequency.
bool frequency_lookup(std::int32_t code, frequency_info& out);

// Days from 1 January 1900 of a civil date (proleptic Gregorian), and back.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day);
// 0 = Monday ... 6 = Sunday.
int weekday_of(std::int64_t days);
bool is_weekend(std::int64_t days);
bool civil_valid(std::int64_t year, unsigned month, unsigned day);

// True when p is a period number of the calendar (a real date for the day-based codes,
// years first_year..last_year).
bool period_valid(std::int32_t p, const frequency_info& f);

// The day a valid period number names: 1 January, the first day of the quarter or month, or
// the day itself for the day-based codes.
std::int64_t period_day(std::int32_t p, const frequency_info& f);

// Index of the period of calendar f that contains the day. A weekend day belongs to the
// weekday period of the following Monday.
std::int64_t day_index(std::int64_t days, const frequency_info& f);

// Index of a valid period number (the index of the period containing the day it names).
std::int64_t period_index(std::int32_t p, const frequency_info& f);

// The day that stands for a period index: its first day (annual, quarterly, monthly), the
// weekday itself (daily) or the first day of the week (weekly).
std::int64_t index_day(std::int64_t index, const frequency_info& f);

// The period number naming a day in calendar f: the containing year, quarter or month for
// the calendar codes, the day itself (YYMMDD form) for the day-based ones. -1 outside the
// years first_year..last_year.
std::int32_t period_of_day(std::int64_t days, const frequency_info& f);

// Days of the first and last supported date.
std::int64_t first_supported_day();
std::int64_t last_supported_day();

}  // namespace standin
