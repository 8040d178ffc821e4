// Calendar arithmetic on days counted from Monday 1 January 1900.
#include "standin/dlxapi/calendar.h"

namespace standin {
namespace {

// Floor division and the matching non-negative remainder.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // C++ division truncates toward zero, so an inexact quotient of operands with different signs
  // comes out one too high. -1 / 7 gives 0, which is lowered to -1, and floor_mod(-1, 7) is then
  // 6.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

// Days from 1970-01-01 to 1900-01-01 is -25567; the algorithms below count from 1970.
constexpr std::int64_t epoch_shift = 25567;

constexpr std::int64_t days_from_civil_1970(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from 1 March, so that a leap day is the last day of its year and cannot shift the
  // months before it; January and February go to the year before.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);                 // [0, 399]
  // (153 * mp + 2) / 5 gives the days before month mp, counted from March = 0: 0 for March, 31 for
  // April, 61 for May.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365]
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
  // 146097 is the number of days in 400 Gregorian years, and 719468 the days from 1 March of year
  // 0 to 1 January 1970.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Ties the constant to the formula at compile time. 1 January 1900 counts as year 1899, so era 4,
// yoe 299, doy 306 and doe 109513, and 584388 + 109513 - 719468 = -25567.
static_assert(days_from_civil_1970(1900, 1, 1) == -epoch_shift);

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table unchecked. 1900 is divisible by 100 but not by 400,
// so its February has 28 days.
unsigned month_length(std::int64_t y, unsigned m) {
  static constexpr unsigned lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : lengths[m - 1];
}

}  // namespace

bool frequency_lookup(std::int32_t code, frequency_info& out) {
  switch (code) {
    case 10: out = {calendar_kind::annual, 0, 0}; return true;
    case 30: out = {calendar_kind::quarterly, 0, 1}; return true;
    case 40: out = {calendar_kind::monthly, 0, 2}; return true;
    case 50:
    case 57: out = {calendar_kind::weekly, 6, 3}; return true;  // Sunday weeks
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
    case 56:
      out = {calendar_kind::weekly, code - 51, 3};  // Monday .. Saturday
      return true;
    case 60: out = {calendar_kind::daily, 0, 4}; return true;
    default: return false;
  }
}

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  return days_from_civil_1970(year, month, day) + epoch_shift;
}

void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  const std::int64_t z = days - epoch_shift + 719468;
  // Negative z is moved down before the truncating division, so days before the first era land in
  // era -1 and doe stays non-negative.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);                    // [0, 146096]
  // Takes out the leap days before dividing by 365. For the last day of an era, 146096 - 100 + 4 -
  // 1 = 145999 gives year 399, where a plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  // Inverts the month formula of days_from_civil_1970: doy 30 gives 152 / 153 = 0, March, and doy
  // 31 gives 157 / 153 = 1, April.
  const unsigned mp = (5 * doy + 2) / 153;                                     // [0, 11]
  day = doy - (153 * mp + 2) / 5 + 1;                                          // [1, 31]
  month = mp < 10 ? mp + 3 : mp - 9;                                           // [1, 12]
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
}

// Day 0 is a Monday, so the remainder is the weekday itself. The floored form keeps it in 0 to 6
// for days before 1900 too.
int weekday_of(std::int64_t days) { return static_cast<int>(floor_mod(days, 7)); }
bool is_weekend(std::int64_t days) { return weekday_of(days) >= 5; }

bool civil_valid(std::int64_t year, unsigned month, unsigned day) {
  // The month is tested before month_length is called, which keeps the table index in range.
  return year >= first_year && year <= last_year && month >= 1 && month <= 12 && day >= 1 &&
         day <= month_length(year, month);
}

std::int64_t first_supported_day() { return 0; }
std::int64_t last_supported_day() { return days_from_civil(last_year, 12, 31); }

bool period_valid(std::int32_t p, const frequency_info& f) {
  // Must come first: the divisions and remainders below split a period number into its fields only
  // when it is not negative.
  if (p < 0) return false;
  constexpr std::int64_t years = last_year - first_year;  // largest year - 1900
  switch (f.kind) {
    case calendar_kind::annual: return p <= years;
    case calendar_kind::quarterly: return p / 10 <= years && p % 10 >= 1 && p % 10 <= 4;
    case calendar_kind::monthly: return p / 100 <= years && p % 100 >= 1 && p % 100 <= 12;
    case calendar_kind::weekly:
    case calendar_kind::daily: {
      // Splits a YYMMDD number whose year part may have more than two digits: 1200229 is year 120,
      // month 2, day 29, that is 29 February 2020.
      const std::int64_t y = p / 10000 + first_year;
      return civil_valid(y, static_cast<unsigned>((p / 100) % 100), static_cast<unsigned>(p % 100));
    }
  }
  return false;
}

