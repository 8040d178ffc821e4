// Random cross-checks of advancing and counting against a reference written here: every
// interval is a numbering of days into blocks, computed from the standard library's civil
// calendar and ISO weekdays (or, for workdays, from a table made by walking day by day), and
// the start of a block is found by searching that numbering. Dates run from 1582 to 2200.
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "interval_fixture.h"

namespace interval_test {
namespace {

using tsdlx::interval_descriptor;

// The family selects the numbering rule in reference::block. Blocks of week begin on Sunday and
// those of weekv on Monday, while retail and yearv are built on ISO weeks.
enum class family { day, week, weekv, weekday, tenday, semimonth, months, retail, yearv };

// The meaning of each name is spelled out by hand here, so the reference does not depend on the
// library's parser. The test asserts that the parsed multiplier and shift agree with it.
struct reference_interval {
  const char* name = "";
  family kind = family::day;
  int multiplier = 1;
  // The unit depends on the family: days for day, week and weekv, workdays for weekday, thirds or
  // halves of a month for tenday and semimonth, months for months and retail, and weeks for yearv.
  // DAY3.2 is stored as shift 1.
  int shift = 0;               // stored, zero-based
  int months = 1;              // months: months per base interval (1, 3, 6, 12)
  int pattern = 0;             // retail: 445, 454 or 544
  const char* weekend = "17";  // weekday: the weekend days, 1 Sunday ... 7 Saturday
};

// Designated initializers must follow the order in which the members are declared. Shifts stay
// below the block length in their own unit, as in WEEK3.15 with 14 of 21 days or YEARV2.60 with 59
// of 104 weeks.
const std::vector<reference_interval> intervals = {
    {.name = "DAY", .kind = family::day, .multiplier = 1, .shift = 0},
    {.name = "DAY3", .kind = family::day, .multiplier = 3, .shift = 0},
    {.name = "DAY3.2", .kind = family::day, .multiplier = 3, .shift = 1},
    {.name = "DAY10.8", .kind = family::day, .multiplier = 10, .shift = 7},
    {.name = "WEEK", .kind = family::week, .multiplier = 1, .shift = 0},
    {.name = "WEEK.1", .kind = family::week, .multiplier = 1, .shift = 0},
    {.name = "WEEK.2", .kind = family::week, .multiplier = 1, .shift = 1},
    {.name = "WEEK.3", .kind = family::week, .multiplier = 1, .shift = 2},
    {.name = "WEEK.4", .kind = family::week, .multiplier = 1, .shift = 3},
    {.name = "WEEK.5", .kind = family::week, .multiplier = 1, .shift = 4},
    {.name = "WEEK.6", .kind = family::week, .multiplier = 1, .shift = 5},
    {.name = "WEEK.7", .kind = family::week, .multiplier = 1, .shift = 6},
    {.name = "WEEK2.3", .kind = family::week, .multiplier = 2, .shift = 2},
    {.name = "WEEK3.15", .kind = family::week, .multiplier = 3, .shift = 14},
    {.name = "WEEKV", .kind = family::weekv, .multiplier = 1, .shift = 0},
    {.name = "WEEKV.3", .kind = family::weekv, .multiplier = 1, .shift = 2},
    {.name = "WEEKV2.10", .kind = family::weekv, .multiplier = 2, .shift = 9},
    {.name = "WEEKDAY", .kind = family::weekday, .multiplier = 1, .shift = 0, .weekend = "17"},
    {.name = "WEEKDAY1W", .kind = family::weekday, .multiplier = 1, .shift = 0, .weekend = "1"},
    {.name = "WEEKDAY67W", .kind = family::weekday, .multiplier = 1, .shift = 0, .weekend = "67"},
    {.name = "WEEKDAY246W", .kind = family::weekday, .multiplier = 1, .shift = 0, .weekend = "246"},
    {.name = "WEEKDAY123456W", .kind = family::weekday, .multiplier = 1, .shift = 0, .weekend = "123456"},
    {.name = "WEEKDAY3.2", .kind = family::weekday, .multiplier = 3, .shift = 1, .weekend = "17"},
    {.name = "WEEKDAY17W5", .kind = family::weekday, .multiplier = 5, .shift = 0, .weekend = "17"},
    {.name = "WEEKDAY1W10.7", .kind = family::weekday, .multiplier = 10, .shift = 6, .weekend = "1"},
    {.name = "TENDAY", .kind = family::tenday, .multiplier = 1, .shift = 0},
    {.name = "TENDAY3.2", .kind = family::tenday, .multiplier = 3, .shift = 1},
    {.name = "SEMIMONTH", .kind = family::semimonth, .multiplier = 1, .shift = 0},
    {.name = "SEMIMONTH2.2", .kind = family::semimonth, .multiplier = 2, .shift = 1},
    {.name = "MONTH", .kind = family::months, .multiplier = 1, .shift = 0, .months = 1},
    {.name = "MONTH3.2", .kind = family::months, .multiplier = 3, .shift = 1, .months = 1},
    {.name = "MONTH12.5", .kind = family::months, .multiplier = 12, .shift = 4, .months = 1},
    {.name = "QTR", .kind = family::months, .multiplier = 1, .shift = 0, .months = 3},
    {.name = "QTR.2", .kind = family::months, .multiplier = 1, .shift = 1, .months = 3},
    {.name = "QTR2.5", .kind = family::months, .multiplier = 2, .shift = 4, .months = 3},
    {.name = "SEMIYEAR", .kind = family::months, .multiplier = 1, .shift = 0, .months = 6},
    {.name = "SEMIYEAR.4", .kind = family::months, .multiplier = 1, .shift = 3, .months = 6},
    {.name = "YEAR", .kind = family::months, .multiplier = 1, .shift = 0, .months = 12},
    {.name = "YEAR.7", .kind = family::months, .multiplier = 1, .shift = 6, .months = 12},
    {.name = "YEAR2.13", .kind = family::months, .multiplier = 2, .shift = 12, .months = 12},
    {.name = "YEARV", .kind = family::yearv, .multiplier = 1, .shift = 0},
    {.name = "YEARV.10", .kind = family::yearv, .multiplier = 1, .shift = 9},
    {.name = "YEARV2.60", .kind = family::yearv, .multiplier = 2, .shift = 59},
    {.name = "R445MON", .kind = family::retail, .multiplier = 1, .shift = 0, .months = 1, .pattern = 445},
    {.name = "R454MON2.1", .kind = family::retail, .multiplier = 2, .shift = 0, .months = 1, .pattern = 454},
    {.name = "R544MON", .kind = family::retail, .multiplier = 1, .shift = 0, .months = 1, .pattern = 544},
    {.name = "R445QTR", .kind = family::retail, .multiplier = 1, .shift = 0, .months = 3, .pattern = 445},
    {.name = "R454QTR.2", .kind = family::retail, .multiplier = 1, .shift = 1, .months = 3, .pattern = 454},
    {.name = "R544QTR2.4", .kind = family::retail, .multiplier = 2, .shift = 3, .months = 3, .pattern = 544},
    {.name = "R445YR", .kind = family::retail, .multiplier = 1, .shift = 0, .months = 12, .pattern = 445},
    {.name = "R454YR.3", .kind = family::retail, .multiplier = 1, .shift = 2, .months = 12, .pattern = 454},
    {.name = "R544YR2.15", .kind = family::retail, .multiplier = 2, .shift = 14, .months = 12, .pattern = 544},
};

// Rounds towards minus infinity, so that positions before 1960 fall into blocks of full length.
// Plain integer division would turn -1 / 3 into 0 and merge the blocks on both sides of zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // The detour through double is exact only for operands below 2^53, far above the day and month
  // numbers used here.
  return static_cast<std::int64_t>(std::floor(static_cast<double>(a) / static_cast<double>(b)));
}

// Day 0 of the library's day count; earlier dates are negative.
const std::chrono::sys_days epoch_1960 = std::chrono::year{1960} / std::chrono::January / 1;

std::chrono::sys_days sys_of(std::int64_t day) { return epoch_1960 + std::chrono::days{day}; }

// The year is the one the ISO week belongs to, which near 1 January can differ from the calendar
// year.
struct iso_date {
  int year;
  int week;
};
// ISO week of a day: the year and week of the Thursday of its Monday-based week.
iso_date iso_of(std::int64_t day) {
  using namespace std::chrono;
  const sys_days d = sys_of(day);
  const unsigned iso_weekday = weekday{d}.iso_encoding();  // 1 Monday ... 7 Sunday
  // The cast to int keeps 4 - 7 from wrapping round as unsigned. For Sunday 1 January 2023 the
  // step is -3, giving Thursday 29 December 2022; that is 362 days after 1 January, and 362 / 7 +
  // 1 is week 52.
  const sys_days thursday = d + days{4 - static_cast<int>(iso_weekday)};
  const year y = year_month_day{thursday}.year();
  const sys_days january_1 = y / January / 1;
  return {static_cast<int>(y), static_cast<int>((thursday - january_1).count() / 7 + 1)};
}

// Entry i is the number of weeks before retail month i + 1, with rows in the order 445, 454, 544
// that block relies on. Each quarter has 13 weeks. Nothing limits month 12, so week 53 falls into
// it.
constexpr int retail_weeks_before[3][12] = {
    {0, 4, 8, 13, 17, 21, 26, 30, 34, 39, 43, 47},
    {0, 4, 9, 13, 17, 22, 26, 30, 35, 39, 43, 48},
    {0, 5, 9, 13, 18, 22, 26, 31, 35, 39, 44, 48},
};

// Workday ordinals made by walking from day 0 in both directions.
class workday_table {
 public:
  // The table has to cover all days that reference::start may probe; that search stays 10 days
  // inside both ends.
  static constexpr std::int64_t first = -150000;  // 1549
  static constexpr std::int64_t last = 95000;     // 2220
  explicit workday_table(const std::string& weekend) {
    // Digits 1 to 7 become indexes 0 to 6, which match c_encoding, where Sunday is 0.
    for (char c : weekend) weekend_[c - '1'] = true;
    // Filling with zeros also sets the ordinal of day 0, the value both walks below start from.
    ordinal_.assign(static_cast<std::size_t>(last - first + 1), 0);
    // A day adds 1 only if it is itself a workday, so weekend days repeat the ordinal of the
    // workday before them.
    for (std::int64_t d = 1; d <= last; ++d) at(d) = at(d - 1) + (is_workday(d) ? 1 : 0);
    // Going down, the step depends on the later day, d + 1, which undoes the rule of the upward
    // walk. With Friday, day 0, a workday, Thursday gets -1.
    for (std::int64_t d = -1; d >= first; --d) at(d) = at(d + 1) - (is_workday(d + 1) ? 1 : 0);
  }
  bool is_workday(std::int64_t day) const { return !weekend_[std::chrono::weekday{sys_of(day)}.c_encoding()]; }
  // Unlike the private accessor, this lookup is bounds-checked and throws for a day outside the
  // table.
  std::int64_t ordinal(std::int64_t day) const { return ordinal_.at(static_cast<std::size_t>(day - first)); }

