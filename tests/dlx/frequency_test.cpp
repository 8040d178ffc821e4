// Frequency codes and DLX periods: names, interval names, conversions to host dates and
// between codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dlx/frequency.h"
#include "host/services.h"
#include "engine/member_record.h"
#include "standin/host/host_standin.h"

namespace dlx_tests {
namespace {

// ConvertDlxDate answers this for an invalid period, as GetFreqName does for an unknown code. The
// value does not fit a positive 32-bit integer, so it is written unsigned and cast, and it
// compares as a negative number.
constexpr std::int32_t engine_message = static_cast<std::int32_t>(0x80000805u);

// Gives each test a host of its own, so the messages and faults one test causes cannot reach the
// next. The period_conversion tests further down are plain tests and set up no host.
class frequency_codes : public ::testing::Test {
 protected:
  // Members are built before the constructor's body runs, so the host already exists here although
  // it is declared last.
  frequency_codes() { tsdlx::g_module.host = host.context(); }
  // A test whose own checks all pass still fails if the host recorded a contract fault along the
  // way; the first one is shown.
  void TearDown() override { EXPECT_TRUE(host.faults().empty()) << (host.faults().empty() ? "" : host.faults()[0]); }
  standin::host host;
};

// The host's missing value is a NaN, which compares unequal even to itself, so tests for it must
// compare the bits.
std::uint64_t bits_of(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST_F(frequency_codes, names_and_interval_names) {
  // Name and interval differ in the first four rows and the last. Codes 50 and 57 share the
  // interval WEEK.1, so an interval name does not lead back to one code.
  struct {
    std::int32_t code;
    const char* name;
    const char* interval;
  } cases[] = {
      {10, "ANNUAL", "YEAR"},   {30, "QUARTERLY", "QTR"}, {40, "MONTHLY", "MONTH"}, {50, "WEEKLY", "WEEK.1"},
      {51, "WEEK.2", "WEEK.2"}, {52, "WEEK.3", "WEEK.3"}, {53, "WEEK.4", "WEEK.4"}, {54, "WEEK.5", "WEEK.5"},
      {55, "WEEK.6", "WEEK.6"}, {56, "WEEK.7", "WEEK.7"}, {57, "WEEK.1", "WEEK.1"}, {60, "DAILY", "WEEKDAY"},
  };
  for (const auto& c : cases) {
    // Ten bytes just hold the longest name, QUARTERLY, with its terminator. The fill has no zero
    // byte, so the terminator must come from the call.
    char name[10];
    std::memset(name, '#', sizeof name);
    EXPECT_EQ(tsdlx::GetFreqName(c.code, name), 0) << c.code;
    EXPECT_STREQ(name, c.name) << c.code;
    EXPECT_STREQ(tsdlx::frequency_interval_name(c.code), c.interval) << c.code;
  }
  std::int32_t count = 0;
  tsdlx::frequency_code_table(&count);
  // One for each row above; a code added to the table needs a row here too.
  EXPECT_EQ(count, 12);
}

TEST_F(frequency_codes, unknown_code_has_no_name_and_the_interval_year) {
  // 20 and 99 have no name, yet ConvertDlxDate accepts both as day-based codes.
  for (std::int32_t code : {0, 20, 58, 99, -1}) {
    char name[10] = "untouched";
    char area[tsdlx::member_message_area_size] = {};
    tsdlx::member_record member{};
    member.message_area = area;
    EXPECT_EQ(tsdlx::GetFreqName(code, name, &member), engine_message) << code;
    EXPECT_STREQ(name, "untouched") << code;
    EXPECT_STREQ(area, "Error in GetFreqName routine") << code;
    // The text has 28 characters; the length is one more.
    EXPECT_EQ(member.message_length, 29) << code;
    EXPECT_EQ(tsdlx::GetFreqName(code, name), engine_message) << code;  // no member: nothing more
    EXPECT_STREQ(tsdlx::frequency_interval_name(code), "YEAR") << code;
  }
}

TEST_F(frequency_codes, periods_to_host_dates) {
  // Years count from 1900 and dates are days from 1 January 1960. Quarterly 1004 is year 100,
  // quarter 4, so 1 October 2000: 14610 days to the start of 2000 plus 274 gives 14884. Code 99
  // alone carries the full year, as in 20000115.
  struct {
    std::int32_t period;
    std::int32_t code;
    double date;
  } cases[] = {
      {1001, 30, 14610},     // first quarter 2000: 1 January 2000
      {1004, 30, 14884},     // fourth quarter 2000: 1 October 2000
      {10004, 40, 14701},    // April 2000
      {1000115, 60, 14624},  // 15 January 2000
      {1000115, 50, 14624},
      {1000115, 20, 14624},  // a code not in the table is day-based
      {20000115, 99, 14624},
      {0, 10, -21914},  // 1 January 1900
      {100, 10, 14610},
      {60, 10, 0},  // 1960
      // day-based periods of 1900 to 1909 lie below 100000 and are valid all the same
      {101, 60, -21914},  // 1 January 1900
      {101, 50, -21914},
      {51231, 60, -19724},  // 31 December 1905
      {91231, 56, -18263},  // 31 December 1909
      {90704, 20, -18443},  // 4 July 1909, a code not in the table
  };
  for (const auto& c : cases) {
    // No row expects 12345, so a call that answers 0 without writing the date fails.
    double date = 12345;
    EXPECT_EQ(tsdlx::ConvertDlxDate(c.period, c.code, &date), 0) << c.period << " " << c.code;
    EXPECT_EQ(date, c.date) << c.period << " " << c.code;
  }
  EXPECT_TRUE(host.messages().empty());
}

TEST_F(frequency_codes, no_date_is_the_missing_value) {
  // -1 means no date under every code here, even 7, which is not in the table.
  for (std::int32_t code : {10, 30, 40, 50, 60, 99, 7}) {
    double date = 1;
    EXPECT_EQ(tsdlx::ConvertDlxDate(-1, code, &date), 0);
    EXPECT_EQ(bits_of(date), 0xFFFFD10000000000ULL) << code;
  }
}

TEST_F(frequency_codes, invalid_periods_give_message_140_with_the_layout) {
  // Only -1 stands for no date; -2 and -5 are errors. Quarterly 5 is year 0, quarter 5, and
  // day-based 1001300 is year 100, month 13, day 0. The layout follows the code: 99 shows a
  // four-digit year, while 20, also nameless, shows YYMMDD.
  struct {
    std::int32_t period;
    std::int32_t code;
    const char* layout;
  } cases[] = {
      {-5, 10, "YY"},
      {5, 30, "YYQ"},
      {-2, 30, "YYQ"},
      {99, 40, "YYMM"},
      {99999, 60, "YYMMDD"},
      {99999, 50, "YYMMDD"},
      {14610, 99, "YYYYMMDD"},
      {9999999, 99, "YYYYMMDD"},
      {0, 20, "YYMMDD"},
      // a day-based period is checked by its month and day, not by its size
      {100, 60, "YYMMDD"},
      {1001300, 60, "YYMMDD"},
      {1000100, 60, "YYMMDD"},
      {1000132, 50, "YYMMDD"},
      {-101, 60, "YYMMDD"},
      {99999999, 60, "YYMMDD"},
  };
  for (const auto& c : cases) {
    // Without this the messages of earlier rows would add up and the count of one below would
    // fail.
    host.clear_messages();
    double date = 777;
    EXPECT_EQ(tsdlx::ConvertDlxDate(c.period, c.code, &date), engine_message) << c.period << " " << c.code;
    EXPECT_EQ(date, 777) << "nothing is written";
    // Stops the test here when there is no message, because the lines below index the first one.
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0].table, 736);
    EXPECT_EQ(host.messages()[0].number, 140);
    EXPECT_EQ(host.messages()[0].args, (std::vector<std::string>{std::to_string(c.period), c.layout}));
  }
}

TEST_F(frequency_codes, day_missing_from_its_month_is_the_hosts_business) {
  double date = 0;
  // The period check accepts day 30 without looking at the month's length, so the call succeeds
  // and the date itself carries the failure.
  EXPECT_EQ(tsdlx::ConvertDlxDate(1000230, 60, &date), 0);  // 30 February 2000
  EXPECT_EQ(bits_of(date) >> 48, 0xFFFFu) << "the host answers a missing value";
}

TEST_F(frequency_codes, weekend_periods_of_1900_to_1909_move_to_weekdays) {
  // 6 January 1900 was a Saturday, 1 January 1905 a Sunday.
  EXPECT_EQ(tsdlx::weekday_period(106, true), 108);
  // With true a weekend day moves forward to Monday the 8th, with false back to Friday the 5th.
  EXPECT_EQ(tsdlx::weekday_period(106, false), 105);
  EXPECT_EQ(tsdlx::weekday_period(50101, true), 50102);
  // Going back from Sunday 1 January 1905 crosses the year: Friday 30 December 1904 is 41230.
  EXPECT_EQ(tsdlx::weekday_period(50101, false), 41230);
  EXPECT_EQ(tsdlx::weekday_period(50102, true), 50102);
  EXPECT_EQ(tsdlx::weekday_period(-1, true), -1);
}

TEST(period_conversion, table) {
  // A rise in frequency gives the first period inside: quarter 1004 becomes month 10010 and day
  // 1001001. A fall gives the period that holds the date: month 10012 becomes quarter 1004.
  // Between day-based codes the number stays as it is, also for the weekly ones.
  struct {
    std::int32_t period, from, to, expected;
  } cases[] = {
      // annual
      {100, 10, 10, 100},
      {100, 10, 30, 1001},
      {100, 10, 40, 10001},
      {100, 10, 60, 1000101},
      {100, 10, 51, 1000101},
      // quarterly
      {1004, 30, 10, 100},
      {1004, 30, 30, 1004},
      {1004, 30, 40, 10010},
      {1004, 30, 60, 1001001},
      {1002, 30, 57, 1000401},
      // monthly
      {10004, 40, 30, 1002},
      {10007, 40, 30, 1003},
      {10012, 40, 30, 1004},
      {10001, 40, 30, 1001},
      {10004, 40, 10, 100},
      {10004, 40, 40, 10004},
      {10004, 40, 60, 1000401},
      // calendar dates written YYYYMMDD
      {20000415, 99, 30, 1002},
      {20000415, 99, 40, 10004},
      {20000415, 99, 60, 1000415},
      {20000415, 99, 10, 100},
      {19991231, 99, 30, 994},
      // day-based
      {1000415, 60, 10, 100},
      {1000415, 60, 30, 1002},
      {1000415, 60, 40, 10004},
      {1000415, 60, 60, 1000415},
      {1000415, 60, 51, 1000415},
      {1000415, 57, 60, 1000415},
      {1000415, 20, 30, 1002},
      {991231, 50, 30, 994},
      // no date stays no date
      {-1, 40, 30, -1},
      {-1, 99, 60, -1},
  };
  for (const auto& c : cases) {
    // The conversion overwrites its argument, so it works on a copy and the failure text can still
    // show the original.
    std::int32_t p = c.period;
    EXPECT_EQ(tsdlx::ConvertToDlx(&p, c.from, c.to), 0);
    EXPECT_EQ(p, c.expected) << c.period << " from " << c.from << " to " << c.to;
  }
}

// The end of a range converts to the last period it holds when the frequency rises, so a
// quarterly series ending in the second quarter ends in June, not in April.
TEST(period_conversion, a_range_end_converts_to_the_last_period_it_holds) {
  // Quarter 932 ends in month 3 * 2 = 6, so it gives 9306 and, by day, 930630. February follows
  // the leap years: 28 days in 1993, 29 in 1992 and in 2000. Monthly 10 is October 1900 and gives
  // 1031, its leading zeros lost.
  struct {
    std::int32_t period, from, to, expected;
  } cases[] = {
      {93, 10, 30, 934},
      {93, 10, 40, 9312},
      {93, 10, 60, 931231},
      {932, 30, 40, 9306},
      {932, 30, 60, 930630},
      {931, 30, 60, 930331},
      {9302, 40, 60, 930228},
      {9202, 40, 60, 920229},
      {10002, 40, 60, 1000229},
      {10, 40, 60, 1031},
      {9302, 40, 51, 930228},
      // to the same or a lower frequency, as the start converts
      {9306, 40, 30, 932},
      {930630, 60, 40, 9306},
      {932, 30, 30, 932},
      {93, 10, 10, 93},
      {19930630, 99, 40, 9306},
      {-1, 30, 40, -1},
  };
  for (const auto& c : cases) {
    std::int32_t p = c.period;
    EXPECT_EQ(tsdlx::ConvertToDlxEnd(&p, c.from, c.to), 0);
    EXPECT_EQ(p, c.expected) << c.period << " from " << c.from << " to " << c.to;
  }
}

// Messages show the date a period number stands for.
TEST(period_conversion, period_texts_for_messages) {
  // The text is "?" for no date and for parts out of range: 595 would be quarter 5, 5913 month 13
  // and 590100 day 0.
  struct {
    std::int32_t period, code;
    const char* text;
  } cases[] = {
      {59, 10, "1959"},
      {591, 30, "1959Q1"},
      {5901, 40, "1959-01"},
      {590105, 60, "1959-01-05"},
      {1000229, 51, "2000-02-29"},
      {19590105, 99, "1959-01-05"},
      {-1, 40, "?"},
      {595, 30, "?"},
      {5913, 40, "?"},
      {590100, 60, "?"},
  };
  for (const auto& c : cases) {
    char text[tsdlx::period_text_size];
    tsdlx::period_text(c.period, c.code, text);
    EXPECT_STREQ(text, c.text) << c.period << " in " << c.code;
  }
}

TEST(period_conversion, round_trips_through_the_day_form) {
  // Years 1900 to 2099, so the day form runs from three digits (101) to seven. Quarter 1003 goes
  // to 1000701, its first day, and must come back as 1003.
  for (std::int32_t y = 0; y < 200; ++y) {
    for (std::int32_t q = 1; q <= 4; ++q) {
      std::int32_t p = 10 * y + q;
      tsdlx::ConvertToDlx(&p, 30, 60);
      tsdlx::ConvertToDlx(&p, 60, 30);
      EXPECT_EQ(p, 10 * y + q);
    }
    for (std::int32_t m = 1; m <= 12; ++m) {
      std::int32_t p = 100 * y + m;
      tsdlx::ConvertToDlx(&p, 40, 60);
      tsdlx::ConvertToDlx(&p, 60, 40);
      EXPECT_EQ(p, 100 * y + m);
    }
  }
}

}  // namespace
}  // namespace dlx_tests