std::int64_t period_day(std::int32_t p, const frequency_info& f) {
  switch (f.kind) {
    case calendar_kind::annual: return days_from_civil(p + first_year, 1, 1);
    case calendar_kind::quarterly:
      // Maps quarters 1, 2, 3, 4 to their first months 1, 4, 7, 10.
      return days_from_civil(p / 10 + first_year, static_cast<unsigned>(3 * (p % 10) - 2), 1);
    case calendar_kind::monthly: return days_from_civil(p / 100 + first_year, static_cast<unsigned>(p % 100), 1);
    case calendar_kind::weekly:
    case calendar_kind::daily:
      return days_from_civil(p / 10000 + first_year, static_cast<unsigned>((p / 100) % 100),
                             static_cast<unsigned>(p % 100));
  }
  return 0;
}

std::int64_t day_index(std::int64_t days, const frequency_info& f) {
  switch (f.kind) {
    case calendar_kind::annual:
    case calendar_kind::quarterly:
    case calendar_kind::monthly: {
      std::int64_t y;
      unsigned m, d;
      civil_from_days(days, y, m, d);
      // Months since January 1900: May 2020 gives 120 * 12 + 4 = 1444, and its quarter is 1444 / 3
      // = 481, the same as 120 * 4 + 1 in period_index.
      const std::int64_t months = (y - first_year) * 12 + (m - 1);
      if (f.kind == calendar_kind::monthly) return months;
      return floor_div(months, f.kind == calendar_kind::annual ? 12 : 3);
    }
    // Week 0 is the first one to begin on week_start in 1900 or later. With Sunday weeks, days 0
    // to 5 get index -1 and day 6 starts week 0.
    case calendar_kind::weekly: return floor_div(days - f.week_start, 7);
    case calendar_kind::daily: {
      // Five periods a week; Saturday and Sunday take the index of the following Monday.
      const std::int64_t week = floor_div(days, 7);
      const std::int64_t r = days - week * 7;  // 0 = Monday
      return week * 5 + (r < 5 ? r : 5);
    }
  }
  return 0;
}

std::int64_t period_index(std::int32_t p, const frequency_info& f) {
  switch (f.kind) {
    case calendar_kind::annual: return p;
    // Must number the quarters as day_index does, since convert_series compares indexes from both.
    // 1204 gives 120 * 4 + 3 = 483.
    case calendar_kind::quarterly: return (p / 10) * 4 + (p % 10 - 1);
    case calendar_kind::monthly: return (p / 100) * 12 + (p % 100 - 1);
    case calendar_kind::weekly:
    case calendar_kind::daily: return day_index(period_day(p, f), f);
  }
  return 0;
}

std::int64_t index_day(std::int64_t index, const frequency_info& f) {
  switch (f.kind) {
    case calendar_kind::annual: return days_from_civil(index + first_year, 1, 1);
    case calendar_kind::quarterly:
      // Undoes period_index: 483 is year 120, remainder 3, month 10, so 1 October 2020. The
      // floored forms keep the month valid for negative indexes.
      return days_from_civil(floor_div(index, 4) + first_year, static_cast<unsigned>(3 * floor_mod(index, 4) + 1), 1);
    case calendar_kind::monthly:
      return days_from_civil(floor_div(index, 12) + first_year, static_cast<unsigned>(floor_mod(index, 12) + 1), 1);
    case calendar_kind::weekly: return index * 7 + f.week_start;
    case calendar_kind::daily: return floor_div(index, 5) * 7 + floor_mod(index, 5);
  }
  return 0;
}

std::int32_t period_of_day(std::int64_t days, const frequency_info& f) {
  // The range check also keeps the largest result, 80991231, within 32 bits, and -1 cannot be
  // mistaken for a period number, as those are not negative.
  if (days < first_supported_day() || days > last_supported_day()) return -1;
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  const std::int64_t yy = y - first_year;
  std::int64_t p = 0;
  switch (f.kind) {
    case calendar_kind::annual: p = yy; break;
    case calendar_kind::quarterly: p = yy * 10 + (m - 1) / 3 + 1; break;
    case calendar_kind::monthly: p = yy * 100 + m; break;
    case calendar_kind::weekly:
    case calendar_kind::daily: p = yy * 10000 + m * 100 + d; break;
  }
  return static_cast<std::int32_t>(p);
}

}  // namespace standin
