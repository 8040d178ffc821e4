// Dates and period numbers for the tests, computed by the standard calendar (std::chrono), so
// that the engine's own date arithmetic is checked against an independent one.
#pragma once

#include <chrono>
#include <cstdint>

namespace tsdlx_test {

// Host date (days from 1 January 1960) of a calendar date.
inline double host_date(int year, int month, int day) {
  using namespace std::chrono;
  const sys_days d = year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                    std::chrono::day{static_cast<unsigned>(day)}};
  const sys_days epoch = year_month_day{std::chrono::year{1960}, January, std::chrono::day{1}};
  return static_cast<double>((d - epoch).count());
}

// Weekday of a host date: 0 Sunday ... 6 Saturday (1 January 1960 was a Friday).
inline int weekday_of(double date) {
  const long long r = (static_cast<long long>(date) + 5) % 7;
  return static_cast<int>(r < 0 ? r + 7 : r);
}

// Calendar date of a host date.
struct civil {
  int year;
  int month;
  int day;
};
inline civil civil_of(std::int64_t day_value) {
  using namespace std::chrono;
  const sys_days epoch = year_month_day{std::chrono::year{1960}, January, std::chrono::day{1}};
  const year_month_day date{epoch + days{day_value}};
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day()))};
}

// DLX period numbers: monthly, quarterly, and day-based (weekly and daily frequencies).
constexpr std::int32_t month_period(int year, int month) { return (year - 1900) * 100 + month; }
constexpr std::int32_t quarter_period(int year, int quarter) { return (year - 1900) * 10 + quarter; }
constexpr std::int32_t day_period(int year, int month, int day) { return (year - 1900) * 10000 + month * 100 + day; }

}  // namespace tsdlx_test
