// Series columns: values placed on the member's periods with missing values before and
// after the series, the missing mark, START= and END=, the buffer limit and the failures.
#include <bit>
#include <cmath>
#include <limits>

#include "tests/member/load_fixture.h"

namespace member_load_tests {
namespace {

using tsdlx::status_engine_message;

std::vector<double> iota_values(std::size_t n, double first = 1.0) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = first + static_cast<double>(i);
  return v;
}

// Column values with missing values shown as NaN-free markers, for readable comparisons.
constexpr double shown_missing = -999.0;
std::vector<double> shown(const std::vector<double>& column) {
  std::vector<double> out;
  for (double v : column) out.push_back(is_host_missing(v) ? shown_missing : v);
  return out;
}

TEST_F(load_test, series_sits_on_the_member_periods_with_missing_values_around) {
  // Monthly member January to December 2017; LATE runs April to October (3 before, 2 after).
  open_database({{"FULL", 40, 11701, iota_values(12, 100)}, {"LATE", 40, 11704, iota_values(7)}});
  set_member(40, 11701, 11712);
  create_files();
  ASSERT_EQ(load("DATE"), 0);
  ASSERT_EQ(load("FULL"), 0) << message_text();
  ASSERT_EQ(load("LATE"), 0) << message_text();
  EXPECT_EQ(column(1), iota_values(12, 100));
  const double m = shown_missing;
  EXPECT_EQ(shown(column(2)), (std::vector<double>{m, m, m, 1, 2, 3, 4, 5, 6, 7, m, m}));
  EXPECT_TRUE(host.messages().empty());
  EXPECT_TRUE(host.faults().empty());
  // The DLX buffer goes back to the work pool after every call.
  EXPECT_EQ(host.work_pool()->live_count(), 0u);
}

TEST_F(load_test, missing_mark_becomes_the_host_missing_value) {
  const double mark = 1.0e9;
  const double below = std::nextafter(mark, 0.0);
  const double above = std::nextafter(mark, 2.0e9);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // NaNs of other bit patterns: a signalling NaN, a negative one, one that reads as the host's
  // special missing value .A, and one with payload bits.
  const double signalling = std::numeric_limits<double>::signaling_NaN();
  const double negative = std::bit_cast<double>(0xFFF8000000000000ULL);
  const double special_a = std::bit_cast<double>(0xFFFFBE0000000000ULL);
  const double payload = std::bit_cast<double>(0x7FF0000000C0FFEEULL);
  open_database(
      {{"MARKS", 10, 100, {mark, below, above, nan, inf, -mark, 0.0, signalling, negative, special_a, payload}}});
  set_member(10, 100, 110);
  create_files();
  ASSERT_EQ(load("DATE"), 0);
  ASSERT_EQ(load("MARKS"), 0) << message_text();
  const std::vector<double> values = column(1);
  ASSERT_EQ(values.size(), 11u);
  EXPECT_TRUE(is_host_missing(values[0]));
  EXPECT_EQ(values[1], below);
  EXPECT_EQ(values[2], above);
  EXPECT_EQ(values[4], inf);
  EXPECT_EQ(values[5], -mark);
  EXPECT_EQ(values[6], 0.0);
  for (std::size_t i : {3u, 7u, 8u, 9u, 10u}) EXPECT_TRUE(is_host_missing(values[i])) << "NaN at " << i;
}

// START= and END= as the member open leaves them: the member's periods already cut to the
// requested range, the library's dates YYYYMMDD (or -1 when not in effect).
struct range_case {
  const char* label = "";
  std::int32_t start_date = 0;
  std::int32_t end_date = 0;
  std::int32_t first_period = 0;  // of the member, monthly
  std::int32_t last_period = 0;
  std::vector<double> expected = {};  // the series column
};

class range_test : public load_test, public ::testing::WithParamInterface<range_case> {};

TEST_P(range_test, series_is_cut_to_the_requested_range) {
  const range_case& c = GetParam();
  open_database({{"S", 40, 11701, iota_values(12)}});
  library.start_date = c.start_date;
  library.end_date = c.end_date;
  set_member(40, c.first_period, c.last_period);
  create_files();
  ASSERT_EQ(load("DATE"), 0);
  EXPECT_EQ(state.first_date_value, host_date(2017, c.first_period % 100, 1));
  ASSERT_EQ(load("S"), 0) << message_text();
  EXPECT_EQ(shown(column(1)), c.expected);
}

const range_case series_ranges[] = {
    {.label = "start",
     .start_date = 20170315,
     .end_date = 0,
     .first_period = 11703,
     .last_period = 11712,
     .expected = iota_values(10, 3)},
    {.label = "end",
     .start_date = 0,
     .end_date = 20170930,
     .first_period = 11701,
     .last_period = 11709,
     .expected = iota_values(9, 1)},
    {.label = "both",
     .start_date = 20170201,
     .end_date = 20170531,
     .first_period = 11702,
     .last_period = 11705,
     .expected = iota_values(4, 2)},
    // -1: the member's own first and last periods stand in.
    {.label = "start_not_in_effect",
     .start_date = -1,
     .end_date = 0,
     .first_period = 11701,
     .last_period = 11712,
     .expected = iota_values(12)},
    {.label = "end_not_in_effect",
     .start_date = 0,
     .end_date = -1,
     .first_period = 11701,
     .last_period = 11712,
     .expected = iota_values(12)},
};

INSTANTIATE_TEST_SUITE_P(start_end, range_test, ::testing::ValuesIn(series_ranges),
                         [](const ::testing::TestParamInfo<range_case>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(load_test, quarterly_member_aggregates_a_monthly_series) {
  // The API converts to the member's frequency: a monthly series summed into quarters.
  open_database({{"M", 40, 11701, iota_values(12)}});
  set_member(30, 1171, 1174);
  create_files();
  DLXRECORD m = record_of("M");
  ASSERT_EQ(load("DATE"), 0);
  ASSERT_EQ(load(m), 0) << message_text();
  EXPECT_EQ(column(1), (std::vector<double>{2, 5, 8, 11}));  // averages of the months
}

// A weekly member with START= in effect: the series is fetched from the START= week on.
TEST_F(load_test, weekly_member_with_start_takes_the_series_from_the_start_week) {
  // Sunday weeks from 1 January 2017, 20 of them; START= 5 February, END= 26 March.
  open_database(
      {{"W", 50, day_period(2017, 1, 1), iota_values(20)}, {"LATE", 50, day_period(2017, 2, 19), iota_values(10, 50)}});
  library.start_date = 20170205;
  library.end_date = 20170326;
  set_member(50, day_period(2017, 2, 5), day_period(2017, 3, 26));
  ASSERT_EQ(member.nobs, 8);
  state.first_date = host_date(2017, 2, 5);
  state.last_date = host_date(2017, 3, 26);
  create_files();
  ASSERT_EQ(load("DATE"), 0);
  EXPECT_EQ(state.first_date_value, host_date(2017, 2, 5));
  ASSERT_EQ(load("W"), 0) << message_text();
  EXPECT_EQ(column(1), iota_values(8, 6));  // weeks 6 to 13 of the series
  // A series that begins after START=: missing until its first week.
  ASSERT_EQ(load("LATE"), 0) << message_text();
  const double m = shown_missing;
  EXPECT_EQ(shown(column(2)), (std::vector<double>{m, m, 50, 51, 52, 53, 54, 55}));
}

// START= on any day of its week: the data still start with the week that holds START=, so
// every value stays on its own DATE (a week counted ahead would show last week's value).
TEST_F(load_test, weekly_member_with_start_inside_its_week_keeps_the_data_on_their_dates) {
  // Saturday weeks (code 56) from Saturday 3 December 2016, 20 of them: value i in week i.
  open_database({{"W", 56, day_period(2016, 12, 3), iota_values(20)}});
  for (int offset = 0; offset < 7; ++offset) {
    SCOPED_TRACE("START= " + std::to_string(offset) + " days into its week");
    const int start_day = 7 + offset;  // the week of Saturday 7 January 2017, the sixth week
    library.start_date = 20170100 + start_day;
    library.end_date = 20170225;
    state = tsdlx::member_state{};
    set_member(56, day_period(2017, 1, start_day), day_period(2017, 2, 25));
    state.first_date = host_date(2017, 1, start_day);
    state.last_date = host_date(2017, 2, 25);
    create_files();
    ASSERT_EQ(load("DATE"), 0) << message_text();
    EXPECT_EQ(state.first_date_value, host_date(2017, 1, 7));
    ASSERT_EQ(load("W"), 0) << message_text();
    const std::vector<double> values = column(1);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.front(), 6) << "first value belongs to the week of 7 January";
    const std::vector<double> dates = column(0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ((dates[i] - host_date(2016, 12, 3)) / 7 + 1, values[i]) << "observation " << i;
    }
  }
}

TEST_F(load_test, weekly_member_with_start_converts_a_lower_frequency_series) {
  // FORCE=FREQ: a monthly series shown in Sunday weeks; each week takes its month's value.
  open_database({{"M", 40, 11701, iota_values(6)}});
  library.start_date = 20170205;
  library.end_date = 20170326;
  set_member(50, day_period(2017, 2, 5), day_period(2017, 3, 26));
  state.first_date = host_date(2017, 2, 5);
  state.last_date = host_date(2017, 3, 26);
  create_files();
  ASSERT_EQ(load("DATE"), 0);
  ASSERT_EQ(load("M"), 0) << message_text();
  EXPECT_EQ(column(1), (std::vector<double>{2, 2, 2, 2, 3, 3, 3, 3}));
}

TEST_F(load_test, weekday_member_with_saturday_end_keeps_the_lowered_count) {
  // Monday 2 to Saturday 7 January: six counted, five kept; the series ends on Friday.
  open_database({{"D", 60, day_period(2017, 1, 2), iota_values(5)}});
  set_member(60, day_period(2017, 1, 2), day_period(2017, 1, 7));
  ASSERT_EQ(member.nobs, 6);
  create_files();
  ASSERT_EQ(load("DATE"), 0);
  ASSERT_EQ(member.nobs, 5);
  // The column holds exactly the five remaining observations: nothing may be written past it.
  ASSERT_EQ(load("D"), 0) << message_text();
  EXPECT_EQ(column(1), iota_values(5));
  EXPECT_EQ(column_file().size(), 10u);
}

TEST_F(load_test, series_beginning_after_the_end_is_all_missing) {
  // END= cuts the member at June; the series starts in September.
  open_database({{"A", 40, 11701, iota_values(12)}, {"B", 40, 11709, iota_values(4)}});
  library.end_date = 20170630;
  set_member(40, 11701, 11706);
  create_files();
  ASSERT_EQ(load("DATE"), 0);
  ASSERT_EQ(load("B"), 0) << message_text();
  for (double v : column(1)) EXPECT_TRUE(is_host_missing(v));
  EXPECT_TRUE(host.messages().empty());
}

TEST_F(load_test, member_of21000_periods_loads_and_one_more_is_refused) {
  // Monthly from January 1901: 21000 months end in December 3650.
  open_database({{"BIG", 40, 101, iota_values(21000)}, {"BIGGER", 40, 101, iota_values(21001)}});
  set_member(40, 101, GetDate(101, 21000, 40));
  ASSERT_EQ(member.nobs, 21000);
  create_files();
  ASSERT_EQ(load("DATE"), 0);
  ASSERT_EQ(load("BIG"), 0) << message_text();
  const std::vector<double> big = column(1);
  EXPECT_EQ(big.front(), 1.0);
  EXPECT_EQ(big.back(), 21000.0);

  set_member(40, 101, GetDate(101, 21001, 40));
  EXPECT_EQ(load("BIGGER"), status_engine_message);
  EXPECT_EQ(host.message_numbers(736), (std::vector<int>{130}));
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].args, (std::vector<std::string>{"21001"}));
  EXPECT_EQ(message_text(), "Error in allocating observation buffer: NOBS exceeds the DLX_BUF limit");
  EXPECT_EQ(member.message_length, static_cast<std::int16_t>(message_text().size() + 1));
}

