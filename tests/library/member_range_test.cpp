// The member's range and observation count: START= and END= against the data, FORCE=FREQ
// lowering, the weekly and WEEKDAY calendars, and the span limit of later series.
#include "tests/library/member_open_fixture.h"

namespace member_open_tests {
namespace {

using tsdlx::ENGOPN;

constexpr std::int32_t engine_message = tsdlx::status_engine_message;
const char* const no_observations = "No observations found in specified range";
const char* const conversion_error = "Error in ConvertDlxDate routine";

const std::vector<series_spec> monthly_90s = {{"M", 40, month(1990, 1), 120}};
const std::vector<series_spec> daily_2000 = {{"D", 60, day(2000, 1, 3), 60}};   // from Monday 3 January
const std::vector<series_spec> weekly_2000 = {{"W", 50, day(2000, 1, 2), 52}};  // Sunday weeks from 2 January
const std::vector<series_spec> monthly_then_early_quarterly = {{"M", 40, month(1990, 1), 120},
                                                               {"Q", 30, quarter(1985, 1), 60}};
const std::vector<series_spec> early_monthly_then_quarterly = {{"M", 40, month(1985, 1), 180},
                                                               {"Q", 30, quarter(1990, 1), 40}};

options with(std::vector<character_option> character, std::vector<numeric_option> numeric = {}) {
  return options{std::move(character), std::move(numeric)};
}

struct range_case {
  const char* name;
  std::vector<series_spec> series;
  options opts;
  std::int32_t status;
  std::vector<std::string> messages;
  std::int32_t frequency = 0;
  std::int32_t first = 0;
  std::int32_t last = 0;
  std::int32_t nobs = 0;
  std::int32_t alignment = 0;
  const char* text = "";
};

class member_range_test : public member_open_test {
 protected:
  void check(const range_case& c) {
    SCOPED_TRACE(c.name);
    std::error_code error;
    fs::remove(directory.path() / "A.DAT", error);
    fs::remove(directory.path() / "A.idx", error);
    database("A", c.series);
    assign(c.opts);
    tsdlx::member_record* m = new_member("A");
    EXPECT_EQ(ENGOPN(m, tsdlx::open_named, nullptr, nullptr), c.status) << message_text(m);
    EXPECT_EQ(messages(), c.messages);
    EXPECT_EQ(message_text(m), c.text);
    if (c.status == 0) {
      EXPECT_EQ(m->state->frequency, c.frequency);
      EXPECT_EQ(m->state->first_period, c.first);
      EXPECT_EQ(m->state->last_period, c.last);
      EXPECT_EQ(m->nobs, c.nobs);
      EXPECT_EQ(m->nobs_copy, c.nobs);
      EXPECT_EQ(m->state->remaining, c.nobs);
      EXPECT_EQ(m->state->alignment_flag, c.alignment);
      EXPECT_EQ(m->state->exchanged_flag, 0);
      EXPECT_EQ(m->nvars, static_cast<std::int32_t>(c.series.size()) + 1);
    }
    DLXCloseDatabase();
  }
};

TEST_F(member_range_test, start_and_end_against_the_data) {
  const range_case cases[] = {
      {"no dates: the whole data", monthly_90s, {}, 0, {"12(MONTHLY)"}, 40, month(1990, 1), month(1999, 12), 120},
      {"both inside",
       monthly_90s,
       with({{"FREQ", "MONTHLY"}}, {{"START", 19920315}, {"END", 19930615}}),
       0,
       {},
       40,
       month(1992, 3),
       month(1993, 6),
       16},
      {"START before the data",
       monthly_90s,
       with({{"FREQ", "MONTHLY"}}, {{"START", 19800101}, {"END", 19951231}}),
       0,
       {"410(19800101|9001|1990-01)"},
       40,
       month(1990, 1),
       month(1995, 12),
       72},
      {"START and END after the data",
       monthly_90s,
       with({{"FREQ", "MONTHLY"}}, {{"START", 20050101}, {"END", 20061231}}),
       engine_message,
       {"400(9001|9912|1990-01|1999-12)"},
       0,
       0,
       0,
       0,
       0,
       no_observations},
      {"START after the data, no END",
       monthly_90s,
       with({{"FREQ", "MONTHLY"}}, {{"START", 20050101}}),
       engine_message,
       {"400(9001|9912|1990-01|1999-12)"},
       0,
       0,
       0,
       0,
       0,
       no_observations},
      {"END before the data, no START",
       monthly_90s,
       with({{"FREQ", "MONTHLY"}}, {{"END", 19800101}}),
       0,
       {"420(19800101|9912|1999-12)"},
       40,
       month(1990, 1),
       month(1999, 12),
       120},
      {"END inside, no START",
       monthly_90s,
       with({{"FREQ", "MONTHLY"}}, {{"END", 19951231}}),
       0,
       {},
       40,
       month(1990, 1),
       month(1995, 12),
       72},
      {"START as a host date value",
       monthly_90s,
       with({{"FREQ", "MONTHLY"}}, {{"START", 14610}}),
       engine_message,
       {"140(14610|YYYYMMDD)"},
       0,
       0,
       0,
       0,
       0,
       conversion_error},
      {"END not a calendar date",
       monthly_90s,
       with({{"FREQ", "MONTHLY"}}, {{"START", 19950101}, {"END", 20001340}}),
       engine_message,
       {"404(20001340)"},
       0,
       0,
       0,
       0,
       0,
       no_observations},
  };
  for (const auto& c : cases) check(c);
}

// START= or END= outside one member's data is dropped for that member only: a later member
// starts again from the options as assigned.
TEST_F(member_range_test, dates_dropped_for_one_member_do_not_hold_for_later_members) {
  database("A", monthly_90s);
  database("B", {{"M", 40, month(1991, 1), 12}});
  assign(with({{"FREQ", "MONTHLY"}}, {{"START", 19800101}, {"END", 20200101}}));
  tsdlx::member_record* a = new_member("A");
  ASSERT_EQ(ENGOPN(a, tsdlx::open_named, nullptr, nullptr), 0);
  EXPECT_EQ(messages(), (std::vector<std::string>{"410(19800101|9001|1990-01)", "420(20200101|9912|1999-12)"}));
  EXPECT_EQ(state->start_date, -1);
  EXPECT_EQ(state->end_date, -1);

  host.clear_messages();
  tsdlx::member_record* b = new_member("B");
  ASSERT_EQ(ENGOPN(b, tsdlx::open_named, nullptr, nullptr), 0);
  EXPECT_EQ(messages(), (std::vector<std::string>{"410(19800101|9101|1991-01)", "420(20200101|9112|1991-12)"}));
  EXPECT_EQ(b->nobs, 12);
}

TEST_F(member_range_test, weekday_and_weekly_calendars) {
  const range_case cases[] = {
      {"daily: WEEKDAY intervals from START to END",
       daily_2000,
       with({{"FREQ", "DAILY"}}, {{"START", 20000110}, {"END", 20000121}}),
       0,
       {},
       60,
       day(2000, 1, 10),
       day(2000, 1, 21),
       10},
      {"weekly: START on the first day of its week changes nothing",
       weekly_2000,
       with({{"FREQ", "WEEK"}}, {{"START", 20000102}, {"END", 20000303}}),
       0,
       {},
       50,
       day(2000, 1, 2),
       day(2000, 3, 3),
       9},
      {"weekly: START on the fourth day lies in the first half",
       weekly_2000,
       with({{"FREQ", "WEEK"}}, {{"START", 20000105}, {"END", 20000303}}),
       0,
       {},
       50,
       day(2000, 1, 5),
       day(2000, 3, 1),
       9},
      {"weekly: START on the sixth day lies in the second half",
       weekly_2000,
       with({{"FREQ", "WEEK"}}, {{"START", 20000107}, {"END", 20000301}}),
       0,
       {},
       50,
       day(2000, 1, 7),
       day(2000, 3, 3),
       9,
       -1},
      {"weekly: START on the last day of its week",
       weekly_2000,
       with({{"FREQ", "WEEK"}}, {{"START", 20000108}, {"END", 20000303}}),
       0,
       {},
       50,
       day(2000, 1, 8),
       day(2000, 3, 3),
       9,
       -1},
      {"weekly: END alone",
       weekly_2000,
       with({{"FREQ", "WEEK"}}, {{"END", 20000303}}),
       0,
       {},
       50,
       day(2000, 1, 2),
       day(2000, 3, 3),
       9},
      {"daily: END alone",
       daily_2000,
       with({{"FREQ", "DAILY"}}, {{"END", 20000121}}),
       0,
       {},
       60,
       day(2000, 1, 3),
       day(2000, 1, 21),
       15},
      // Weekend dates on a daily member: the member runs from weekday to weekday.
      {"daily: START on a Saturday, END on a Sunday",
       daily_2000,
       with({{"FREQ", "DAILY"}}, {{"START", 20000108}, {"END", 20000123}}),
       0,
       {},
       60,
       day(2000, 1, 10),
       day(2000, 1, 21),
       10},
      {"daily: START on a Sunday, END on a Saturday",
       daily_2000,
       with({{"FREQ", "DAILY"}}, {{"START", 20000109}, {"END", 20000122}}),
       0,
       {},
       60,
       day(2000, 1, 10),
       day(2000, 1, 21),
       10},
      {"daily: START alone on a Sunday",
       daily_2000,
       with({{"FREQ", "DAILY"}}, {{"START", 20000109}}),
       0,
       {},
       60,
       day(2000, 1, 10),
       day(2000, 3, 24),
       55},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(member_range_test, calendar_dates_are_kept_in_the_member_state) {
  database("A", weekly_2000);
  assign(with({{"FREQ", "WEEK"}}, {{"START", 20000105}, {"END", 20000303}}));
  tsdlx::member_record* m = new_member("A");
  ASSERT_EQ(ENGOPN(m, tsdlx::open_named, nullptr, nullptr), 0);
  EXPECT_EQ(m->state->first_date, 14614.0);  // 5 January 2000
  EXPECT_EQ(m->state->last_date, 14672.0);   // 3 March 2000
}

TEST_F(member_range_test, forced_frequency_lowered_to_the_earliest_series) {
  const range_case cases[] = {
      {"MONTHLY forced, quarterly earliest, no START",
       monthly_then_early_quarterly,
       with({{"FREQ", "MONTHLY"}, {"FORCE", "FREQ"}}),
       0,
       {"405(QUARTERLY|MONTHLY|QUARTERLY)"},
       30,
       quarter(1985, 1),
       quarter(1999, 4),
       60},
      {"MONTHLY forced, quarterly earliest, with START",
       monthly_then_early_quarterly,
       with({{"FREQ", "MONTHLY"}, {"FORCE", "FREQ"}}, {{"START", 19860101}, {"END", 19981231}}),
       0,
       {"405(QUARTERLY|MONTHLY|QUARTERLY)"},
       30,
       quarter(1986, 1),
       quarter(1998, 4),
       52},
      {"QUARTERLY forced, monthly earliest, with START: stays",
       early_monthly_then_quarterly,
       with({{"FREQ", "QTR"}, {"FORCE", "FREQ"}}, {{"START", 19860101}, {"END", 19981231}}),
       0,
       {},
       30,
       quarter(1986, 1),
       quarter(1998, 4),
       52},
      {"QUARTERLY forced, monthly earliest, no START: becomes monthly",
       early_monthly_then_quarterly,
       with({{"FREQ", "QTR"}, {"FORCE", "FREQ"}}),
       0,
       {"405(MONTHLY|QUARTERLY|MONTHLY)"},
       40,
       month(1985, 1),
       month(1999, 12),
       180},
      {"tie on the first date keeps the earlier series (quarterly)",
       {{"Q", 30, quarter(1990, 1), 40}, {"M", 40, month(1990, 1), 120}},
       with({{"FREQ", "QTR"}, {"FORCE", "FREQ"}}),
       0,
       {},
       30,
       quarter(1990, 1),
       quarter(1999, 4),
       40},
      {"tie on the first date keeps the earlier series (monthly)",
       {{"M", 40, month(1990, 1), 120}, {"Q", 30, quarter(1990, 1), 40}},
       with({{"FREQ", "QTR"}, {"FORCE", "FREQ"}}),
       0,
       {"405(MONTHLY|QUARTERLY|MONTHLY)"},
       40,
       month(1990, 1),
       month(1999, 12),
       120},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(member_range_test, lowered_frequency_stays_for_the_library) {
  database("A", monthly_then_early_quarterly);
  assign(with({{"FREQ", "MONTHLY"}, {"FORCE", "FREQ"}}));
  tsdlx::member_record* m = new_member("A");
  ASSERT_EQ(ENGOPN(m, tsdlx::open_named, nullptr, nullptr), 0);
  EXPECT_EQ(state->target_frequency, 30);
  EXPECT_STREQ(state->frequency_name, "QUARTERLY");
}

TEST_F(member_range_test, span_limit_holds_for_later_series_only) {
  const series_spec big = {"BIG", 40, month(1901, 1), 21001};
  const series_spec small = {"S", 40, month(1990, 1), 12};
  const range_case cases[] = {
      {"a later series over 21000 periods",
       {small, big},
       {},
       engine_message,
       {"12(MONTHLY)", "130(21001)"},
       0,
       0,
       0,
       0,
       0,
       "Observation buffer size exceeded. Not able to allocate memory"},
      {"the same series first", {big, small}, {}, 0, {"12(MONTHLY)"}, 40, month(1901, 1), month(3651, 1), 21001},
  };
  for (const auto& c : cases) check(c);
}

}  // namespace
}  // namespace member_open_tests
