// The stand-ins' civil-date core against the standard library's calendar: every day of a wide
// range both ways, and the dates that do not exist.
#include <gtest/gtest.h>

#include <chrono>

#include "standin/civil_date.h"

namespace standin_tests {
namespace {

namespace civil = standin::civil;

TEST(civil_date, agrees_with_the_standard_calendar_over_five_thousand_years) {
  using namespace std::chrono;
  // From 1 January 1 BC (year 0) to past 9999: eras on both sides of year 0, every century rule.
  const std::int64_t first = sys_days{year{0} / January / 1}.time_since_epoch().count();
  const std::int64_t last = sys_days{year{5000} / December / 31}.time_since_epoch().count();
  for (std::int64_t day = first; day <= last; ++day) {
    const year_month_day expected{sys_days{days{day}}};
    const civil::date got = civil::civil_from_days(day);
    ASSERT_EQ(got.year, static_cast<int>(expected.year())) << day;
    ASSERT_EQ(got.month, static_cast<int>(static_cast<unsigned>(expected.month()))) << day;
    ASSERT_EQ(got.day, static_cast<int>(static_cast<unsigned>(expected.day()))) << day;
    ASSERT_EQ(civil::days_from_civil(got.year, got.month, got.day), day);
  }
}

TEST(civil_date, far_days_round_trip) {
  for (const std::int64_t day : {-784353015833LL, -1000000000LL, -719469LL, -719468LL, 1000000000LL,
                                 784351576776LL}) {
    const civil::date d = civil::civil_from_days(day);
    EXPECT_TRUE(civil::valid(d.year, d.month, d.day)) << day;
    EXPECT_EQ(civil::days_from_civil(d.year, d.month, d.day), day);
  }
}

TEST(civil_date, valid_dates) {
  struct valid_case {
    std::int64_t year;
    std::int32_t month, day;
    bool valid;
  };
  for (const valid_case c : {valid_case{2000, 2, 29, true},
                             {1900, 2, 29, false},
                             {2024, 2, 29, true},
                             {2023, 2, 29, false},
                             {1999, 4, 31, false},
                             {1999, 12, 31, true},
                             {1999, 13, 1, false},
                             {1999, 0, 1, false},
                             {1999, 1, 0, false},
                             {-400, 2, 29, true}}) {
    EXPECT_EQ(civil::valid(c.year, c.month, c.day), c.valid) << c.year << "-" << c.month << "-" << c.day;
  }
}

}  // namespace
}  // namespace standin_tests
