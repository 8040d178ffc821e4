// Advancing: zintnx2, zintnx_aligned and zintunit on the edge cases of each interval family.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "interval_fixture.h"

namespace interval_test {
namespace {

using tsdlx::interval_descriptor;

const double missing = tsdlx::missing_value();

struct advance_case {
  const char* name;
  double value;
  double increment;
  const char* alignment;  // "B", "E", "M", "S"
  double expected;        // missing: the ordinary missing value
};

// Expected values compare bit for bit: a failure must be the ordinary missing value itself.
void expect_same(double actual, double expected) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(is_ordinary_missing(actual)) << show(actual);
  } else {
    EXPECT_EQ(actual, expected) << show(actual) << " vs " << show(expected);
  }
}

TEST_F(interval_test, advance_table) {
  const double aug17 = day_of(2023, 8, 17);  // a Thursday
  const std::vector<advance_case> cases = {
      {"MONTH", day_of(1960, 1, 15), 1, "B", 31},
      {"QTR", aug17, 0, "B", day_of(2023, 7, 1)},
      {"QTR", aug17, 1, "B", day_of(2023, 10, 1)},
      {"YEAR", aug17, -1, "B", day_of(2022, 1, 1)},
      {"YEAR", aug17, 0, "B", day_of(2023, 1, 1)},
      {"SEMIYEAR", aug17, 0, "B", day_of(2023, 7, 1)},
      {"SEMIYEAR", aug17, -3, "B", day_of(2022, 1, 1)},
      {"MONTH3.2", day_of(2023, 1, 10), 0, "B", day_of(2022, 11, 1)},
      {"YEAR.7", aug17, 0, "B", day_of(2023, 7, 1)},
      {"YEAR.7", day_of(2023, 6, 30), 0, "B", day_of(2022, 7, 1)},
      // Weeks.
      {"WEEK.1", aug17, 0, "B", day_of(2023, 8, 13)},
      {"WEEK.2", aug17, 0, "B", day_of(2023, 8, 14)},
      {"WEEK.3", aug17, 0, "B", day_of(2023, 8, 15)},
      {"WEEK.4", aug17, 0, "B", day_of(2023, 8, 16)},
      {"WEEK.5", aug17, 0, "B", aug17},
      {"WEEK.6", aug17, 0, "B", day_of(2023, 8, 11)},
      {"WEEK.7", aug17, 0, "B", day_of(2023, 8, 12)},
      {"WEEK", aug17, 0, "B", day_of(2023, 8, 13)},
      {"WEEK.1", aug17, 3, "B", day_of(2023, 9, 3)},
      {"WEEKV", aug17, 0, "B", day_of(2023, 8, 14)},
      {"WEEKV.7", aug17, 0, "B", day_of(2023, 8, 13)},
      {"DAY3", 5, 0, "B", 3},
      {"DAY3.2", 0, 0, "B", -2},
      {"DAY3.2", 1, 0, "B", 1},
      // Workdays.
      {"WEEKDAY", day_of(2023, 8, 19), 0, "B", day_of(2023, 8, 18)},
      {"WEEKDAY", day_of(2023, 8, 19), 1, "B", day_of(2023, 8, 21)},
      {"WEEKDAY", day_of(2023, 8, 19), -1, "B", day_of(2023, 8, 17)},
      {"WEEKDAY", day_of(2023, 8, 14), 5, "B", day_of(2023, 8, 21)},
      {"WEEKDAY", day_of(2023, 8, 14), -11, "B", day_of(2023, 7, 28)},
      {"WEEKDAY1W", day_of(2023, 8, 20), 0, "B", day_of(2023, 8, 19)},
      {"WEEKDAY123456W", day_of(2023, 8, 17), 1, "B", day_of(2023, 8, 19)},
      // Two workdays per interval, blocks counted from day 0 (Friday 1 January 1960).
      {"WEEKDAY2", 3, 0, "B", 0},  // Monday 4 January is the second workday of 0's block
      {"WEEKDAY2", 4, 0, "B", 4},
      {"WEEKDAY2.2", 3, 0, "B", 3},
      // A multiplier near 2^31 steps back constant time: to day 0 (ordinal 0) from after it,
      // and far out of range from before it.
      {"WEEKDAY2000000000", aug17, 0, "B", 0},
      {"WEEKDAY2000000000", day_of(1900, 1, 1), 0, "B", missing},
      // ISO and retail years.
      {"R445MON", aug17, 0, "B", day_of(2023, 7, 31)},
      {"R445MON", aug17, 1, "B", day_of(2023, 8, 28)},
      {"R445QTR", aug17, 0, "B", day_of(2023, 7, 3)},
      {"R445YR", aug17, 0, "B", day_of(2023, 1, 2)},
      {"R454MON", day_of(2020, 12, 31), 0, "B", day_of(2020, 11, 30)},
      {"R445MON", day_of(2020, 12, 31), 0, "B", day_of(2020, 11, 23)},
      {"YEARV", day_of(2023, 1, 1), 0, "B", day_of(2022, 1, 3)},
      {"YEARV", day_of(2023, 1, 1), 1, "B", day_of(2023, 1, 2)},
      {"YEARV.52", day_of(2021, 1, 2), 0, "B", day_of(2020, 12, 21)},
      // YEARV has no guard: a year far out of range is refused, not wrapped back (2 x (2^31 - 1)
      // wraps in 32 bits to -2, which would land in 1958).
      {"YEARV2147483647", day_of(2023, 1, 1), 2, "B", missing},
      {"YEARV2147483647", day_of(2023, 1, 1), -1, "B", missing},
      // Tendays and semimonths.
      {"TENDAY", aug17, 0, "B", day_of(2023, 8, 11)},
      {"TENDAY", day_of(2023, 8, 31), 1, "B", day_of(2023, 9, 1)},
      {"TENDAY", day_of(2023, 1, 5), -1, "B", day_of(2022, 12, 21)},
      {"SEMIMONTH", aug17, 1, "B", day_of(2023, 9, 1)},
      {"SEMIMONTH", aug17, 0, "B", day_of(2023, 8, 16)},
      // Increments.
      {"MONTH", day_of(2023, 1, 15), 2.9999999999999, "B", day_of(2023, 4, 1)},
      {"MONTH", day_of(2023, 1, 15), 2.7, "B", day_of(2023, 3, 1)},
      {"MONTH", day_of(2023, 1, 15), -0.5, "B", day_of(2022, 12, 1)},
      {"MONTH", day_of(2023, 1, 15), 2147483648.0, "B", missing},
      {"MONTH", day_of(2023, 1, 15), missing, "B", missing},
      {"MONTH", day_of(2023, 1, 15), std::numeric_limits<double>::infinity(), "B", missing},
      {"MONTH", missing, 0, "B", missing},
      {"MONTH", tsdlx::missing_for_letter('A'), 0, "B", missing},
      {"DAY", 0, 2140894313, "B", missing},
      {"DAY", 0, 2147483647, "B", missing},
      {"DAY", 0, 6589335, "B", 6589335},
      {"DAY", 0, 6589336, "B", missing},
      {"MONTH", 0, 69273666, "B", missing},  // guard: 2140894312 / 69273666 = 30 < 31
      // A value a rounding error short of a whole day counts as that day.
      {"DAY", 4.9999999999999, 0, "B", 5},
      {"DAY", 4.9, 0, "B", 4},
      // Range.
      {"DAY", day_of(1581, 12, 31), 0, "B", missing},
      {"DAY", day_of(1582, 1, 1), 0, "B", -138061},
      {"MONTH", day_of(1582, 1, 15), -1, "B", missing},
      {"YEAR", 6589335, 0, "B", day_of(20000, 1, 1)},
      {"YEAR", 6589335, 1, "B", missing},
      // Datetime forms.
      {"DTDAY", 129600, 1, "B", 172800},
      {"DTMONTH", day_of(2023, 8, 17) * 86400 + 46800, 1, "B", day_of(2023, 9, 1) * 86400},
      {"DTWEEKDAY", day_of(2023, 8, 19) * 86400 + 3600, 0, "B", day_of(2023, 8, 18) * 86400},
      {"SECOND", 100.5, 3, "B", 103},
      {"MINUTE", 100, 1, "B", 120},
      {"HOUR", 7300, -1, "B", 3600},
      {"HOUR2.2", 3 * 3600 + 5, 0, "B", 3 * 3600},  // two-hour blocks starting on odd hours
      {"HOUR2.2", 2 * 3600 + 5, 0, "B", 3600},
      {"MINUTE15.5", 0, 0, "B", -660},  // blocks begin at minute 4 of each quarter hour
      // The period n x u of HOUR passes 32 bits.
      {"HOUR2000000", 0, 1, "B", 7.2e9},
      {"DTHOUR", 7300, 0, "B", 7200},
      {"DAY", 0, 0, "B", 0},
      // Observations: the shift is added without alignment.
      {"OBS", 12, 3, "B", 15},
      {"5", 12, 0, "B", 10},
      {"5", 12, 1, "B", 15},
      {"OBS5.3", 12, 1, "B", 17},
      {"OBS5.3", 12, 0, "B", 12},
      {"NONE", 12.5, 3, "B", 15},
      // End and middle.
      {"MONTH", day_of(2023, 2, 10), 0, "E", day_of(2023, 2, 28)},
      {"QTR", day_of(2023, 2, 10), 1, "E", day_of(2023, 6, 30)},
      {"WEEKDAY", day_of(2023, 8, 18), 0, "E", day_of(2023, 8, 20)},
      {"DTDAY", 129600, 0, "E", 172799},
      {"MONTH", day_of(2023, 2, 10), 0, "M", day_of(2023, 2, 14)},
      {"MONTH", day_of(2023, 3, 10), 0, "M", day_of(2023, 3, 16)},
      {"YEAR", day_of(2023, 3, 10), 0, "M", day_of(2023, 7, 2)},
      {"MONTH", day_of(2023, 3, 10), 0, "x", day_of(2023, 3, 1)},
      {"MONTH", day_of(2023, 3, 10), 0, "", day_of(2023, 3, 1)},
      // "E" of the interval just before the range: its end is the day before the first day.
      {"DAY", -138061, -1, "E", -138062},
      {"MONTH", day_of(1582, 1, 15), -1, "E", -138062},
      {"MONTH", day_of(1582, 1, 15), -2, "E", missing},
      {"YEAR", 6589335, 0, "E", missing},
      // Same position.
      {"MONTH", day_of(2023, 1, 31), 1, "S", day_of(2023, 2, 28)},
      {"MONTH", day_of(2023, 1, 31), 2, "S", day_of(2023, 3, 31)},
      {"MONTH", day_of(2023, 1, 15), 1, "S", day_of(2023, 2, 15)},
      {"YEAR", day_of(2024, 2, 29), 1, "S", day_of(2025, 2, 28)},
      {"YEAR", day_of(2024, 2, 29), 4, "S", day_of(2028, 2, 29)},
      {"QTR", day_of(2023, 11, 30), 1, "S", day_of(2024, 2, 29)},
      {"QTR", day_of(2023, 12, 31), 1, "S", day_of(2024, 3, 31)},
      {"WEEKDAY", day_of(2023, 8, 19), 0, "S", day_of(2023, 8, 19)},
      {"WEEKDAY", day_of(2023, 8, 19), 1, "S", day_of(2023, 8, 21)},
      {"WEEKDAY", day_of(2023, 8, 20), -1, "S", day_of(2023, 8, 17)},
      {"WEEK.2", day_of(2023, 8, 17), 2, "S", day_of(2023, 8, 31)},
      {"TENDAY", day_of(2023, 1, 31), 1, "S", day_of(2023, 2, 10)},
      {"SEMIMONTH", day_of(2023, 1, 31), 2, "S", day_of(2023, 2, 28)},
      {"SEMIMONTH", day_of(2023, 1, 31), 3, "S", day_of(2023, 3, 15)},
      {"YEARV", day_of(2020, 12, 31), 1, "S", day_of(2022, 1, 2)},  // from week 53 to the last day of 2021, week 52
      {"R445QTR", day_of(2023, 9, 30), 1, "S", day_of(2023, 12, 30)},
      {"DTMONTH", day_of(2023, 1, 31) * 86400 + 37800, 1, "S", day_of(2023, 2, 28) * 86400 + 37800},
      {"DTMONTH", day_of(2023, 1, 15) * 86400 + 37800, 1, "S", day_of(2023, 2, 15) * 86400 + 37800},
      {"DTWEEKDAY", day_of(2023, 8, 19) * 86400 + 43200, 1, "S", day_of(2023, 8, 21) * 86400 + 43200},
      {"HOUR", 3600 * 5 + 1800.25, 2, "S", 3600 * 7 + 1800.25},
      {"OBS5.3", 12, 1, "S", 17},
      // A value a rounding error short of a whole day stays within the interval reached.
      {"MONTH", 31 - 1e-13, 0, "S", 31},
      {"MONTH", 31 - 1e-13, 1, "S", 60},
      {"WEEKDAY", 3 - 1e-13, 0, "S", 3},
  };
  for (const advance_case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + show(c.value) + " by " + show(c.increment) + " " + c.alignment);
    const interval_descriptor d = parsed(c.name);
    if (std::string(c.alignment) == "B") expect_same(tsdlx::zintnx2(&d, c.value, c.increment), c.expected);
    expect_same(tsdlx::zintnx_aligned(&d, c.value, c.increment, c.alignment, nullptr), c.expected);
  }
}