 private:
  std::int64_t& at(std::int64_t day) { return ordinal_[static_cast<std::size_t>(day - first)]; }
  bool weekend_[7] = {};
  std::vector<std::int64_t> ordinal_;
};

// The block number of a day under a reference interval.
class reference {
 public:
  // Only weekday needs the walked table, so for other families the vector stays empty and front()
  // must not be called.
  explicit reference(const reference_interval& r) : r_(r) {
    if (r.kind == family::weekday) workdays_.emplace_back(r.weekend);
  }

  // Each family turns the day into a position, subtracts the shift and floors by the block length.
  // For MONTH3.2, January 1960 is position 0 and floor((0 - 1) / 3) is -1, the block from November
  // 1959 to January 1960. Where the numbering starts does not matter to the test, which uses
  // differences and searches.
  std::int64_t block(std::int64_t day) const {
    const std::int64_t n = r_.multiplier, s = r_.shift;
    switch (r_.kind) {
      case family::day: return floor_div(day - s, n);
      // Day -5 (Sunday 27 December 1959) starts a WEEK.1 block; WEEK.k starts k - 1 days later.
      case family::week: return floor_div(day - (s - 5), 7 * n);
      // Day -4 (Monday 28 December 1959) starts a WEEKV.1 block.
      case family::weekv: return floor_div(day - (s - 4), 7 * n);
      // A weekend day has the ordinal of the preceding workday and therefore belongs to that
      // workday's block.
      case family::weekday: return floor_div(workdays_.front().ordinal(day) - s, n);
      case family::tenday:
      case family::semimonth:
      case family::months: {
        const civil c = civil_of(day);
        // Months are counted from January 1960, so December 1959 is -1.
        const std::int64_t month = 12 * (c.year - 1960) + (c.month - 1);
        // The two comparisons add 0, 1 or 2 for days 1 to 10, 11 to 20 and 21 to the month's end.
        if (r_.kind == family::tenday) return floor_div(3 * month + (c.day > 10) + (c.day > 20) - s, n);
        if (r_.kind == family::semimonth) return floor_div(2 * month + (c.day > 15) - s, n);
        // The shift counts months even when the base interval is longer. QTR2.5 has blocks of 6
        // months shifted by 4, which begin in May and November.
        return floor_div(month - s, n * r_.months);
      }
      case family::retail: {
        const iso_date iso = iso_of(day);
        const int* weeks = retail_weeks_before[r_.pattern == 445 ? 0 : r_.pattern == 454 ? 1 : 2];
        int month = 0;
        // The month is the number of entries below the week number. In pattern 445 week 33 exceeds
        // the first eight entries, up to 30, so it is month 8; the strict comparison keeps week 4
        // in month 1 and puts week 5 in month 2.
        for (int i = 0; i < 12; ++i) month += weeks[i] < iso.week ? 1 : 0;
        return floor_div(12 * (iso.year - 1960) + (month - 1) - s, n * r_.months);
      }
      case family::yearv: {
        const iso_date iso = iso_of(day);
        // Every ISO year gets exactly 52 numbers, with week 53 sharing the number of week 52. Both
        // weeks at the end of 2020 are 3171 and 2021-W1 is 3172, so the years stay aligned to
        // multiples of 52.
        const std::int64_t week = 52 * (iso.year - 1960) + std::min(iso.week, 52) - 1;
        return floor_div(week - s, 52 * n);
      }
    }
    return 0;
  }

