// Frequency conversion by DLXGetData, checked against values worked out by hand from the
// sample CSV files (the numbers in the comments are the CSV's).
#include <gtest/gtest.h>

#include <cmath>

#include "tests/standin/dlxapi/test_support.h"

namespace {

using dlxtest::named;
using dlxtest::ymd;

constexpr double M = dlx_missing;

class conversion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new dlxtest::scratch_dir;
    const std::string data = dlxtest::sample_data_dir();
    ASSERT_EQ(dlxtest::build(dir->file("MIX"), {"--modified", "1000", "--data", data + "/monthly.csv", "--series",
                                                "AIRPASS,EMP_CHG,EMP_NONFRM", "--data", data + "/weekly.csv", "--data",
                                                data + "/quarterly.csv", "--series", "REALGDP,CPI", "--data",
                                                data + "/business.csv", "--series", "DJIA,NYSE_D"}),
              "");
  }
  static void TearDownTestSuite() { delete dir; }
  void SetUp() override { ASSERT_EQ(DLXOpenDatabase(dir->file("MIX").c_str()), dlx_ok); }
  void TearDown() override {
    DLXCloseDatabase();
    DLXSetAggregation(dlx_strict);
  }
  static std::vector<double> get(const char* series, std::int32_t first, std::int32_t last, std::int32_t frequency,
                                 std::int32_t mode) {
    EXPECT_EQ(DLXSetAggregation(mode), dlx_ok);
    DLXRECORD r = named(series);
    std::vector<double> out(dlx_max_values, -5.0);
    EXPECT_EQ(DLXGetData(nullptr, &r, first, last, frequency, out.data()), dlx_ok);
    out.resize(static_cast<std::size_t>(GetObsNum(first, last, frequency)));
    return out;
  }
  static dlxtest::scratch_dir* dir;
};
dlxtest::scratch_dir* conversion::dir = nullptr;

void expect_values(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] == M)
      EXPECT_EQ(got[i], M) << what << " value " << i;
    else
      EXPECT_NEAR(got[i], want[i], 1e-9 * std::fabs(want[i])) << what << " value " << i;
  }
}

TEST_F(conversion, sum_to_quarter_and_year) {
  // AIRPASS 1949: 112 118 132 | 129 121 135 | 148 148 136 | 119 104 118.
  for (std::int32_t mode : {dlx_strict, dlx_relaxed}) {
    expect_values(get("AIRPASS", 491, 494, 30, mode), {362, 385, 432, 341}, "quarters of 1949");
    expect_values(get("AIRPASS", 48, 49, 10, mode), {M, 1520}, "1948 and 1949");
  }
  // EMP_CHG is the monthly change of EMP_NONFRM: its 2007 sum is December 2007 (138411)
  // less December 2006 (137263).
  expect_values(get("EMP_CHG", 107, 107, 10, dlx_strict), {1148}, "2007");
}

TEST_F(conversion, strict_and_relaxed_on_the_weekly_gaps) {
  // CO2_W, weeks dated Saturdays from 1958-03-29 (316.1). April: 317.3 317.6 317.5 316.4.
  // May: 316.9, -, 317.5, 317.9, -. June: all four missing. March: only the 29th lies in the series.
  expect_values(get("CO2_W", 5803, 5806, 40, dlx_strict), {M, 317.2, M, M}, "strict");
  expect_values(get("CO2_W", 5803, 5806, 40, dlx_relaxed), {316.1, 317.2, (316.9 + 317.5 + 317.9) / 3, M}, "relaxed");
}

TEST_F(conversion, end_of_period_from_business_days) {
  // DJIA from 1980-01-01; January's last weekday 1980-01-31 closed at 875.85.
  expect_values(get("DJIA", 8001, 8001, 40, dlx_strict), {875.85}, "January 1980");
  // The week of code 51 (Monday..Friday) from 1980-01-28: 878.5 874.4 881.91 875.85 881.48.
  expect_values(get("DJIA", ymd(1980, 1, 30), ymd(1980, 1, 30), 51, dlx_strict), {881.48}, "week of 1980-01-28");
  // Weeks beginning Wednesday: 1980-01-30 .. 02-05 end on Tuesday the 5th.
  const std::vector<double> days = get("DJIA", ymd(1980, 2, 5), ymd(1980, 2, 5), 60, dlx_strict);
  expect_values(get("DJIA", ymd(1980, 1, 30), ymd(1980, 1, 30), 53, dlx_strict), days, "Wednesday week");
  // NYSE_D has holidays as gaps: 1990-01-01 lies before the series (1990-01-02), so the first
  // week of code 51 is incomplete: missing strictly, the four days' last value relaxed.
  const std::vector<double> week = get("NYSE_D", ymd(1990, 1, 1), ymd(1990, 1, 5), 60, dlx_strict);
  expect_values(get("NYSE_D", ymd(1990, 1, 3), ymd(1990, 1, 3), 51, dlx_strict), {M}, "strict first week");
  expect_values(get("NYSE_D", ymd(1990, 1, 3), ymd(1990, 1, 3), 51, dlx_relaxed), {week[4]}, "relaxed first week");
}