// Failures of a series column: message, text in the member's message area, nothing written.
struct failure_case {
  const char* label = "";
  std::int32_t member_first = 0;  // monthly member
  std::int32_t member_last = 0;
  std::int32_t nobs_change = 0;  // added to nobs after DATE
  std::string series = {};       // "" = a series the database does not hold
  std::vector<int> messages = {};
  const char* text = "";
};

class series_failure_test : public load_test, public ::testing::WithParamInterface<failure_case> {};

TEST_P(series_failure_test, failure_leaves_its_text) {
  const failure_case& c = GetParam();
  open_database({{"S", 40, 11701, iota_values(12)}});
  set_member(40, c.member_first, c.member_last);
  create_files();
  ASSERT_EQ(load("DATE"), 0);
  member.nobs += c.nobs_change;
  const std::size_t before = column_file().size();
  DLXRECORD r{};
  if (c.series.empty()) {
    r = record_of("S");
    std::memcpy(r.VarName, "NOSUCH\0\0\0\0\0", 12);
  } else {
    r = record_of(c.series);
  }
  EXPECT_EQ(load(r), status_engine_message);
  EXPECT_EQ(host.message_numbers(736), c.messages);
  EXPECT_EQ(message_text(), c.text);
  EXPECT_EQ(member.message_length, static_cast<std::int16_t>(std::strlen(c.text) + 1));
  EXPECT_EQ(column_file().size(), before);
  EXPECT_EQ(host.work_pool()->live_count(), 0u);
}