  // The first day of a block: a search on the block numbering, which never decreases.
  std::int64_t start(std::int64_t target) const {
    // Workdays are walked over 1549 to 2220; the calendar numberings reach 1275 to 2370, room
    // for 20 steps of two years.
    const bool walked = r_.kind == family::weekday;
    std::int64_t lo = walked ? workday_table::first + 10 : -250000;
    std::int64_t hi = walked ? workday_table::last - 10 : 150000;
    // The search is only valid if lo lies before the target block and hi in or after it.
    // ADD_FAILURE records the problem without returning, since the fatal assertions cannot be used
    // in a function that returns a value.
    if (block(lo) >= target || block(hi) < target) ADD_FAILURE() << "reference search window too small";
    // Throughout the loop block(lo) is below the target and block(hi) is not. Once the two are
    // neighbours, hi is the first day of the block.
    while (hi - lo > 1) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      (block(mid) >= target ? hi : lo) = mid;
    }
    return hi;
  }

 private:
  reference_interval r_;
  std::vector<workday_table> workdays_;
};

// The reference numbers days beyond the library's range too, so starts outside first_day to
// last_day are turned into the missing value the library must return.
double expected_day(std::int64_t day) {
  return day >= tsdlx::first_day && day <= tsdlx::last_day ? static_cast<double>(day) : tsdlx::missing_value();
}

