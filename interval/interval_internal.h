// Pieces shared by the routines of the interval library; not for use outside interval/.
#pragma once

#include <cmath>
#include <cstdint>

#include "interval/interval.h"

namespace tsdlx::interval_detail {

// Mathematical floor division and non-negative remainder, b > 0. Operands that fit 32 bits
// (nearly all) take the much cheaper 32-bit division.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  if (a == static_cast<std::int32_t>(a) && b == static_cast<std::int32_t>(b)) {
    const auto a32 = static_cast<std::int32_t>(a), b32 = static_cast<std::int32_t>(b);
    std::int32_t q = a32 / b32;
    if ((a32 % b32) != 0 && a32 < 0) --q;
    return q;
  }
  std::int64_t q = a / b;
  if ((a % b) != 0 && a < 0) --q;
  return q;
}
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - b * floor_div(a, b); }

// floor_div for the divisors that dominate (weeks of 7 days, weeks of 5 or 6 workdays): the
// constant cases compile to multiplications.
template <std::int32_t B>
constexpr std::int64_t floor_div_by(std::int64_t a) {
  if (a == static_cast<std::int32_t>(a)) {
    const auto a32 = static_cast<std::int32_t>(a);
    const std::int32_t q = a32 / B;
    return q - ((a32 - q * B) < 0 ? 1 : 0);
  }
  const std::int64_t q = a / B;
  return q - ((a - q * B) < 0 ? 1 : 0);
}
constexpr std::int64_t floor_div_common(std::int64_t a, std::int64_t b) {
  switch (b) {
    case 1: return a;
    case 5: return floor_div_by<5>(a);
    case 6: return floor_div_by<6>(a);
    case 7: return floor_div_by<7>(a);
    default: return floor_div(a, b);
  }
}
static_assert(floor_div_common(-1, 7) == -1 && floor_div_common(-7, 7) == -1 && floor_div_common(13, 5) == 2 &&
              floor_div_common(-8, 5) == -2 && floor_div_common(-6000000000LL, 7) == -857142858);

static_assert(floor_div(-1, 7) == -1 && floor_mod(-1, 7) == 6 && floor_div(7, 7) == 1);

constexpr bool day_in_range(double day) {
  return day >= static_cast<double>(first_day) && day <= static_cast<double>(last_day);
}
constexpr bool day_in_range(std::int64_t day) { return day >= first_day && day <= last_day; }

// Guard against increments whose move cannot stay within a 32-bit day value: trips when
// k is not 0 and 2140894312 / |k| (truncated) is below `span`.
constexpr std::int64_t guard_limit = 2147483647LL - last_day;  // 2140894312
// floor(L / |k|) < span is L < span * |k| for whole numbers; the product is formed only when
// span <= L, so it stays below 2^63. No division on the way.
constexpr bool guard_trips(std::int64_t k, std::int64_t span) {
  if (k == 0) return false;
  const std::int64_t magnitude = k < 0 ? -k : k;
  if (span > guard_limit) return true;
  return guard_limit < span * magnitude;
}
static_assert(guard_trips(2140894313, 1) && !guard_trips(2140894312, 1) && !guard_trips(0, 1));
static_assert(guard_trips(69273666, 31) && !guard_trips(69060461, 31));  // 2140894312 / 69060461 = 31

// floor for finite values: a conversion instead of a library call, since the module is built
// for processors without a rounding instruction. Values beyond 2^52 are already whole.
inline double floor_value(double v) {
  if (!(v > -4503599627370496.0 && v < 4503599627370496.0)) return v;
  const double t = static_cast<double>(static_cast<std::int64_t>(v));
  return t > v ? t - 1 : t;
}

// Multiplier as the arithmetic uses it: 1 when below 1.
inline std::int64_t multiplier_of(const interval_descriptor* interval) {
  return interval->multiplier < 1 ? 1 : interval->multiplier;
}

// Zero-based offset s' = p - s for s not 0, else 0.
constexpr std::int64_t offset_from_shift(std::int64_t period, std::int64_t shift) {
  return shift != 0 ? period - shift : 0;
}

// The retail pattern of a retail code (445, 454 or 544), 0 for the calendar codes.
constexpr std::int32_t retail_pattern_of(std::int32_t code) {
  switch (code) {
    case intcode_r445mon:
    case intcode_r445qtr:
    case intcode_r445yr: return 445;
    case intcode_r454mon:
    case intcode_r454qtr:
    case intcode_r454yr: return 454;
    case intcode_r544mon:
    case intcode_r544qtr:
    case intcode_r544yr: return 544;
    default: return 0;
  }
}

// The yearbase unit of a code from 32 to 63: the base numbering (months, semimonths or
// tendays), the units per year and the factor scaling the multiplier. Answers false for a
// code of that range that is no interval.
struct yearbase_unit {
  std::int32_t per_year;  // U: 12, 24 or 36
  std::int32_t scale;     // months per base interval: 1, 3, 6 or 12
  std::int32_t guard;     // G: the guard's days per unit, 31, 16 or 11
};
constexpr bool yearbase_unit_of(std::int32_t code, yearbase_unit* unit) {
  switch (code) {
    case intcode_tenday: *unit = {36, 1, 11}; return true;
    case intcode_semimonth: *unit = {24, 1, 16}; return true;
    case intcode_month:
    case intcode_r445mon:
    case intcode_r454mon:
    case intcode_r544mon: *unit = {12, 1, 31}; return true;
    case intcode_qtr:
    case intcode_r445qtr:
    case intcode_r454qtr:
    case intcode_r544qtr: *unit = {12, 3, 31}; return true;
    case intcode_semiyear: *unit = {12, 6, 31}; return true;
    case intcode_year:
    case intcode_r445yr:
    case intcode_r454yr:
    case intcode_r544yr: *unit = {12, 12, 31}; return true;
    default: return false;
  }
}

// The unit number of a split date on the line counted from January 1960.
constexpr std::int64_t yearbase_unit_number(std::int32_t code, std::int32_t month, std::int32_t day_of_month,
                                            std::int32_t year) {
  const std::int64_t m = 12 * (static_cast<std::int64_t>(year) - 1960) + (month - 1);
  if (code == intcode_tenday) return 3 * m + (day_of_month > 10 ? 1 : 0) + (day_of_month > 20 ? 1 : 0);
  if (code == intcode_semimonth) return 2 * m + (day_of_month > 15 ? 1 : 0);
  return m;
}

// Years whose dates can lie in the accepted day range (with a year of margin each side, since
// an ISO or retail year may begin in the calendar year before).
constexpr std::int64_t first_year_considered = 1581;
constexpr std::int64_t last_year_considered = 20001;

// The ISO week date of a day as integers; false when the host cannot split the day.
bool iso_week_of(double day, std::int32_t* iso_year, std::int32_t* iso_week, std::int32_t* iso_weekday);

// ---- Custom intervals (interval_custom.cpp) -----------------------------------------------
// The custom lookup of the parser: intcode_custom when a custom name matches, else 0.
std::int32_t custom_interval_lookup(const char* name, std::int32_t length);
// Advancing and counting for intcode 65.
double custom_next(const interval_descriptor* interval, double value, double increment);
double custom_count(const interval_descriptor* interval, double first, double second);

}  // namespace tsdlx::interval_detail
