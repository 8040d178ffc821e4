// Custom intervals through the host stand-in: definitions read from data sets, rows and groups,
// counting, advancing and alignments, special missing values, the kind from BEGIN's format,
// zintfmt, every loading failure, the shared cache, option changes and concurrent use.
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "custom_fixture.h"
#include "host/status.h"

namespace interval_test {
namespace {

using tsdlx::interval_descriptor;

// Fiscal years beginning in July, no END: the last row is open.
constexpr char fiscal_csv[] =
    "BEGIN:num:DATE9.\n"
    "2018-07-01\n2019-07-01\n2020-07-01\n2021-07-01\n2022-07-01\n2023-07-01\n";

// Periods of 4, 4 and 5 weeks from Monday 2 January 2023, with END and SEASON.
constexpr char weeks445_csv[] =
    "BEGIN:num:DATE9.,END:num:DATE9.,SEASON:num\n"
    "2023-01-02,2023-01-29,1\n2023-01-30,2023-02-26,2\n2023-02-27,2023-04-02,3\n"
    "2023-04-03,2023-04-30,4\n2023-05-01,2023-05-28,5\n2023-05-29,2023-07-02,6\n";

// Rows with gaps between them.
constexpr char gaps_csv[] =
    "BEGIN:num:DATE9.,END:num:DATE9.\n"
    "2023-01-01,2023-01-10\n2023-01-20,2023-01-31\n2023-02-10,2023-02-20\n";

// Missing values are NaNs, for which == fails; comparing bits accepts them and tells .M, .I and
// the ordinary one apart. The == side lets 0 and -0 pass as one value.
bool same_value(double a, double b) { return bits_of(a) == bits_of(b) || a == b; }

// Supplies three definitions, two of them under names that differ from their members: RETAIL reads
// WEEKS445 and GAPPY reads GAPS. The tests lean on row numbers. FISCAL has rows 1 to 6 for July
// 2018 to July 2023, RETAIL 1 to 6 and GAPPY 1 to 3. Row 0 stands for what comes before the first
// BEGIN, and the open row for what has no end.
class custom_intervals : public custom_interval_test {
 protected:
  void SetUp() override {
    // The base must run first: it prepares the host and assigns CAL, on which the entries of the
    // option depend.
    custom_interval_test::SetUp();
    write_data_set("FISCAL", fiscal_csv);
    write_data_set("WEEKS445", weeks445_csv);
    write_data_set("GAPS", gaps_csv);
    set_option("FISCAL=CAL.FISCAL RETAIL=CAL.WEEKS445 GAPPY=CAL.GAPS");
  }
};

struct advance_case {
  const char* name;
  double value;
  double increment;
  const char* alignment;
  double expected;
};

// A move finds the row of the value, adds the increment to its number and takes the start, end or
// middle of the row reached. From row 2 the increments -3 to 5 reach both ends of the table and
// one step beyond each.
TEST_F(custom_intervals, advancing_with_every_alignment) {
  const double x = iso("2020-03-15");  // row 2 of FISCAL (FY from July 2019)
  const double early = iso("2017-01-01");
  const double m = special('M'), i = special('I'), dot = tsdlx::missing_value();
  // From row 2 of FISCAL, +4 reaches row 6, which has a start but no end: B gives July 2023, E
  // gives .I, and M, needing both bounds, gives the ordinary missing value. -2 reaches row 0,
  // which has an end but no start: B gives .M and E the day before the first BEGIN.
  // 2.9999999999999 moves three rows, and 2147483648 is one more than a 32-bit int can hold.
  const advance_case cases[] = {
      {"FISCAL", x, 0, "B", iso("2019-07-01")},
      {"FISCAL", x, 1, "B", iso("2020-07-01")},
      {"FISCAL", x, -1, "B", iso("2018-07-01")},
      {"FISCAL", x, -2, "B", m},  // row 0
      {"FISCAL", x, -3, "B", dot},
      {"FISCAL", x, 4, "B", iso("2023-07-01")},  // the last, open row
      {"FISCAL", x, 5, "B", dot},                // beyond the table
      {"FISCAL", x, 2.9999999999999, "B", iso("2022-07-01")},
      {"FISCAL", early, 0, "B", m},
      {"FISCAL", early, 1, "B", iso("2018-07-01")},
      {"FISCAL", iso("2040-01-01"), 0, "B", iso("2023-07-01")},
      {"FISCAL", iso("2040-01-01"), -5, "B", iso("2018-07-01")},
      {"FISCAL", x, 0, "E", iso("2020-06-30")},
      {"FISCAL", x, -2, "E", iso("2018-06-30")},
      {"FISCAL", x, 4, "E", i},
      {"FISCAL", x, 5, "E", dot},
      {"FISCAL", x, 0, "M", std::floor((iso("2019-07-01") + iso("2020-06-30")) / 2)},
      {"FISCAL", x, -2, "M", dot},
      {"FISCAL", x, 4, "M", dot},
      {"FISCAL", x, 1, "S", iso("2020-07-01")},
      {"FISCAL", x, 1, "X", iso("2020-07-01")},
      {"FISCAL", x, dot, "B", dot},
      {"FISCAL", x, 2147483648.0, "B", dot},
      // Groups of two rows: FISCAL2 groups rows {1,2}, {3,4}, {5,6}; FISCAL2.2 rows {2,3}, {4,5}, {6}.
      {"FISCAL2", x, 0, "B", iso("2018-07-01")},
      {"FISCAL2", x, 1, "B", iso("2020-07-01")},
      {"FISCAL2", x, 1, "E", iso("2022-06-30")},
      {"FISCAL2", x, -1, "B", m},
      {"FISCAL2", x, -1, "E", iso("2018-06-30")},
      {"FISCAL2", x, 2, "E", i},
      {"FISCAL2.2", x, 0, "B", iso("2019-07-01")},
      {"FISCAL2.2", x, 0, "E", iso("2021-06-30")},
      {"FISCAL2.2", x, 1, "B", iso("2021-07-01")},
      {"FISCAL2.2", x, 2, "B", iso("2023-07-01")},
      {"FISCAL2.2", x, 2, "E", i},
      {"FISCAL2.2", x, 3, "B", dot},
      {"FISCAL2.2", iso("2018-08-01"), 0, "B", m},  // row 1 shares group 0 with row 0
      // FISCAL3.3 groups rows {0,1,2}, {3,4,5}, {6}: row 2 shares group 0 with row 0.
      {"FISCAL3.3", x, 0, "B", m},
      {"FISCAL3.3", x, 0, "E", iso("2020-06-30")},
      {"FISCAL3.3", x, 1, "B", iso("2020-07-01")},
      {"FISCAL3.3", x, 2, "B", iso("2023-07-01")},
      {"FISCAL3.3", x, 3, "B", dot},
      // With END: the open row N + 1 begins the day after the last END.
      {"RETAIL", iso("2023-03-01"), 0, "B", iso("2023-02-27")},
      {"RETAIL", iso("2023-03-01"), 1, "B", iso("2023-04-03")},
      {"RETAIL", iso("2023-03-01"), 0, "E", iso("2023-04-02")},
      {"RETAIL", iso("2023-03-01"), 0, "M", std::floor((iso("2023-02-27") + iso("2023-04-02")) / 2)},
      {"RETAIL", iso("2023-06-01"), 1, "B", iso("2023-07-03")},
      {"RETAIL", iso("2023-06-01"), 1, "E", i},
      {"RETAIL", iso("2023-06-01"), 2, "B", dot},
      {"RETAIL", iso("2024-05-05"), -1, "B", iso("2023-05-29")},
      {"RETAIL", iso("2022-12-31"), 0, "E", iso("2023-01-01")},  // row 0 ends the day before BEGIN(1)
      {"RETAIL", iso("2022-12-31"), 1, "B", iso("2023-01-02")},
      {"RETAIL3", iso("2023-03-01"), 1, "B", iso("2023-04-03")},
      {"RETAIL3", iso("2023-03-01"), 1, "E", iso("2023-07-02")},
      // Gaps: a value between rows lies in no row.
      {"GAPPY", iso("2023-01-05"), 1, "B", iso("2023-01-20")},
      {"GAPPY", iso("2023-01-15"), 0, "B", dot},
      {"GAPPY", iso("2023-01-15"), 1, "E", dot},
      {"GAPPY", iso("2023-01-05"), 0, "E", iso("2023-01-10")},
      {"GAPPY", iso("2023-02-25"), 0, "B", iso("2023-02-21")},  // after the last END: the open row
      {"GAPPY", iso("2023-01-05"), 3, "B", iso("2023-02-21")},
  };
  for (const advance_case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + show(c.value) + " by " + show(c.increment) + " " + c.alignment);
    const interval_descriptor d = custom(c.name);
    const double result = tsdlx::zintnx_aligned(&d, c.value, c.increment, c.alignment, nullptr);
    EXPECT_TRUE(same_value(result, c.expected)) << show(result) << " expected " << show(c.expected);
    // zintnx2 takes no alignment and must agree with B.
    if (c.alignment[0] == 'B') {
      EXPECT_TRUE(same_value(tsdlx::zintnx2(&d, c.value, c.increment), c.expected));
    }
  }
}

struct count_case {
  const char* name;
  double first;
  double second;
  double expected;
};

// Counts subtract row numbers, or group numbers when there is a multiplier, so they do not depend
// on how long the rows are.
TEST_F(custom_intervals, counting) {
  const double dot = tsdlx::missing_value();
  // FISCAL from 1900 to 2100 goes from row 0 to row 6 and gives 6. FISCAL2 puts rows 1 and 2 in
  // one group, hence 0 from August 2018 to August 2019; the shift in FISCAL2.2 parts them, hence
  // 1. In GAPPY 15 January lies in no row, which makes the count missing at either end, while 25
  // February follows the last END and is in row 4, three past row 1.
  const count_case cases[] = {
      {"FISCAL", iso("2018-07-01"), iso("2019-06-30"), 0},
      {"FISCAL", iso("2019-06-30"), iso("2019-07-01"), 1},
      {"FISCAL", iso("2019-07-01"), iso("2019-06-30"), -1},
      {"FISCAL", iso("2017-01-01"), iso("2018-07-01"), 1},
      {"FISCAL", iso("2018-07-01"), iso("2030-01-01"), 5},
      {"FISCAL", iso("1900-01-01"), iso("2100-01-01"), 6},
      {"FISCAL", iso("2019-06-30") + 0.999, iso("2019-07-01"), 1},  // values are floored
      {"FISCAL2", iso("2018-08-01"), iso("2019-08-01"), 0},
      {"FISCAL2", iso("2019-08-01"), iso("2020-08-01"), 1},
      {"FISCAL2.2", iso("2018-08-01"), iso("2019-08-01"), 1},
      {"FISCAL2.2", iso("2017-08-01"), iso("2018-08-01"), 0},
      {"RETAIL", iso("2023-01-15"), iso("2023-03-01"), 2},
      {"RETAIL", iso("2023-06-01"), iso("2024-01-01"), 1},
      {"RETAIL", iso("2022-01-01"), iso("2023-01-02"), 1},
      {"GAPPY", iso("2023-01-05"), iso("2023-02-15"), 2},
      {"GAPPY", iso("2023-01-05"), iso("2023-02-25"), 3},
      {"GAPPY", iso("2023-01-05"), iso("2023-01-15"), dot},
      {"GAPPY", iso("2023-01-15"), iso("2023-01-05"), dot},
      {"FISCAL", dot, iso("2020-01-01"), dot},
      {"FISCAL", iso("2020-01-01"), 1e153, dot},
      {"FISCAL", iso("2020-01-01"), special('A'), dot},
  };
  for (const count_case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + show(c.first) + " to " + show(c.second));
    const interval_descriptor d = custom(c.name);
    const double result = tsdlx::zintck2(&d, c.first, c.second);
    EXPECT_TRUE(same_value(result, c.expected)) << show(result) << " expected " << show(c.expected);
  }
}

