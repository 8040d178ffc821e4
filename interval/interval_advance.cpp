// zintnx2 moves a value by a whole number of intervals and answers the start of the interval
// reached; zintnx_aligned answers its begin, end, middle or the same position within it;
// zintunit names the unit that the same-position alignment measures in.
//
// All moves are constant time in the distance: blocks of days are found by floor division,
// months by the unit number counted from January 1960, workdays by whole weeks plus fewer
// than a week's workdays.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/services.h"
#include "interval/custom_internal.h"
#include "interval/interval.h"
#include "interval/interval_internal.h"

namespace tsdlx {
namespace {

using namespace interval_detail;

constexpr double increment_limit = 2147483647.0;
// Lets a value that falls a rounding error short of a whole number count as that number.
constexpr double whole_number_addend = 1e-12;

double advance_seconds(const interval_descriptor* interval, double x, double k) {
  if (interval->kind != kind_seconds) return missing_value();
  const std::int64_t unit = interval->intcode == intcode_second ? 1 : interval->intcode == intcode_minute ? 60 : 3600;
  // n * u passes 32 bits for large HOUR multipliers: taken in 64 bits, then as an exact double.
  const double period = static_cast<double>(multiplier_of(interval) * unit);
  const double offset =
      interval->shift != 0 ? period - static_cast<double>(interval->shift) * static_cast<double>(unit) : 0;
  return (k + floor_value((x + offset) / period)) * period - offset;
}

// Blocks of `period` days beginning on the days congruent to -s' modulo the period.
bool advance_day_blocks(const interval_descriptor* interval, std::int64_t x, std::int64_t k, std::int64_t* result) {
  const std::int32_t code = interval->intcode;
  const std::int64_t n = multiplier_of(interval);
  const std::int64_t s = interval->shift;
  const std::int64_t period = code == intcode_day ? n : 7 * n;
  const std::int64_t adjusted = code == intcode_day ? s : code == intcode_week ? s - 5 : s - 4;
  if (guard_trips(k, period)) return false;
  if (period == 1) {
    *result = x + k;
    return true;
  }
  const std::int64_t offset = offset_from_shift(period, adjusted);
  *result = period * (k + floor_div_common(x + offset, period)) - offset;
  return true;
}

bool advance_weekday(const interval_descriptor* interval, std::int64_t x, std::int64_t k, std::int64_t* result) {
  const std::int64_t w = workday_count_of(interval);
  if (w == 0) return false;
  const std::int64_t n = multiplier_of(interval);
  if (guard_trips(k, n)) return false;
  std::int64_t day = workday_on_or_before(interval, x);
  if (n > 1) {
    // Back to the first workday of the block of n workdays that holds the day. The distance
    // can reach n - 1 workdays, so whole weeks are jumped rather than walked.
    const std::int64_t offset = offset_from_shift(n, interval->shift);
    const std::int64_t back = floor_mod(workday_ordinal_of(interval, day) + offset, n);
    day = workday_move(interval, day, -back);
    k *= n;  // |k| * n stays within the guard
  }
  *result = workday_move(interval, day, k);
  return true;
}

bool advance_yearv(const interval_descriptor* interval, double day, std::int64_t k, std::int64_t* result) {
  std::int32_t year = 0, week = 0, weekday = 0;
  if (!iso_week_of(day, &year, &week, &weekday)) return false;
  const std::int64_t n = multiplier_of(interval);
  const std::int64_t s = interval->shift;
  const std::int64_t target_week = floor_mod(s, 52) + 1;
  std::int64_t v = year - floor_mod(static_cast<std::int64_t>(year) - 1960, n) + floor_div(s, 52);
  if (v > year || (v == year && week < target_week)) v -= n;
  // No guard here: the year reached is taken in 64 bits and refused when it leaves the years
  // the day range can hold, rather than wrapping back into them.
  const std::int64_t target_year = v + k * n;
  if (target_year < first_year_considered || target_year > last_year_considered) return false;
  const double start =
      date_of_iso_week(static_cast<std::int32_t>(target_year), static_cast<std::int32_t>(target_week), 1);
  if (is_missing(start)) return false;
  *result = static_cast<std::int64_t>(start);
  return true;
}

bool advance_yearbase(const interval_descriptor* interval, double day, std::int64_t k, std::int64_t* result) {
  const std::int32_t code = interval->intcode;
  const std::int32_t pattern = retail_pattern_of(code);
  std::int32_t month = 0, day_of_month = 0, year = 0;
  if (retail_split(day, pattern, &month, &day_of_month, &year) != 0) return false;
  yearbase_unit unit{};
  if (!yearbase_unit_of(code, &unit)) {
    report_internal_error("zintnx2: yearbase: bad intcode=%i", code);
    return false;
  }
  const std::int64_t i = yearbase_unit_number(code, month, day_of_month, year);
  const std::int64_t n = multiplier_of(interval) * unit.scale;
  const std::int64_t offset = offset_from_shift(n, interval->shift);
  if (guard_trips(k, n * unit.guard)) return false;
  const std::int64_t t = n == 1 ? i + k : n * (k + floor_div(i + offset, n)) - offset;
  // Division by a constant per case: a multiplication rather than a divide instruction.
  std::int64_t years = 0;
  switch (unit.per_year) {
    case 12: years = floor_div_by<12>(t); break;
    case 24: years = floor_div_by<24>(t); break;
    default: years = floor_div_by<36>(t); break;
  }
  const std::int64_t target_year = years + 1960;
  if (target_year < first_year_considered || target_year > last_year_considered) return false;
  const std::int64_t r = t - years * unit.per_year;
  std::int32_t target_month = 0;
  std::int32_t target_day = 1;
  if (code == intcode_tenday) {
    target_month = static_cast<std::int32_t>(r / 3 + 1);
    target_day = static_cast<std::int32_t>(1 + 10 * (t - 3 * floor_div_by<3>(t)));
  } else if (code == intcode_semimonth) {
    target_month = static_cast<std::int32_t>(r / 2 + 1);
    target_day = (t & 1) == 0 ? 1 : 16;
  } else {
    target_month = static_cast<std::int32_t>(r + 1);
  }
  double start = 0;
  if (pattern == 0) {
    if (mdy_to_date(target_month, target_day, static_cast<std::int32_t>(target_year), &start) != 0) return false;
  } else {
    start = date_of_iso_week(static_cast<std::int32_t>(target_year),
                             retail_pattern_table(pattern)[target_month - 1] + 1, 1);
  }
  if (is_missing(start) || !std::isfinite(start)) return false;
  *result = static_cast<std::int64_t>(start);
  return true;
}

// The last-day interval used when a same position does not exist in the interval reached:
// DAY, or the WEEKDAY interval of the unit's weekend, in the kind of the interval.
std::int32_t weekday_name(const interval_descriptor* weekend, bool seconds, char* name) {
  std::int32_t length = 0;
  if (seconds) {
    name[length++] = 'D';
    name[length++] = 'T';
  }
  std::memcpy(name + length, "WEEKDAY", 7);
  length += 7;
  const bool standard = weekend->weekend[0] && weekend->weekend[6] && !weekend->weekend[1] && !weekend->weekend[2] &&
                        !weekend->weekend[3] && !weekend->weekend[4] && !weekend->weekend[5];
  if (!standard) {
    for (std::int32_t day = 0; day < 7; ++day) {
      if (weekend->weekend[day]) name[length++] = static_cast<char>('1' + day);
    }
    name[length++] = 'W';
  }
  return length;
}

// "S": the value at the same position in the interval reached as `x` has in its own.
double same_position(const interval_descriptor* interval, double x, double k, double reached,
                     interval_descriptor* caller_unit) {
  // Counting floors without the addend that advancing uses; a value a rounding error short
  // of a whole number is taken as that number here so that both see the same day and the
  // result stays within the interval reached.
  const double snapped = floor_value(x + whole_number_addend);
  if (snapped > x) x = snapped;

  const double begin = zintnx2(interval, x, 0);
  if (is_missing(begin)) return missing_value();
  interval_descriptor computed{};
  const interval_descriptor* unit = caller_unit;
  if (!caller_unit || caller_unit->intcode == 0) {
    zintunit(interval, &computed);
    if (caller_unit) *caller_unit = computed;
    unit = &computed;
  }
  const double position = zintck2(unit, begin, x);
  if (is_missing(position)) return missing_value();
  const double unit_start = zintnx2(unit, begin, position);
  const double next_interval = zintnx2(interval, x, k + 1);
  const double unit_after = zintnx2(unit, reached, position + 1);
  const double candidate_unit = zintnx2(unit, reached, position);
  if (is_missing(unit_start) || is_missing(candidate_unit)) return missing_value();

  const double candidate = candidate_unit + (x - unit_start);
  // A bound beyond the day range (missing) does not limit the position.
  double bound = 0;
  bool bounded = false;
  for (const double limit : {next_interval, unit_after}) {
    if (is_missing(limit)) continue;
    bound = bounded ? std::min(bound, limit) : limit;
    bounded = true;
  }
  if (!bounded || candidate < bound) return candidate;

  // The position does not exist in the interval reached: the last possible one.
  if (unit->intcode < intcode_day) return bound - 1;
  const bool seconds = interval->kind == kind_seconds;
  char name[interval_name_max + 1] = {};
  std::int32_t length = 0;
  if (unit->intcode == intcode_weekday) {
    length = weekday_name(unit, seconds, name);
  } else {
    length = seconds ? 5 : 3;
    std::memcpy(name, seconds ? "DTDAY" : "DAY", static_cast<std::size_t>(length));
  }
  interval_descriptor last_day_interval{};
  if (zintparse(name, length, &last_day_interval) != zint_ok) return missing_value();
  double last = zintnx2(&last_day_interval, bound, -1);
  if (is_missing(last)) return missing_value();
  if (seconds) last += time_part(x);
  return last;
}

}  // namespace

double zintnx2(const interval_descriptor* interval, double x, double k) {
  if (!interval) return missing_value();
  if (interval->intcode == intcode_custom) {
    // Custom intervals take the special missing values .M and .I themselves.
    return custom_next(interval, x, k);
  }
  if (is_missing(x) || !std::isfinite(x)) return missing_value();
  if (!std::isfinite(k) || std::fabs(k) > increment_limit) return missing_value();
  x = floor_value(x + whole_number_addend);
  k = floor_value(k + whole_number_addend);
  const std::int32_t code = interval->intcode;

  switch (code) {
    case intcode_none: return x + k;
    case intcode_obs: {
      if (interval->kind != kind_obs) return missing_value();
      const double m = interval->multiplier;
      // The shift is added as stored, without the alignment the other intervals use.
      if (m <= 1) return x + k;
      return m * floor_value(x / m) + interval->shift + m * k;
    }
    case intcode_second:
    case intcode_minute:
    case intcode_hour: return advance_seconds(interval, x, k);
    default: break;
  }
  if (code < intcode_day) {
    report_internal_error("zintnx2: bad intcode=%i", code);
    return missing_value();
  }

  double day = x;
  if (interval->kind == kind_seconds)
    day = floor_value(x / 86400);
  else if (interval->kind != kind_date)
    return missing_value();
  if (!day_in_range(day)) return missing_value();
  const auto d = static_cast<std::int64_t>(day);
  const auto steps = static_cast<std::int64_t>(k);

  std::int64_t result = 0;
  bool ok = false;
  switch (code) {
    case intcode_day:
    case intcode_week:
    case intcode_weekv: ok = advance_day_blocks(interval, d, steps, &result); break;
    case intcode_weekday: ok = advance_weekday(interval, d, steps, &result); break;
    case intcode_yearv: ok = advance_yearv(interval, day, steps, &result); break;
    default:
      if (code >= 32 && code <= 63) {
        ok = advance_yearbase(interval, day, steps, &result);
      } else {
        report_internal_error("zintnx2: bad intcode=%i", code);
      }
      break;
  }
  if (!ok || !day_in_range(result)) return missing_value();
  const double start = static_cast<double>(result);
  return interval->kind == kind_seconds ? start * 86400 : start;
}

double zintnx_aligned(const interval_descriptor* interval, double value, double increment, const char* alignment,
                      interval_descriptor* unit) {
  if (!interval) return missing_value();
  if (!std::isfinite(increment)) return missing_value();  // missing values are NaNs
  const char align = alignment ? alignment[0] : 'B';
  // Custom intervals know their own ends and middles (and take .M and .I as values).
  if (interval->intcode == intcode_custom) return custom_aligned(interval, value, increment, align);
  const double reached = zintnx2(interval, value, increment);
  if (is_missing(reached) && align != 'E') return reached;
  switch (align) {
    case 'E': {
      const double next = zintnx2(interval, value, increment + 1);
      if (std::isnan(next)) return next;
      return next - 1;
    }
    case 'M': {
      const double next = zintnx2(interval, reached, 1);
      if (is_missing(next)) return missing_value();
      return floor_value((reached + next - 1) / 2);
    }
    case 'S': return same_position(interval, value, increment, reached, unit);
    default: return reached;
  }
}

std::int32_t zintunit(const interval_descriptor* interval, interval_descriptor* unit) {
  if (!unit) return zint_null_argument;
  if (!interval) {
    *unit = interval_descriptor{};
    return zint_no_unit;
  }
  const bool seconds = interval->kind == kind_seconds;
  const char* base = nullptr;
  char name[interval_name_max + 1] = {};
  std::int32_t length = 0;
  switch (interval->intcode) {
    case intcode_none: base = "NONE"; break;
    case intcode_obs: base = "OBS"; break;
    case intcode_second: base = "SECOND"; break;
    case intcode_minute: base = "MINUTE"; break;
    case intcode_hour: base = "HOUR"; break;
    case intcode_day:
    case intcode_week:
    case intcode_weekv: base = "DAY"; break;
    case intcode_tenday: base = "TENDAY"; break;
    case intcode_semimonth: base = "SEMIMONTH"; break;
    case intcode_month:
    case intcode_qtr:
    case intcode_semiyear:
    case intcode_year: base = "MONTH"; break;
    case intcode_r445mon:
    case intcode_r445qtr:
    case intcode_r445yr: base = "R445MON"; break;
    case intcode_r454mon:
    case intcode_r454qtr:
    case intcode_r454yr: base = "R454MON"; break;
    case intcode_r544mon:
    case intcode_r544qtr:
    case intcode_r544yr: base = "R544MON"; break;
    case intcode_yearv: base = "WEEKV"; break;
    case intcode_weekday: length = weekday_name(interval, seconds, name); break;
    case intcode_custom: {
      // The custom name without its multiplier and shift.
      length = interval->name_length;
      if (length < 0 || length > interval_name_max) length = 0;
      std::memcpy(name, interval->name, static_cast<std::size_t>(length));
      while (length > 0 && ((name[length - 1] >= '0' && name[length - 1] <= '9') || name[length - 1] == '.')) --length;
      break;
    }
    default: *unit = interval_descriptor{}; return zint_no_unit;
  }
  if (base) {
    const bool prefixed = seconds && interval->intcode != intcode_none && interval->intcode != intcode_obs;
    if (prefixed) {
      name[length++] = 'D';
      name[length++] = 'T';
    }
    const std::size_t base_length = std::strlen(base);
    std::memcpy(name + length, base, base_length);
    length += static_cast<std::int32_t>(base_length);
  }
  if (interval->intcode == intcode_custom) {
    // A custom name matched whole (Q4, listed as it is) has no multiplier to strip: when the
    // name without its digits is no custom interval, the unit is the whole name.
    if (zintparse(name, length, unit) == zint_ok && unit->intcode == intcode_custom) return zint_ok;
    length = interval->name_length;
    if (length < 0 || length > interval_name_max) length = 0;
    std::memcpy(name, interval->name, static_cast<std::size_t>(length));
    if (zintparse(name, length, unit) == zint_ok && unit->intcode == intcode_custom && unit->multiplier == 1 &&
        unit->shift == 0)
      return zint_ok;
    *unit = interval_descriptor{};
    return zint_no_unit;
  }
  if (zintparse(name, length, unit) != zint_ok) {
    *unit = interval_descriptor{};
    return zint_no_unit;
  }
  return zint_ok;
}

}  // namespace tsdlx