TEST_F(conversion, higher_frequencies_repeat_the_containing_period) {
  // REALGDP 1959Q1 2710.349, Q2 2778.801.
  expect_values(get("REALGDP", 5901, 5905, 40, dlx_strict), {2710.349, 2710.349, 2710.349, 2778.801, 2778.801},
                "months");
  // CO2_W's week 1958-03-29 (Saturday) .. 04-04 holds the weekdays 03-31 .. 04-04; 04-07 is in the next.
  expect_values(get("CO2_W", ymd(1958, 3, 28), ymd(1958, 4, 7), 60, dlx_strict),
                {M, 316.1, 316.1, 316.1, 316.1, 316.1, 317.3}, "weekdays");
  // A week of another weekday takes the week whose named Saturday it holds: the Sunday week
  // 1958-03-23 .. 29 holds the 29th.
  expect_values(get("CO2_W", ymd(1958, 3, 23), ymd(1958, 4, 6), 50, dlx_strict), {316.1, 317.3, 317.6}, "Sunday weeks");
  // A quarter to weeks named by their Wednesday: 1959-03-25 is in Q1, 1959-04-01 in Q2.
  expect_values(get("REALGDP", ymd(1959, 3, 25), ymd(1959, 4, 1), 53, dlx_strict), {2710.349, 2778.801}, "weeks");
}

// A week asked for from a monthly series takes the month of its first day, whichever day of
// the week the asked period numbers name. AIRPASS 1949: January 112, February 118; 1 January
// 1949 was a Saturday, in the Sunday week of 26 December 1948.
TEST_F(conversion, a_week_raised_from_months_takes_the_month_of_its_first_day) {
  const struct {
    std::int32_t first, last, frequency;
    std::vector<double> want;
    const char* what;
  } cases[] = {
      {ymd(1949, 1, 1), ymd(1949, 1, 29), 50, {M, 112, 112, 112, 112}, "Sunday weeks asked by their Saturdays"},
      {ymd(1948, 12, 26), ymd(1949, 1, 23), 50, {M, 112, 112, 112, 112}, "Sunday weeks asked by their Sundays"},
      {ymd(1949, 2, 5), ymd(1949, 2, 5), 57, {112}, "the Sunday week of 30 January"},
      {ymd(1949, 2, 1), ymd(1949, 2, 1), 53, {112}, "the Wednesday week of 26 January"},
      {ymd(1949, 2, 2), ymd(1949, 2, 9), 53, {118, 118}, "Wednesday weeks of February"},
      {ymd(1949, 1, 31), ymd(1949, 1, 31), 56, {112}, "the Saturday week of 29 January"},
  };
  for (const auto& c : cases)
    for (std::int32_t mode : {dlx_strict, dlx_relaxed})
      expect_values(get("AIRPASS", c.first, c.last, c.frequency, mode), c.want, c.what);
}

TEST_F(conversion, weeks_belong_to_the_month_of_their_periods_day) {
  // The Saturday weeks of April 1958 are named 5, 12, 19, 26 April: their average, whatever
  // days of March or May the weeks also cover.
  expect_values(get("CO2_W", 5804, 5804, 40, dlx_relaxed), {(317.3 + 317.6 + 317.5 + 316.4) / 4}, "April");
  // The same quarter from monthly averages and from the weekly series: a week is in the
  // quarter of the month of its Saturday.
  const std::vector<double> months = get("CO2_W", 5807, 5809, 40, dlx_relaxed);
  const std::vector<double> quarter = get("CO2_W", 583, 583, 30, dlx_relaxed);
  double sum = 0;
  int n = 0;
  std::vector<double> weeks = get("CO2_W", ymd(1958, 7, 5), ymd(1958, 9, 27), 56, dlx_strict);
  for (double v : weeks)
    if (v != M) {
      sum += v;
      ++n;
    }
  ASSERT_GT(n, 0);
  EXPECT_NEAR(quarter[0], sum / n, 1e-9);
  EXPECT_EQ(months.size(), 3u);
}

}  // namespace