TEST_F(custom_intervals, special_missing_values_locate_rows) {
  const interval_descriptor fiscal = custom("FISCAL");
  const interval_descriptor retail = custom("RETAIL");
  const double f = special('F'), l = special('L'), m = special('M'), i = special('I');
  // .F the first row, .L the last listed row, .M row 0, .I the open row.
  EXPECT_EQ(tsdlx::zintnx2(&fiscal, f, 0), iso("2018-07-01"));
  EXPECT_EQ(tsdlx::zintnx2(&fiscal, l, 0), iso("2023-07-01"));
  EXPECT_EQ(tsdlx::zintnx2(&fiscal, i, 0), iso("2023-07-01"));  // without END the last row is the open row
  EXPECT_EQ(tsdlx::zintnx2(&fiscal, m, 1), iso("2018-07-01"));
  // Row 0 has no start to give, so .M comes back; the bits are compared because a NaN does not
  // equal itself.
  EXPECT_EQ(bits_of(tsdlx::zintnx2(&fiscal, m, 0)), bits_of(m));
  EXPECT_EQ(tsdlx::zintck2(&fiscal, m, f), 1);
  EXPECT_EQ(tsdlx::zintck2(&fiscal, f, l), 5);
  EXPECT_EQ(tsdlx::zintck2(&retail, l, i), 1);  // with END the open row follows the last
  // The last END is 2 July 2023, so the open row begins on the 3rd.
  EXPECT_EQ(tsdlx::zintnx2(&retail, i, 0), iso("2023-07-03"));
  EXPECT_EQ(bits_of(tsdlx::zintnx_aligned(&retail, i, 0, "E", nullptr)), bits_of(i));
  // Other missing values, and special ones as increments, give the ordinary missing value.
  EXPECT_TRUE(is_ordinary_missing(tsdlx::zintnx2(&fiscal, special('A'), 0)));
  EXPECT_TRUE(is_ordinary_missing(tsdlx::zintnx2(&fiscal, tsdlx::missing_value(), 0)));
  EXPECT_TRUE(is_ordinary_missing(tsdlx::zintnx2(&fiscal, iso("2020-01-01"), f)));
}

