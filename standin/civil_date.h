// The civil-date core of the stand-ins: days counted from 1 January 1970 of a date in the
// proleptic Gregorian calendar, and back, exact over the whole range of 64-bit day counts that
// hold a 32-bit year. Each caller shifts the count to its own epoch (the host's dates count
// from 1 January 1960, the DLX calendars from 1 January 1900).
//
// The year is split into 400-year eras of 146097 days; inside an era the year is taken to
// start on 1 March, so that the leap day is the era year's last day and the days before each
// month follow (153 * month + 2) / 5.
#pragma once

#include <cstdint>

namespace standin::civil {

struct date {
  std::int64_t year;
  std::int32_t month;  // 1 ... 12
  std::int32_t day;    // 1 ... 31
};

constexpr bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr std::int32_t month_length(std::int64_t year, std::int32_t month) {
  constexpr std::int32_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : lengths[month - 1];
}

// Whether month and day name a day of the year.
constexpr bool valid(std::int64_t year, std::int32_t month, std::int32_t day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= month_length(year, month);
}

// Days from 1 January 1970 of a valid date.
constexpr std::int64_t days_from_civil(std::int64_t year, std::int32_t month, std::int32_t day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;                                            // [0, 399]
  const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;  // [0, 365]
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                    // [0, 146096]
  return era * 146097 + doe - 719468;
}

// The date of a day counted from 1 January 1970.
constexpr date civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;                                       // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
  const auto d = static_cast<std::int32_t>(doy - (153 * mp + 2) / 5 + 1);          // [1, 31]
  const auto m = static_cast<std::int32_t>(mp < 10 ? mp + 3 : mp - 9);             // [1, 12]
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// The epochs the stand-ins count from, as days from 1 January 1970.
constexpr std::int64_t epoch_1960 = -3653;
constexpr std::int64_t epoch_1900 = -25567;

static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(days_from_civil(1960, 1, 1) == epoch_1960);
static_assert(days_from_civil(1900, 1, 1) == epoch_1900);
static_assert(days_from_civil(2000, 3, 1) - days_from_civil(2000, 2, 28) == 2);  // 2000 is a leap year
static_assert(days_from_civil(1900, 3, 1) - days_from_civil(1900, 2, 28) == 1);  // 1900 is not
static_assert(civil_from_days(-1).year == 1969 && civil_from_days(-1).month == 12 && civil_from_days(-1).day == 31);
static_assert(civil_from_days(days_from_civil(-4713, 11, 24)).year == -4713);

}  // namespace standin::civil
