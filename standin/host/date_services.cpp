// Date services: the calendar, in the proleptic Gregorian calendar with day 0 = 1 January 1960.
// Serial days are converted by the stand-ins' civil-date core (standin/civil_date.h), which is
// exact over the whole range of 32-bit years. An impossible month or day answers the ordinary
// missing value (and a nonzero status where the service answers one).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/missing_value.h"
#include "standin/civil_date.h"
#include "standin/host/service_families.h"

namespace standin {
namespace {

constexpr std::int32_t date_status_ok = 0;
constexpr std::int32_t date_status_invalid = 1;

// Day values whose year fits a 32-bit year with room to spare (about 800 million years).
constexpr double day_magnitude_limit = 3.0e11;

bool is_missing_or_bad(double value) { return tsdlx::is_missing(value) || !std::isfinite(value); }

// Days since 1 January 1960 of a valid civil date.
constexpr std::int64_t days_from_civil(std::int64_t y, std::int32_t m, std::int32_t d) {
  return civil::days_from_civil(y, m, d) - civil::epoch_1960;
}

// The civil date of a day counted from 1 January 1960.
constexpr civil::date civil_from_days(std::int64_t z) { return civil::civil_from_days(z + civil::epoch_1960); }

static_assert(days_from_civil(1960, 1, 1) == 0);
static_assert(days_from_civil(1582, 1, 1) == -138061);
static_assert(civil_from_days(-1).year == 1959 && civil_from_days(-1).month == 12 && civil_from_days(-1).day == 31);
static_assert(civil_from_days(59).month == 2 && civil_from_days(59).day == 29);  // 1960 is a leap year

// The whole day of a finite day value within the accepted magnitude.
std::int64_t whole_day(double date) {
  const auto t = static_cast<std::int64_t>(date);
  return static_cast<double>(t) > date ? t - 1 : t;
}

bool valid_civil(std::int64_t y, std::int32_t m, std::int32_t d) { return civil::valid(y, m, d); }

double date_today() {
  const auto now = std::chrono::system_clock::now();
  const auto days = std::chrono::floor<std::chrono::days>(now).time_since_epoch().count();
  return static_cast<double>(static_cast<std::int64_t>(days) - civil::epoch_1960);
}

double date_mdy(std::int32_t month, std::int32_t day, std::int32_t year) {
  if (!valid_civil(year, month, day)) return ordinary_missing();
  return static_cast<double>(days_from_civil(year, month, day));
}

double datetime_dhms(double date, std::int32_t hours, std::int32_t minutes, double seconds) {
  if (is_missing_or_bad(date) || is_missing_or_bad(seconds)) return ordinary_missing();
  return std::floor(date) * 86400.0 + hours * 3600.0 + minutes * 60.0 + seconds;
}

double date_yyq(std::int32_t year, std::int32_t quarter) {
  if (quarter < 1 || quarter > 4) return ordinary_missing();
  return date_mdy(3 * quarter - 2, 1, year);
}

std::int32_t date_weekday(double date) {
  if (is_missing_or_bad(date) || std::fabs(date) > day_magnitude_limit) return 0;
  const std::int64_t day = whole_day(date);
  std::int64_t index = (day + 5) % 7;  // 0 Sunday; day 0 is a Friday
  if (index < 0) index += 7;
  return static_cast<std::int32_t>(index + 1);
}

double time_part(double datetime) {
  if (is_missing_or_bad(datetime)) return ordinary_missing();
  return datetime - 86400.0 * std::floor(datetime / 86400.0);
}

std::int32_t date_to_mdy(double date, std::int32_t* month, std::int32_t* day, std::int32_t* year) {
  if (is_missing_or_bad(date) || std::fabs(date) > day_magnitude_limit) {
    if (month) *month = 0;
    if (day) *day = 0;
    if (year) *year = 0;
    return date_status_invalid;
  }
  const civil::date c = civil_from_days(whole_day(date));
  if (month) *month = c.month;
  if (day) *day = c.day;
  if (year) *year = static_cast<std::int32_t>(c.year);
  return date_status_ok;
}

std::int32_t mdy_to_date(std::int32_t month, std::int32_t day, std::int32_t year, double* date) {
  if (!valid_civil(year, month, day)) {
    if (date) *date = ordinary_missing();
    return date_status_invalid;
  }
  if (date) *date = static_cast<double>(days_from_civil(year, month, day));
  return date_status_ok;
}

}  // namespace

void install_date_services(service_tables& tables) {
  auto& t = tables.date;
  t.date_today = date_today;
  t.date_mdy = date_mdy;
  t.datetime_dhms = datetime_dhms;
  t.date_yyq = date_yyq;
  t.date_weekday = date_weekday;
  t.time_part = time_part;
  tables.statement.date_to_mdy = date_to_mdy;
  tables.statement.mdy_to_date = mdy_to_date;
}

}  // namespace standin