TEST_F(custom_intervals, parsing_custom_names) {
  struct parse_case {
    const char* name;
    int status;
    int multiplier;
    int shift;
  };
  // Status 1 is for a multiplier of zero, 2 for a shift beyond the multiplier and 103 for an
  // unknown name. A shift is written from 1 and stored from 0, so FISCAL2.2 stores 1, and FISCAL.2
  // is refused because its multiplier is 1. A trailing period without a shift is accepted, and the
  // DT prefix does not combine with a custom name.
  const parse_case cases[] = {
      {"FISCAL", 0, 1, 0},    {"fiscal", 0, 1, 0},     {"Fiscal2.2", 0, 2, 1}, {"FISCAL3.3", 0, 3, 2},
      {"FISCAL.", 0, 1, 0},   {"FISCAL.2", 2, 0, 0},   {"FISCAL2.3", 2, 0, 0}, {"FISCAL0", 1, 0, 0},
      {"FISCALX", 103, 0, 0}, {"DTFISCAL", 103, 0, 0},
  };
  for (const parse_case& c : cases) {
    SCOPED_TRACE(c.name);
    interval_descriptor d{};
    ASSERT_EQ(tsdlx::zintparse(c.name, -1, &d), c.status);
    if (c.status != 0) continue;
    EXPECT_EQ(d.intcode, 65);
    EXPECT_EQ(d.kind, 'd');
    EXPECT_EQ(d.multiplier, c.multiplier);
    EXPECT_EQ(d.shift, c.shift);
    EXPECT_EQ(std::string(d.name), c.name) << "the name is kept as passed";
  }
  // The unit of the same-day alignment is the custom name without multiplier and shift.
  const interval_descriptor d = custom("FISCAL2.2");
  interval_descriptor unit{};
  ASSERT_EQ(tsdlx::zintunit(&d, &unit), 0);
  EXPECT_EQ(std::string(unit.name), "FISCAL");
  EXPECT_EQ(unit.intcode, 65);
}

TEST_F(custom_intervals, definitions_are_loaded_once_and_shared) {
  const interval_descriptor d = custom("FISCAL");
  // Eleven moves, and then a count under a name with multiplier and shift, must share one table,
  // since grouping works on rows that are already loaded.
  for (int k = -5; k <= 5; ++k) tsdlx::zintnx2(&d, iso("2020-03-15"), k);
  const interval_descriptor again = custom("FISCAL2.2");
  tsdlx::zintck2(&again, iso("2019-01-01"), iso("2022-01-01"));
  const standin::calendar_cache_counts cache = standin::calendar_cache_usage(host_);
  EXPECT_EQ(cache.tables, 1);
  EXPECT_EQ(cache.stores, 1);
  EXPECT_EQ(standin::data_set_usage(host_).opens, 1) << "the data set is read once";
  // Two names for one data set share its table.
  set_option("FISCAL=CAL.FISCAL RETAIL=CAL.WEEKS445 GAPPY=CAL.GAPS FY=cal.fiscal");
  const interval_descriptor fy = custom("FY");
  EXPECT_EQ(tsdlx::zintnx2(&fy, iso("2020-03-15"), 0), iso("2019-07-01"));
  // The lower-case cal.fiscal means the same data set, so nothing is opened again even though the
  // option has changed.
  EXPECT_EQ(standin::data_set_usage(host_).opens, 1);
  EXPECT_NE(standin::registry_entry(host_, "_CALSETREG_"), nullptr);
}