// A missing expectation needs its own branch because EXPECT_EQ fails on NaN. The result must be
// the ordinary missing value there, not just some NaN.
void expect_value(double actual, double expected, const std::string& what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(is_ordinary_missing(actual)) << what << ": " << show(actual) << ", expected missing";
  } else {
    EXPECT_EQ(actual, expected) << what;
  }
}

int days_in_month(int year, int month) {
  using namespace std::chrono;
  return static_cast<int>(static_cast<unsigned>(year_month_day_last{
      std::chrono::year{year}, month_day_last{std::chrono::month{static_cast<unsigned>(
                                   month)}}}.day()));
}

TEST_F(interval_test, random_cross_checks) {
  // The fixed seed makes a failure repeatable. One generator serves the whole table, so adding or
  // removing an interval changes the samples of those after it.
  std::mt19937_64 random(20230817);
  const auto first = static_cast<std::int64_t>(day_of(1582, 1, 1));
  const auto last = static_cast<std::int64_t>(day_of(2200, 12, 31));
  std::uniform_int_distribution<std::int64_t> any_day(first, last);
  // The search window in reference::start is sized for these 20 steps; a larger range needs a
  // wider window.
  std::uniform_int_distribution<int> any_step(-20, 20);
  std::uniform_int_distribution<int> any_second(0, 86399);
  constexpr int samples = 250;

  for (const reference_interval& r : intervals) {
    SCOPED_TRACE(r.name);
    const reference ref(r);
    const interval_descriptor d = parsed(r.name);
    // If the parser read the name differently, the comparisons below would concern another
    // interval, so the test stops here.
    ASSERT_EQ(d.multiplier, r.multiplier);
    ASSERT_EQ(d.shift, r.shift);
    const interval_descriptor dt = parsed(std::string("DT") + r.name);
    ASSERT_EQ(dt.kind, 's');

    for (int i = 0; i < samples; ++i) {
      const std::int64_t x = any_day(random);
      const std::int64_t y = any_day(random);
      const int k = any_step(random);
      const std::string at = "x=" + std::to_string(x) + " k=" + std::to_string(k);
      const double xd = static_cast<double>(x);

      // Advancing and counting against the reference.
      const std::int64_t own = ref.start(ref.block(x));
      const double begin = tsdlx::zintnx2(&d, xd, 0);
      // Even a move by 0 can give missing, when the interval of x begins before the library's
      // first day.
      expect_value(begin, expected_day(own), "zintnx2 by 0 " + at);
      const std::int64_t reached_day = ref.start(ref.block(x) + k);
      const double reached = tsdlx::zintnx2(&d, xd, k);
      expect_value(reached, expected_day(reached_day), "zintnx2 " + at);
      // The count is the signed number of interval starts passed, so it is negative when y lies in
      // an earlier block than x.
      EXPECT_EQ(tsdlx::zintck2(&d, xd, static_cast<double>(y)), static_cast<double>(ref.block(y) - ref.block(x)))
          << at << " y=" << y;

      // Identities, where the interval of x begins within the range.
      if (tsdlx::is_missing(begin)) continue;
      const double next = tsdlx::zintnx2(&d, xd, 1);
      EXPECT_LE(begin, xd) << at;
      EXPECT_LT(xd, next) << at;
      // The count must change from 0 to 1 exactly at the next start, and the day before it still
      // belongs to the interval of x.
      EXPECT_EQ(tsdlx::zintck2(&d, xd, next), 1) << at;
      EXPECT_EQ(tsdlx::zintck2(&d, xd, next - 1), 0) << at;
      // The start of the following interval is the exclusive upper bound for the aligned results
      // below. It can be missing while reached is not, hence the separate guard.
      const double after = tsdlx::zintnx2(&d, xd, k + 1);
      if (!tsdlx::is_missing(reached)) {
        EXPECT_EQ(tsdlx::zintck2(&d, begin, reached), k) << at;
        if (!tsdlx::is_missing(after)) {
          EXPECT_EQ(tsdlx::zintnx_aligned(&d, xd, k, "E", nullptr), after - 1) << at;
          // For "M" only the bounds of the interval are checked, not the exact day.
          const double middle = tsdlx::zintnx_aligned(&d, xd, k, "M", nullptr);
          EXPECT_GE(middle, reached) << at;
          EXPECT_LT(middle, after) << at;
          const double same = tsdlx::zintnx_aligned(&d, xd, k, "S", nullptr);
          EXPECT_GE(same, reached) << at;
          EXPECT_LT(same, after) << at;
          // The same position, by the reference's own rules where they are simple.
          if (r.kind == family::day || r.kind == family::week || r.kind == family::weekv) {
            // Blocks of these families all have the same number of days, so the offset from the
            // start carries over unchanged.
            EXPECT_EQ(same, reached + (xd - begin)) << at;
          } else if (r.kind == family::months) {
            const civil cx = civil_of(x), cb = civil_of(static_cast<std::int64_t>(begin)),
                        cr = civil_of(static_cast<std::int64_t>(reached));
            // The offset of x's month within its interval is added to the month reached. For QTR,
            // 31 August 2023 moved by 2 reaches 1 January 2024; August is one month into its
            // quarter, so the target month is February 2024.
            const int month = 12 * cr.year + cr.month - 1 + (12 * cx.year + cx.month) - (12 * cb.year + cb.month);
            const int year = month / 12, month_of_year = month % 12 + 1;
            // A day the target month lacks becomes its last day, so 31 August gives 29 February
            // 2024 in that example.
            const int day = std::min(cx.day, days_in_month(year, month_of_year));
            EXPECT_EQ(same, day_of(year, static_cast<unsigned>(month_of_year), static_cast<unsigned>(day))) << at;
          } else if (r.kind == family::weekday && ref.start(ref.block(x)) == x) {
            // For workdays only the first day of an interval is compared, and it must land on the
            // first day of the interval reached.
            EXPECT_EQ(same, reached) << at;
          }
        }
      }

      // The datetime form moves and counts the same days.
      const double xs = xd * 86400 + any_second(random);
      const double ys = static_cast<double>(y) * 86400 + any_second(random);
      const double reached_s = tsdlx::zintnx2(&dt, xs, k);
      // A datetime start is midnight of the day reached, in seconds. A missing expectation is
      // passed on without scaling.
      expect_value(reached_s, tsdlx::is_missing(reached) ? reached : reached * 86400, "datetime " + at);
      // The random seconds must not affect the count, so the expected number comes from the days
      // alone.
      EXPECT_EQ(tsdlx::zintck2(&dt, xs, ys), static_cast<double>(ref.block(y) - ref.block(x))) << at;
    }
  }
}

}  // namespace
}  // namespace interval_test
