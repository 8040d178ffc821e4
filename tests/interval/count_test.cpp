// Counting: zintck2 on the edge cases of each interval family.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "interval_fixture.h"

namespace interval_test {
namespace {

using tsdlx::interval_descriptor;

// Runs zintck2 over one table of interval names and value pairs, then over altered descriptors
// that it must refuse. The names go through parsed, so a row exercises the parser and the counter
// together. The result is the number of interval boundaries passed from the first value to the
// second: 31 January to 1 February is one MONTH, 1 to 28 February none, and going backwards makes
// it negative. This constant marks the rows where the ordinary missing value is due.
const double missing = tsdlx::missing_value();

struct count_case {
  const char* name;
  double first;
  double second;
  double expected;  // missing: the ordinary missing value
};

TEST_F(interval_test, count_table) {
  const double inf = std::numeric_limits<double>::infinity();
  // The results follow from numbering the intervals, rounding down, and subtracting. DAY3.2 from 0
  // to 1 goes from floor((0 - 1) / 3) = -1 to floor((1 - 1) / 3) = 0, hence 1. WEEKDAY2 pairs
  // workdays: days 3 and 4 have ordinals 1 and 2, so from day 0 just the second opens a new pair.
  // DAY takes day numbers from -138061 to 6589335, and one step outside gives missing.
  const std::vector<count_case> cases = {
      {"MONTH", day_of(2023, 1, 31), day_of(2023, 2, 1), 1},
      {"MONTH", day_of(2023, 2, 1), day_of(2023, 1, 31), -1},
      {"MONTH", day_of(2023, 2, 1), day_of(2023, 2, 28), 0},
      {"YEAR", day_of(2022, 12, 31), day_of(2023, 1, 1), 1},
      {"YEAR", 0, day_of(2023, 8, 17), 63},
      {"QTR", day_of(2023, 3, 31), day_of(2023, 4, 1), 1},
      {"QTR", day_of(2023, 4, 1), day_of(2023, 6, 30), 0},
      {"QTR", day_of(1582, 1, 1), 6589335, 73675},
      {"SEMIYEAR", day_of(2023, 6, 30), day_of(2023, 7, 1), 1},
      {"MONTH3.2", day_of(2022, 10, 31), day_of(2022, 11, 1), 1},
      {"MONTH3.2", day_of(2022, 11, 1), day_of(2023, 1, 31), 0},
      {"WEEK", day_of(2023, 8, 19), day_of(2023, 8, 20), 1},
      {"WEEK.2", day_of(2023, 8, 20), day_of(2023, 8, 21), 1},
      {"WEEK.2", day_of(2023, 8, 19), day_of(2023, 8, 20), 0},
      {"WEEKV", day_of(2023, 8, 20), day_of(2023, 8, 21), 1},
      {"WEEK2", day_of(2023, 8, 20), day_of(2023, 9, 3), 1},
      {"WEEKDAY", day_of(2023, 8, 18), day_of(2023, 8, 21), 1},
      {"WEEKDAY", day_of(2023, 8, 19), day_of(2023, 8, 20), 0},
      {"WEEKDAY", day_of(2023, 8, 18), day_of(2023, 8, 25), 5},
      {"WEEKDAY", day_of(2023, 8, 25), day_of(2023, 8, 18), -5},
      {"WEEKDAY1W", day_of(2023, 8, 18), day_of(2023, 8, 25), 6},
      {"WEEKDAY2", 0, 3, 0},
      {"WEEKDAY2", 0, 4, 1},
      {"DAY3", 0, 3, 1},
      {"DAY3.2", 0, 1, 1},
      {"DAY3.2", 1, 3, 0},
      {"DAY", 1.5, 2.9, 1},
      {"DAY", 2.9999999999999, 3, 1},  // counting floors without an addend
      {"SEMIMONTH", day_of(2023, 8, 15), day_of(2023, 8, 16), 1},
      {"TENDAY", day_of(2023, 8, 10), day_of(2023, 8, 11), 1},
      {"TENDAY", day_of(2023, 8, 21), day_of(2023, 8, 31), 0},
      {"R445MON", day_of(2023, 7, 30), day_of(2023, 7, 31), 1},
      {"R445YR", day_of(2023, 1, 1), day_of(2023, 1, 2), 1},
      {"R544QTR", day_of(2023, 1, 2), day_of(2023, 4, 2), 0},
      {"R544QTR", day_of(2023, 1, 2), day_of(2023, 4, 3), 1},
      {"YEARV", day_of(2020, 12, 31), day_of(2021, 1, 4), 1},
      {"YEARV", day_of(2020, 12, 21), day_of(2020, 12, 28), 0},
      {"YEARV", day_of(2020, 12, 20), day_of(2020, 12, 21), 0},
      {"YEARV.52", day_of(2020, 12, 20), day_of(2020, 12, 21), 1},
      // Datetime forms and observations.
      {"DTDAY", 86399, 86400, 1},
      {"DTMONTH", day_of(2023, 1, 31) * 86400 + 86399.5, day_of(2023, 2, 1) * 86400, 1},
      {"SECOND", 10.7, 20.2, 10},
      {"MINUTE", 59, 60, 1},
      {"HOUR2.2", 3599, 3600, 1},
      {"HOUR2.2", 3600, 10799, 0},
      {"HOUR", -1, 0, 1},
      {"OBS", 4, 9, 5},
      {"5", 4, 5, 1},
      {"OBS5.3", 4, 5, 1},  // the shift plays no part
      {"NONE", 4.5, 9.2, 5},
      // Failures.
      {"DAY", 1e153, 0, missing},
      {"DAY", 0, inf, missing},
      {"NONE", -inf, 0, missing},
      {"NONE", 1.3407807929942597e152, 0, -1.3407807929942597e152},
      {"NONE", 1.35e152, 0, missing},
      {"MONTH", missing, 0, missing},
      {"MONTH", 0, tsdlx::missing_for_letter('Z'), missing},
      {"MONTH", std::numeric_limits<double>::quiet_NaN(), 0, missing},
      {"DAY", day_of(1581, 12, 31), 0, missing},
      {"DAY", 0, 6589336, missing},
      {"DAY", -138061, 6589335, 6727396},
  };
  for (const count_case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + show(c.first) + " to " + show(c.second));
    const interval_descriptor d = parsed(c.name);
    const double actual = tsdlx::zintck2(&d, c.first, c.second);
    // A NaN equals nothing, so an expected missing value needs another check. It also refuses the
    // special missing values: .Z as input must still give the ordinary one.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(is_ordinary_missing(actual)) << show(actual);
    } else {
      EXPECT_EQ(actual, c.expected);
    }
  }
}

