// Frequency conversion. A period belongs to the period of another calendar that contains
// the day its period number names: a month to the quarter and year of its first day, a stored
// week to the month of the day its period number names, a weekday to its week and month. A
// week asked for from a lower frequency is the month, quarter or year of its first day.
#include "standin/dlxapi/convert.h"

#include <algorithm>

#include "dlx/dlxapi.h"

namespace standin {
namespace {

bool month_based(calendar_kind k) {
  return k == calendar_kind::annual || k == calendar_kind::quarterly || k == calendar_kind::monthly;
}

std::int64_t months_per_period(calendar_kind k) {
  return k == calendar_kind::annual ? 12 : k == calendar_kind::quarterly ? 3 : 1;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool same_calendar(const frequency_info& a, const frequency_info& b) {
  return a.kind == b.kind && (a.kind != calendar_kind::weekly || a.week_start == b.week_start);
}

// Maps periods of the series (by index) to the periods of the target calendar that hold them.
struct source_to_target {
  const series_entry& entry;
  const frequency_info& target;
  // The day the series' period of index s names.
  std::int64_t day(std::int64_t s) const {
    if (entry.calendar.kind == calendar_kind::weekly) return entry.first_day + 7 * (s - entry.first_index);
    return index_day(s, entry.calendar);
  }
  std::int64_t operator()(std::int64_t s) const {
    if (month_based(entry.calendar.kind) && month_based(target.kind))
      return floor_div(s * months_per_period(entry.calendar.kind), months_per_period(target.kind));
    return day_index(day(s), target);
  }
};

// The day that stands for the target's k-th period: its first day, which for a week is the
// week's own first weekday whatever day of the week the asked period number names. A week
// thus takes the value of the month, quarter or year that holds its first day (its DATE),
// the same for every caller.
struct target_days {
  const frequency_info& target;
  std::int64_t first_index;
  std::int64_t operator()(std::int64_t k) const { return index_day(first_index + k, target); }
};

// Accumulates the values of one target period.
struct accumulator {
  std::int32_t type;
  double sum = 0;
  double first = 0;
  double last = 0;
  std::int64_t present = 0;
  bool any_missing = false;
  void add(double v) {
    if (v == dlx_missing) {
      any_missing = true;
      return;
    }
    if (present == 0) first = v;
    last = v;
    sum += v;
    ++present;
  }
  double result() const {
    switch (type) {
      case dlx_aggregate_sum: return sum;
      case dlx_aggregate_last: return last;
      case dlx_aggregate_first: return first;
      default: return sum / static_cast<double>(present);
    }
  }
};

}  // namespace

void convert_series(const series_entry& entry, const double* values, const frequency_info& target, std::int32_t first,
                    std::int64_t n, std::int32_t mode, double* out) {
  if (n <= 0) return;
  const std::int64_t s0 = entry.first_index;
  const std::int64_t s1 = s0 + static_cast<std::int64_t>(entry.count) - 1;
  const std::int64_t t0 = period_index(first, target);
  const target_days named{target, t0};

  if (same_calendar(entry.calendar, target)) {
    // Stored values where the asked periods meet the series, missing before and after: each
    // value is written once.
    const std::int64_t lo = std::max(t0, s0), hi = std::min(t0 + n - 1, s1);
    if (lo > hi) {
      std::fill(out, out + n, dlx_missing);
      return;
    }
    std::fill(out, out + (lo - t0), dlx_missing);
    std::copy(values + (lo - s0), values + (hi - s0) + 1, out + (lo - t0));
    std::fill(out + (hi - t0) + 1, out + n, dlx_missing);
    return;
  }
  std::fill(out, out + n, dlx_missing);

  if (entry.calendar.rank < target.rank) {
    // Higher frequency: each target period takes the series' period that contains its day.
    for (std::int64_t k = 0; k < n; ++k) {
      const std::int64_t s = day_index(named(k), entry.calendar);
      if (s >= s0 && s <= s1) out[k] = values[s - s0];
    }
    return;
  }

  // Month-based to month-based: a target period is a fixed run of r source periods.
  if (month_based(entry.calendar.kind) && month_based(target.kind)) {
    const std::int64_t r = months_per_period(target.kind) / months_per_period(entry.calendar.kind);
    for (std::int64_t k = 0; k < n; ++k) {
      const std::int64_t a = (t0 + k) * r, b = a + r - 1;  // the target's source periods
      const std::int64_t lo = std::max(a, s0), hi = std::min(b, s1);
      if (lo > hi) continue;
      accumulator acc{entry.aggregation};
      for (std::int64_t s = lo; s <= hi; ++s) acc.add(values[s - s0]);
      const bool complete = lo == a && hi == b;
      if (mode == dlx_strict ? (complete && !acc.any_missing && acc.present > 0) : acc.present > 0)
        out[k] = acc.result();
    }
    return;
  }

  // Lower frequency, or weeks of another weekday: aggregate the series' periods that belong
  // to each target period. The mapping is monotone, so the periods of one target period are
  // consecutive; find the first series period that reaches the asked range.
  const source_to_target to_target{entry, target};
  const std::int64_t t1 = t0 + n - 1;
  std::int64_t lo = s0, hi = s1 + 1;
  while (lo < hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (to_target(mid) < t0)
      lo = mid + 1;
    else
      hi = mid;
  }
  std::int64_t s = lo;
  while (s <= s1) {
    const std::int64_t t = to_target(s);
    if (t > t1) break;
    accumulator acc{entry.aggregation};
    const std::int64_t begin = s;
    while (s <= s1 && to_target(s) == t) acc.add(values[s++ - s0]);
    // A target period is complete when none of its periods lies outside the series.
    const bool complete = (begin > s0 || to_target(s0 - 1) != t) && (s <= s1 || to_target(s1 + 1) != t);
    double& slot = out[t - t0];
    if (mode == dlx_strict) {
      if (complete && !acc.any_missing && acc.present > 0) slot = acc.result();
    } else if (acc.present > 0) {
      slot = acc.result();
    }
  }
}

}  // namespace standin
