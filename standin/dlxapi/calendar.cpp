// Calendar arithmetic on days counted from Monday 1 January 1900, on the stand-ins' civil-date
// core.
#include "standin/dlxapi/calendar.h"

#include "standin/civil_date.h"

namespace standin {
namespace {

// Floor division and the matching non-negative remainder.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // C++ division truncates toward zero, so the quotient is lowered by one when there is a
  // remainder and the signs differ: -1 / 7 gives 0, corrected to -1.
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

}  // namespace

// Returns false for an unknown code and leaves out untouched. The second value is the week's first
// day, 0 for Monday to 6 for Sunday, so code 54 gives 3, Thursday.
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

// Subtracting the negative epoch moves the origin to 1900: 1 January 1900 is -25567 in the core
// and 0 here. The date must already be valid.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  return civil::days_from_civil(year, static_cast<std::int32_t>(month), static_cast<std::int32_t>(day)) -
         civil::epoch_1900;
}

void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  const civil::date c = civil::civil_from_days(days + civil::epoch_1900);
  year = c.year;
  month = static_cast<unsigned>(c.month);
  day = static_cast<unsigned>(c.day);
}

// Day 0 is a Monday, so the remainder is the weekday. The floored form keeps earlier days right:
// day -1 gives 6, Sunday.
int weekday_of(std::int64_t days) { return static_cast<int>(floor_mod(days, 7)); }
bool is_weekend(std::int64_t days) { return weekday_of(days) >= 5; }

bool civil_valid(std::int64_t year, unsigned month, unsigned day) {
  // The upper bounds are tested before the casts, so a huge unsigned value can't turn negative;
  // zero is left for the core to reject.
  return year >= first_year && year <= last_year && month <= 12 && day <= 31 &&
         civil::valid(year, static_cast<std::int32_t>(month), static_cast<std::int32_t>(day));
}

std::int64_t first_supported_day() { return 0; }
std::int64_t last_supported_day() { return days_from_civil(last_year, 12, 31); }

// Periods are packed decimals with the year as an offset: 1253 is the third quarter of 2025, 12507
// is July 2025 and 1250704 is 4 July 2025.
bool period_valid(std::int32_t p, const frequency_info& f) {
  if (p < 0) return false;
  constexpr std::int64_t years = last_year - first_year;  // largest year - 1900
  switch (f.kind) {
    case calendar_kind::annual: return p <= years;
    case calendar_kind::quarterly: return p / 10 <= years && p % 10 >= 1 && p % 10 <= 4;
    case calendar_kind::monthly: return p / 100 <= years && p % 100 >= 1 && p % 100 <= 12;
    case calendar_kind::weekly:
    case calendar_kind::daily: {
      const std::int64_t y = p / 10000 + first_year;
      return civil_valid(y, static_cast<unsigned>((p / 100) % 100), static_cast<unsigned>(p % 100));
    }
  }
  return false;
}

// First day of an annual, quarterly or monthly period; for weekly and daily ones, the very date
// written in p, not moved to the week's start. Nothing is checked here, so p must have passed
// period_valid.
std::int64_t period_day(std::int32_t p, const frequency_info& f) {
  switch (f.kind) {
    case calendar_kind::annual: return days_from_civil(p + first_year, 1, 1);
    case calendar_kind::quarterly:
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
      // Months since January 1900, negative before it. December 1899 is -1, which floors to
      // quarter -1 and year -1 rather than 0.
      const std::int64_t months = (y - first_year) * 12 + (m - 1);
      if (f.kind == calendar_kind::monthly) return months;
      return floor_div(months, f.kind == calendar_kind::annual ? 12 : 3);
    }
    // Week 0 starts on day week_start. With Sunday weeks, days 6 to 12 have index 0 and days 0 to
    // 5 have index -1.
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

// Puts periods on a gapless scale, so that subtracting two indexes counts the periods between
// them: quarter 1253 becomes 125 * 4 + 2 = 502.
std::int64_t period_index(std::int32_t p, const frequency_info& f) {
  switch (f.kind) {
    case calendar_kind::annual: return p;
    case calendar_kind::quarterly: return (p / 10) * 4 + (p % 10 - 1);
    case calendar_kind::monthly: return (p / 100) * 12 + (p % 100 - 1);
    case calendar_kind::weekly:
    case calendar_kind::daily: return day_index(period_day(p, f), f);
  }
  return 0;
}

// Inverse of the index for a period's first day. A daily index never yields a weekend: Saturday,
// day 5, has index 5, which comes back as Monday, day 7.
std::int64_t index_day(std::int64_t index, const frequency_info& f) {
  switch (f.kind) {
    case calendar_kind::annual: return days_from_civil(index + first_year, 1, 1);
    case calendar_kind::quarterly:
      return days_from_civil(floor_div(index, 4) + first_year, static_cast<unsigned>(3 * floor_mod(index, 4) + 1), 1);
    case calendar_kind::monthly:
      return days_from_civil(floor_div(index, 12) + first_year, static_cast<unsigned>(floor_mod(index, 12) + 1), 1);
    case calendar_kind::weekly: return index * 7 + f.week_start;
    case calendar_kind::daily: return floor_div(index, 5) * 7 + floor_mod(index, 5);
  }
  return 0;
}

std::int32_t period_of_day(std::int64_t days, const frequency_info& f) {
  // The -1 for a day out of range is a value period_valid rejects.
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
    // A weekly period keeps the day's own date, so different values can name one week; compare
    // them through period_index.
    case calendar_kind::daily: p = yy * 10000 + m * 100 + d; break;
  }
  return static_cast<std::int32_t>(p);
}

}  // namespace standin
