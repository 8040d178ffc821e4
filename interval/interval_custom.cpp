// Advancing, counting and aligning custom intervals (intcode 65): values are located among the
// intervals of the loaded table, and the rows are grouped by the name's multiplier and shift.
//
// Rows. The listed intervals are rows 1 to N. A value x lies in row i when BEGIN(i) <= x <=
// END(i); without an END variable, END(i) is BEGIN(i + 1) - 1. Before BEGIN(1) lies row 0,
// whose BEGIN is the special missing value .M and whose END is BEGIN(1) - 1. After the list
// lies the open row, whose END is the special missing value .I: the last listed row itself
// without an END variable, else row N + 1, which begins at END(N) + 1. A value between one
// row's END and the next row's BEGIN lies in no row.
//
// Groups. With multiplier n and (zero-based) shift s, row r lies in group ceil((r - s) / n),
// and group g begins at row n(g - 1) + s + 1 and ends at row ng + s.
//
// Special missing values as values: .F is the first row, .L the last listed row, .M row 0 and
// .I the open row. Every other missing value, a value in no row, a group beyond the table and
// a definition that cannot be loaded answer the ordinary missing value. The middle of a group
// that begins at .M or ends at .I has no value and answers the ordinary missing value too.
//
// Locating a value is a binary search of the BEGIN values, so every call takes time
// logarithmic in the number of rows.
#include <cmath>

#include "host/services.h"
#include "interval/custom_internal.h"
#include "interval/interval_internal.h"

