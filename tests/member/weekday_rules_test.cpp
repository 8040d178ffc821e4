// Two calendar rules of the series loader, each held against the rule it replaces or
// complements, over every weekday:
// - a daily member's ends: the member open moves START= and END= on a weekend to the nearest
//   weekday inside the range; the loader's own weekend rule (one observation less, the dates
//   from the Monday after a weekend start) gives the same records from the unmoved ends except
//   for a weekend START= with a weekday END=, where it loses the last weekday;
// - a weekly member with START= inside its week: the one-week correction the loader takes from
//   the DLX API keeps every value on its own DATE for every WEEK.k and every day of START=,
//   where the fixed rule "START= more than 7 minus the shift days into its week" would take the
//   data one week early.
#include "tests/member/load_fixture.h"

namespace member_load_tests {
namespace {

using tsdlx_test::civil_of;

std::int32_t period_of(double date) {
  const auto c = civil_of(static_cast<std::int64_t>(date));
  return day_period(c.year, c.month, c.day);
}

std::vector<double> counting_from(std::size_t n, double first) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = first + static_cast<double>(i);
  return v;
}

// The first weekday on or after a date (forward) or on or before it.
double weekday_on(double date, bool forward) {
  while (weekday_of(date) == 0 || weekday_of(date) == 6) date += forward ? 1 : -1;
  return date;
}

struct loaded {
  std::vector<double> dates;
  std::vector<double> values;
  std::int32_t nobs;
};

class weekday_rules : public load_test {
 protected:
  // Loads DATE and the series D of a daily member from `first` to `last` (host dates), with
  // START= and END= given as `start` and `end`.
  loaded load_daily(double first, double last, double start, double end) {
    const auto s = civil_of(static_cast<std::int64_t>(start));
    const auto e = civil_of(static_cast<std::int64_t>(end));
    library.start_date = (s.year * 100 + s.month) * 100 + s.day;
    library.end_date = (e.year * 100 + e.month) * 100 + e.day;
    state = tsdlx::member_state{};
    member.nobs = member.nobs_copy = 0;
    set_member(dlx_daily, period_of(first), period_of(last));
    state.first_date = first;
    state.last_date = last;
    create_files();
    loaded out{};
    EXPECT_EQ(load("DATE"), 0) << message_text();
    EXPECT_EQ(load("D"), 0) << message_text();
    out.dates = column(0);
    out.values = column(1);
    out.nobs = member.nobs;
    return out;
  }
};

// Every START= from Monday 9 to Sunday 15 January 2017 and every END= from Monday 23 to
// Sunday 29 January. The moved ends give every weekday of the range, each with its own value.
// From the unmoved ends the loader's weekend rule gives the same records when END= is on a
// weekend, and loses the last weekday when only START= is.
TEST_F(weekday_rules, daily_weekend_ends_give_the_records_of_the_weekdays_they_move_to) {
  const double series_first = host_date(2017, 1, 2);  // Monday
  // One value per weekday, numbered from 1.
  open_database({{"D", dlx_daily, day_period(2017, 1, 2), counting_from(40, 1)}});
  int weekend_cases = 0;
  int lost_last_day = 0;
  for (int s = 0; s < 7; ++s) {
    for (int e = 0; e < 7; ++e) {
      const double start = host_date(2017, 1, 9) + s;
      const double end = host_date(2017, 1, 23) + e;
      SCOPED_TRACE("START= 2017-01-" + std::to_string(9 + s) + ", END= 2017-01-" + std::to_string(23 + e));
      const double moved_start = weekday_on(start, true);
      const double moved_end = weekday_on(end, false);
      const loaded snapped = load_daily(moved_start, moved_end, start, end);
      if (moved_start != start || moved_end != end) {
        ++weekend_cases;
        const loaded raw = load_daily(start, end, start, end);
        if (moved_start != start && moved_end == end) {
          // A weekend START= with a weekday END=: the DLX API does not count the weekend
          // start, the weekend rule takes one observation off all the same, and the last
          // weekday is lost. This is why the member open moves the ends.
          ++lost_last_day;
          std::vector<double> short_dates = snapped.dates, short_values = snapped.values;
          if (!short_dates.empty()) short_dates.pop_back();
          if (!short_values.empty()) short_values.pop_back();
          EXPECT_EQ(raw.dates, short_dates);
          EXPECT_EQ(raw.values, short_values);
        } else {
          EXPECT_EQ(raw.nobs, snapped.nobs);
          EXPECT_EQ(raw.dates, snapped.dates);
          EXPECT_EQ(raw.values, snapped.values);
        }
      }
      // The moved ends' records: every weekday from the moved START= to the moved END=, each
      // with the value of its own day.
      ASSERT_FALSE(snapped.dates.empty());
      EXPECT_EQ(snapped.dates.front(), moved_start);
      EXPECT_EQ(snapped.dates.back(), moved_end);
      for (std::size_t i = 0; i < snapped.dates.size(); ++i) {
        const double d = snapped.dates[i];
        EXPECT_NE(weekday_of(d), 0);
        EXPECT_NE(weekday_of(d), 6);
        // Weekdays from the series' first Monday: five per whole week, then the days of the
        // week the date lies in.
        const auto days = static_cast<std::int64_t>(d - series_first);
        const double own = static_cast<double>(days / 7 * 5 + days % 7 + 1);
        if (i < snapped.values.size()) {
          EXPECT_EQ(snapped.values[i], own) << "observation " << i;
        }
      }
    }
  }
  EXPECT_EQ(weekend_cases, 7 * 7 - 5 * 5);
  EXPECT_EQ(lost_last_day, 2 * 5);
}

// Every WEEK.k (codes 50 to 56: weeks from Sunday to Saturday) and START= on every day of its
// week: the values sit on their own DATEs. Beside it, the fixed rule is worked out for each
// case; it would take the data one week early in the cases it marks, and these are many.
TEST_F(weekday_rules, weekly_start_inside_its_week_keeps_values_on_their_dates_for_every_week_k) {
  int fixed_rule_off = 0;
  std::vector<std::string> off_cases;
  for (std::int32_t code = 50; code <= 56; ++code) {
    const std::int32_t shift = code - 50;                       // zero-based: 0 Sunday ... 6 Saturday
    const double series_first = host_date(2016, 12, 4) + shift;  // a week start of this WEEK.k
    open_database({{"W", code, period_of(series_first), counting_from(30, 1)}}, "W" + std::to_string(code));
    for (int offset = 0; offset < 7; ++offset) {
      const std::string label = "WEEK." + std::to_string(shift + 1) + ", START= " + std::to_string(offset) +
                                " days into its week";
      SCOPED_TRACE(label);
      const double week_start = series_first + 35;  // the sixth week
      const double start = week_start + offset;
      const double end = week_start + 7 * 7;
      const auto s = civil_of(static_cast<std::int64_t>(start));
      const auto e = civil_of(static_cast<std::int64_t>(end));
      library.start_date = (s.year * 100 + s.month) * 100 + s.day;
      library.end_date = (e.year * 100 + e.month) * 100 + e.day;
      state = tsdlx::member_state{};
      set_member(code, period_of(start), period_of(end));
      state.first_date = start;
      state.last_date = end;
      create_files();
      ASSERT_EQ(load("DATE"), 0) << message_text();
      EXPECT_EQ(state.first_date_value, week_start);
      ASSERT_EQ(load("W"), 0) << message_text();
      const std::vector<double> dates = column(0);
      const std::vector<double> values = column(1);
      ASSERT_FALSE(values.empty());
      for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i], (dates[i] - series_first) / 7 + 1) << "observation " << i;
      }
      // The fixed rule: one week less when the whole days from the first DATE to START= exceed
      // 7 minus the shift.
      const bool fixed_rule_corrects = (start - state.first_date_value) > 7 - shift;
      if (fixed_rule_corrects) {
        ++fixed_rule_off;
        off_cases.push_back(label);
      }
    }
    DLXCloseDatabase();
  }
  // The fixed rule would move the data a week away from their dates in these cases: WEEK.k
  // with START= more than 8 - k days into its week.
  EXPECT_EQ(fixed_rule_off, 0 + 0 + 1 + 2 + 3 + 4 + 5) << testing::PrintToString(off_cases);
}

}  // namespace
}  // namespace member_load_tests