TEST_F(custom_intervals, the_options_words_and_changes) {
  write_data_set("ALONE", fiscal_csv, true);
  // Parentheses, commas, blanks around the equals sign and either letter case must be accepted in
  // the option.
  set_option("( fiscal = cal.fiscal , alone=ALONE )");
  const interval_descriptor fiscal = custom("FISCAL");
  const interval_descriptor alone = custom("alone");  // a member alone: the work library
  EXPECT_EQ(tsdlx::zintnx2(&fiscal, iso("2020-03-15"), 0), iso("2019-07-01"));
  EXPECT_EQ(tsdlx::zintnx2(&alone, iso("2020-03-15"), 0), iso("2019-07-01"));
  // A new value of the option takes effect at the next call.
  set_option("FISCAL=CAL.WEEKS445");
  const interval_descriptor d = custom("FISCAL");
  // FISCAL now has the rows of WEEKS445, where 1 March 2023 lies in row 3, beginning on 27
  // February.
  EXPECT_EQ(tsdlx::zintnx2(&d, iso("2023-03-01"), 0), iso("2023-02-27"));
  interval_descriptor gone{};
  EXPECT_EQ(tsdlx::zintparse("ALONE", 5, &gone), 103);
  // Unset: no custom name is known, and a descriptor kept from before fails with a report.
  host_.clear_system_option("INTERVALDS");
  host_.clear_log();
  EXPECT_EQ(tsdlx::zintparse("FISCAL", 6, &gone), 103);
  // The descriptor was parsed while the option was set. Its name no longer leads to a data set,
  // and the move must report that rather than go on with the table loaded before.
  EXPECT_TRUE(is_ordinary_missing(tsdlx::zintnx2(&d, iso("2023-03-01"), 0)));
  EXPECT_TRUE(host_.log_contains("code 0x8001C80B"));
}

TEST_F(custom_intervals, only_the_first_twenty_entries_are_searched_when_loading) {
  std::string option;
  // The X at the end keeps the number inside the name, since digits at the end would be read as a
  // multiplier.
  for (int i = 1; i <= 21; ++i) option.append("N").append(std::to_string(i)).append("X=CAL.FISCAL ");
  set_option(option);
  EXPECT_EQ(custom("N20X").intcode, 65);
  interval_descriptor d{};
  host_.clear_log();
  // The status is -1 and not 103 because the name is listed but its definition cannot be loaded.
  EXPECT_EQ(tsdlx::zintparse("N21X", 4, &d), -1) << "found in the dictionary, but not searched for its data set";
  EXPECT_TRUE(host_.log_contains("code 0x8001C80B"));
}

// The weekend mark "W" is WEEKDAY's: a custom name that is a built-in name followed by "W" is
// that custom name, with any multiplier and shift after it. A custom name matched whole (Q4)
// keeps its digits, also as the unit of the same-day alignment.
TEST_F(custom_intervals, custom_names_that_end_like_built_in_syntax) {
  set_option("YRW=CAL.FISCAL MONW=CAL.FISCAL WEEKW=CAL.FISCAL Q4=CAL.FISCAL");
  struct name_case {
    const char* name = "";
    int status = 0;
    int intcode = 0;
    int multiplier = 0;
    int shift = 0;
    const char* unit = nullptr;  // the unit's name, or null when not asked
  };
  const name_case cases[] = {
      {.name = "YRW", .status = 0, .intcode = 65, .multiplier = 1, .shift = 0, .unit = "YRW"},
      {.name = "yrw", .status = 0, .intcode = 65, .multiplier = 1, .shift = 0, .unit = "yrw"},
      {.name = "MONW2", .status = 0, .intcode = 65, .multiplier = 2, .shift = 0, .unit = "MONW"},
      {.name = "MONW2.2", .status = 0, .intcode = 65, .multiplier = 2, .shift = 1, .unit = "MONW"},
      {.name = "WEEKW", .status = 0, .intcode = 65, .multiplier = 1, .shift = 0, .unit = "WEEKW"},
      {.name = "Q4", .status = 0, .intcode = 65, .multiplier = 1, .shift = 0, .unit = "Q4"},
      {.name = "MONTHW", .status = 102},
      {.name = "WEEKDAYW", .status = 102},
      {.name = "WEEKDAY17W", .status = 0, .intcode = 27, .multiplier = 1, .shift = 0, .unit = nullptr},
      {.name = "QTRW", .status = 102},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.name);
    interval_descriptor d{};
    ASSERT_EQ(tsdlx::zintparse(c.name, -1, &d), c.status);
    if (c.status != 0) continue;
    EXPECT_EQ(d.intcode, c.intcode);
    EXPECT_EQ(d.multiplier, c.multiplier);
    EXPECT_EQ(d.shift, c.shift);
    if (c.intcode == 65 && c.multiplier == 1) {
      EXPECT_EQ(tsdlx::zintnx2(&d, iso("2020-03-15"), 0), iso("2019-07-01"));
    }
    if (!c.unit) continue;
    interval_descriptor unit{};
    ASSERT_EQ(tsdlx::zintunit(&d, &unit), 0);
    EXPECT_EQ(std::string(unit.name), c.unit);
    EXPECT_EQ(unit.intcode, 65);
    EXPECT_EQ(unit.multiplier, 1);
  }
}

// Names looked up one after another, each taking the entry its own search finds, whichever
// name came before it.
TEST_F(custom_intervals, names_in_turn_find_their_own_entries) {
  write_data_set("QUARTERS", "BEGIN:num:DATE9.\n2019-01-01\n2019-04-01\n2019-07-01\n2019-10-01\n2020-01-01\n");
  set_option("Q4=CAL.QUARTERS FISCAL=CAL.FISCAL RETAIL=CAL.WEEKS445 FISCAL2=CAL.WEEKS445");
  const interval_descriptor q4 = custom("Q4");
  const interval_descriptor fiscal = custom("FISCAL");
  const interval_descriptor fiscal2 = custom("fiscal2");  // FISCAL with multiplier 2, not FISCAL2
  const interval_descriptor retail = custom("RETAIL");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(tsdlx::zintnx2(&q4, iso("2019-05-15"), 0), iso("2019-04-01"));
    EXPECT_EQ(tsdlx::zintnx2(&fiscal, iso("2020-03-15"), 0), iso("2019-07-01"));
    EXPECT_EQ(tsdlx::zintnx2(&fiscal2, iso("2020-03-15"), 0), iso("2018-07-01"));
    EXPECT_EQ(tsdlx::zintnx2(&retail, iso("2023-03-01"), 0), iso("2023-02-27"));
    EXPECT_EQ(tsdlx::zintnx2(&q4, iso("2019-08-15"), 1), iso("2019-10-01"));
  }
}

