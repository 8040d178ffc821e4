// Interval names: statuses and descriptors of zintparse, and zintlookup.
#include <cstring>
#include <string>
#include <vector>

#include "interval_fixture.h"

namespace interval_test {
namespace {

using tsdlx::interval_descriptor;

// Checks how interval names turn into a status and a descriptor. A table of names drives
// parse_table, which parses each one and compares the status first and the descriptor fields only
// after a success. The remaining tests cover what a table of plain strings can't: explicit and
// negative lengths, null pointers, a descriptor full of old data, custom names that depend on a
// host option, and the bare name lookup. Members with defaults let a row for a refused name give
// just the name and its status.
struct parse_case {
  const char* name;
  std::int32_t status;
  char kind = 0;
  int intcode = 0;
  int multiplier = 0;
  int shift = 0;             // stored, zero-based
  int workdays = 0;          // WEEKDAY only
  const char* weekend = "";  // WEEKDAY only: the marked weekday indexes, 0 Sunday ... 6 Saturday
};

// In these rows, status 1 goes with a multiplier of zero or above 2147483647, 2 with a shift
// beyond its limit, 102 with a misplaced "W" or dot, and 103 with a name that is not found. The
// shift limit is the multiplier times the number of shift steps in one interval: MONTH3 allows 3 x
// 1, so "MONTH3.2" is stored as shift 1 and "MONTH3.4" is refused, while YEAR allows 12 and WEEK
// allows 7.
const std::vector<parse_case> parse_cases = {
    // The engine's names.
    {"YEAR", 0, 'd', 60, 1, 0},
    {"QTR", 0, 'd', 50, 1, 0},
    {"MONTH", 0, 'd', 45, 1, 0},
    {"WEEK.1", 0, 'd', 30, 1, 0},
    {"WEEK.4", 0, 'd', 30, 1, 3},
    {"WEEK.7", 0, 'd', 30, 1, 6},
    {"WEEKDAY", 0, 'd', 27, 1, 0, 5, "06"},
    // Shifts.
    {"WEEK.8", 2},
    {"week.2", 0, 'd', 30, 1, 1},
    {"MONTH3.2", 0, 'd', 45, 3, 1},
    {"MONTH3.4", 2},
    {"QTR.3", 0, 'd', 50, 1, 2},
    {"QTR.4", 2},
    {"YEAR.12", 0, 'd', 60, 1, 11},
    {"YEAR.13", 2},
    {"YEARV.52", 0, 'd', 64, 1, 51},
    {"YEARV.53", 2},
    {"SEMIYEAR.6", 0, 'd', 55, 1, 5},
    {"SEMIYEAR.7", 2},
    {"WEEK.0", 2},
    {"DAY3.3", 0, 'd', 25, 3, 2},
    {"DAY3.4", 2},
    // Weekends.
    {"WEEKDAY17W", 0, 'd', 27, 1, 0, 5, "06"},
    {"WEEKDAY1W", 0, 'd', 27, 1, 0, 6, "0"},
    {"WEEKDAY123456W", 0, 'd', 27, 1, 0, 1, "012345"},
    {"WEEKDAY67W", 0, 'd', 27, 1, 0, 5, "56"},
    {"WEEKDAY771W", 0, 'd', 27, 1, 0, 5, "06"},
    {"WEEKDAY17W3.2", 0, 'd', 27, 3, 1, 5, "06"},
    {"WEEKDAYS1W", 0, 'd', 27, 1, 0, 6, "0"},
    {"WEEKDAY1234567W", 102},
    {"WEEKDAYW", 102},
    {"WEEKDAYW5", 102},
    {"WEEKDAY8W", 102},
    {"WEEKDAY0W", 102},
    {"WEEKDAY1WW", 103},  // a second "W" makes the name a custom one, and none is defined
    {"WEEKDAY3W.2", 2},   // one day per interval: shift 2 is too large
    {"MONTHW", 102},
    {"MONTH1W", 102},
    {"WEEKW", 102},
    // Retail names.
    {"R445MON", 0, 'd', 46, 1, 0},
    {"R454MON", 0, 'd', 47, 1, 0},
    {"R544MON", 0, 'd', 48, 1, 0},
    {"R445QTR2.5", 0, 'd', 51, 2, 4},
    {"R454QTR", 0, 'd', 52, 1, 0},
    {"R544QTR", 0, 'd', 53, 1, 0},
    {"R445YR", 0, 'd', 61, 1, 0},
    {"R454YR", 0, 'd', 62, 1, 0},
    {"R544YR.12", 0, 'd', 63, 1, 11},
    {"R445MON4.5", 2},
    {"R445", 103},
    {"R445MONTH", 103},
    {"R446MON", 103},
    // Retail digits count only right after the "R": later digits are a multiplier.
    {"R454MON445", 0, 'd', 47, 445, 0},
    {"R544YR445", 0, 'd', 63, 445, 0},
    {"DTR445MON", 0, 's', 46, 1, 0},
    // Prefixes.
    {"DTDAY", 0, 's', 25, 1, 0},
    {"TDAY", 0, 's', 25, 1, 0},
    {"TENDAY", 0, 'd', 35, 1, 0},
    {"DTTENDAY", 0, 's', 35, 1, 0},
    {"DTWEEK.2", 0, 's', 30, 1, 1},
    {"DTWEEKDAY1W", 0, 's', 27, 1, 0, 6, "0"},
    {"DTMONTH", 0, 's', 45, 1, 0},
    {"DTSECOND", 0, 's', 10, 1, 0},
    {"DT", 103},
    {"T", 103},
    // Time intervals.
    {"SECOND", 0, 's', 10, 1, 0},
    {"SECONDS", 0, 's', 10, 1, 0},
    {"SEC", 0, 's', 10, 1, 0},
    {"MINUTE", 0, 's', 15, 1, 0},
    {"MIN", 0, 's', 15, 1, 0},
    {"HOUR", 0, 's', 20, 1, 0},
    {"HR", 0, 's', 20, 1, 0},
    {"HOURLY2.2", 0, 's', 20, 2, 1},
    // Numbers of observations.
    {"5", 0, 'o', 1, 5, 0},
    {"5.", 0, 'o', 1, 5, 0},
    {"5.1", 2},
    {"0", 1},
    {"5W", 102},
    {"OBS", 0, 'o', 1, 1, 0},
    {"OBS5.3", 0, 'o', 1, 5, 2},
    {"OBS5.6", 2},
    {"99999999999", 1},
    // Multiplier and dot forms.
    {"MONTH.", 0, 'd', 45, 1, 0},
    {"MONTH0", 1},
    {"DAY..2", 102},
    {"NONE2", 103},
    {"NONE.", 103},
    {"NONE", 0, 'u', 0, 1, 0},
    {"DAY2147483647", 0, 'd', 25, 2147483647, 0},
    {"DAY2147483648", 1},
    {"DAY4294967297", 1},          // would wrap to 1 in 32 bits
    {"DAY999999999999999999", 1},  // digit runs saturate
    {"DAY.2147483648", 2},
    {"DAY.4294967297", 2},
    // 613566757 x 7 = 2^32 + 3: the limit of the shift needs 64 bits.
    {"WEEK613566757.4", 0, 'd', 30, 613566757, 3},
    {"WEEK613566757.9999999", 0, 'd', 30, 613566757, 9999998},
    {"QTR1431655766.4", 0, 'd', 50, 1431655766, 3},   // 1431655766 x 3 = 2^32 + 2
    {"YEAR357913942.13", 0, 'd', 60, 357913942, 12},  // 357913942 x 12 = 2^32 + 8
    // Spellings.
    {"MONT", 103},
    {"MONTHS", 0, 'd', 45, 1, 0},
    {"MON", 0, 'd', 45, 1, 0},
    {"QUARTERLY", 0, 'd', 50, 1, 0},
    {"QTRS", 0, 'd', 50, 1, 0},
    {"SEMIMON", 0, 'd', 40, 1, 0},
    {"SEMIMONTHLY", 0, 'd', 40, 1, 0},
    {"SEMIANNUAL", 0, 'd', 55, 1, 0},
    {"SEMIYR", 0, 'd', 55, 1, 0},
    {"ANNUALLY", 0, 'd', 60, 1, 0},
    {"YR", 0, 'd', 60, 1, 0},
    {"DAILY", 0, 'd', 25, 1, 0},
    {"WEEKV", 0, 'd', 31, 1, 0},
    {"WEEKV.7", 0, 'd', 31, 1, 6},
    {"yearv", 0, 'd', 64, 1, 0},
    {"Weekday17w", 0, 'd', 27, 1, 0, 5, "06"},
    // Unknown and malformed names.
    {"X", 103},
    {"MY_CAL", 103},
    {"MY_CAL2.1", 103},
    {"A.B", 102},
    {"MONTH-1", 103},
    {".5.5", 102},
};

TEST_F(interval_test, parse_table) {
  for (const parse_case& c : parse_cases) {
    SCOPED_TRACE(c.name);
    interval_descriptor d{};
    const auto length = static_cast<std::int32_t>(std::strlen(c.name));
    // ASSERT leaves the whole test at the first wrong status, so later rows do not run. The field
    // checks below use EXPECT and let the loop go on.
    ASSERT_EQ(tsdlx::zintparse(c.name, length, &d), c.status);
    if (c.status != 0) continue;
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.intcode, c.intcode);
    EXPECT_EQ(d.multiplier, c.multiplier);
    EXPECT_EQ(d.shift, c.shift);
    // The descriptor keeps the name as it was passed, with its case, multiplier and shift:
    // "week.2" stays "week.2" with length 6. The longest row that parses, "WEEK613566757.9999999",
    // has 21 characters, one less than the length refused with 101 further down.
    EXPECT_EQ(d.name_length, length);
    EXPECT_EQ(std::string(d.name), c.name);
    if (c.intcode == 27) {
      EXPECT_EQ(d.workday_count, c.workdays);
      std::string marked;
      // Digits in the name run from 1 for Sunday to 7 for Saturday, one above the index in
      // weekend. "WEEKDAY17W" therefore marks 0 and 6, which gives "06" and leaves 7 - 2 = 5
      // workdays. A repeated digit counts once, so "WEEKDAY771W" gives the same result.
      for (int i = 0; i < 7; ++i) {
        if (d.weekend[i]) marked += static_cast<char>('0' + i);
      }
      EXPECT_EQ(marked, c.weekend);
    } else {
      // The weekend belongs to intcode 27, so other names must leave the count at the zero set by
      // clearing.
      EXPECT_EQ(d.workday_count, 0);
    }
  }
}

TEST_F(interval_test, parse_lengths_and_nulls) {
  interval_descriptor d{};
  // No name in these tests has code 99, so a refused call that cleared or filled the descriptor
  // would show up in the check below.
  d.intcode = 99;
  EXPECT_EQ(tsdlx::zintparse("MONTH", 0, &d), 101);
  EXPECT_EQ(tsdlx::zintparse("ABCDEFGHIJKLMNOPQRSTUV", 22, &d), 101);
  EXPECT_EQ(tsdlx::zintparse("ABCDEFGHIJKLMNOPQRSTUVWXYZ", -1, &d), 101);
  EXPECT_EQ(tsdlx::zintparse(nullptr, 5, &d), 1001);
  EXPECT_EQ(tsdlx::zintparse("MONTH", 5, nullptr), 1001);
  EXPECT_EQ(d.intcode, 99) << "the descriptor is untouched for 101 and 1001";
  // A negative length measures a NUL-terminated name; a given length need not stop at a NUL.
  ASSERT_EQ(tsdlx::zintparse("QTR", -1, &d), 0);
  EXPECT_EQ(d.intcode, 50);
  EXPECT_EQ(d.name_length, 3);
  ASSERT_EQ(tsdlx::zintparse("YEARXYZ", 4, &d), 0);
  EXPECT_EQ(d.intcode, 60);
  EXPECT_EQ(d.name_length, 4);
}

TEST_F(interval_test, parse_clears_the_descriptor_first) {
  interval_descriptor d{};
  // A non-zero fill stands for old data. The bytes behind "MONTH" must then be zero up to the end
  // of the array, not just at the first terminator, and so must the weekend flags of a name that
  // has no weekend.
  std::memset(&d, 0x5A, sizeof d);
  ASSERT_EQ(tsdlx::zintparse("MONTH", 5, &d), 0);
  for (std::size_t i = 5; i < sizeof d.name; ++i) EXPECT_EQ(d.name[i], '\0');
  for (const auto flag : d.weekend) EXPECT_EQ(flag, 0);
}

TEST_F(interval_test, custom_lookup_with_option_unset_or_set) {
  interval_descriptor d{};
  EXPECT_EQ(tsdlx::zintparse("MYCAL", 5, &d), 103);
  EXPECT_TRUE(host_.log_lines().empty()) << "an unknown name with no option set is not reported";
  // The earlier 103 for the same name must not be remembered: setting the option changes the
  // result at the next call. From here 103 means that the option has no entry for the name, and -1
  // that an entry exists but its data set can't be loaded. "MYCAL2.1" also gives -1, so the
  // multiplier and shift are split off before the name is looked up.
  host_.set_system_option("INTERVALDS", "MYCAL=WORK.CALENDAR");
  // The name is known now, but its data set does not exist: loading fails and is reported.
  EXPECT_EQ(tsdlx::zintparse("MYCAL", 5, &d), -1);
  EXPECT_EQ(tsdlx::zintparse("MYCAL2.1", 8, &d), -1);
  EXPECT_EQ(tsdlx::zintparse("OTHER", 5, &d), 103);
  EXPECT_TRUE(host_.log_contains("code 0x80001811"));
  EXPECT_EQ(tsdlx::zintparse("MONTH", 5, &d), 0) << "built-in names are found first";
}

// Unlike zintparse, zintlookup does not fold case, so "month" is not found. Listed abbreviations
// and plurals match as whole words: "MONTHS" is found, "MONT" and "MONTHSS" are not. Not found is
// -1 and not 0, because 0 is the code of "NONE".
TEST_F(interval_test, lookup_is_exact) {
  struct lookup_case {
    const char* name;
    int code;
  };
  const lookup_case cases[] = {
      {"MONTH", 45},  {"MONTHS", 45}, {"MON", 45},      {"MONT", -1},   {"MONTHSS", -1}, {"month", -1},
      {"R445YR", 61}, {"R445Y", -1},  {"WEEKDAYS", 27}, {"TENDAY", 35}, {"ANNUALS", 60}, {"SEMIANN", 55},
      {"HOURLY", 20}, {"NONE", 0},    {"OBS", 1},       {"ZZZ", -1},    {"", -1},
  };
  for (const lookup_case& c : cases) {
    EXPECT_EQ(tsdlx::zintlookup(c.name, static_cast<std::int32_t>(std::strlen(c.name))), c.code) << c.name;
  }
  EXPECT_EQ(tsdlx::zintlookup(nullptr, 3), -1);
}

}  // namespace
}  // namespace interval_test
