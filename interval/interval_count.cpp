// zintck2: counts the interval starts after a first value up to and including a second one.
// Every base interval is numbered on one line (from day 0, from January 1960, from the first
// ISO week of 1960); the multiplier and shift group those numbers into blocks exactly as
// zintnx2 does, and the count is the difference of the two block numbers.
#include <algorithm>
#include <cmath>

#include "host/services.h"
#include "interval/interval.h"
#include "interval/interval_internal.h"

namespace tsdlx {
namespace {

using namespace interval_detail;

// Values beyond this magnitude are refused (as are infinities and other NaNs).
constexpr double count_magnitude_limit = 1.3407807929942597e152;

constexpr bool countable(double value) { return !is_missing(value) && std::fabs(value) <= count_magnitude_limit; }

// floor((b + s') / p) - floor((a + s') / p) on whole numbers held in 64 bits.
constexpr std::int64_t block_difference(std::int64_t a, std::int64_t b, std::int64_t period, std::int64_t offset) {
  return floor_div_common(b + offset, period) - floor_div_common(a + offset, period);
}

double count_seconds(const interval_descriptor* interval, double a, double b) {
  if (interval->kind != kind_seconds) return missing_value();
  const std::int64_t unit = interval->intcode == intcode_second ? 1 : interval->intcode == intcode_minute ? 60 : 3600;
  const double period = static_cast<double>(multiplier_of(interval) * unit);
  if (period == 1) return b - a;
  const double offset =
      interval->shift != 0 ? period - static_cast<double>(interval->shift) * static_cast<double>(unit) : 0;
  return floor_value((b + offset) / period) - floor_value((a + offset) / period);
}

double count_yearbase(const interval_descriptor* interval, std::int64_t a, std::int64_t b) {
  const std::int32_t code = interval->intcode;
  const std::int32_t pattern = retail_pattern_of(code);
  std::int32_t ma = 0, da = 0, ya = 0, mb = 0, db = 0, yb = 0;
  if (retail_split(static_cast<double>(a), pattern, &ma, &da, &ya) != 0) return missing_value();
  if (retail_split(static_cast<double>(b), pattern, &mb, &db, &yb) != 0) return missing_value();
  yearbase_unit unit{};
  if (!yearbase_unit_of(code, &unit)) {
    report_internal_error("zintck2: invalid intcode=%i", code);
    return missing_value();
  }
  const std::int64_t ia = yearbase_unit_number(code, ma, da, ya);
  const std::int64_t ib = yearbase_unit_number(code, mb, db, yb);
  const std::int64_t n = multiplier_of(interval) * unit.scale;
  if (n == 1) return static_cast<double>(ib - ia);
  return static_cast<double>(block_difference(ia, ib, n, offset_from_shift(n, interval->shift)));
}

}  // namespace

double zintck2(const interval_descriptor* interval, double first, double second) {
  if (!interval) return missing_value();
  if (interval->intcode == intcode_custom) {
    // Custom intervals take the special missing values .M and .I themselves.
    return custom_count(interval, first, second);
  }
  if (!countable(first) || !countable(second)) return missing_value();
  const double a = floor_value(first);
  const double b = floor_value(second);
  const std::int32_t code = interval->intcode;

  switch (code) {
    case intcode_obs: {
      if (interval->kind != kind_obs) return missing_value();
      const double m = interval->multiplier < 1 ? 1.0 : static_cast<double>(interval->multiplier);
      return floor_value(b / m) - floor_value(a / m);
    }
    case intcode_none: return b - a;
    case intcode_second:
    case intcode_minute:
    case intcode_hour: return count_seconds(interval, a, b);
    default: break;
  }
  if (code < intcode_day) {
    report_internal_error("zintck2: bad intcode=%i", code);
    return missing_value();
  }

  // Date intervals work on days.
  double day_a = a, day_b = b;
  if (interval->kind == kind_seconds) {
    day_a = floor_value(a / 86400);
    day_b = floor_value(b / 86400);
  } else if (interval->kind != kind_date) {
    return missing_value();
  }
  if (!day_in_range(day_a) || !day_in_range(day_b)) return missing_value();
  const auto x = static_cast<std::int64_t>(day_a);
  const auto y = static_cast<std::int64_t>(day_b);
  const std::int64_t n = multiplier_of(interval);
  const std::int64_t s = interval->shift;

  switch (code) {
    case intcode_day:
    case intcode_week:
    case intcode_weekv: {
      const std::int64_t period = code == intcode_day ? n : 7 * n;
      const std::int64_t adjusted = code == intcode_day ? s : code == intcode_week ? s - 5 : s - 4;
      if (period == 1) return static_cast<double>(y - x);
      return static_cast<double>(block_difference(x, y, period, offset_from_shift(period, adjusted)));
    }
    case intcode_weekday: {
      if (workday_count_of(interval) == 0) return missing_value();
      const std::int64_t ea = workday_ordinal_of(interval, workday_on_or_before(interval, x));
      const std::int64_t eb = workday_ordinal_of(interval, workday_on_or_before(interval, y));
      if (n == 1) return static_cast<double>(eb - ea);
      return static_cast<double>(block_difference(ea, eb, n, offset_from_shift(n, s)));
    }
    case intcode_yearv: {
      std::int32_t ya = 0, wa = 0, da = 0, yb = 0, wb = 0, db = 0;
      if (!iso_week_of(day_a, &ya, &wa, &da) || !iso_week_of(day_b, &yb, &wb, &db)) return missing_value();
      // A week 53 counts as week 52 of its year.
      const std::int64_t na = 52 * (static_cast<std::int64_t>(ya) - 1960) + std::min(wa, 52) - 1;
      const std::int64_t nb = 52 * (static_cast<std::int64_t>(yb) - 1960) + std::min(wb, 52) - 1;
      const std::int64_t period = 52 * n;
      return static_cast<double>(block_difference(na, nb, period, offset_from_shift(period, s)));
    }
    default: break;
  }
  if (code >= 32 && code <= 63) return count_yearbase(interval, x, y);
  report_internal_error("zintck2: bad intcode=%i", code);
  return missing_value();
}

}  // namespace tsdlx
