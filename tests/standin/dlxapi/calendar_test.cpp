// GetObsNum and GetDate against a plain day-by-day walk of the calendar of every code.
#include <gtest/gtest.h>

#include <map>

#include "dlx/dlxapi.h"
#include "standin/dlxapi/calendar.h"

namespace {

using standin::civil_from_days;
using standin::days_from_civil;

struct day_period {
  std::int64_t index;  // sequential period number of the walk
  bool starts;         // the day begins a period
};

// Whether a day begins a period of the code; daily periods are the weekdays.
bool period_starts(std::int32_t code, std::int64_t day) {
  std::int64_t y;
  unsigned m, d;
  civil_from_days(day, y, m, d);
  const int weekday = standin::weekday_of(day);  // 0 Monday .. 6 Sunday
  switch (code) {
    case 10: return m == 1 && d == 1;
    case 30: return d == 1 && (m - 1) % 3 == 0;
    case 40: return d == 1;
    case 50:
    case 57: return weekday == 6;
    case 60: return weekday < 5;
    default: return weekday == code - 51;  // 51 Monday .. 56 Saturday
  }
}

// Walks the days and gives each day the index of its period: the period begun last, or for
// the daily calendar the number of weekdays before it (a weekend day so takes the next Monday's).
std::vector<day_period> walk(std::int32_t code, std::int64_t first, std::int64_t last) {
  std::vector<day_period> out;
  std::int64_t index = 0, weekdays_before = 0;
  for (std::int64_t day = first; day <= last; ++day) {
    const bool starts = period_starts(code, day);
    if (code == 60) {
      out.push_back({weekdays_before, starts});  // a weekend day: the index of the next weekday
      if (starts) ++weekdays_before;
      continue;
    }
    if (starts && day != first) ++index;
    out.push_back({index, starts});
  }
  return out;
}

std::int32_t period_number(std::int32_t code, std::int64_t day) {
  std::int64_t y;
  unsigned m, d;
  civil_from_days(day, y, m, d);
  const std::int64_t yy = y - 1900;
  switch (code) {
    case 10: return static_cast<std::int32_t>(yy);
    case 30: return static_cast<std::int32_t>(yy * 10 + (m - 1) / 3 + 1);
    case 40: return static_cast<std::int32_t>(yy * 100 + m);
    default: return static_cast<std::int32_t>(yy * 10000 + m * 100 + d);
  }
}

class calendar_walk : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(calendar_walk, counts_and_steps_agree_with_the_walk) {
  const std::int32_t code = GetParam();
  const std::int64_t first = days_from_civil(1990, 1, 1), last = days_from_civil(2012, 12, 31);
  const std::vector<day_period> days = walk(code, first, last);
  // Days of the walk that begin a period, by walk index: what GetDate must land on.
  std::map<std::int64_t, std::int64_t> start_of;
  for (std::size_t i = 0; i < days.size(); ++i)
    if (days[i].starts) start_of.emplace(days[i].index, first + static_cast<std::int64_t>(i));
  const std::int64_t total = static_cast<std::int64_t>(days.size());
  for (std::int64_t a = 40; a < total; a += 23) {
    for (std::int64_t b : {a, a + 1, a + 2, a + 6, a + 7, a + 31, a + 95, a + 400, a + 1500}) {
      if (b >= total) continue;
      const std::int32_t pa = period_number(code, first + a), pb = period_number(code, first + b);
      const std::int64_t expected =
          days[static_cast<std::size_t>(b)].index - days[static_cast<std::size_t>(a)].index + 1;
      ASSERT_EQ(GetObsNum(pa, pb, code), expected) << "code " << code << " from " << pa << " to " << pb;
      ASSERT_EQ(GetObsNum(pb, pa, code), 2 - expected) << "code " << code << " reversed";
    }
    const std::int32_t pa = period_number(code, first + a);
    for (std::int32_t n : {1, 2, 3, 5, 8, 13, 60, 250}) {
      const std::int64_t target = days[static_cast<std::size_t>(a)].index + n - 1;
      const auto it = start_of.find(target);
      if (it == start_of.end()) continue;
      // A week steps by whole weeks from the day named; the others land on the period's first day.
      const bool weekly = code >= 50 && code <= 57;
      const std::int64_t day = weekly ? first + a + 7 * (n - 1) : it->second;
      ASSERT_EQ(GetDate(pa, n, code), period_number(code, day)) << "code " << code << " from " << pa << " n " << n;
      ASSERT_EQ(GetObsNum(pa, GetDate(pa, n, code), code), n);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCode, calendar_walk, ::testing::Values(10, 30, 40, 50, 51, 52, 53, 54, 55, 56, 57, 60));

TEST(calendar, weeks_begin_on_their_codes_weekday) {
  // 2023-08-19 is a Saturday, 2023-08-20 a Sunday, 2023-08-21 a Monday.
  struct {
    std::int32_t code;
    std::int32_t from, to;
    std::int32_t n;
  } cases[] = {
      {50, 1230819, 1230820, 2},                             // Sunday begins a week of code 50
      {57, 1230819, 1230820, 2}, {51, 1230820, 1230821, 2},  // Monday for 51
      {51, 1230819, 1230820, 1}, {56, 1230818, 1230819, 2},  // Saturday for 56
      {53, 1230815, 1230816, 2},                             // Tuesday 15th to Wednesday 16th: 53 begins on Wednesday
      {52, 1230815, 1230816, 1}, {60, 1230818, 1230821, 2},  // Friday to Monday: two weekdays
      {60, 1230819, 1230821, 1},                             // Saturday names the following Monday
      {60, 1230819, 1230820, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(GetObsNum(c.from, c.to, c.code), c.n) << c.code << " " << c.from;
}

TEST(calendar, period_numbers_and_invalid_input) {
  struct {
    std::int32_t first, n, code, expected;
  } cases[] = {
      {100, 1, 10, 100},
      {100, 3, 10, 102},
      {100, 0, 10, 99},
      {1001, 4, 30, 1004},
      {1004, 2, 30, 1011},
      {1001, 0, 30, 994},
      {10012, 2, 40, 10101},
      {10001, -1, 40, 9911},
      {1231231, 2, 51, 1240107},
      {1230819, 2, 60, 1230822},
      {1230819, 1, 60, 1230821},
      {1230818, 2, 60, 1230821},
      {0, 0, 10, -1},        // before 1900
      {8099, 2, 10, -1},     // after 9999
      {1005, 1, 30, -1},     // quarter 5
      {10013, 1, 40, -1},    // month 13
      {1230230, 1, 60, -1},  // 30 February
      {100, 1, 20, -1},      // not a frequency code
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetDate(c.first, c.n, c.code), c.expected) << c.first << " " << c.n << " " << c.code;
  EXPECT_EQ(GetObsNum(1005, 1010, 30), 0);
  EXPECT_EQ(GetObsNum(100, 110, 99), 0);
  EXPECT_EQ(GetObsNum(100, 100, 10), 1);
  EXPECT_EQ(GetObsNum(10001, 10012, 40), 12);
  EXPECT_EQ(GetObsNum(0, 8099, 10), 8100);
}

TEST(calendar, convert_modified_date) {
  struct {
    std::int32_t t;
    std::int32_t out[6];
  } cases[] = {
      {0, {0, 0, 0, 1, 1, 70}},
      {951782400 + 3723, {3, 2, 1, 29, 2, 100}},  // 2000-02-29 01:02:03
      {-1, {59, 59, 23, 31, 12, 69}},
      {2147483647, {7, 14, 3, 19, 1, 138}},        // 2038-01-19 03:14:07
      {-2147483647 - 1, {52, 45, 20, 13, 12, 1}},  // 1901-12-13 20:45:52
  };
  for (const auto& c : cases) {
    std::int32_t out[6] = {-7, -7, -7, -7, -7, -7};
    ASSERT_EQ(ConvertModifiedDate(c.t, out), dlx_ok);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], c.out[i]) << c.t << " field " << i;
  }
  EXPECT_EQ(ConvertModifiedDate(0, nullptr), dlx_bad_argument);
}

}  // namespace