const failure_case series_failures[] = {
    // The series begins before the member: a negative leading count.
    {.label = "lead_negative",
     .member_first = 11703,
     .member_last = 11712,
     .nobs_change = 0,
     .series = "S",
     .messages = {401},
     .text = "Error in GetObsNum routine"},
    // The series ends after the member, with no START=/END= to align on.
    {.label = "trailing_negative",
     .member_first = 11701,
     .member_last = 11710,
     .nobs_change = 0,
     .series = "S",
     .messages = {401},
     .text = "Error in GetObsNum routine"},
    // The member counts more observations than the series and its gaps fill.
    {.label = "count_mismatch",
     .member_first = 11701,
     .member_last = 11712,
     .nobs_change = 1,
     .series = "S",
     .messages = {131},
     .text = "Error in GetObsNum routine"},
    {.label = "no_such_series",
     .member_first = 11701,
     .member_last = 11712,
     .nobs_change = 0,
     .series = "",
     .messages = {41},
     .text = "Error in DLXGetData routine"},
};

INSTANTIATE_TEST_SUITE_P(failures, series_failure_test, ::testing::ValuesIn(series_failures),
                         [](const ::testing::TestParamInfo<failure_case>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(load_test, count_mismatch_names_the_observation_count) {
  open_database({{"S", 40, 11701, iota_values(12)}});
  set_member(40, 11701, 11712);
  create_files();
  ASSERT_EQ(load("DATE"), 0);
  member.nobs = 13;
  EXPECT_EQ(load("S"), status_engine_message);
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].args, (std::vector<std::string>{"13"}));
}