TEST_F(interval_test, count_reports_unknown_codes) {
  struct code_case {
    int code;
    char kind;
    const char* message;
  };
  const code_case cases[] = {
      {5, 's', "zintck2: bad intcode=5"},
      {26, 'd', "zintck2: bad intcode=26"},
      {33, 'd', "zintck2: invalid intcode=33"},
  };
  for (const code_case& c : cases) {
    SCOPED_TRACE(c.code);
    // The descriptor is filled in directly, with an ordinary multiplier of 1, so that the code is
    // what gets refused.
    interval_descriptor d{};
    d.kind = c.kind;
    d.intcode = static_cast<std::uint8_t>(c.code);
    d.multiplier = 1;
    // Dropping what earlier rows logged ties each message to its own row.
    host_.clear_log();
    EXPECT_TRUE(is_ordinary_missing(tsdlx::zintck2(&d, 100, 200)));
    EXPECT_TRUE(host_.log_contains(c.message)) << c.message;
  }
  // A known code can still clash with the kind: OBS counts observations, and marking it as a date
  // must give missing, as must a null descriptor.
  const interval_descriptor obs_as_date = [] {
    interval_descriptor d = parsed("OBS");
    d.kind = 'd';
    return d;
  }();
  EXPECT_TRUE(is_ordinary_missing(tsdlx::zintck2(&obs_as_date, 1, 2)));
  EXPECT_TRUE(is_ordinary_missing(tsdlx::zintck2(nullptr, 1, 2)));
}

}  // namespace
}  // namespace interval_test
