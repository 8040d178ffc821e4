// The member's range and observation count: START= and END= against the data, FORCE=FREQ
// lowering, the weekly and WEEKDAY calendars, and the span limit of later series.
#include "tests/library/member_open_fixture.h"

namespace member_open_tests {
namespace {

using tsdlx::ENGOPN;

// Status that the failing rows below expect. It is paired with a message text, so a row proves
// both that the open failed and which failure it was.
constexpr std::int32_t engine_message = tsdlx::status_engine_message;
const char* const no_observations = "No observations found in specified range";
const char* const conversion_error = "Error in ConvertDlxDate routine";

// Fields are name, frequency code, first period and number of periods. 120 months from January
// 1990 end in December 1999, which is why a full range below is 1990-01 to 1999-12.
const std::vector<series_spec> monthly_90s = {{"M", 40, month(1990, 1), 120}};
// Sixty weekdays are twelve full weeks, so the data ends on Friday 24 March 2000.
const std::vector<series_spec> daily_2000 = {{"D", 60, day(2000, 1, 3), 60}};   // from Monday 3 January
const std::vector<series_spec> weekly_2000 = {{"W", 50, day(2000, 1, 2), 52}};  // Sunday weeks from 2 January
// The quarterly series starts five years earlier, but both end with 1999 (60 quarters from 1985).
// The two series therefore differ in where they start, which is what the FORCE=FREQ rows depend
// on.
const std::vector<series_spec> monthly_then_early_quarterly = {{"M", 40, month(1990, 1), 120},
                                                               {"Q", 30, quarter(1985, 1), 60}};
// The mirror image of the set above: here the monthly series is the earlier one, with 180 months
// from January 1985, and both again end with 1999.
const std::vector<series_spec> early_monthly_then_quarterly = {{"M", 40, month(1985, 1), 180},
                                                               {"Q", 30, quarter(1990, 1), 40}};

// Dates go in the numeric list as plain YYYYMMDD numbers, for example {"START", 19920315}. Rows
// without dates can omit that list.
options with(std::vector<character_option> character, std::vector<numeric_option> numeric = {}) {
  return options{std::move(character), std::move(numeric)};
}

// A row sets what it expects; what it leaves out is empty or 0 (a failed open leaves the
// range fields unchecked).
struct range_case {
  const char* name = "";
  std::vector<series_spec> series = {};
  options opts = {};
  std::int32_t status = 0;
  // Each entry is a message number with its arguments, in the order issued. The whole list is
  // compared, so an empty list demands that the open was silent.
  std::vector<std::string> messages = {};
  std::int32_t frequency = 0;
  // Both ends are period codes in the frequency the open settles on, not in the one requested. A
  // row that asks for MONTHLY but ends up quarterly must therefore give quarters here.
  std::int32_t first = 0;
  std::int32_t last = 0;
  std::int32_t nobs = 0;
  std::int32_t alignment = 0;
  // Compared for successful rows too, so leaving it out asserts that a good open leaves no message
  // text in the member.
  const char* text = "";
};

class member_range_test : public member_open_test {
 protected:
  // Runs one row from start to finish: write the database, assign the library with the row's
  // options, open the member, compare. It uses non-fatal expectations, so one bad row does not
  // hide the results of those after it.
  void check(const range_case& c) {
    SCOPED_TRACE(c.name);
    // The error_code overload keeps a missing file from throwing, as on the first row, when there
    // is nothing to remove yet.
    std::error_code error;
    // Every row reuses the name A, so the data and index files of the row before must go first.
    // Otherwise a row could meet series that are not its own.
    fs::remove(directory.path() / "A.DAT", error);
    fs::remove(directory.path() / "A.idx", error);
    database("A", c.series);
    assign(c.opts);
    tsdlx::member_record* m = new_member("A");
    EXPECT_EQ(ENGOPN(m, tsdlx::open_named, nullptr, nullptr), c.status) << message_text(m);
    EXPECT_EQ(messages(), c.messages);
    EXPECT_EQ(message_text(m), c.text);
    // The range is compared only after a successful open. Messages and text above are checked
    // either way, because they are the whole result of a failed one.
    if (c.status == 0) {
      EXPECT_EQ(m->state->frequency, c.frequency);
      EXPECT_EQ(m->state->first_period, c.first);
      EXPECT_EQ(m->state->last_period, c.last);
      // The count is held in three places, and right after an open all three must agree, with
      // nothing yet taken off the remaining count.
      EXPECT_EQ(m->nobs, c.nobs);
      EXPECT_EQ(m->nobs_copy, c.nobs);
      EXPECT_EQ(m->state->remaining, c.nobs);
      EXPECT_EQ(m->state->alignment_flag, c.alignment);
      EXPECT_EQ(m->state->exchanged_flag, 0);
      // One more than the number of series, for the DATE variable. This holds only while the
      // options select every series of the row, so a row with a filter would need its own expected
      // count.
      EXPECT_EQ(m->nvars, static_cast<std::int32_t>(c.series.size()) + 1);
    }
    // Done whatever the outcome, because the next row deletes and rewrites the files of this
    // database.
    DLXCloseDatabase();
  }
};

// The two options are not symmetric. A START past the data fails with message 400, while an END
// before the data is dropped with 420 and the full range is used. A START before the data is
// likewise dropped, with 410.
TEST_F(member_range_test, start_and_end_against_the_data) {
  // Days within a month do not matter: 15 March 1992 to 15 June 1993 covers March to June of the
  // next year, 10 + 6 = 16 months. The value 14610 is the day number of 1 January 2000, but it is
  // read as YYYYMMDD and refused. 20001340 has the right number of digits but month 13 and day 40.
  const range_case cases[] = {
      {.name = "no dates: the whole data",
       .series = monthly_90s,
       .status = 0,
       .messages = {"12(MONTHLY)"},
       .frequency = 40,
       .first = month(1990, 1),
       .last = month(1999, 12),
       .nobs = 120},
      {.name = "both inside",
       .series = monthly_90s,
       .opts = with({{"FREQ", "MONTHLY"}}, {{"START", 19920315}, {"END", 19930615}}),
       .status = 0,
       .messages = {},
       .frequency = 40,
       .first = month(1992, 3),
       .last = month(1993, 6),
       .nobs = 16},
      {.name = "START before the data",
       .series = monthly_90s,
       .opts = with({{"FREQ", "MONTHLY"}}, {{"START", 19800101}, {"END", 19951231}}),
       .status = 0,
       .messages = {"410(19800101|9001|1990-01)"},
       .frequency = 40,
       .first = month(1990, 1),
       .last = month(1995, 12),
       .nobs = 72},
      {.name = "START and END after the data",
       .series = monthly_90s,
       .opts = with({{"FREQ", "MONTHLY"}}, {{"START", 20050101}, {"END", 20061231}}),
       .status = engine_message,
       .messages = {"400(9001|9912|1990-01|1999-12)"},
       .text = no_observations},
      {.name = "START after the data, no END",
       .series = monthly_90s,
       .opts = with({{"FREQ", "MONTHLY"}}, {{"START", 20050101}}),
       .status = engine_message,
       .messages = {"400(9001|9912|1990-01|1999-12)"},
       .text = no_observations},
      {.name = "END before the data, no START",
       .series = monthly_90s,
       .opts = with({{"FREQ", "MONTHLY"}}, {{"END", 19800101}}),
       .status = 0,
       .messages = {"420(19800101|9912|1999-12)"},
       .frequency = 40,
       .first = month(1990, 1),
       .last = month(1999, 12),
       .nobs = 120},
      {.name = "END inside, no START",
       .series = monthly_90s,
       .opts = with({{"FREQ", "MONTHLY"}}, {{"END", 19951231}}),
       .status = 0,
       .messages = {},
       .frequency = 40,
       .first = month(1990, 1),
       .last = month(1995, 12),
       .nobs = 72},
      {.name = "START as a host date value",
       .series = monthly_90s,
       .opts = with({{"FREQ", "MONTHLY"}}, {{"START", 14610}}),
       .status = engine_message,
       .messages = {"140(14610|YYYYMMDD)"},
       .text = conversion_error},
      {.name = "END not a calendar date",
       .series = monthly_90s,
       .opts = with({{"FREQ", "MONTHLY"}}, {{"START", 19950101}, {"END", 20001340}}),
       .status = engine_message,
       .messages = {"404(20001340)"},
       .text = no_observations},
  };
  for (const auto& c : cases) check(c);
}

// START= or END= outside one member's data is dropped for that member only: a later member
// starts again from the options as assigned.
TEST_F(member_range_test, dates_dropped_for_one_member_do_not_hold_for_later_members) {
  database("A", monthly_90s);
  // B covers 1991 alone, so its messages quote other limits than those of A and cannot be mistaken
  // for them.
  database("B", {{"M", 40, month(1991, 1), 12}});
  // Both dates lie outside the data of both members, so each open has to drop both.
  assign(with({{"FREQ", "MONTHLY"}}, {{"START", 19800101}, {"END", 20200101}}));
  tsdlx::member_record* a = new_member("A");
  ASSERT_EQ(ENGOPN(a, tsdlx::open_named, nullptr, nullptr), 0);
  EXPECT_EQ(messages(), (std::vector<std::string>{"410(19800101|9001|1990-01)", "420(20200101|9912|1999-12)"}));
  // -1 marks a date as dropped. The library state really does hold it after the first open, which
  // is what makes the second open a meaningful test.
  EXPECT_EQ(state->start_date, -1);
  EXPECT_EQ(state->end_date, -1);

  // Without this the comparison for B would also see the two messages of A.
  host.clear_messages();
  tsdlx::member_record* b = new_member("B");
  ASSERT_EQ(ENGOPN(b, tsdlx::open_named, nullptr, nullptr), 0);
  // This is the real proof: had B inherited the -1 values, there would be no date left to complain
  // about and neither message would appear. The count of 12 below would be the same in both cases.
  EXPECT_EQ(messages(), (std::vector<std::string>{"410(19800101|9101|1991-01)", "420(20200101|9112|1991-12)"}));
  EXPECT_EQ(b->nobs, 12);
}

// Weekly members keep the weekday of START as their first date. From Wednesday 5 January, eight
// weeks on is 1 March, so an END of 3 March moves back to it; from Friday 7 January the END of 1
// March moves forward to the 3rd. Starts in the second half of the week also set the alignment
// flag to -1. Daily ranges shrink inwards to weekdays: Saturday the 8th becomes Monday the 10th,
// and Sunday the 23rd becomes Friday the 21st.
TEST_F(member_range_test, weekday_and_weekly_calendars) {
  const range_case cases[] = {
      {.name = "daily: WEEKDAY intervals from START to END",
       .series = daily_2000,
       .opts = with({{"FREQ", "DAILY"}}, {{"START", 20000110}, {"END", 20000121}}),
       .status = 0,
       .messages = {},
       .frequency = 60,
       .first = day(2000, 1, 10),
       .last = day(2000, 1, 21),
       .nobs = 10},
      {.name = "weekly: START on the first day of its week changes nothing",
       .series = weekly_2000,
       .opts = with({{"FREQ", "WEEK"}}, {{"START", 20000102}, {"END", 20000303}}),
       .status = 0,
       .messages = {},
       .frequency = 50,
       .first = day(2000, 1, 2),
       .last = day(2000, 3, 3),
       .nobs = 9},
      {.name = "weekly: START on the fourth day lies in the first half",
       .series = weekly_2000,
       .opts = with({{"FREQ", "WEEK"}}, {{"START", 20000105}, {"END", 20000303}}),
       .status = 0,
       .messages = {},
       .frequency = 50,
       .first = day(2000, 1, 5),
       .last = day(2000, 3, 1),
       .nobs = 9},
      {.name = "weekly: START on the sixth day lies in the second half",
       .series = weekly_2000,
       .opts = with({{"FREQ", "WEEK"}}, {{"START", 20000107}, {"END", 20000301}}),
       .status = 0,
       .messages = {},
       .frequency = 50,
       .first = day(2000, 1, 7),
       .last = day(2000, 3, 3),
       .nobs = 9,
       .alignment = -1},
      {.name = "weekly: START on the last day of its week",
       .series = weekly_2000,
       .opts = with({{"FREQ", "WEEK"}}, {{"START", 20000108}, {"END", 20000303}}),
       .status = 0,
       .messages = {},
       .frequency = 50,
       .first = day(2000, 1, 8),
       .last = day(2000, 3, 3),
       .nobs = 9,
       .alignment = -1},
      {.name = "weekly: END alone",
       .series = weekly_2000,
       .opts = with({{"FREQ", "WEEK"}}, {{"END", 20000303}}),
       .status = 0,
       .messages = {},
       .frequency = 50,
       .first = day(2000, 1, 2),
       .last = day(2000, 3, 3),
       .nobs = 9},
      {.name = "daily: END alone",
       .series = daily_2000,
       .opts = with({{"FREQ", "DAILY"}}, {{"END", 20000121}}),
       .status = 0,
       .messages = {},
       .frequency = 60,
       .first = day(2000, 1, 3),
       .last = day(2000, 1, 21),
       .nobs = 15},
      // Weekend dates on a daily member: the member runs from weekday to weekday.
      {.name = "daily: START on a Saturday, END on a Sunday",
       .series = daily_2000,
       .opts = with({{"FREQ", "DAILY"}}, {{"START", 20000108}, {"END", 20000123}}),
       .status = 0,
       .messages = {},
       .frequency = 60,
       .first = day(2000, 1, 10),
       .last = day(2000, 1, 21),
       .nobs = 10},
      {.name = "daily: START on a Sunday, END on a Saturday",
       .series = daily_2000,
       .opts = with({{"FREQ", "DAILY"}}, {{"START", 20000109}, {"END", 20000122}}),
       .status = 0,
       .messages = {},
       .frequency = 60,
       .first = day(2000, 1, 10),
       .last = day(2000, 1, 21),
       .nobs = 10},
      {.name = "daily: START alone on a Sunday",
       .series = daily_2000,
       .opts = with({{"FREQ", "DAILY"}}, {{"START", 20000109}}),
       .status = 0,
       .messages = {},
       .frequency = 60,
       .first = day(2000, 1, 10),
       .last = day(2000, 3, 24),
       .nobs = 55},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(member_range_test, calendar_dates_are_kept_in_the_member_state) {
  database("A", weekly_2000);
  // The same options as the row above that starts on the fourth day, where the last period is
  // pulled back to 1 March.
  assign(with({{"FREQ", "WEEK"}}, {{"START", 20000105}, {"END", 20000303}}));
  tsdlx::member_record* m = new_member("A");
  ASSERT_EQ(ENGOPN(m, tsdlx::open_named, nullptr, nullptr), 0);
  EXPECT_EQ(m->state->first_date, 14614.0);  // 5 January 2000
  // The date stays as END gave it, two days after the aligned last period, so the two fields are
  // not interchangeable. Values count days from 1 January 1960: 14610 is 1 January 2000, and 62
  // days later is 3 March.
  EXPECT_EQ(m->state->last_date, 14672.0);   // 3 March 2000
}

// The frequency of the earliest series can replace the forced one. Without START it does so in
// both directions: MONTHLY becomes quarterly, and QTR becomes monthly. With START, the rows show
// the change to quarterly still happening, but QTR staying as it is. When first dates tie, the
// series stored first decides, so swapping Q and M changes the result from 40 quarters to 120
// months.
TEST_F(member_range_test, forced_frequency_lowered_to_the_earliest_series) {
  const range_case cases[] = {
      {.name = "MONTHLY forced, quarterly earliest, no START",
       .series = monthly_then_early_quarterly,
       .opts = with({{"FREQ", "MONTHLY"}, {"FORCE", "FREQ"}}),
       .status = 0,
       .messages = {"405(QUARTERLY|MONTHLY|QUARTERLY)"},
       .frequency = 30,
       .first = quarter(1985, 1),
       .last = quarter(1999, 4),
       .nobs = 60},
      {.name = "MONTHLY forced, quarterly earliest, with START",
       .series = monthly_then_early_quarterly,
       .opts = with({{"FREQ", "MONTHLY"}, {"FORCE", "FREQ"}}, {{"START", 19860101}, {"END", 19981231}}),
       .status = 0,
       .messages = {"405(QUARTERLY|MONTHLY|QUARTERLY)"},
       .frequency = 30,
       .first = quarter(1986, 1),
       .last = quarter(1998, 4),
       .nobs = 52},
      {.name = "QUARTERLY forced, monthly earliest, with START: stays",
       .series = early_monthly_then_quarterly,
       .opts = with({{"FREQ", "QTR"}, {"FORCE", "FREQ"}}, {{"START", 19860101}, {"END", 19981231}}),
       .status = 0,
       .messages = {},
       .frequency = 30,
       .first = quarter(1986, 1),
       .last = quarter(1998, 4),
       .nobs = 52},
      {.name = "QUARTERLY forced, monthly earliest, no START: becomes monthly",
       .series = early_monthly_then_quarterly,
       .opts = with({{"FREQ", "QTR"}, {"FORCE", "FREQ"}}),
       .status = 0,
       .messages = {"405(MONTHLY|QUARTERLY|MONTHLY)"},
       .frequency = 40,
       .first = month(1985, 1),
       .last = month(1999, 12),
       .nobs = 180},
      {.name = "tie on the first date keeps the earlier series (quarterly)",
       .series = {{"Q", 30, quarter(1990, 1), 40}, {"M", 40, month(1990, 1), 120}},
       .opts = with({{"FREQ", "QTR"}, {"FORCE", "FREQ"}}),
       .status = 0,
       .messages = {},
       .frequency = 30,
       .first = quarter(1990, 1),
       .last = quarter(1999, 4),
       .nobs = 40},
      {.name = "tie on the first date keeps the earlier series (monthly)",
       .series = {{"M", 40, month(1990, 1), 120}, {"Q", 30, quarter(1990, 1), 40}},
       .opts = with({{"FREQ", "QTR"}, {"FORCE", "FREQ"}}),
       .status = 0,
       .messages = {"405(MONTHLY|QUARTERLY|MONTHLY)"},
       .frequency = 40,
       .first = month(1990, 1),
       .last = month(1999, 12),
       .nobs = 120},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(member_range_test, lowered_frequency_stays_for_the_library) {
  database("A", monthly_then_early_quarterly);
  assign(with({{"FREQ", "MONTHLY"}, {"FORCE", "FREQ"}}));
  tsdlx::member_record* m = new_member("A");
  ASSERT_EQ(ENGOPN(m, tsdlx::open_named, nullptr, nullptr), 0);
  // The options asked for MONTHLY, so both the code and the name have been overwritten by the
  // open. They must change together, or the name would contradict the frequency in use.
  EXPECT_EQ(state->target_frequency, 30);
  EXPECT_STREQ(state->frequency_name, "QUARTERLY");
}

// The two rows hold the same series in opposite order, so order alone decides between failure and
// success. Neither gives FREQ, hence message 12 with the frequency that was picked.
TEST_F(member_range_test, span_limit_holds_for_later_series_only) {
  // One period over the limit of 21000. Counting 21000 months (1750 years) on from January 1901
  // gives January 3651, the last period expected when this series comes first.
  const series_spec big = {"BIG", 40, month(1901, 1), 21001};
  const series_spec small = {"S", 40, month(1990, 1), 12};
  const range_case cases[] = {
      {.name = "a later series over 21000 periods",
       .series = {small, big},
       .status = engine_message,
       .messages = {"12(MONTHLY)", "130(21001)"},
       .text = "Observation buffer size exceeded. Not able to allocate memory"},
      {.name = "the same series first",
       .series = {big, small},
       .status = 0,
       .messages = {"12(MONTHLY)"},
       .frequency = 40,
       .first = month(1901, 1),
       .last = month(3651, 1),
       .nobs = 21001},
  };
  for (const auto& c : cases) check(c);
}

}  // namespace
}  // namespace member_open_tests