TEST_F(load_test, overshooting_count_is_refused_without_writing_past_the_column) {
  // A WEEKDAY member cut by an END= beyond its last period: the same-position alignment takes
  // nobs values, but the series begins one day into the member, so they would not fit.
  open_database({{"D", 60, day_period(2017, 1, 10), iota_values(9)}});
  library.end_date = 20170120;
  set_member(60, day_period(2017, 1, 9), day_period(2017, 1, 13));
  create_files();
  ASSERT_EQ(load("DATE"), 0);
  EXPECT_EQ(load("D"), status_engine_message);
  EXPECT_EQ(host.message_numbers(736), (std::vector<int>{131}));
  EXPECT_EQ(message_text(), "Error in GetObsNum routine");
}

TEST_F(load_test, same_alignment_takes_the_member_count_when_the_series_runs_on) {
  // WEEKDAY member Monday 9 to Friday 13 January with END= beyond it; the series runs on
  // to the 20th: the column takes the member's five days.
  open_database({{"D", 60, day_period(2017, 1, 9), iota_values(10)}});
  library.end_date = 20170120;
  set_member(60, day_period(2017, 1, 9), day_period(2017, 1, 13));
  create_files();
  ASSERT_EQ(load("DATE"), 0);
  ASSERT_EQ(load("D"), 0) << message_text();
  EXPECT_EQ(column(1), iota_values(5));
}

TEST_F(load_test, series_column_write_failure) {
  open_database({{"S", 40, 11701, iota_values(12)}});
  set_member(40, 11701, 11712);
  create_files();
  ASSERT_EQ(load("DATE"), 0);
  files().fail_at(standin::utility_op::write, 1);
  EXPECT_EQ(load("S"), status_engine_message);
  EXPECT_EQ(host.message_numbers(736), (std::vector<int>{41}));
  EXPECT_EQ(message_text(), "Error in ztput routine");
  EXPECT_TRUE(host.log_contains("input or output operation failed"));
}

// The DLX buffer is the module's own: a series loads with no memory to be had from the host,
// and what the previous series left in the buffer does not show through.
TEST_F(load_test, dlx_buffer_takes_no_memory) {
  open_database({{"L", 40, 11701, std::vector<double>(12, 7.0)}, {"S", 40, 11701, iota_values(12)}});
  set_member(40, 11701, 11712);
  create_files();
  ASSERT_EQ(load("DATE"), 0);
  ASSERT_EQ(load("L"), 0);
  host.pools().fail_from(1);
  EXPECT_EQ(load("S"), 0) << message_text();
  EXPECT_EQ(host.pools().injected_failures(), 0u);
  host.pools().clear_failures();
  EXPECT_EQ(column(2), iota_values(12));
}

}  // namespace
}  // namespace member_load_tests
