// Interval names: statuses and descriptors of zintparse, and zintlookup.
#include <cstring>
#include <string>
#include <vector>

#include "interval_fixture.h"

namespace interval_test {
namespace {

using tsdlx::interval_descriptor;

// A row sets what it expects; what it leaves out is 0 or empty (a failed parse leaves the
// descriptor unchecked).
struct parse_case {
  // The rows use designated initializers, which C++ accepts only in the order the fields are
  // declared, so a new field must be added where the rows can follow that order.
  const char* name = "";
  // Status 0 means the name was accepted. In the rows below, 1 goes with a multiplier that is zero
  // or too large, 2 with a shift out of range, 102 with a malformed name and 103 with a name that
  // is not known.
  std::int32_t status = 0;
  // The kind is separate from the interval code: DAILY is 'd' with code 25, while DTDAY is 's'
  // with the same 25. Counts of observations are 'o' and NONE is 'u'.
  char kind = 0;
  int intcode = 0;
  // A name that gives no number has multiplier 1, so the default 0 fits only rows that expect a
  // failure.
  int multiplier = 0;
  // The written shift runs from 1 to the multiplier times the periods in one interval. MONTH3.2
  // stores 1 and MONTH3.4 fails because the limit is 3 x 1; YEAR.12 stores 11 and YEAR.13 fails
  // because the limit is 1 x 12.
  int shift = 0;             // stored, zero-based
  // This is seven less the number of different weekend days. WEEKDAY771W names day 7 twice and day
  // 1 once, so two days are marked and five remain.
  int workdays = 0;          // WEEKDAY only
  // The digits in a name run from 1 to 7, one above the index written here, so 17W becomes "06".
  // Write the indexes in ascending order, since the test collects them that way.
  const char* weekend = "";  // WEEKDAY only: the marked weekday indexes, 0 Sunday ... 6 Saturday
};

// Rows do not depend on each other, because each is parsed into a descriptor of its own, so a row
// can be added under any heading. Give the status and, for an accepted name, each field that is
// not zero or empty.
const std::vector<parse_case> parse_cases = {
    // The engine's names.
    {.name = "YEAR", .status = 0, .kind = 'd', .intcode = 60, .multiplier = 1, .shift = 0},
    {.name = "QTR", .status = 0, .kind = 'd', .intcode = 50, .multiplier = 1, .shift = 0},
    {.name = "MONTH", .status = 0, .kind = 'd', .intcode = 45, .multiplier = 1, .shift = 0},
    {.name = "WEEK.1", .status = 0, .kind = 'd', .intcode = 30, .multiplier = 1, .shift = 0},
    {.name = "WEEK.4", .status = 0, .kind = 'd', .intcode = 30, .multiplier = 1, .shift = 3},
    {.name = "WEEK.7", .status = 0, .kind = 'd', .intcode = 30, .multiplier = 1, .shift = 6},
    {.name = "WEEKDAY",
     .status = 0,
     .kind = 'd',
     .intcode = 27,
     .multiplier = 1,
     .shift = 0,
     .workdays = 5,
     .weekend = "06"},
    // Shifts.
    {.name = "WEEK.8", .status = 2},
    {.name = "week.2", .status = 0, .kind = 'd', .intcode = 30, .multiplier = 1, .shift = 1},
    {.name = "MONTH3.2", .status = 0, .kind = 'd', .intcode = 45, .multiplier = 3, .shift = 1},
    {.name = "MONTH3.4", .status = 2},
    {.name = "QTR.3", .status = 0, .kind = 'd', .intcode = 50, .multiplier = 1, .shift = 2},
    {.name = "QTR.4", .status = 2},
    {.name = "YEAR.12", .status = 0, .kind = 'd', .intcode = 60, .multiplier = 1, .shift = 11},
    {.name = "YEAR.13", .status = 2},
    {.name = "YEARV.52", .status = 0, .kind = 'd', .intcode = 64, .multiplier = 1, .shift = 51},
    {.name = "YEARV.53", .status = 2},
    {.name = "SEMIYEAR.6", .status = 0, .kind = 'd', .intcode = 55, .multiplier = 1, .shift = 5},
    {.name = "SEMIYEAR.7", .status = 2},
    {.name = "WEEK.0", .status = 2},
    {.name = "DAY3.3", .status = 0, .kind = 'd', .intcode = 25, .multiplier = 3, .shift = 2},
    {.name = "DAY3.4", .status = 2},
    // Weekends.
    {.name = "WEEKDAY17W",
     .status = 0,
     .kind = 'd',
     .intcode = 27,
     .multiplier = 1,
     .shift = 0,
     .workdays = 5,
     .weekend = "06"},
    {.name = "WEEKDAY1W",
     .status = 0,
     .kind = 'd',
     .intcode = 27,
     .multiplier = 1,
     .shift = 0,
     .workdays = 6,
     .weekend = "0"},
    {.name = "WEEKDAY123456W",
     .status = 0,
     .kind = 'd',
     .intcode = 27,
     .multiplier = 1,
     .shift = 0,
     .workdays = 1,
     .weekend = "012345"},
    {.name = "WEEKDAY67W",
     .status = 0,
     .kind = 'd',
     .intcode = 27,
     .multiplier = 1,
     .shift = 0,
     .workdays = 5,
     .weekend = "56"},
    {.name = "WEEKDAY771W",
     .status = 0,
     .kind = 'd',
     .intcode = 27,
     .multiplier = 1,
     .shift = 0,
     .workdays = 5,
     .weekend = "06"},
    {.name = "WEEKDAY17W3.2",
     .status = 0,
     .kind = 'd',
     .intcode = 27,
     .multiplier = 3,
     .shift = 1,
     .workdays = 5,
     .weekend = "06"},
    {.name = "WEEKDAYS1W",
     .status = 0,
     .kind = 'd',
     .intcode = 27,
     .multiplier = 1,
     .shift = 0,
     .workdays = 6,
     .weekend = "0"},
    {.name = "WEEKDAY1234567W", .status = 102},
    {.name = "WEEKDAYW", .status = 102},
    {.name = "WEEKDAYW5", .status = 102},
    {.name = "WEEKDAY8W", .status = 102},
    {.name = "WEEKDAY0W", .status = 102},
    {.name = "WEEKDAY1WW", .status = 103},  // a second "W" makes the name a custom one, and none is defined
    {.name = "WEEKDAY3W.2", .status = 2},   // one day per interval: shift 2 is too large
    {.name = "MONTHW", .status = 102},
    {.name = "MONTH1W", .status = 102},
    {.name = "WEEKW", .status = 102},
    // Retail names.
    {.name = "R445MON", .status = 0, .kind = 'd', .intcode = 46, .multiplier = 1, .shift = 0},
    {.name = "R454MON", .status = 0, .kind = 'd', .intcode = 47, .multiplier = 1, .shift = 0},
    {.name = "R544MON", .status = 0, .kind = 'd', .intcode = 48, .multiplier = 1, .shift = 0},
    {.name = "R445QTR2.5", .status = 0, .kind = 'd', .intcode = 51, .multiplier = 2, .shift = 4},
    {.name = "R454QTR", .status = 0, .kind = 'd', .intcode = 52, .multiplier = 1, .shift = 0},
    {.name = "R544QTR", .status = 0, .kind = 'd', .intcode = 53, .multiplier = 1, .shift = 0},
    {.name = "R445YR", .status = 0, .kind = 'd', .intcode = 61, .multiplier = 1, .shift = 0},
    {.name = "R454YR", .status = 0, .kind = 'd', .intcode = 62, .multiplier = 1, .shift = 0},
    {.name = "R544YR.12", .status = 0, .kind = 'd', .intcode = 63, .multiplier = 1, .shift = 11},
    {.name = "R445MON4.5", .status = 2},
    {.name = "R445", .status = 103},
    {.name = "R445MONTH", .status = 103},
    {.name = "R446MON", .status = 103},
    // Retail digits count only right after the "R": later digits are a multiplier.
    {.name = "R454MON445", .status = 0, .kind = 'd', .intcode = 47, .multiplier = 445, .shift = 0},
    {.name = "R544YR445", .status = 0, .kind = 'd', .intcode = 63, .multiplier = 445, .shift = 0},
    {.name = "DTR445MON", .status = 0, .kind = 's', .intcode = 46, .multiplier = 1, .shift = 0},
    // Prefixes.
    {.name = "DTDAY", .status = 0, .kind = 's', .intcode = 25, .multiplier = 1, .shift = 0},
    {.name = "TDAY", .status = 0, .kind = 's', .intcode = 25, .multiplier = 1, .shift = 0},
    {.name = "TENDAY", .status = 0, .kind = 'd', .intcode = 35, .multiplier = 1, .shift = 0},
    {.name = "DTTENDAY", .status = 0, .kind = 's', .intcode = 35, .multiplier = 1, .shift = 0},
    {.name = "DTWEEK.2", .status = 0, .kind = 's', .intcode = 30, .multiplier = 1, .shift = 1},
    {.name = "DTWEEKDAY1W",
     .status = 0,
     .kind = 's',
     .intcode = 27,
     .multiplier = 1,
     .shift = 0,
     .workdays = 6,
     .weekend = "0"},
    {.name = "DTMONTH", .status = 0, .kind = 's', .intcode = 45, .multiplier = 1, .shift = 0},
    {.name = "DTSECOND", .status = 0, .kind = 's', .intcode = 10, .multiplier = 1, .shift = 0},
    {.name = "DT", .status = 103},
    {.name = "T", .status = 103},
    // Time intervals.
    {.name = "SECOND", .status = 0, .kind = 's', .intcode = 10, .multiplier = 1, .shift = 0},
    {.name = "SECONDS", .status = 0, .kind = 's', .intcode = 10, .multiplier = 1, .shift = 0},
    {.name = "SEC", .status = 0, .kind = 's', .intcode = 10, .multiplier = 1, .shift = 0},
    {.name = "MINUTE", .status = 0, .kind = 's', .intcode = 15, .multiplier = 1, .shift = 0},
    {.name = "MIN", .status = 0, .kind = 's', .intcode = 15, .multiplier = 1, .shift = 0},
    {.name = "HOUR", .status = 0, .kind = 's', .intcode = 20, .multiplier = 1, .shift = 0},
    {.name = "HR", .status = 0, .kind = 's', .intcode = 20, .multiplier = 1, .shift = 0},
    {.name = "HOURLY2.2", .status = 0, .kind = 's', .intcode = 20, .multiplier = 2, .shift = 1},
    // Numbers of observations.
    {.name = "5", .status = 0, .kind = 'o', .intcode = 1, .multiplier = 5, .shift = 0},
    {.name = "5.", .status = 0, .kind = 'o', .intcode = 1, .multiplier = 5, .shift = 0},
    {.name = "5.1", .status = 2},
    {.name = "0", .status = 1},
    {.name = "5W", .status = 102},
    {.name = "OBS", .status = 0, .kind = 'o', .intcode = 1, .multiplier = 1, .shift = 0},
    {.name = "OBS5.3", .status = 0, .kind = 'o', .intcode = 1, .multiplier = 5, .shift = 2},
    {.name = "OBS5.6", .status = 2},
    {.name = "99999999999", .status = 1},
    // Multiplier and dot forms.
    {.name = "MONTH.", .status = 0, .kind = 'd', .intcode = 45, .multiplier = 1, .shift = 0},
    {.name = "MONTH0", .status = 1},
    {.name = "DAY..2", .status = 102},
    {.name = "NONE2", .status = 103},
    {.name = "NONE.", .status = 103},
    {.name = "NONE", .status = 0, .kind = 'u', .intcode = 0, .multiplier = 1, .shift = 0},
    {.name = "DAY2147483647", .status = 0, .kind = 'd', .intcode = 25, .multiplier = 2147483647, .shift = 0},
    {.name = "DAY2147483648", .status = 1},
    {.name = "DAY4294967297", .status = 1},          // would wrap to 1 in 32 bits
    {.name = "DAY999999999999999999", .status = 1},  // digit runs saturate
    {.name = "DAY.2147483648", .status = 2},
    {.name = "DAY.4294967297", .status = 2},
    // 613566757 x 7 = 2^32 + 3: the limit of the shift needs 64 bits.
    {.name = "WEEK613566757.4", .status = 0, .kind = 'd', .intcode = 30, .multiplier = 613566757, .shift = 3},
    {.name = "WEEK613566757.9999999",
     .status = 0,
     .kind = 'd',
     .intcode = 30,
     .multiplier = 613566757,
     .shift = 9999998},
    {.name = "QTR1431655766.4",
     .status = 0,
     .kind = 'd',
     .intcode = 50,
     .multiplier = 1431655766,
     .shift = 3},  // 1431655766 x 3 = 2^32 + 2
    {.name = "YEAR357913942.13",
     .status = 0,
     .kind = 'd',
     .intcode = 60,
     .multiplier = 357913942,
     .shift = 12},  // 357913942 x 12 = 2^32 + 8
    // Spellings.
    {.name = "MONT", .status = 103},
    {.name = "MONTHS", .status = 0, .kind = 'd', .intcode = 45, .multiplier = 1, .shift = 0},
    {.name = "MON", .status = 0, .kind = 'd', .intcode = 45, .multiplier = 1, .shift = 0},
    {.name = "QUARTERLY", .status = 0, .kind = 'd', .intcode = 50, .multiplier = 1, .shift = 0},
    {.name = "QTRS", .status = 0, .kind = 'd', .intcode = 50, .multiplier = 1, .shift = 0},
    {.name = "SEMIMON", .status = 0, .kind = 'd', .intcode = 40, .multiplier = 1, .shift = 0},
    {.name = "SEMIMONTHLY", .status = 0, .kind = 'd', .intcode = 40, .multiplier = 1, .shift = 0},
    {.name = "SEMIANNUAL", .status = 0, .kind = 'd', .intcode = 55, .multiplier = 1, .shift = 0},
    {.name = "SEMIYR", .status = 0, .kind = 'd', .intcode = 55, .multiplier = 1, .shift = 0},
    {.name = "ANNUALLY", .status = 0, .kind = 'd', .intcode = 60, .multiplier = 1, .shift = 0},
    {.name = "YR", .status = 0, .kind = 'd', .intcode = 60, .multiplier = 1, .shift = 0},
    {.name = "DAILY", .status = 0, .kind = 'd', .intcode = 25, .multiplier = 1, .shift = 0},
    {.name = "WEEKV", .status = 0, .kind = 'd', .intcode = 31, .multiplier = 1, .shift = 0},
    {.name = "WEEKV.7", .status = 0, .kind = 'd', .intcode = 31, .multiplier = 1, .shift = 6},
    {.name = "yearv", .status = 0, .kind = 'd', .intcode = 64, .multiplier = 1, .shift = 0},
    {.name = "Weekday17w",
     .status = 0,
     .kind = 'd',
     .intcode = 27,
     .multiplier = 1,
     .shift = 0,
     .workdays = 5,
     .weekend = "06"},
    // Unknown and malformed names.
    {.name = "X", .status = 103},
    {.name = "MY_CAL", .status = 103},
    {.name = "MY_CAL2.1", .status = 103},
    {.name = "A.B", .status = 102},
    {.name = "MONTH-1", .status = 103},
    {.name = ".5.5", .status = 102},
};

// Runs zintparse on each row and compares the whole result, with the weekend fields treated apart
// because they have a meaning for code 27 only.
TEST_F(interval_test, parse_table) {
  for (const parse_case& c : parse_cases) {
    // All rows share the same assertions, so the trace is what tells which name failed.
    SCOPED_TRACE(c.name);
    interval_descriptor d{};
    // The length is passed explicitly here; the negative length that makes the parser measure the
    // name has its own test below.
    const auto length = static_cast<std::int32_t>(std::strlen(c.name));
    // ASSERT ends the test at the first wrong status, so rows after it are not run. This keeps the
    // field checks from reading a descriptor whose parse did not go as expected.
    ASSERT_EQ(tsdlx::zintparse(c.name, length, &d), c.status);
    if (c.status != 0) continue;
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.intcode, c.intcode);
    EXPECT_EQ(d.multiplier, c.multiplier);
    EXPECT_EQ(d.shift, c.shift);
    // The length covers the whole name with its weekend digits, multiplier and shift:
    // WEEKDAY17W3.2 gives 13.
    EXPECT_EQ(d.name_length, length);
    // The name is kept as it was typed. "week.2" is recognised whatever its case but must come
    // back in lower case, and it must end in a NUL to be read as a string here.
    EXPECT_EQ(std::string(d.name), c.name);
    // Code 27 is shared by all the WEEKDAY forms, DTWEEKDAY1W included, so the test goes by the
    // code and not by the kind.
    if (c.intcode == 27) {
      EXPECT_EQ(d.workday_count, c.workdays);
      // Turns the seven flags into text that can be compared with the row: flags set at 0 and 6
      // give "06", and no flag gives an empty string.
      std::string marked;
      for (int i = 0; i < 7; ++i) {
        if (d.weekend[i]) marked += static_cast<char>('0' + i);
      }
      EXPECT_EQ(marked, c.weekend);
    } else {
      // For other intervals the count must stay 0, so a caller can't mistake a leftover value for
      // a working week.
      EXPECT_EQ(d.workday_count, 0);
    }
  }
}

// One descriptor serves all the calls, and their order matters: the refused calls come first so
// that the marker set below can show whether one of them wrote to it.
TEST_F(interval_test, parse_lengths_and_nulls) {
  interval_descriptor d{};
  // No row of the table expects 99, so either clearing the descriptor or storing a code would
  // change it visibly.
  d.intcode = 99;
  // A zero length is refused even though the text behind the pointer is a valid name.
  EXPECT_EQ(tsdlx::zintparse("MONTH", 0, &d), 101);
  // 22 characters is the first length refused: WEEK613566757.9999999 in the table has 21 and is
  // accepted.
  EXPECT_EQ(tsdlx::zintparse("ABCDEFGHIJKLMNOPQRSTUV", 22, &d), 101);
  // With -1 the parser measures the 26 letters itself, and the limit on the length applies to the
  // measured value too.
  EXPECT_EQ(tsdlx::zintparse("ABCDEFGHIJKLMNOPQRSTUVWXYZ", -1, &d), 101);
  // Null pointers have a status of their own, 1001, whether the name or the descriptor is missing.
  EXPECT_EQ(tsdlx::zintparse(nullptr, 5, &d), 1001);
  EXPECT_EQ(tsdlx::zintparse("MONTH", 5, nullptr), 1001);
  EXPECT_EQ(d.intcode, 99) << "the descriptor is untouched for 101 and 1001";
  // A negative length measures a NUL-terminated name; a given length need not stop at a NUL.
  ASSERT_EQ(tsdlx::zintparse("QTR", -1, &d), 0);
  EXPECT_EQ(d.intcode, 50);
  // The measured length is stored, not the -1 that was passed.
  EXPECT_EQ(d.name_length, 3);
  // Only the first four characters belong to the name, so it is parsed as YEAR and XYZ has no
  // effect.
  ASSERT_EQ(tsdlx::zintparse("YEARXYZ", 4, &d), 0);
  EXPECT_EQ(d.intcode, 60);
  EXPECT_EQ(d.name_length, 4);
}

// Checks that a reused descriptor carries nothing over from its earlier contents.
TEST_F(interval_test, parse_clears_the_descriptor_first) {
  interval_descriptor d{};
  // Each byte is made nonzero, so a byte the parser does not write would still hold 0x5A
  // afterwards. Filling it this way needs the descriptor to stay a plain data structure.
  std::memset(&d, 0x5A, sizeof d);
  ASSERT_EQ(tsdlx::zintparse("MONTH", 5, &d), 0);
  // MONTH fills indexes 0 to 4, so from 5 to the end of the array there must be zeros, not just
  // one terminator.
  for (std::size_t i = 5; i < sizeof d.name; ++i) EXPECT_EQ(d.name[i], '\0');
  for (const auto flag : d.weekend) EXPECT_EQ(flag, 0);
}

// The steps must run in this order: the first call needs the option unset, and setting it affects
// the calls that follow.
TEST_F(interval_test, custom_lookup_with_option_unset_or_set) {
  interval_descriptor d{};
  EXPECT_EQ(tsdlx::zintparse("MYCAL", 5, &d), 103);
  EXPECT_TRUE(host_.log_lines().empty()) << "an unknown name with no option set is not reported";
  // The value pairs an interval name with the data set that defines it, so only MYCAL becomes
  // known.
  host_.set_system_option("INTERVALDS", "MYCAL=WORK.CALENDAR");
  // The name is known now, but its data set does not exist: loading fails and is reported.
  EXPECT_EQ(tsdlx::zintparse("MYCAL", 5, &d), -1);
  // The multiplier and shift are split off before the name is looked up. MYCAL2.1 therefore
  // reaches the same failed load, -1, and not the 103 of an unknown name.
  EXPECT_EQ(tsdlx::zintparse("MYCAL2.1", 8, &d), -1);
  // With the option set, a name it does not list still gets 103, which keeps "not defined" apart
  // from "defined but not loadable".
  EXPECT_EQ(tsdlx::zintparse("OTHER", 5, &d), 103);
  // The log was empty before the option was set, so this entry comes from the calls after it.
  EXPECT_TRUE(host_.log_contains("code 0x80001811"));
  EXPECT_EQ(tsdlx::zintparse("MONTH", 5, &d), 0) << "built-in names are found first";
}

// Tests the built-in name table alone, without the splitting of digits, shifts and prefixes that
// zintparse does.
TEST_F(interval_test, lookup_is_exact) {
  struct lookup_case {
    const char* name;
    int code;
  };
  // MONT and MONTHSS lie one letter either side of accepted spellings, so a match on a prefix
  // would fail here. "month" gives -1 although zintparse takes lower case, so names must be in
  // upper case before they get here. NONE gives 0, a real code, so a caller must test for -1 and
  // not for zero.
  const lookup_case cases[] = {
      {"MONTH", 45},  {"MONTHS", 45}, {"MON", 45},      {"MONT", -1},   {"MONTHSS", -1}, {"month", -1},
      {"R445YR", 61}, {"R445Y", -1},  {"WEEKDAYS", 27}, {"TENDAY", 35}, {"ANNUALS", 60}, {"SEMIANN", 55},
      {"HOURLY", 20}, {"NONE", 0},    {"OBS", 1},       {"ZZZ", -1},    {"", -1},
  };
  for (const lookup_case& c : cases) {
    EXPECT_EQ(tsdlx::zintlookup(c.name, static_cast<std::int32_t>(std::strlen(c.name))), c.code) << c.name;
  }
  // A null name counts as not found, even with a length above zero.
  EXPECT_EQ(tsdlx::zintlookup(nullptr, 3), -1);
}

}  // namespace
}  // namespace interval_test
