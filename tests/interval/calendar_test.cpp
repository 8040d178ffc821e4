// Calendar helpers, text helpers and missing values of the interval library.
#include <string>
#include <vector>

#include "interval_fixture.h"

namespace interval_test {
namespace {

using tsdlx::interval_descriptor;

// Weekday numbers run from 0 for Sunday to 6 for Saturday, and day 0 (1 January 1960) is a Friday,
// hence 5. The negative days matter because C++ remainders keep the sign: for day -7, (-7 + 5) % 7
// is -2, while the index must still be 5.
TEST(interval_calendar, weekday_index) {
  EXPECT_EQ(tsdlx::weekday_index(0), 5);
  EXPECT_EQ(tsdlx::weekday_index(2), 0);
  EXPECT_EQ(tsdlx::weekday_index(-1), 4);
  EXPECT_EQ(tsdlx::weekday_index(-7), 5);
  EXPECT_EQ(tsdlx::weekday_index(-138061), 5);  // 1 January 1582 was a Friday (proleptic)
}

// The dates sit mostly at year ends, where the ISO year and the calendar year can differ. A week
// belongs to the year of its Thursday.
TEST_F(interval_test, iso_week_dates) {
  struct iso_case {
    double day;
    int year, week, weekday;
  };
  // 1 January 2023 is a Sunday whose Thursday is 29 December 2022, so it is 2022-W52-7. 29
  // December 2025 is a Monday whose Thursday is 1 January 2026, so it is already 2026-W1-1.
  const iso_case cases[] = {
      {day_of(2023, 1, 1), 2022, 52, 7},  {day_of(2020, 12, 31), 2020, 53, 4}, {day_of(2021, 1, 4), 2021, 1, 1},
      {day_of(2025, 12, 29), 2026, 1, 1}, {day_of(2021, 1, 3), 2020, 53, 7},   {day_of(2016, 1, 1), 2015, 53, 5},
      {day_of(2024, 12, 30), 2025, 1, 1}, {day_of(1960, 1, 1), 1959, 53, 5},   {day_of(2023, 8, 17), 2023, 33, 4},
      {day_of(1582, 1, 1), 1581, 53, 5},
  };
  for (const iso_case& c : cases) {
    SCOPED_TRACE(show(c.day));
    double y = 0, w = 0, d = 0;
    tsdlx::iso_week_date(c.day, &y, &w, &d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(w, c.week);
    EXPECT_EQ(d, c.weekday);
  }
  // A missing day must be reported through the outputs. Since y starts at 0, the check passes only
  // if the call writes the missing value itself.
  double y = 0, w = 0, d = 0;
  tsdlx::iso_week_date(tsdlx::missing_value(), &y, &w, &d);
  EXPECT_TRUE(is_ordinary_missing(y));
}

// This is the inverse of iso_week_date. Week 1 is the week that holds 4 January, so its Monday can
// lie in the previous calendar year, as for 2026, and week 53 of a long year can end in the next
// one, as for 2020.
TEST_F(interval_test, date_of_iso_week) {
  EXPECT_EQ(tsdlx::date_of_iso_week(2023, 1, 1), day_of(2023, 1, 2));
  EXPECT_EQ(tsdlx::date_of_iso_week(2020, 53, 7), day_of(2021, 1, 3));
  EXPECT_EQ(tsdlx::date_of_iso_week(2026, 1, 1), day_of(2025, 12, 29));
  EXPECT_EQ(tsdlx::date_of_iso_week(1960, 1, 1), day_of(1960, 1, 4));
}

TEST_F(interval_test, retail_split) {
  struct split_case {
    double day = 0;
    int pattern = 0;
    int status = 0;
    int month = 0;
    int day_of_month = 0;
    int year = 0;
  };
  // With pattern 445, 17 August 2023 is 2023-W33-4 and month 8 begins after 30 weeks, so the day
  // of the month is (33 - 30 - 1) * 7 + 4 = 18. Week 53 extends month 12, which gives day 39 for
  // 31 December 2020. Pattern 0 yields the plain calendar date.
  const split_case cases[] = {
      {.day = day_of(2023, 8, 17), .pattern = 445, .status = 0, .month = 8, .day_of_month = 18, .year = 2023},
      {.day = day_of(2020, 12, 31), .pattern = 445, .status = 0, .month = 12, .day_of_month = 39, .year = 2020},
      // ISO 2022-W52, Sunday.
      {.day = day_of(2023, 1, 1), .pattern = 445, .status = 0, .month = 12, .day_of_month = 35, .year = 2022},
      {.day = day_of(2023, 1, 2), .pattern = 454, .status = 0, .month = 1, .day_of_month = 1, .year = 2023},
      {.day = day_of(2023, 1, 30), .pattern = 544, .status = 0, .month = 1, .day_of_month = 29, .year = 2023},
      {.day = day_of(2023, 1, 30), .pattern = 445, .status = 0, .month = 2, .day_of_month = 1, .year = 2023},
      {.day = day_of(2023, 8, 17), .pattern = 0, .status = 0, .month = 8, .day_of_month = 17, .year = 2023},
  };
  for (const split_case& c : cases) {
    SCOPED_TRACE(show(c.day) + " " + std::to_string(c.pattern));
    std::int32_t m = 0, d = 0, y = 0;
    ASSERT_EQ(tsdlx::retail_split(c.day, c.pattern, &m, &d, &y), c.status);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day_of_month);
    EXPECT_EQ(y, c.year);
  }
  std::int32_t m = 0, d = 0, y = 0;
  // 446 is not a known pattern, and -2 is the status for that even though the day is valid. For a
  // missing day any nonzero status will do, with or without a pattern.
  EXPECT_EQ(tsdlx::retail_split(0, 446, &m, &d, &y), -2);
  EXPECT_NE(tsdlx::retail_split(tsdlx::missing_value(), 0, &m, &d, &y), 0);
  EXPECT_NE(tsdlx::retail_split(tsdlx::missing_value(), 445, &m, &d, &y), 0);
}

TEST_F(interval_test, workday_ordinals_and_moves) {
  const interval_descriptor weekday = parsed("WEEKDAY");
  struct ordinal_case {
    double day;
    int ordinal;
  };
  // Friday, day 0, has ordinal 0, and a weekend day carries the ordinal of the workday before it:
  // days 1 and 2 stay at 0 and Monday, day 3, becomes 1. Going back, Sunday -5 and Saturday -6
  // share -5 with Friday -7.
  for (const ordinal_case c : {ordinal_case{0, 0},
                               {1, 0},
                               {2, 0},
                               {3, 1},
                               {7, 5},
                               {-1, -1},
                               {-3, -3},
                               {-4, -4},
                               {-5, -5},
                               {-6, -5},
                               {-7, -5}}) {
    EXPECT_EQ(tsdlx::workday_ordinal(c.day, &weekday), c.ordinal) << c.day;
  }
  // Moves by whole weeks and the rest one workday at a time agree with stepping one by one.
  for (const char* name : {"WEEKDAY", "WEEKDAY1W", "WEEKDAY123456W", "WEEKDAY246W"}) {
    const interval_descriptor d = parsed(name);
    // The walk has to begin on a workday so that one move in either direction is one ordinal.
    // WEEKDAY123456W leaves only Saturday as a workday, so there the start is day 995 and not
    // 1000.
    const std::int64_t start = tsdlx::workday_on_or_before(&d, 1000);
    std::int64_t forward = start, backward = start;
    // Forty moves cover several whole weeks and all remainders for each of these weekend sets,
    // from one workday a week to six.
    for (int count = 1; count <= 40; ++count) {
      forward = tsdlx::workday_next(&d, forward);
      do --backward;
      while (tsdlx::is_weekend_day(&d, backward));
      EXPECT_EQ(tsdlx::workday_move(&d, start, count), forward) << name << " " << count;
      EXPECT_EQ(tsdlx::workday_move(&d, start, -count), backward) << name << " " << -count;
      EXPECT_EQ(tsdlx::workday_ordinal_of(&d, forward) - tsdlx::workday_ordinal_of(&d, start), count);
    }
  }
}

TEST(interval_text, int_to_text) {
  struct text_case {
    std::int32_t value;
    const char* text;
  };
  // The smallest value is the delicate one, because its negation does not fit in 32 bits.
  for (const text_case c :
       {text_case{0, "0"}, {-45, "-45"}, {7, "7"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}}) {
    char buffer[16];
    // The filler makes a stray write just past the text visible. The longest result has 11
    // characters, so buffer[n] stays inside the array.
    std::memset(buffer, '#', sizeof buffer);
    const std::int32_t n = tsdlx::int_to_text(c.value, buffer);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), c.text);
    EXPECT_EQ(buffer[n], '#') << "no NUL is written";
  }
}

