// Advancing: zintnx2, zintnx_aligned and zintunit on the edge cases of each interval family.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "interval_fixture.h"

namespace interval_test {
namespace {

using tsdlx::interval_descriptor;

// Serves both as a bad input and as the expected result of a refused call. It has to be a NaN,
// since expect_same picks its branch with std::isnan(expected).
const double missing = tsdlx::missing_value();

// One row of advance_table. The rows use designated initializers, which must follow the order of
// these declarations, so moving a field here means moving it in each row as well. A field that a
// row leaves out keeps the default given here.
struct advance_case {
  const char* name = "";
  // The unit depends on the interval: days from 1 January 1960 for date intervals, seconds from
  // the start of that day for the DT and clock intervals, and an observation number for OBS. For
  // example, 129600 with DTDAY is noon of day 1, because 129600 / 86400 = 1.5.
  double value = 0;
  // A double, so that rows can pass fractions, infinity and the missing value. Fractions round
  // down, not toward zero: from January 2023, 2.7 months leads to 1 March and -0.5 to 1 December
  // 2022. A value a rounding error below a whole number counts as that number, so 2.9999999999999
  // leads to 1 April.
  double increment = 0;
  // The rows with "x" and with an empty text expect the same day as "B", so an alignment that is
  // not recognised falls back to the beginning of the interval.
  const char* alignment = "";  // "B", "E", "M", "S"
  // For date intervals the results run from -138061 (1 January 1582) to 6589335, a day in the year
  // 20000; one day more, 6589336, is expected to be missing. "E" may answer -138062, because the
  // end of the interval just before the range is still the day before its first day.
  double expected = 0;         // missing: the ordinary missing value
};

// Expected values compare bit for bit: a failure must be the ordinary missing value itself.
void expect_same(double actual, double expected) {
  // A NaN is unequal even to itself, so EXPECT_EQ could not pass for a row that expects the
  // missing value. Such rows need a check of their own.
  if (std::isnan(expected)) {
    // Asks for more than std::isnan(actual) would: the row that feeds missing_for_letter('A') must
    // come back as the ordinary missing value, so another NaN is not enough.
    EXPECT_TRUE(is_ordinary_missing(actual)) << show(actual);
  } else {
    // There is no tolerance here. Expected values must be written so that they are computed
    // exactly, as with whole days, whole seconds or quarter seconds such as 1800.25.
    EXPECT_EQ(actual, expected) << show(actual) << " vs " << show(expected);
  }
}

// Runs each row through the advancing functions and compares the result with a date worked out by
// hand. A new interval family or edge case needs only a new row, as long as the fixture can parse
// its name.
TEST_F(interval_test, advance_table) {
  // A day in the middle of the week, month and quarter, so that going back to a beginning really
  // moves the date. As a Thursday it also tells the week shifts apart: WEEK.1 to WEEK.4 begin on
  // 13 to 16 August, WEEK.5 on the day itself, and WEEK.6 and WEEK.7 on 11 and 12 August.
  const double aug17 = day_of(2023, 8, 17);  // a Thursday
  // The number after a name is the multiplier and the one after the point is the shift. MONTH3.2
  // has three-month blocks that begin in the second month of the year, so in February, May, August
  // and November, and 10 January 2023 falls in the block of 1 November 2022. In WEEKDAY names the
  // digits before W are the days off, with 1 for Sunday and 7 for Saturday: with WEEKDAY1W a
  // Saturday is a workday, so Sunday 20 August goes back to the 19th.
  const std::vector<advance_case> cases = {
      {.name = "MONTH", .value = day_of(1960, 1, 15), .increment = 1, .alignment = "B", .expected = 31},
      {.name = "QTR", .value = aug17, .increment = 0, .alignment = "B", .expected = day_of(2023, 7, 1)},
      {.name = "QTR", .value = aug17, .increment = 1, .alignment = "B", .expected = day_of(2023, 10, 1)},
      {.name = "YEAR", .value = aug17, .increment = -1, .alignment = "B", .expected = day_of(2022, 1, 1)},
      {.name = "YEAR", .value = aug17, .increment = 0, .alignment = "B", .expected = day_of(2023, 1, 1)},
      {.name = "SEMIYEAR", .value = aug17, .increment = 0, .alignment = "B", .expected = day_of(2023, 7, 1)},
      {.name = "SEMIYEAR", .value = aug17, .increment = -3, .alignment = "B", .expected = day_of(2022, 1, 1)},
      {.name = "MONTH3.2",
       .value = day_of(2023, 1, 10),
       .increment = 0,
       .alignment = "B",
       .expected = day_of(2022, 11, 1)},
      {.name = "YEAR.7", .value = aug17, .increment = 0, .alignment = "B", .expected = day_of(2023, 7, 1)},
      {.name = "YEAR.7",
       .value = day_of(2023, 6, 30),
       .increment = 0,
       .alignment = "B",
       .expected = day_of(2022, 7, 1)},
      // Weeks.
      {.name = "WEEK.1", .value = aug17, .increment = 0, .alignment = "B", .expected = day_of(2023, 8, 13)},
      {.name = "WEEK.2", .value = aug17, .increment = 0, .alignment = "B", .expected = day_of(2023, 8, 14)},
      {.name = "WEEK.3", .value = aug17, .increment = 0, .alignment = "B", .expected = day_of(2023, 8, 15)},
      {.name = "WEEK.4", .value = aug17, .increment = 0, .alignment = "B", .expected = day_of(2023, 8, 16)},
      {.name = "WEEK.5", .value = aug17, .increment = 0, .alignment = "B", .expected = aug17},
      {.name = "WEEK.6", .value = aug17, .increment = 0, .alignment = "B", .expected = day_of(2023, 8, 11)},
      {.name = "WEEK.7", .value = aug17, .increment = 0, .alignment = "B", .expected = day_of(2023, 8, 12)},
      {.name = "WEEK", .value = aug17, .increment = 0, .alignment = "B", .expected = day_of(2023, 8, 13)},
      {.name = "WEEK.1", .value = aug17, .increment = 3, .alignment = "B", .expected = day_of(2023, 9, 3)},
      {.name = "WEEKV", .value = aug17, .increment = 0, .alignment = "B", .expected = day_of(2023, 8, 14)},
      {.name = "WEEKV.7", .value = aug17, .increment = 0, .alignment = "B", .expected = day_of(2023, 8, 13)},
      {.name = "DAY3", .value = 5, .increment = 0, .alignment = "B", .expected = 3},
      {.name = "DAY3.2", .value = 0, .increment = 0, .alignment = "B", .expected = -2},
      {.name = "DAY3.2", .value = 1, .increment = 0, .alignment = "B", .expected = 1},
      // Workdays.
      {.name = "WEEKDAY",
       .value = day_of(2023, 8, 19),
       .increment = 0,
       .alignment = "B",
       .expected = day_of(2023, 8, 18)},
      {.name = "WEEKDAY",
       .value = day_of(2023, 8, 19),
       .increment = 1,
       .alignment = "B",
       .expected = day_of(2023, 8, 21)},
      {.name = "WEEKDAY",
       .value = day_of(2023, 8, 19),
       .increment = -1,
       .alignment = "B",
       .expected = day_of(2023, 8, 17)},
      {.name = "WEEKDAY",
       .value = day_of(2023, 8, 14),
       .increment = 5,
       .alignment = "B",
       .expected = day_of(2023, 8, 21)},
      {.name = "WEEKDAY",
       .value = day_of(2023, 8, 14),
       .increment = -11,
       .alignment = "B",
       .expected = day_of(2023, 7, 28)},
      {.name = "WEEKDAY1W",
       .value = day_of(2023, 8, 20),
       .increment = 0,
       .alignment = "B",
       .expected = day_of(2023, 8, 19)},
      {.name = "WEEKDAY123456W",
       .value = day_of(2023, 8, 17),
       .increment = 1,
       .alignment = "B",
       .expected = day_of(2023, 8, 19)},
      // Two workdays per interval, blocks counted from day 0 (Friday 1 January 1960).
      {.name = "WEEKDAY2",
       .value = 3,
       .increment = 0,
       .alignment = "B",
       .expected = 0},  // Monday 4 January is the second workday of 0's block
      {.name = "WEEKDAY2", .value = 4, .increment = 0, .alignment = "B", .expected = 4},
      {.name = "WEEKDAY2.2", .value = 3, .increment = 0, .alignment = "B", .expected = 3},
      // A multiplier near 2^31 steps back constant time: to day 0 (ordinal 0) from after it,
      // and far out of range from before it.
      {.name = "WEEKDAY2000000000", .value = aug17, .increment = 0, .alignment = "B", .expected = 0},
      {.name = "WEEKDAY2000000000", .value = day_of(1900, 1, 1), .increment = 0, .alignment = "B", .expected = missing},
      // ISO and retail years.
      {.name = "R445MON", .value = aug17, .increment = 0, .alignment = "B", .expected = day_of(2023, 7, 31)},
      {.name = "R445MON", .value = aug17, .increment = 1, .alignment = "B", .expected = day_of(2023, 8, 28)},
      {.name = "R445QTR", .value = aug17, .increment = 0, .alignment = "B", .expected = day_of(2023, 7, 3)},
      {.name = "R445YR", .value = aug17, .increment = 0, .alignment = "B", .expected = day_of(2023, 1, 2)},
      {.name = "R454MON",
       .value = day_of(2020, 12, 31),
       .increment = 0,
       .alignment = "B",
       .expected = day_of(2020, 11, 30)},
      {.name = "R445MON",
       .value = day_of(2020, 12, 31),
       .increment = 0,
       .alignment = "B",
       .expected = day_of(2020, 11, 23)},
      {.name = "YEARV", .value = day_of(2023, 1, 1), .increment = 0, .alignment = "B", .expected = day_of(2022, 1, 3)},
      {.name = "YEARV", .value = day_of(2023, 1, 1), .increment = 1, .alignment = "B", .expected = day_of(2023, 1, 2)},
      {.name = "YEARV.52",
       .value = day_of(2021, 1, 2),
       .increment = 0,
       .alignment = "B",
       .expected = day_of(2020, 12, 21)},
      // YEARV has no guard: a year far out of range is refused, not wrapped back (2 x (2^31 - 1)
      // wraps in 32 bits to -2, which would land in 1958).
      {.name = "YEARV2147483647", .value = day_of(2023, 1, 1), .increment = 2, .alignment = "B", .expected = missing},
      {.name = "YEARV2147483647", .value = day_of(2023, 1, 1), .increment = -1, .alignment = "B", .expected = missing},
      // Tendays and semimonths.
      {.name = "TENDAY", .value = aug17, .increment = 0, .alignment = "B", .expected = day_of(2023, 8, 11)},
      {.name = "TENDAY",
       .value = day_of(2023, 8, 31),
       .increment = 1,
       .alignment = "B",
       .expected = day_of(2023, 9, 1)},
      {.name = "TENDAY",
       .value = day_of(2023, 1, 5),
       .increment = -1,
       .alignment = "B",
       .expected = day_of(2022, 12, 21)},
      {.name = "SEMIMONTH", .value = aug17, .increment = 1, .alignment = "B", .expected = day_of(2023, 9, 1)},
      {.name = "SEMIMONTH", .value = aug17, .increment = 0, .alignment = "B", .expected = day_of(2023, 8, 16)},
      // Increments.
      {.name = "MONTH",
       .value = day_of(2023, 1, 15),
       .increment = 2.9999999999999,
       .alignment = "B",
       .expected = day_of(2023, 4, 1)},
      {.name = "MONTH",
       .value = day_of(2023, 1, 15),
       .increment = 2.7,
       .alignment = "B",
       .expected = day_of(2023, 3, 1)},
      {.name = "MONTH",
       .value = day_of(2023, 1, 15),
       .increment = -0.5,
       .alignment = "B",
       .expected = day_of(2022, 12, 1)},
      {.name = "MONTH", .value = day_of(2023, 1, 15), .increment = 2147483648.0, .alignment = "B", .expected = missing},
      {.name = "MONTH", .value = day_of(2023, 1, 15), .increment = missing, .alignment = "B", .expected = missing},
      {.name = "MONTH",
       .value = day_of(2023, 1, 15),
       .increment = std::numeric_limits<double>::infinity(),
       .alignment = "B",
       .expected = missing},
      {.name = "MONTH", .value = missing, .increment = 0, .alignment = "B", .expected = missing},
      {.name = "MONTH", .value = tsdlx::missing_for_letter('A'), .increment = 0, .alignment = "B", .expected = missing},
      {.name = "DAY", .value = 0, .increment = 2140894313, .alignment = "B", .expected = missing},
      {.name = "DAY", .value = 0, .increment = 2147483647, .alignment = "B", .expected = missing},
      {.name = "DAY", .value = 0, .increment = 6589335, .alignment = "B", .expected = 6589335},
      {.name = "DAY", .value = 0, .increment = 6589336, .alignment = "B", .expected = missing},
      {.name = "MONTH",
       .value = 0,
       .increment = 69273666,
       .alignment = "B",
       .expected = missing},  // guard: 2140894312 / 69273666 = 30 < 31
      // A value a rounding error short of a whole day counts as that day.
      {.name = "DAY", .value = 4.9999999999999, .increment = 0, .alignment = "B", .expected = 5},
      {.name = "DAY", .value = 4.9, .increment = 0, .alignment = "B", .expected = 4},
      // Range.
      {.name = "DAY", .value = day_of(1581, 12, 31), .increment = 0, .alignment = "B", .expected = missing},
      {.name = "DAY", .value = day_of(1582, 1, 1), .increment = 0, .alignment = "B", .expected = -138061},
      {.name = "MONTH", .value = day_of(1582, 1, 15), .increment = -1, .alignment = "B", .expected = missing},
      {.name = "YEAR", .value = 6589335, .increment = 0, .alignment = "B", .expected = day_of(20000, 1, 1)},
      {.name = "YEAR", .value = 6589335, .increment = 1, .alignment = "B", .expected = missing},
      // Datetime forms.
      {.name = "DTDAY", .value = 129600, .increment = 1, .alignment = "B", .expected = 172800},
      {.name = "DTMONTH",
       .value = day_of(2023, 8, 17) * 86400 + 46800,
       .increment = 1,
       .alignment = "B",
       .expected = day_of(2023, 9, 1) * 86400},
      {.name = "DTWEEKDAY",
       .value = day_of(2023, 8, 19) * 86400 + 3600,
       .increment = 0,
       .alignment = "B",
       .expected = day_of(2023, 8, 18) * 86400},
      {.name = "SECOND", .value = 100.5, .increment = 3, .alignment = "B", .expected = 103},
      {.name = "MINUTE", .value = 100, .increment = 1, .alignment = "B", .expected = 120},
      {.name = "HOUR", .value = 7300, .increment = -1, .alignment = "B", .expected = 3600},
      {.name = "HOUR2.2",
       .value = 3 * 3600 + 5,
       .increment = 0,
       .alignment = "B",
       .expected = 3 * 3600},  // two-hour blocks starting on odd hours
      {.name = "HOUR2.2", .value = 2 * 3600 + 5, .increment = 0, .alignment = "B", .expected = 3600},
      {.name = "MINUTE15.5",
       .value = 0,
       .increment = 0,
       .alignment = "B",
       .expected = -660},  // blocks begin at minute 4 of each quarter hour
      // The period n x u of HOUR passes 32 bits.
      {.name = "HOUR2000000", .value = 0, .increment = 1, .alignment = "B", .expected = 7.2e9},
      {.name = "DTHOUR", .value = 7300, .increment = 0, .alignment = "B", .expected = 7200},
      {.name = "DAY", .value = 0, .increment = 0, .alignment = "B", .expected = 0},
      // Observations: the shift is added without alignment.
      {.name = "OBS", .value = 12, .increment = 3, .alignment = "B", .expected = 15},
      {.name = "5", .value = 12, .increment = 0, .alignment = "B", .expected = 10},
      {.name = "5", .value = 12, .increment = 1, .alignment = "B", .expected = 15},
      {.name = "OBS5.3", .value = 12, .increment = 1, .alignment = "B", .expected = 17},
      {.name = "OBS5.3", .value = 12, .increment = 0, .alignment = "B", .expected = 12},
      {.name = "NONE", .value = 12.5, .increment = 3, .alignment = "B", .expected = 15},
      // End and middle.
      {.name = "MONTH",
       .value = day_of(2023, 2, 10),
       .increment = 0,
       .alignment = "E",
       .expected = day_of(2023, 2, 28)},
      {.name = "QTR", .value = day_of(2023, 2, 10), .increment = 1, .alignment = "E", .expected = day_of(2023, 6, 30)},
      {.name = "WEEKDAY",
       .value = day_of(2023, 8, 18),
       .increment = 0,
       .alignment = "E",
       .expected = day_of(2023, 8, 20)},
      {.name = "DTDAY", .value = 129600, .increment = 0, .alignment = "E", .expected = 172799},
      {.name = "MONTH",
       .value = day_of(2023, 2, 10),
       .increment = 0,
       .alignment = "M",
       .expected = day_of(2023, 2, 14)},
      {.name = "MONTH",
       .value = day_of(2023, 3, 10),
       .increment = 0,
       .alignment = "M",
       .expected = day_of(2023, 3, 16)},
      {.name = "YEAR", .value = day_of(2023, 3, 10), .increment = 0, .alignment = "M", .expected = day_of(2023, 7, 2)},
      {.name = "MONTH", .value = day_of(2023, 3, 10), .increment = 0, .alignment = "x", .expected = day_of(2023, 3, 1)},
      {.name = "MONTH", .value = day_of(2023, 3, 10), .increment = 0, .alignment = "", .expected = day_of(2023, 3, 1)},
      // "E" of the interval just before the range: its end is the day before the first day.
      {.name = "DAY", .value = -138061, .increment = -1, .alignment = "E", .expected = -138062},
      {.name = "MONTH", .value = day_of(1582, 1, 15), .increment = -1, .alignment = "E", .expected = -138062},
      {.name = "MONTH", .value = day_of(1582, 1, 15), .increment = -2, .alignment = "E", .expected = missing},
      {.name = "YEAR", .value = 6589335, .increment = 0, .alignment = "E", .expected = missing},
      // Same position.
      {.name = "MONTH",
       .value = day_of(2023, 1, 31),
       .increment = 1,
       .alignment = "S",
       .expected = day_of(2023, 2, 28)},
      {.name = "MONTH",
       .value = day_of(2023, 1, 31),
       .increment = 2,
       .alignment = "S",
       .expected = day_of(2023, 3, 31)},
      {.name = "MONTH",
       .value = day_of(2023, 1, 15),
       .increment = 1,
       .alignment = "S",
       .expected = day_of(2023, 2, 15)},
      {.name = "YEAR", .value = day_of(2024, 2, 29), .increment = 1, .alignment = "S", .expected = day_of(2025, 2, 28)},
      {.name = "YEAR", .value = day_of(2024, 2, 29), .increment = 4, .alignment = "S", .expected = day_of(2028, 2, 29)},
      {.name = "QTR", .value = day_of(2023, 11, 30), .increment = 1, .alignment = "S", .expected = day_of(2024, 2, 29)},
      {.name = "QTR", .value = day_of(2023, 12, 31), .increment = 1, .alignment = "S", .expected = day_of(2024, 3, 31)},
      {.name = "WEEKDAY",
       .value = day_of(2023, 8, 19),
       .increment = 0,
       .alignment = "S",
       .expected = day_of(2023, 8, 19)},
      {.name = "WEEKDAY",
       .value = day_of(2023, 8, 19),
       .increment = 1,
       .alignment = "S",
       .expected = day_of(2023, 8, 21)},
      {.name = "WEEKDAY",
       .value = day_of(2023, 8, 20),
       .increment = -1,
       .alignment = "S",
       .expected = day_of(2023, 8, 17)},
      {.name = "WEEK.2",
       .value = day_of(2023, 8, 17),
       .increment = 2,
       .alignment = "S",
       .expected = day_of(2023, 8, 31)},
      {.name = "TENDAY",
       .value = day_of(2023, 1, 31),
       .increment = 1,
       .alignment = "S",
       .expected = day_of(2023, 2, 10)},
      {.name = "SEMIMONTH",
       .value = day_of(2023, 1, 31),
       .increment = 2,
       .alignment = "S",
       .expected = day_of(2023, 2, 28)},
      {.name = "SEMIMONTH",
       .value = day_of(2023, 1, 31),
       .increment = 3,
       .alignment = "S",
       .expected = day_of(2023, 3, 15)},
      {.name = "YEARV",
       .value = day_of(2020, 12, 31),
       .increment = 1,
       .alignment = "S",
       .expected = day_of(2022, 1, 2)},  // from week 53 to the last day of 2021, week 52
      {.name = "R445QTR",
       .value = day_of(2023, 9, 30),
       .increment = 1,
       .alignment = "S",
       .expected = day_of(2023, 12, 30)},
      {.name = "DTMONTH",
       .value = day_of(2023, 1, 31) * 86400 + 37800,
       .increment = 1,
       .alignment = "S",
       .expected = day_of(2023, 2, 28) * 86400 + 37800},
      {.name = "DTMONTH",
       .value = day_of(2023, 1, 15) * 86400 + 37800,
       .increment = 1,
       .alignment = "S",
       .expected = day_of(2023, 2, 15) * 86400 + 37800},
      {.name = "DTWEEKDAY",
       .value = day_of(2023, 8, 19) * 86400 + 43200,
       .increment = 1,
       .alignment = "S",
       .expected = day_of(2023, 8, 21) * 86400 + 43200},
      {.name = "HOUR", .value = 3600 * 5 + 1800.25, .increment = 2, .alignment = "S", .expected = 3600 * 7 + 1800.25},
      {.name = "OBS5.3", .value = 12, .increment = 1, .alignment = "S", .expected = 17},
      // A value a rounding error short of a whole day stays within the interval reached.
      {.name = "MONTH", .value = 31 - 1e-13, .increment = 0, .alignment = "S", .expected = 31},
      {.name = "MONTH", .value = 31 - 1e-13, .increment = 1, .alignment = "S", .expected = 60},
      {.name = "WEEKDAY", .value = 3 - 1e-13, .increment = 0, .alignment = "S", .expected = 3},
  };
  // The middle rows can be checked by halving the distance from first to last day and rounding
  // down. February 2023 spans 27 days from first to last, half is 13, giving the 14th; March spans
  // 30, giving the 16th; the year spans 364, and 182 days after 1 January is 2 July.
  for (const advance_case& c : cases) {
    // The checks are made inside expect_same, where a failure has the same source line for each
    // row. The trace adds which row it was. The first operand is made a std::string so that +
    // joins texts and does not work on character pointers.
    SCOPED_TRACE(std::string(c.name) + " from " + show(c.value) + " by " + show(c.increment) + " " + c.alignment);
    // Parsed anew for each row, so both calls below start from the same descriptor and nothing
    // carries over from the row before.
    const interval_descriptor d = parsed(c.name);
    // zintnx2 takes no alignment and answers the beginning of the interval, so only the "B" rows
    // can be held against it. These rows then go through zintnx_aligned as well, which ties the
    // two functions to the same answers.
    if (std::string(c.alignment) == "B") expect_same(tsdlx::zintnx2(&d, c.value, c.increment), c.expected);
    // The null last argument means that no unit descriptor is handed over, and "S" must work
    // without one. A position that the target lacks is cut to its last day, counted from the
    // original value: 31 January plus one month gives 28 February, but plus two gives 31 March.
    expect_same(tsdlx::zintnx_aligned(&d, c.value, c.increment, c.alignment, nullptr), c.expected);
  }
}

// Covers the last argument of zintnx_aligned, which the table above leaves null: a descriptor
// owned by the caller that can be kept from one call to the next.
TEST_F(interval_test, same_day_unit_descriptor_is_filled_or_used) {
  const interval_descriptor quarter = parsed("QTR");
  // The braces zero the descriptor, and this is the state that the next call takes as empty.
  // Without them the fields could hold leftovers and pass for a filled unit.
  interval_descriptor unit{};
  // Given empty, the unit is computed and kept.
  EXPECT_EQ(tsdlx::zintnx_aligned(&quarter, day_of(2023, 11, 30), 1, "S", &unit), day_of(2024, 2, 29));
  // The result alone would not show that the unit was handed back, so the descriptor is looked at
  // too. The unit of QTR is MONTH, as in unit_names. In the call above, 30 November is day 30 of
  // the quarter's second month; one quarter on that month is February 2024, which ends on the
  // 29th.
  EXPECT_EQ(unit.intcode, 45);
  EXPECT_EQ(std::string(unit.name), "MONTH");
  // The second call gets the unit filled by the first. Two quarters on, the second month is May,
  // which has a day 30, so nothing is cut.
  EXPECT_EQ(tsdlx::zintnx_aligned(&quarter, day_of(2023, 11, 30), 2, "S", &unit), day_of(2024, 5, 30));
  // Given filled, it is used as it is: with days as the unit the position is 60 days in.
  interval_descriptor days = parsed("DAY");
  // 30 November is 60 days after 1 October, and 60 days after 1 January 2024 is 1 March, as that
  // February has 29 days. With months as the unit the answer was 29 February, so this result shows
  // that the given unit was really used.
  EXPECT_EQ(tsdlx::zintnx_aligned(&quarter, day_of(2023, 11, 30), 1, "S", &days), day_of(2024, 3, 1));
  // The caller's descriptor must stay as it was, and not be replaced by the MONTH unit that would
  // be computed for a quarter.
  EXPECT_EQ(days.intcode, 25);
}

// zintunit answers the smaller interval in which a position inside the given one is counted. Where
// a family has nothing smaller to offer, such as TENDAY or SEMIMONTH, the unit is the single
// interval of the same family.
TEST_F(interval_test, unit_names) {
  struct unit_case {
    const char* interval;
    std::int32_t status;
    const char* unit;
    // In these rows 'd' goes with intervals counted in days, 's' with those counted in seconds,
    // 'o' with OBS and 'u' with NONE.
    char kind;
  };
  // The rows also fix how names are normalised. Saturday and Sunday are the default days off, so
  // WEEKDAY17W and WEEKDAY71W2 both become plain WEEKDAY, while WEEKDAY61W keeps its days but in
  // rising order, as WEEKDAY16W. Clock intervals get the DT form: HOUR2 gives DTHOUR.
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
    // A fresh zeroed descriptor for each row, so a field that zintunit fails to set cannot pass
    // with the value of the row before.
    interval_descriptor unit{};
    // ASSERT ends the whole test at the first wrong status, so later rows are not tried. The
    // fields of unit mean little after a failure, which is why the checks that follow depend on
    // it.
    ASSERT_EQ(tsdlx::zintunit(&d, &unit), c.status);
    EXPECT_EQ(std::string(unit.name), c.unit);
    EXPECT_EQ(unit.kind, c.kind);
    // Multiplier and shift belong to the interval and not to its unit: QTR2.3, DAY3 and OBS5 all
    // have a unit of one.
    EXPECT_EQ(unit.multiplier, 1);
  }
  // Filled in by hand to pair a valid kind with a code that has no unit. The same code 33 is
  // refused by zintnx2 in the next test.
  interval_descriptor odd{};
  odd.kind = 'd';
  odd.intcode = 33;
  // Starts out as a valid MONTH on purpose. A failing zintunit has to clear it, and with an empty
  // descriptor here the two checks below would pass even if it were left alone.
  interval_descriptor unit = parsed("MONTH");
  EXPECT_EQ(tsdlx::zintunit(&odd, &unit), 2);
  EXPECT_EQ(unit.intcode, 0);
  EXPECT_EQ(unit.name_length, 0);
}

TEST_F(interval_test, unknown_codes_are_reported) {
  struct code_case {
    // Kept as an int so that SCOPED_TRACE prints a number; a std::uint8_t would be printed as a
    // character. It is narrowed only when it is stored in the descriptor.
    int code;
    char kind;
    const char* message;
  };
  // The kind decides where a bad code is caught and so which text is logged: the rows of kind 'd'
  // carry the extra "yearbase" part, those of kind 's' do not.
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
    // The zeroed descriptor would have a multiplier of 0. With 1 the code is the only thing wrong
    // with it, so the message can be put down to the code.
    d.multiplier = 1;
    // The log gathers messages over the whole loop. Clearing it first makes sure that the message
    // found below comes from this call.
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
  // Needed for the last check of this test: the messages of the loop above contain "intcode", and
  // left in the log they would make it fail.
  host_.clear_log();
  EXPECT_TRUE(is_ordinary_missing(tsdlx::zintnx2(&custom, 100, 1)));
  // The aligned form must pass the failure on as the ordinary missing value, and not work out an
  // end from it.
  EXPECT_TRUE(is_ordinary_missing(tsdlx::zintnx_aligned(&custom, 100, 1, "E", nullptr)));
  EXPECT_TRUE(host_.log_contains("code 0x8001C80B"));
  EXPECT_FALSE(host_.log_contains("intcode"));
}

// Each descriptor starts as a valid one from the parser and has a single field spoiled, so the
// missing value can only come from that field. Day 100 is 10 April 1960, and an intact MONTH would
// answer 1 May, which is day 121.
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
  // The loop variable is a reference, so the flags of the descriptor itself are set. With each day
  // marked as a day off, a search for the next workday would find no day to stop at.
  for (auto& flag : weekday.weekend) flag = 1;
  EXPECT_TRUE(is_ordinary_missing(tsdlx::zintnx2(&weekday, 100, 1)));
  // A null descriptor is part of the contract too: the answer is the missing value, and the
  // pointer must be checked before any field is read.
  EXPECT_TRUE(is_ordinary_missing(tsdlx::zintnx2(nullptr, 100, 1)));
}

}  // namespace
}  // namespace interval_test