namespace tsdlx::interval_detail {
namespace {

constexpr double increment_limit = 2147483647.0;
constexpr double whole_number_addend = 1e-12;
constexpr double count_magnitude_limit = 1.3407807929942597e152;

constexpr double before_list = missing_for_upper_letter('M');  // BEGIN of row 0
constexpr double open_end = missing_for_upper_letter('I');     // END of the open row

constexpr std::int64_t no_row = -1;

struct custom_rows {
  const calendar_table* table;
  std::int64_t listed;  // N
  bool has_end;
  std::int64_t open_row() const { return has_end ? listed + 1 : listed; }
};

custom_rows rows_of(const calendar_table* table) { return {table, table->count, table->end != nullptr}; }

// The row of a value, or no_row.
std::int64_t locate(const custom_rows& rows, double x) {
  if (is_missing(x)) {
    switch (missing_letter(x)) {
      case 'F': return 1;
      case 'L': return rows.listed;
      case 'M': return 0;
      case 'I': return rows.open_row();
      default: return no_row;
    }
  }
  const double* begin = rows.table->begin;
  if (x < begin[0]) return 0;
  // The last i with BEGIN(i) <= x: begin[low] <= x < begin[high] throughout.
  std::int64_t low = 0, high = rows.listed;
  while (high - low > 1) {
    const std::int64_t middle = low + (high - low) / 2;
    if (begin[middle] <= x)
      low = middle;
    else
      high = middle;
  }
  if (!rows.has_end || x <= rows.table->end[low]) return low + 1;
  return low == rows.listed - 1 ? rows.listed + 1 : no_row;
}

double begin_of_row(const custom_rows& rows, std::int64_t r) {
  if (r == 0) return before_list;
  if (r >= 1 && r <= rows.listed) return rows.table->begin[r - 1];
  if (r == rows.listed + 1 && rows.has_end) return rows.table->end[rows.listed - 1] + 1;
  return missing_value();
}

double end_of_row(const custom_rows& rows, std::int64_t r) {
  if (r == 0) return rows.table->begin[0] - 1;
  if (r >= 1 && r <= rows.listed) {
    if (rows.has_end) return rows.table->end[r - 1];
    return r < rows.listed ? rows.table->begin[r] - 1 : open_end;
  }
  if (r == rows.listed + 1 && rows.has_end) return open_end;
  return missing_value();
}

struct grouping {
  std::int64_t n;  // rows per group
  std::int64_t s;  // zero-based shift
};

grouping grouping_of(const interval_descriptor* interval) {
  return {multiplier_of(interval), interval->shift < 0 ? 0 : interval->shift};
}

// ceil((r - s) / n)
std::int64_t group_of(const grouping& g, std::int64_t r) { return floor_div(r - g.s + g.n - 1, g.n); }
std::int64_t first_row_of(const grouping& g, std::int64_t group) { return g.n * (group - 1) + g.s + 1; }
std::int64_t last_row_of(const grouping& g, std::int64_t group) { return g.n * group + g.s; }

double group_begin(const custom_rows& rows, const grouping& g, std::int64_t group) {
  const std::int64_t first = first_row_of(g, group);
  if (first >= 1 && first <= rows.open_row()) return begin_of_row(rows, first);
  // A group that reaches back before the list begins with row 0.
  if (first <= 0 && last_row_of(g, group) >= 0) return before_list;
  return missing_value();
}

double group_end(const custom_rows& rows, const grouping& g, std::int64_t group) {
  const std::int64_t last = last_row_of(g, group);
  if (last < 0) return missing_value();
  if (last <= rows.open_row()) return end_of_row(rows, last);
  // A group that reaches past the list ends with the open row.
  if (first_row_of(g, group) <= rows.open_row()) return open_end;
  return missing_value();
}

// A value as advancing and counting take it: the special missing values that locate rows pass
// as they are, other missing values do not pass.
bool takes_value(double x) {
  if (!is_missing(x)) return true;
  const char letter = missing_letter(x);
  return letter == 'F' || letter == 'L' || letter == 'M' || letter == 'I';
}

enum class reach_point { begin, end, middle };

double advance(const interval_descriptor* interval, double x, double k, reach_point point) {
  if (!takes_value(x)) return missing_value();
  if (!std::isfinite(k) || std::fabs(k) > increment_limit) return missing_value();
  if (!is_missing(x)) {
    if (!std::isfinite(x)) return missing_value();
    x = floor_value(x + whole_number_addend);
  }
  const auto steps = static_cast<std::int64_t>(floor_value(k + whole_number_addend));

  custom_handle handle{};
  if (custom_acquire(interval->name, interval->name_length, &handle) != status_ok) return missing_value();
  const custom_rows rows = rows_of(handle.table);
  const grouping g = grouping_of(interval);
  double result = missing_value();
  const std::int64_t row = locate(rows, x);
  if (row != no_row) {
    const std::int64_t group = group_of(g, row) + steps;
    switch (point) {
      case reach_point::begin: result = group_begin(rows, g, group); break;
      case reach_point::end: result = group_end(rows, g, group); break;
      case reach_point::middle: {
        const double begin = group_begin(rows, g, group);
        const double end = group_end(rows, g, group);
        if (!is_missing(begin) && !is_missing(end)) result = floor_value((begin + end) / 2);
        break;
      }
    }
  }
  custom_release(&handle);
  return result;
}

bool countable(double value) {
  if (is_missing(value)) return takes_value(value);
  return std::fabs(value) <= count_magnitude_limit;
}

}  // namespace

double custom_next(const interval_descriptor* interval, double value, double increment) {
  return advance(interval, value, increment, reach_point::begin);
}

double custom_aligned(const interval_descriptor* interval, double value, double increment, char alignment) {
  switch (alignment) {
    case 'E': return advance(interval, value, increment, reach_point::end);
    case 'M': return advance(interval, value, increment, reach_point::middle);
    default: return advance(interval, value, increment, reach_point::begin);  // "B", "S" and any other
  }
}

double custom_count(const interval_descriptor* interval, double first, double second) {
  if (!countable(first) || !countable(second)) return missing_value();
  if (!is_missing(first)) first = floor_value(first);
  if (!is_missing(second)) second = floor_value(second);
  custom_handle handle{};
  if (custom_acquire(interval->name, interval->name_length, &handle) != status_ok) return missing_value();
  const custom_rows rows = rows_of(handle.table);
  const grouping g = grouping_of(interval);
  const std::int64_t a = locate(rows, first);
  const std::int64_t b = locate(rows, second);
  const double result =
      a == no_row || b == no_row ? missing_value() : static_cast<double>(group_of(g, b) - group_of(g, a));
  custom_release(&handle);
  return result;
}

}  // namespace tsdlx::interval_detail
