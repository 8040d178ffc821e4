// Calendar helpers shared by advancing and counting: the ISO 8601 week date, the retail
// calendars (4-4-5, 4-5-4, 5-4-4 weeks to the quarter), and the workdays of WEEKDAY intervals.
// Month, day and year come from, and go back to, day values through the host's date services.
#include <cmath>

#include "host/services.h"
#include "interval/interval.h"
#include "interval/interval_internal.h"

namespace tsdlx {
namespace {

using interval_detail::floor_div;
using interval_detail::floor_mod;

// Weeks of the retail year before each of its twelve months.
constexpr std::int32_t retail_445[12] = {0, 4, 8, 13, 17, 21, 26, 30, 34, 39, 43, 47};
constexpr std::int32_t retail_454[12] = {0, 4, 9, 13, 17, 22, 26, 30, 35, 39, 43, 48};
constexpr std::int32_t retail_544[12] = {0, 5, 9, 13, 18, 22, 26, 31, 35, 39, 44, 48};

constexpr bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days of the year before the first of each month (non-leap year).
constexpr std::int32_t days_before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Whether ISO year `year` has 53 weeks: its 1 January is a Thursday, or a Wednesday in a leap
// year. p(y) is the weekday (0 Sunday) of 31 December of y in the Gregorian calendar.
constexpr std::int64_t december_31_weekday(std::int64_t y) {
  const std::int64_t v = y + interval_detail::floor_div_by<4>(y) - interval_detail::floor_div_by<100>(y) +
                         interval_detail::floor_div_by<400>(y);
  return v - 7 * interval_detail::floor_div_by<7>(v);
}
constexpr bool has_week_53(std::int64_t year) {
  return december_31_weekday(year) == 4 || december_31_weekday(year - 1) == 3;
}
static_assert(has_week_53(2020) && has_week_53(2015) && !has_week_53(2021) && !has_week_53(2022));

// The ISO weekday (1 Monday ... 7 Sunday) from the host's weekday (1 Sunday ... 7 Saturday).
constexpr std::int32_t iso_weekday_from_host(std::int32_t host_weekday) {
  return host_weekday == 1 ? 7 : host_weekday - 1;
}

}  // namespace

namespace interval_detail {

// The ISO week date of a day; false when the host cannot split the day.
bool iso_week_of(double day, std::int32_t* iso_year, std::int32_t* iso_week, std::int32_t* iso_weekday) {
  std::int32_t month = 0, day_of_month = 0, year = 0;
  if (date_to_mdy(day, &month, &day_of_month, &year) != 0 || month < 1 || month > 12) return false;
  const std::int32_t weekday = iso_weekday_from_host(date_weekday(day));
  if (weekday < 1 || weekday > 7) return false;
  const std::int32_t day_of_year =
      days_before_month[month - 1] + (month > 2 && is_leap_year(year) ? 1 : 0) + day_of_month;
  std::int32_t week = (day_of_year - weekday + 10) / 7;  // the week that holds 4 January is week 1
  std::int32_t week_year = year;
  if (week < 1) {
    week_year = year - 1;
    week = has_week_53(week_year) ? 53 : 52;
  } else if (week == 53 && !has_week_53(year)) {
    week_year = year + 1;
    week = 1;
  }
  *iso_year = week_year;
  *iso_week = week;
  *iso_weekday = weekday;
  return true;
}

}  // namespace interval_detail

void iso_week_date(double day, double* iso_year, double* iso_week, double* iso_weekday) {
  std::int32_t y = 0, w = 0, d = 0;
  if (interval_detail::iso_week_of(day, &y, &w, &d)) {
    *iso_year = y;
    *iso_week = w;
    *iso_weekday = d;
  } else {
    *iso_year = *iso_week = *iso_weekday = missing_value();
  }
}

double date_of_iso_week(std::int32_t year, std::int32_t week, std::int32_t weekday) {
  double january_4 = 0;
  if (mdy_to_date(1, 4, year, &january_4) != 0 || is_missing(january_4)) return missing_value();
  const std::int32_t january_4_weekday = iso_weekday_from_host(date_weekday(january_4));
  const double result = january_4 - january_4_weekday + 1 + 7 * (static_cast<std::int64_t>(week) - 1) +
                        (static_cast<std::int64_t>(weekday) - 1);
  return result;
}

const std::int32_t* retail_pattern_table(std::int32_t pattern) {
  switch (pattern) {
    case 445: return retail_445;
    case 454: return retail_454;
    case 544: return retail_544;
    default: return nullptr;
  }
}

std::int32_t retail_split(double day, std::int32_t pattern, std::int32_t* month, std::int32_t* day_of_month,
                          std::int32_t* year) {
  if (pattern == 0) return date_to_mdy(day, month, day_of_month, year);
  const std::int32_t* weeks_before = retail_pattern_table(pattern);
  if (!weeks_before) return -2;
  std::int32_t y = 0, w = 0, d = 0;
  if (!interval_detail::iso_week_of(day, &y, &w, &d)) return -1;
  std::int32_t m = 12;
  for (std::int32_t i = 1; i <= 11; ++i) {
    if (w <= weeks_before[i]) {
      m = i;
      break;
    }
  }
  *month = m;
  *day_of_month = d + 7 * (w - 1 - weeks_before[m - 1]);
  *year = y;
  return 0;
}

// ---- Workdays ----------------------------------------------------------------------------

std::int32_t workday_count_of(const interval_descriptor* interval) {
  std::int32_t count = 0;
  for (const std::uint8_t flag : interval->weekend) count += flag ? 0 : 1;
  return count;
}

bool is_weekend_day(const interval_descriptor* interval, std::int64_t day) {
  return interval->weekend[weekday_index(day)] != 0;
}

std::int64_t workday_on_or_before(const interval_descriptor* interval, std::int64_t day) {
  if (workday_count_of(interval) == 0) return day;
  while (is_weekend_day(interval, day)) --day;
  return day;
}

std::int64_t workday_next(const interval_descriptor* interval, std::int64_t day) {
  if (workday_count_of(interval) == 0) return day + 1;
  do ++day;
  while (is_weekend_day(interval, day));
  return day;
}

std::int64_t workday_move(const interval_descriptor* interval, std::int64_t workday, std::int64_t count) {
  const std::int32_t w = workday_count_of(interval);
  if (w == 0) return workday;
  // Each whole week holds exactly w workdays, so w workdays from a workday is 7 days on.
  const std::int64_t weeks = interval_detail::floor_div_common(count, w);
  std::int64_t day = workday + 7 * weeks;
  for (std::int64_t step = count - weeks * w; step > 0; --step) day = workday_next(interval, day);
  return day;
}

std::int64_t workday_ordinal_of(const interval_descriptor* interval, std::int64_t day) {
  const std::int64_t q = interval_detail::floor_div_by<7>(day);
  const std::int64_t r = day - 7 * q;
  std::int64_t ordinal = workday_count_of(interval) * q;
  // Days 7q + 1 ... 7q + r have the weekday indexes 6, 0, 1, ... in turn.
  for (std::int64_t j = 1; j <= r; ++j) {
    if (!interval->weekend[(j + 5) % 7]) ++ordinal;
  }
  return ordinal;
}

std::int32_t workday_ordinal(double day, const interval_descriptor* interval) {
  if (!interval || !std::isfinite(day) || std::fabs(day) > 1e15) return 0;
  return static_cast<std::int32_t>(
      workday_ordinal_of(interval, static_cast<std::int64_t>(interval_detail::floor_value(day))));
}

}  // namespace tsdlx