TEST_F(interval_test, same_day_unit_descriptor_is_filled_or_used) {
  const interval_descriptor quarter = parsed("QTR");
  interval_descriptor unit{};
  // Given empty, the unit is computed and kept.
  EXPECT_EQ(tsdlx::zintnx_aligned(&quarter, day_of(2023, 11, 30), 1, "S", &unit), day_of(2024, 2, 29));
  EXPECT_EQ(unit.intcode, 45);
  EXPECT_EQ(std::string(unit.name), "MONTH");
  EXPECT_EQ(tsdlx::zintnx_aligned(&quarter, day_of(2023, 11, 30), 2, "S", &unit), day_of(2024, 5, 30));
  // Given filled, it is used as it is: with days as the unit the position is 60 days in.
  interval_descriptor days = parsed("DAY");
  EXPECT_EQ(tsdlx::zintnx_aligned(&quarter, day_of(2023, 11, 30), 1, "S", &days), day_of(2024, 3, 1));
  EXPECT_EQ(days.intcode, 25);
}

TEST_F(interval_test, unit_names) {
  struct unit_case {
    const char* interval;
    std::int32_t status;
    const char* unit;
    char kind;
  };
  const unit_case cases[] = {
      {"MONTH", 0, "MONTH", 'd'},
      {"QTR2.3", 0, "MONTH", 'd'},
      {"DTYEAR", 0, "DTMONTH", 's'},
      {"WEEK.3", 0, "DAY", 'd'},
      {"DTWEEKV", 0, "DTDAY", 's'},
      {"DAY3", 0, "DAY", 'd'},
      {"WEEKDAY", 0, "WEEKDAY", 'd'},
      {"WEEKDAY17W", 0, "WEEKDAY", 'd'},
      {"WEEKDAY71W2", 0, "WEEKDAY", 'd'},
      {"WEEKDAY61W", 0, "WEEKDAY16W", 'd'},
      {"DTWEEKDAY1W", 0, "DTWEEKDAY1W", 's'},
      {"TENDAY2", 0, "TENDAY", 'd'},
      {"SEMIMONTH", 0, "SEMIMONTH", 'd'},
      {"R454QTR", 0, "R454MON", 'd'},
      {"R544YR", 0, "R544MON", 'd'},
      {"DTR445MON", 0, "DTR445MON", 's'},
      {"YEARV", 0, "WEEKV", 'd'},
      {"HOUR2", 0, "DTHOUR", 's'},
      {"SECOND", 0, "DTSECOND", 's'},
      {"OBS5", 0, "OBS", 'o'},
      {"NONE", 0, "NONE", 'u'},
  };
  for (const unit_case& c : cases) {
    SCOPED_TRACE(c.interval);
    const interval_descriptor d = parsed(c.interval);
    interval_descriptor unit{};
    ASSERT_EQ(tsdlx::zintunit(&d, &unit), c.status);
    EXPECT_EQ(std::string(unit.name), c.unit);
    EXPECT_EQ(unit.kind, c.kind);
    EXPECT_EQ(unit.multiplier, 1);
  }
  interval_descriptor odd{};
  odd.kind = 'd';
  odd.intcode = 33;
  interval_descriptor unit = parsed("MONTH");
  EXPECT_EQ(tsdlx::zintunit(&odd, &unit), 2);
  EXPECT_EQ(unit.intcode, 0);
  EXPECT_EQ(unit.name_length, 0);
}