// A name listed beyond the entries searched for data sets: zintfmt answers and reports its
// load failure as zintparse does.
TEST_F(custom_intervals, zintfmt_of_a_name_that_cannot_be_loaded_reports_it) {
  std::string option;
  for (int i = 1; i <= 21; ++i) option.append("N").append(std::to_string(i)).append("X=CAL.FISCAL ");
  set_option(option);
  tsdlx::interval_format format{};
  EXPECT_EQ(tsdlx::zintfmt("N20X", 4, &format), 0);
  for (const char* name : {"N21X", "N21X2"}) {
    SCOPED_TRACE(name);
    host_.clear_log();
    interval_descriptor d{};
    EXPECT_EQ(tsdlx::zintparse(name, -1, &d), -1);
    EXPECT_TRUE(host_.log_contains("code 0x8001C80B"));
    host_.clear_log();
    EXPECT_EQ(tsdlx::zintfmt(name, -1, &format), -1);
    EXPECT_TRUE(host_.log_contains("code 0x8001C80B"));
  }
  EXPECT_EQ(tsdlx::zintfmt("UNLISTED", 8, &format), 103);
}

// Rows whose BEGIN values lie less than 1 apart would share whole values: such a table is
// refused, naming the interval, its data set and the row.
TEST_F(custom_interval_test, begin_values_less_than_one_apart_are_refused) {
  const struct {
    const char* what;
    const char* csv;
    std::int64_t bad_row;  // 0: usable
  } cases[] = {
      {"halves", "BEGIN:num\n0\n0.5\n1\n1.5\n", 2},
      {"halves later", "BEGIN:num\n0\n1\n2\n2.5\n", 4},
      {"with END", "BEGIN:num,END:num\n0,0.2\n0.5,0.7\n", 2},
      {"one apart", "BEGIN:num\n0\n1\n2\n3\n", 0},
      {"fractions one apart", "BEGIN:num\n0.5\n1.5\n3\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(directory_.path() / "HALF.csv");
    write_data_set("HALF", c.csv);
    set_option(std::string("H") + std::to_string(&c - cases) + "=CAL.HALF");
    host_.clear_log();
    const std::string name = std::string("H") + std::to_string(&c - cases);
    interval_descriptor d{};
    if (c.bad_row == 0) {
      EXPECT_EQ(tsdlx::zintparse(name.data(), -1, &d), 0);
      continue;
    }
    EXPECT_EQ(tsdlx::zintparse(name.data(), -1, &d), -1);
    EXPECT_TRUE(host_.log_contains("code 0x8000080B"));
    EXPECT_TRUE(host_.log_contains("The custom interval " + name + " cannot be used: row " +
                                   std::to_string(c.bad_row) + " of its data set CAL.HALF"))
        << testing::PrintToString(host_.log_lines());
  }
}

// A loaded table is kept with the option's record: later calls do not ask the cache again,
// and a change of the option is seen at the next call.
TEST_F(custom_intervals, a_loaded_table_serves_later_calls_until_the_option_changes) {
  const interval_descriptor d = custom("FISCAL");
  const std::int64_t finds = standin::calendar_cache_usage(host_).finds;
  for (int k = -3; k <= 3; ++k) tsdlx::zintnx2(&d, iso("2020-03-15"), k);
  EXPECT_EQ(tsdlx::zintck2(&d, iso("2019-01-01"), iso("2022-01-01")), 3);
  EXPECT_EQ(standin::calendar_cache_usage(host_).finds, finds);
  // The same length, another data set: noticed.
  set_option("FISCAL=CAL.WEEKS445 RETAIL=CAL.FISCAL GAPPY=CAL.GAPS");
  EXPECT_EQ(tsdlx::zintnx2(&d, iso("2023-03-01"), 0), iso("2023-02-27"));
  // Beyond the stack buffer: a long option is read whole.
  std::string padded = "FISCAL=CAL.FISCAL";
  while (padded.size() < 5000) padded += "                    ";
  padded += " LATE=CAL.WEEKS445";
  set_option(padded);
  EXPECT_EQ(tsdlx::zintnx2(&d, iso("2020-03-15"), 0), iso("2019-07-01"));
  const interval_descriptor late = custom("LATE");
  EXPECT_EQ(tsdlx::zintnx2(&late, iso("2023-03-01"), 0), iso("2023-02-27"));
}

// While no system option changes, calls take the option's record without reading the option;
// a change of any option, even to the same value, makes the next call read it again, once.
TEST_F(custom_intervals, calls_read_the_option_only_after_a_change) {
  const interval_descriptor d = custom("FISCAL");
  const std::int64_t reads = host_.system_option_reads("INTERVALDS");
  for (int k = -3; k <= 3; ++k) tsdlx::zintnx2(&d, iso("2020-03-15"), k);
  EXPECT_EQ(tsdlx::zintck2(&d, iso("2019-01-01"), iso("2022-01-01")), 3);
  tsdlx::interval_format format{};
  EXPECT_EQ(tsdlx::zintfmt("FISCAL", 6, &format), 0);
  EXPECT_EQ(host_.system_option_reads("INTERVALDS"), reads);
  host_.set_system_option("TSDLXMEMORY", "32M");
  for (int k = -3; k <= 3; ++k) tsdlx::zintnx2(&d, iso("2020-03-15"), k);
  EXPECT_EQ(host_.system_option_reads("INTERVALDS"), reads + 1);
}

// A long option (beyond the stack buffer) changed in place, its length kept: the next call
// sees the new mapping, whether the host counts option changes or the option is compared.
TEST_F(custom_intervals, a_long_option_changed_in_place_is_seen) {
  write_data_set("GAPPED", gaps_csv);
  write_data_set("RETAIL", weeks445_csv);
  // Among the first entries searched for data sets, with blanks between them.
  std::string option = "FISCAL=CAL.FISCAL";
  for (int i = 0; i < 8; ++i) option += std::string(700, ' ') + "FILL" + std::to_string(i) + "=CAL.FILL";
  const std::size_t late_at = option.size() + 10;  // where LATE's data set begins
  option += " LATE=CAL.FISCAL" + std::string(1000, ' ') + "MORE=CAL.MORE";
  const std::string original = option;
  std::string changed = option;
  changed.replace(11, 6, "GAPPED");
  changed.replace(late_at, 6, "RETAIL");
  ASSERT_EQ(changed.size(), original.size());
  for (const bool counted : {true, false}) {
    SCOPED_TRACE(counted ? "the host counts option changes" : "the host keeps no count");
    host_.answer_option_changes(counted);
    set_option(original);
    const interval_descriptor fiscal = custom("FISCAL");
    const interval_descriptor late = custom("LATE");
    EXPECT_EQ(tsdlx::zintnx2(&fiscal, iso("2020-03-15"), 0), iso("2019-07-01"));
    EXPECT_EQ(tsdlx::zintnx2(&late, iso("2020-03-15"), 0), iso("2019-07-01"));
    set_option(changed);
    EXPECT_EQ(tsdlx::zintnx2(&fiscal, iso("2023-01-25"), 0), iso("2023-01-20"));
    EXPECT_EQ(tsdlx::zintnx2(&late, iso("2023-03-01"), 0), iso("2023-02-27"));
    // And back: the first value's mapping serves again.
    set_option(original);
    EXPECT_EQ(tsdlx::zintnx2(&fiscal, iso("2020-03-15"), 0), iso("2019-07-01"));
    EXPECT_EQ(tsdlx::zintnx2(&late, iso("2020-03-15"), 0), iso("2019-07-01"));
    host_.clear_system_option("INTERVALDS");
    host_.clear_log();
    EXPECT_TRUE(is_ordinary_missing(tsdlx::zintnx2(&fiscal, iso("2020-03-15"), 0)));
    EXPECT_TRUE(host_.log_contains("code 0x8001C80B"));
  }
}

struct kind_case {
  const char* csv;
  char kind;
  const char* format;
  int width;
  int decimals;
};

TEST_F(custom_interval_test, kind_and_default_format_come_from_begin) {
  // The format of BEGIN decides the kind: 'd' for dates, 's' for datetimes and times, 'o' for
  // plain numbers such as BEST12. Without a format the values decide: 1, 5 and 10 are taken as
  // dates, while 86400 and 172800, or -90000 and 0, are taken as datetimes.
  const kind_case cases[] = {
      {"BEGIN:num:DATE9.\n2020-01-01\n2021-01-01\n", 'd', "DATE", 9, 0},
      {"BEGIN:num:MONYY7.\n2020-01-01\n2021-01-01\n", 'd', "MONYY", 7, 0},
      {"BEGIN:num:DATE\n2020-01-01\n2021-01-01\n", 'd', "DATE", 7, 0},  // width from lookup_format
      {"BEGIN:num:DATETIME20.\n2020-01-01T00:00\n2020-01-01T08:00\n", 's', "DATETIME", 20, 0},
      {"BEGIN:num:DTDATE9.\n2020-01-01\n2020-02-01\n", 's', "DTDATE", 9, 0},
      {"BEGIN:num:TIME8.\n08:00\n12:00\n", 's', "TIME", 8, 0},
      {"BEGIN:num:HHMM5.\n08:00\n12:00\n", 's', "HHMM", 5, 0},
      {"BEGIN:num:BEST12.\n1\n4\n10\n", 'o', "BEST", 12, 0},
      {"BEGIN:num:COMMA10.2\n1\n4\n10\n", 'o', "COMMA", 10, 2},
      {"BEGIN:num:DOLLAR10.2\n1\n4\n10\n", 'd', "DOLLAR", 10, 2},  // no kind: the parser's "d"
      {"BEGIN:num\n1\n5\n10\n", 'd', "DATE", 9, 0},
      {"BEGIN:num\n86400\n172800\n", 's', "DATETIME", 16, 0},
      {"BEGIN:num\n-90000\n0\n", 's', "DATETIME", 16, 0},
  };
  // Members KA, KB, ...: names without digits, so that KA2.2 is KA with a multiplier and shift.
  char letter = 'A';
  std::string option;
  for (const kind_case& c : cases) {
    const std::string member = std::string("K") + letter++;
    write_data_set(member, c.csv);
    option += member + "=CAL." + member + " ";
  }
  set_option(option);
  // Starting again at A pairs the second walk over the cases with the members written in the
  // first.
  letter = 'A';
  for (const kind_case& c : cases) {
    const std::string member = std::string("K") + letter++;
    SCOPED_TRACE(c.csv);
    EXPECT_EQ(custom(member).kind, c.kind);
    tsdlx::interval_format format{};
    // A multiplier or shift changes how rows are grouped and not how a start is shown, so the
    // three spellings must report one format.
    for (const std::string& name : {member, member + "2.2", member + "3."}) {
      ASSERT_EQ(tsdlx::zintfmt(name.data(), static_cast<std::int32_t>(name.size()), &format), 0) << name;
      EXPECT_EQ(std::string(format.name, static_cast<std::size_t>(format.name_length)), c.format);
      EXPECT_EQ(format.width, c.width);
      EXPECT_EQ(format.decimals, c.decimals);
    }
  }
  tsdlx::interval_format format{};
  // A built-in name has no definition to take a format from, so it counts as unknown here; a null
  // name has its own status.
  EXPECT_EQ(tsdlx::zintfmt("MONTH", 5, &format), 103);
  EXPECT_EQ(tsdlx::zintfmt(nullptr, 5, &format), 1001);
  // An observation-number custom interval counts observation numbers.
  const interval_descriptor obs = custom("KH");
  // KH is the BEST12. case, with starts 1, 4 and 10. The value 2 lies in row 1 and 11 in row 3, so
  // the count is 2; 5 lies in row 2, and one row further begins at 10.
  EXPECT_EQ(tsdlx::zintck2(&obs, 2, 11), 2);
  EXPECT_EQ(tsdlx::zintnx2(&obs, 5, 1), 10);
}

// The option and the csv together set up one failure; a null csv leaves CAL.BAD unwritten, for the
// cases that fail before any file is read.
struct failure_case {
  const char* what;
  const char* option;  // the data set of the name X
  const char* csv;     // written as CAL.BAD, or nothing
  std::int32_t code;
};

TEST_F(custom_interval_test, every_loading_failure_is_reported_with_its_code) {
  // The cases cover the stages of a load: finding the library and member, reading the header and
  // values, and checking the rows as a calendar. The last stage has one code,
  // status_option_syntax, for an empty table, a missing or descending BEGIN, an END before its
  // BEGIN, and rows that overlap, such as 1 to 5 and 4 to 8.
  const failure_case cases[] = {
      {"libref not assigned", "X=NOLIB.BAD", nullptr, tsdlx::status_ds_no_library},
      {"no such data set", "X=CAL.NOFILE", nullptr, tsdlx::status_ds_not_found},
      {"member that is no plain name", "X=CAL.A/B", nullptr, tsdlx::status_ds_bad_name},
      {"member that climbs out", "X=CAL...", nullptr, tsdlx::status_ds_bad_name},
      {"empty file", "X=CAL.BAD", "", tsdlx::status_ds_bad_header},
      {"malformed header", "X=CAL.BAD", "BEGIN:number\n1\n", tsdlx::status_ds_bad_header},
      {"unknown format", "X=CAL.BAD", "BEGIN:num:DAET9.\n1\n", tsdlx::status_ds_bad_header},
      {"text in a numeric column", "X=CAL.BAD", "BEGIN:num\n1\nabc\n", tsdlx::status_ds_bad_value},
      {"short line", "X=CAL.BAD", "BEGIN:num,END:num\n1,2\n3\n", tsdlx::status_ds_bad_value},
      {"no observations", "X=CAL.BAD", "BEGIN:num:DATE9.\n", tsdlx::status_option_syntax},
      {"no BEGIN variable", "X=CAL.BAD", "START:num\n1\n", tsdlx::status_ds_no_variable},
      {"character BEGIN", "X=CAL.BAD", "BEGIN:char\nMON\n", tsdlx::status_ds_not_numeric},
      {"descending BEGIN", "X=CAL.BAD", "BEGIN:num\n5\n3\n", tsdlx::status_option_syntax},
      {"missing BEGIN", "X=CAL.BAD", "BEGIN:num\n1\n.\n", tsdlx::status_option_syntax},
      {"END before BEGIN", "X=CAL.BAD", "BEGIN:num,END:num\n5,3\n", tsdlx::status_option_syntax},
      {"overlapping rows", "X=CAL.BAD", "BEGIN:num,END:num\n1,5\n4,8\n", tsdlx::status_option_syntax},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case must not see the file of the one before. Removing a file that does not exist is no
    // error, which the first passes rely on.
    std::filesystem::remove(directory_.path() / "BAD.csv");
    if (c.csv) write_data_set("BAD", c.csv);
    set_option(c.option);
    host_.clear_log();
    interval_descriptor d{};
    EXPECT_EQ(tsdlx::zintparse("X", 1, &d), -1);
    char hex[32];
    std::snprintf(hex, sizeof hex, "code 0x%08X", static_cast<unsigned>(c.code));
    EXPECT_TRUE(host_.log_contains(hex)) << hex;
    // The same failure from advancing and counting a descriptor that claims the name.
    interval_descriptor claimed{};
    // zintparse refuses the name, so the descriptor is filled in by hand to look like one parsed
    // earlier: intcode 65 marks a custom interval, and the zeroed rest of the name follows the X.
    claimed.kind = 'd';
    claimed.intcode = 65;
    claimed.multiplier = 1;
    claimed.name[0] = 'X';
    claimed.name_length = 1;
    // With the parser's report dropped, the code found in the log must come from moving or
    // counting.
    host_.clear_log();
    EXPECT_TRUE(is_ordinary_missing(tsdlx::zintnx2(&claimed, 3, 1)));
    EXPECT_TRUE(is_ordinary_missing(tsdlx::zintck2(&claimed, 3, 4)));
    EXPECT_TRUE(host_.log_contains(hex));
  }
  EXPECT_EQ(standin::calendar_cache_usage(host_).tables, 0);
}

TEST_F(custom_interval_test, no_memory_for_the_table_is_reported) {
  write_data_set("GOOD", fiscal_csv);
  set_option("GOOD=CAL.GOOD OTHER=CAL.GOOD2");
  write_data_set("GOOD2", fiscal_csv);
  // Loading one definition first gets the one-time allocations out of the way, so that the failure
  // set below hits the table of OTHER.
  custom("GOOD");
  host_.pools().fail_at(1);  // the next allocation: the table being read
  interval_descriptor d{};
  EXPECT_EQ(tsdlx::zintparse("OTHER", 5, &d), -1);
  EXPECT_TRUE(host_.log_contains("code 0x80000803"));
  host_.pools().clear_failures();
  EXPECT_EQ(custom("OTHER").intcode, 65) << "a later call loads it";
}

// Every month start from 1950 to 2050 as a custom definition counts and advances as MONTH.
TEST_F(custom_interval_test, a_monthly_definition_agrees_with_month) {
  // 101 years of 12 months give 1212 rows. The first is a January, 120 months before January 1960,
  // and 120 is divisible by 3 and 12, so groups counted from row 1 fall on the same months as
  // those of MONTH3 and MONTH12.
  std::string csv = "BEGIN:num:MONYY7.\n";
  for (int year = 1950; year <= 2050; ++year) {
    for (int month = 1; month <= 12; ++month) {
      char line[16];
      std::snprintf(line, sizeof line, "%04d-%02d-01\n", year, month);
      csv += line;
    }
  }
  write_data_set("STARTS", csv);
  set_option("MSTARTS=CAL.STARTS");
  const double first = iso("1950-01-01"), last = iso("2050-12-31");
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> day(first, last);
  std::uniform_int_distribution<int> step(-40, 40);
  const char* names[][2] = {
      {"MSTARTS", "MONTH"}, {"MSTARTS3", "MONTH3"}, {"MSTARTS3.2", "MONTH3.2"}, {"MSTARTS12.7", "MONTH12.7"}};
  for (const auto& pair : names) {
    SCOPED_TRACE(pair[0]);
    const interval_descriptor custom_interval = custom(pair[0]);
    const interval_descriptor month = parsed(pair[1]);
    int compared = 0;
    for (int i = 0; i < 4000; ++i) {
      const double a = std::floor(day(random)), b = std::floor(day(random));
      // Counts need no filter: both days lie within the listed months, where one row is one month.
      ASSERT_EQ(tsdlx::zintck2(&custom_interval, a, b), tsdlx::zintck2(&month, a, b)) << show(a) << " " << show(b);
      const int k = step(random);
      const double expected = tsdlx::zintnx2(&month, a, k);
      // Only starts within the listed months can agree (MONTH goes on past 2050).
      if (expected < first || expected > iso("2050-12-01")) continue;
      ASSERT_EQ(tsdlx::zintnx2(&custom_interval, a, k), expected) << show(a) << " by " << k;
      const double end = tsdlx::zintnx_aligned(&month, a, k, "E", nullptr);
      // December 2050 is the open last row, whose end is .I, so ends are compared just when they
      // fall before it.
      if (end < iso("2050-12-01")) {
        ASSERT_EQ(tsdlx::zintnx_aligned(&custom_interval, a, k, "E", nullptr), end) << show(a) << " by " << k;
      }
      ++compared;
    }
    // Moves that leave the listed months are skipped; this makes sure that more than half of the
    // 4000 draws were compared.
    EXPECT_GT(compared, 2000);
  }
}

// Several threads of the host use one custom interval at once, from its first load on.
TEST_F(custom_interval_test, threads_share_the_registry_and_the_cache) {
  write_data_set("FISCAL", fiscal_csv);
  write_data_set("RETAIL", weeks445_csv);
  set_option("FISCAL=CAL.FISCAL RETAIL=CAL.RETAIL");
  // The answers of one thread, computed in a host of its own.
  std::vector<double> expected;
  const std::vector<double> dates = {iso("2019-03-01"), iso("2020-08-15"), iso("2023-03-01"), iso("2023-06-01")};
  {
    // The library reaches its host through g_module.host, so the pointer is turned to a second
    // host and turned back before that host is destroyed at the end of the block. Both read the
    // same files, and host_ has loaded nothing yet, which leaves the first load to the threads.
    standin::host reference;
    tsdlx::g_module.host = reference.context();
    standin::assign_data_library(reference, "CAL", directory_.path());
    reference.set_system_option("INTERVALDS", "FISCAL=CAL.FISCAL RETAIL=CAL.RETAIL");
    for (const char* name : {"FISCAL", "RETAIL2"}) {
      interval_descriptor d{};
      tsdlx::zintparse(name, -1, &d);
      for (const double x : dates) {
        // Two names, four dates and five steps give 40 values. Some are missing, such as FISCAL
        // two rows back from March 2019, which lies in row 1; hence same_value below.
        for (int k = -2; k <= 2; ++k) expected.push_back(tsdlx::zintnx_aligned(&d, x, k, "E", nullptr));
      }
    }
    tsdlx::g_module.host = host_.context();
  }
  std::atomic<int> mismatches{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The threads use the locals by reference: expected is complete before they start and is not
    // changed afterwards, and the joins below keep the locals alive until they finish.
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      for (int round = 0; round < 50; ++round) {
        // Each round reads expected from the beginning, so these loops must keep the order of
        // name, date and step in which it was filled.
        std::size_t at = 0;
        for (const char* name : {"FISCAL", "RETAIL2"}) {
          interval_descriptor d{};
          if (tsdlx::zintparse(name, -1, &d) != 0) ++mismatches;
          for (const double x : dates) {
            for (int k = -2; k <= 2; ++k) {
              if (!same_value(tsdlx::zintnx_aligned(&d, x, k, "E", nullptr), expected[at++])) ++mismatches;
            }
          }
        }
      }
    });
  }
  // Releases the waiting threads together, so that their first parses compete to load the same
  // definitions.
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(standin::calendar_cache_usage(host_).tables, 2) << "one table per data set, however many loaded it";
}

// While one thread changes the option back and forth, the others' calls answer by one value of
// the option or the other, and once the changes stop every call answers by the last value.
TEST_F(custom_interval_test, threads_see_option_changes) {
  write_data_set("FISCAL", fiscal_csv);
  write_data_set("RETAIL", weeks445_csv);
  const std::string values[] = {"FISCAL=CAL.FISCAL", "FISCAL=CAL.RETAIL"};
  const double answers[] = {iso("2022-07-01"), iso("2023-02-27")};
  const double x = iso("2023-03-01");
  set_option(values[0]);
  const interval_descriptor d = custom("FISCAL");
  std::atomic<int> wrong{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      while (!done) {
        const double got = tsdlx::zintnx2(&d, x, 0);
        if (got != answers[0] && got != answers[1]) ++wrong;
      }
    });
  }
  for (int i = 1; i <= 200; ++i) {
    set_option(values[i % 2]);
    std::this_thread::yield();
  }
  done = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(tsdlx::zintnx2(&d, x, 0), answers[0]);
  set_option(values[1]);
  EXPECT_EQ(tsdlx::zintnx2(&d, x, 0), answers[1]);
}

}  // namespace
}  // namespace interval_test