// The result is a zero-based offset, or -1 when nothing is found. A length of -1 means that the
// sought text ends at its NUL, and a null or zero-length text matches at offset 0.
TEST(interval_text, find_text) {
  EXPECT_EQ(tsdlx::find_text("R445QTR", 7, "445", 3), 1);
  EXPECT_EQ(tsdlx::find_text("R445QTR", 7, "544", 3), -1);
  EXPECT_EQ(tsdlx::find_text("R445QTR", 7, "QTR", -1), 4);
  EXPECT_EQ(tsdlx::find_text("R445QTR", 7, nullptr, -1), 0);
  EXPECT_EQ(tsdlx::find_text("R445QTR", 7, "X", 0), 0);
  EXPECT_EQ(tsdlx::find_text("R445QTR", 0, "4", 1), -1);
  EXPECT_EQ(tsdlx::find_text("R445QTR", 6, "QTR", 3), -1);  // must end within n
  EXPECT_EQ(tsdlx::find_text("AB", 2, "ABC", 3), -1);
}

// Bit patterns are compared because these values are NaNs, and a NaN never equals itself.
// Characters without a missing value of their own, such as a blank or a digit, give the ordinary
// one, and lower case counts as upper case.
TEST(interval_text, missing_for_letter) {
  EXPECT_EQ(bits_of(tsdlx::missing_for_letter('.')), 0xFFFFD10000000000ULL);
  EXPECT_EQ(bits_of(tsdlx::missing_for_letter(' ')), 0xFFFFD10000000000ULL);
  EXPECT_EQ(bits_of(tsdlx::missing_for_letter('5')), 0xFFFFD10000000000ULL);
  EXPECT_EQ(bits_of(tsdlx::missing_for_letter('A')), 0xFFFFBE0000000000ULL);
  EXPECT_EQ(bits_of(tsdlx::missing_for_letter('Z')), 0xFFFFA50000000000ULL);
  EXPECT_EQ(bits_of(tsdlx::missing_for_letter('m')), bits_of(tsdlx::missing_for_letter('M')));
  EXPECT_EQ(bits_of(tsdlx::missing_for_letter('_')), 0xFFFFD20000000000ULL);
  EXPECT_EQ(bits_of(tsdlx::missing_for_letter('-')), 0xFFFFD20000000000ULL);
  // Both '_' and '-' make the same value, which reads back as '_'.
  EXPECT_EQ(tsdlx::missing_letter(tsdlx::missing_for_letter('_')), '_');
  EXPECT_EQ(tsdlx::missing_letter(tsdlx::missing_for_letter('q')), 'Q');
  EXPECT_TRUE(tsdlx::is_missing(tsdlx::missing_for_letter('I')));
  // Patterns with cc = 0xFF, and ordinary NaNs, are not missing values.
  EXPECT_FALSE(tsdlx::is_missing(std::bit_cast<double>(0xFFFFFF0000000000ULL)));
  // is_missing is narrower than std::isnan, so neither can stand in for the other.
  EXPECT_FALSE(tsdlx::is_missing(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(tsdlx::is_missing(-1.5));
}

}  // namespace
}  // namespace interval_test