TEST_F(interval_test, unknown_codes_are_reported) {
  struct code_case {
    int code;
    char kind;
    const char* message;
  };
  const code_case cases[] = {
      {2, 's', "zintnx2: bad intcode=2"},
      {24, 's', "zintnx2: bad intcode=24"},
      {33, 'd', "zintnx2: yearbase: bad intcode=33"},
      {59, 'd', "zintnx2: yearbase: bad intcode=59"},
  };
  for (const code_case& c : cases) {
    SCOPED_TRACE(c.code);
    interval_descriptor d{};
    d.kind = c.kind;
    d.intcode = static_cast<std::uint8_t>(c.code);
    d.multiplier = 1;
    host_.clear_log();
    EXPECT_TRUE(is_ordinary_missing(tsdlx::zintnx2(&d, 100, 1)));
    EXPECT_TRUE(host_.log_contains(c.message)) << c.message;
  }
  // A descriptor that claims a custom interval with no definition: the failed lookup is
  // reported as an input or output error, not as an unknown code.
  interval_descriptor custom{};
  custom.kind = 'd';
  custom.intcode = 65;
  custom.multiplier = 1;
  host_.clear_log();
  EXPECT_TRUE(is_ordinary_missing(tsdlx::zintnx2(&custom, 100, 1)));
  EXPECT_TRUE(is_ordinary_missing(tsdlx::zintnx_aligned(&custom, 100, 1, "E", nullptr)));
  EXPECT_TRUE(host_.log_contains("code 0x8001C80B"));
  EXPECT_FALSE(host_.log_contains("intcode"));
}

TEST_F(interval_test, kind_must_fit_the_code) {
  interval_descriptor month = parsed("MONTH");
  month.kind = 'o';
  EXPECT_TRUE(is_ordinary_missing(tsdlx::zintnx2(&month, 100, 1)));
  interval_descriptor obs = parsed("OBS");
  obs.kind = 'd';
  EXPECT_TRUE(is_ordinary_missing(tsdlx::zintnx2(&obs, 100, 1)));
  interval_descriptor hour = parsed("HOUR");
  hour.kind = 'd';
  EXPECT_TRUE(is_ordinary_missing(tsdlx::zintnx2(&hour, 100, 1)));
  // A descriptor with no workday at all answers the missing value instead of looping.
  interval_descriptor weekday = parsed("WEEKDAY");
  for (auto& flag : weekday.weekend) flag = 1;
  EXPECT_TRUE(is_ordinary_missing(tsdlx::zintnx2(&weekday, 100, 1)));
  EXPECT_TRUE(is_ordinary_missing(tsdlx::zintnx2(nullptr, 100, 1)));
}

}  // namespace
}  // namespace interval_test
