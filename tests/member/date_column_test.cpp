// The DATE column: one date per observation of the member, for every member frequency,
// checked against calendar arithmetic done here; the WEEKDAY rule for weekend ends.
#include "tests/member/load_fixture.h"

namespace member_load_tests {
namespace {

// The start of the week holding `date` for weeks beginning on weekday `start` (0 Sunday).
double week_start(double date, int start) { return date - ((weekday_of(date) - start + 7) % 7); }

// The i-th expected DATE of a member whose first period is `first` (day-based or not).
std::vector<double> expected_dates(std::int32_t frequency, std::int32_t first, std::int32_t n) {
  std::vector<double> out;
  if (frequency == 10) {
    for (int i = 0; i < n; ++i) out.push_back(host_date(first + 1900 + i, 1, 1));
  } else if (frequency == 30) {
    const int year = first / 10 + 1900, quarter = first % 10;
    for (int i = 0; i < n; ++i) {
      const int q = quarter - 1 + i;
      out.push_back(host_date(year + q / 4, (q % 4) * 3 + 1, 1));
    }
  } else if (frequency == 40) {
    const int year = first / 100 + 1900, month = first % 100;
    for (int i = 0; i < n; ++i) {
      const int m = month - 1 + i;
      out.push_back(host_date(year + m / 12, m % 12 + 1, 1));
    }
  } else {
    const double day = host_date(first / 10000 + 1900, (first / 100) % 100, first % 100);
    if (frequency == 60) {
      double d = day;
      while (static_cast<int>(out.size()) < n) {
        if (weekday_of(d) != 0 && weekday_of(d) != 6) out.push_back(d);
        d += 1;
      }
    } else {
      const int start = frequency == 57 ? 0 : frequency - 50;
      for (int i = 0; i < n; ++i) out.push_back(week_start(day, start) + 7.0 * i);
    }
  }
  return out;
}

struct date_case {
  std::int32_t frequency;
  std::int32_t first;
  std::int32_t periods;  // nobs
};

class date_column_test : public load_test, public ::testing::WithParamInterface<date_case> {};

TEST_P(date_column_test, dates_follow_the_member_calendar) {
  const date_case c = GetParam();
  set_member(c.frequency, c.first, GetDate(c.first, c.periods, c.frequency));
  ASSERT_EQ(member.nobs, c.periods);
  create_files();

  ASSERT_EQ(load("DATE"), 0) << message_text();
  const std::vector<double> expected = expected_dates(c.frequency, c.first, c.periods);
  EXPECT_EQ(column(0), expected);
  EXPECT_EQ(member.nobs, c.periods);
  EXPECT_EQ(state.first_date_value, expected.front());
  EXPECT_EQ(state.second_date_value, expected[1]);
  EXPECT_EQ(state.last_date_value, expected.back());
  EXPECT_EQ(member.message_length, 0);
  EXPECT_TRUE(host.faults().empty());
}

std::vector<date_case> date_cases() {
  std::vector<date_case> cases = {
      {10, 95, 5},                        // 1995 to 1999
      {30, 1171, 6},                      // 2017Q1 to 2018Q2
      {40, 11711, 4},                     // November 2017 to February 2018
      {60, day_period(2017, 1, 2), 15},   // three weeks of weekdays
      {60, day_period(2016, 12, 28), 9},  // across a year end
  };
  // Every weekly code, from a Wednesday: each week begins on its code's weekday.
  for (std::int32_t code = 50; code <= 57; ++code) cases.push_back({code, day_period(2017, 1, 4), 10});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(frequencies, date_column_test, ::testing::ValuesIn(date_cases()),
                         [](const ::testing::TestParamInfo<date_case>& info) {
                           return "code" + std::to_string(info.param.frequency) + "_" + std::to_string(info.index);
                         });

TEST_F(load_test, quarterly_member_of2017_starts_on_the_quarter_days) {
  set_member(30, 1171, 1174);
  create_files();
  ASSERT_EQ(load("DATE"), 0);
  EXPECT_EQ(column(0), (std::vector<double>{host_date(2017, 1, 1), host_date(2017, 4, 1), host_date(2017, 7, 1),
                                            host_date(2017, 10, 1)}));
}

TEST_F(load_test, single_observation_has_no_second_date) {
  set_member(10, 117, 117);
  create_files();
  ASSERT_EQ(load("DATE"), 0);
  EXPECT_EQ(state.first_date_value, host_date(2017, 1, 1));
  EXPECT_TRUE(is_host_missing(state.second_date_value));
  EXPECT_EQ(state.last_date_value, host_date(2017, 1, 1));
}

// A weekend first or last period of a WEEKDAY member: the member open counted the Monday
// after a weekend end, so the date column drops one observation; a weekend start begins the
// dates on the Monday after it.
struct weekend_case {
  const char* label = "";
  std::int32_t first = 0;
  std::int32_t last = 0;
  std::int32_t nobs_after = 0;
  double first_value = 0;
  double last_value = 0;
};

class weekend_test : public load_test, public ::testing::WithParamInterface<weekend_case> {};

TEST_P(weekend_test, weekend_ends_lower_the_count) {
  const weekend_case c = GetParam();
  set_member(60, c.first, c.last);
  const std::int32_t counted = member.nobs;
  create_files();
  std::vector<double> buffer(static_cast<std::size_t>(counted));
  DLXRECORD date = record_of("DATE");
  ASSERT_EQ(tsdlx::load_column(&date, buffer.data(), &member), 0);
  EXPECT_EQ(member.nobs, c.nobs_after);
  EXPECT_EQ(member.nobs_copy, counted);  // only nobs is lowered
  const std::vector<double> values = column(0);
  ASSERT_EQ(values.size(), static_cast<std::size_t>(c.nobs_after));
  EXPECT_EQ(values.front(), c.first_value);
  EXPECT_EQ(values.back(), c.last_value);
  for (double v : values) EXPECT_TRUE(weekday_of(v) != 0 && weekday_of(v) != 6) << v;
  for (std::size_t i = 1; i < values.size(); ++i) EXPECT_GT(values[i], values[i - 1]);
  EXPECT_EQ(state.last_date_value, c.last_value);
}

const weekend_case weekend_cases[] = {
    // Monday 2 January 2017 to Saturday 14 January: 11 counted, the ten weekdays kept.
    {.label = "saturday_end",
     .first = day_period(2017, 1, 2),
     .last = day_period(2017, 1, 14),
     .nobs_after = 10,
     .first_value = host_date(2017, 1, 2),
     .last_value = host_date(2017, 1, 13)},
    // Sunday 1 January to Friday 13 January: one less, starting on Monday 2 January.
    {.label = "sunday_start",
     .first = day_period(2017, 1, 1),
     .last = day_period(2017, 1, 13),
     .nobs_after = 9,
     .first_value = host_date(2017, 1, 2),
     .last_value = host_date(2017, 1, 12)},
    // Both ends on a weekend: lowered once.
    {.label = "both_weekend",
     .first = day_period(2017, 1, 1),
     .last = day_period(2017, 1, 14),
     .nobs_after = 10,
     .first_value = host_date(2017, 1, 2),
     .last_value = host_date(2017, 1, 13)},
    // Weekdays at both ends: nothing changes.
    {.label = "weekdays",
     .first = day_period(2017, 1, 3),
     .last = day_period(2017, 1, 12),
     .nobs_after = 8,
     .first_value = host_date(2017, 1, 3),
     .last_value = host_date(2017, 1, 12)},
};

INSTANTIATE_TEST_SUITE_P(weekday, weekend_test, ::testing::ValuesIn(weekend_cases),
                         [](const ::testing::TestParamInfo<weekend_case>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(load_test, invalid_first_period_fails_with_the_conversion_text) {
  set_member(30, 1171, 1174);
  state.first_period = 5;  // not a quarterly period number
  create_files();
  EXPECT_EQ(load("DATE"), tsdlx::status_engine_message);
  EXPECT_EQ(host.message_numbers(736), (std::vector<int>{140, 41}));
  EXPECT_EQ(message_text(), "Error in ConvertDlxDate routine");
  EXPECT_EQ(member.message_length, static_cast<std::int16_t>(message_text().size() + 1));
  EXPECT_TRUE(column_file().empty());
}

TEST_F(load_test, date_column_write_failure_is_reported) {
  set_member(40, 11701, 11712);
  create_files();
  files().fail_at(standin::utility_op::write, 1);
  EXPECT_EQ(load("DATE"), tsdlx::status_engine_message);
  EXPECT_EQ(host.message_numbers(736), (std::vector<int>{41}));
  EXPECT_EQ(message_text(), "Error in ztput routine");
  EXPECT_TRUE(host.log_contains("input or output operation failed"));
}

}  // namespace
}  // namespace member_load_tests
