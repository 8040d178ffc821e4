// The host stand-in's date services, checked against the standard library's civil calendar.
#include <chrono>
#include <random>

#include "host/services.h"
#include "interval_fixture.h"

namespace interval_test {
namespace {

// Checks the host's date functions on day numbers counted from 1 January 1960, which is day 0. The
// first test takes a day to month, day and year and back, with civil_of as an independent
// reference. The others feed in impossible or missing dates, then quarters, datetimes, times of
// day and weekdays. The tests share no state, since the fixture builds a fresh host for each.
TEST_F(interval_test, date_services_round_trip) {
  // Every day from 1500 to 2300, then random days far out.
  std::vector<std::int64_t> days;
  for (auto d = static_cast<std::int64_t>(day_of(1500, 1, 1)); d <= day_of(2300, 12, 31); ++d) days.push_back(d);
  // The fixed seed makes the same build draw the same days on each run, so a failing day can be
  // reproduced.
  std::mt19937_64 random(1960);
  std::uniform_int_distribution<std::int64_t> far(-3000000, 10000000);
  for (int i = 0; i < 20000; ++i) days.push_back(far(random));
  days.push_back(6589335);
  for (const std::int64_t d : days) {
    const civil expected = civil_of(d);
    std::int32_t m = 0, dd = 0, y = 0;
    ASSERT_EQ(tsdlx::date_to_mdy(static_cast<double>(d), &m, &dd, &y), 0) << d;
    ASSERT_EQ(m, expected.month) << d;
    ASSERT_EQ(dd, expected.day) << d;
    ASSERT_EQ(y, expected.year) << d;
    double back = 0;
    ASSERT_EQ(tsdlx::mdy_to_date(m, dd, y, &back), 0) << d;
    ASSERT_EQ(back, static_cast<double>(d));
    ASSERT_EQ(tsdlx::date_mdy(m, dd, y), static_cast<double>(d));
    // Day 3653 is 1 January 1970, where sys_days starts, so subtracting it moves d to that epoch.
    // c_encoding counts Sunday as 0 and the host counts it as 1: day 0 is a Friday, 5 + 1 = 6.
    const auto weekday = std::chrono::weekday{std::chrono::sys_days{} + std::chrono::days{d - 3653}}.c_encoding();
    ASSERT_EQ(tsdlx::date_weekday(static_cast<double>(d)), static_cast<std::int32_t>(weekday) + 1) << d;
  }
  EXPECT_EQ(day_of(20000, 12, 26), 6589335);  // the last day the interval library accepts
  EXPECT_EQ(day_of(1582, 1, 1), -138061);
}

TEST_F(interval_test, date_services_refuse_impossible_dates) {
  struct mdy {
    int month, day, year;
  };
  for (const mdy c : {mdy{2, 30, 2023},
                      {2, 29, 2023},
                      {2, 29, 1900},
                      {13, 1, 2023},
                      {0, 1, 2023},
                      {4, 31, 2023},
                      {1, 0, 2023},
                      {1, 32, 2023},
                      {-1, 5, 2023}}) {
    SCOPED_TRACE(std::to_string(c.month) + "/" + std::to_string(c.day) + "/" + std::to_string(c.year));
    EXPECT_TRUE(is_ordinary_missing(tsdlx::date_mdy(c.month, c.day, c.year)));
    // 0 is a real date, 1 January 1960, so the check below proves that a refused call overwrites
    // it with the missing value.
    double date = 0;
    EXPECT_NE(tsdlx::mdy_to_date(c.month, c.day, c.year, &date), 0);
    EXPECT_TRUE(is_ordinary_missing(date));
  }
  EXPECT_EQ(tsdlx::date_mdy(2, 29, 2000), day_of(2000, 2, 29));
  EXPECT_EQ(tsdlx::date_mdy(2, 29, 2024), day_of(2024, 2, 29));
  std::int32_t m = 7, d = 7, y = 7;
  EXPECT_NE(tsdlx::date_to_mdy(tsdlx::missing_value(), &m, &d, &y), 0);
  EXPECT_NE(tsdlx::date_to_mdy(std::numeric_limits<double>::infinity(), &m, &d, &y), 0);
  EXPECT_NE(tsdlx::date_to_mdy(1e300, &m, &d, &y), 0);
  EXPECT_EQ(tsdlx::date_weekday(tsdlx::missing_value()), 0);
}

TEST_F(interval_test, date_services_others) {
  EXPECT_EQ(tsdlx::date_yyq(2023, 3), day_of(2023, 7, 1));
  EXPECT_EQ(tsdlx::date_yyq(1960, 1), 0);
  EXPECT_TRUE(is_ordinary_missing(tsdlx::date_yyq(2023, 5)));
  EXPECT_TRUE(is_ordinary_missing(tsdlx::date_yyq(2023, 0)));
  EXPECT_EQ(tsdlx::datetime_dhms(1, 2, 3, 4.5), 86400 + 7200 + 180 + 4.5);
  EXPECT_TRUE(is_ordinary_missing(tsdlx::datetime_dhms(tsdlx::missing_value(), 0, 0, 0)));
  EXPECT_EQ(tsdlx::time_part(129600), 43200);
  // Times before 1960 wrap upward into the day: -1 gives 86399, where a plain fmod would return
  // -1, and exactly -86400 gives 0, not 86400.
  EXPECT_EQ(tsdlx::time_part(-1), 86399);
  EXPECT_EQ(tsdlx::time_part(-86400), 0);
  EXPECT_TRUE(is_ordinary_missing(tsdlx::time_part(tsdlx::missing_value())));
  EXPECT_EQ(tsdlx::date_weekday(0), 6);  // Friday
  EXPECT_EQ(tsdlx::date_weekday(2), 1);  // Sunday
  EXPECT_EQ(tsdlx::date_weekday(-1), 5);
  EXPECT_EQ(tsdlx::date_weekday(0.75), 6);
  // This reads the real clock, so the bounds below hold only while its date lies between 2024 and
  // 2200.
  const double today = tsdlx::date_today();
  EXPECT_GT(today, day_of(2024, 1, 1));
  EXPECT_LT(today, day_of(2200, 1, 1));
  EXPECT_EQ(today, std::floor(today));
}

}  // namespace
}  // namespace interval_test
