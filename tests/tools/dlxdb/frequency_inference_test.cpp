// The frequency the builder gives a file of full dates: inferred as the coarsest whose
// periods every date begins, or every date ends, or checked against the one given; and the
// refusals of dates that fit none, or more than one reading, with the forms accepted and the
// --frequency to give.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/standin/dlxapi/test_support.h"
#include "tests/tools/dlxdb/run_dlxdb.h"
#include "tools/dlxdb/dlxdb.h"
#include "tools/dlxdb/frequency.h"

namespace {

using dlxdb_test::run;
using dlxdb_test::run_result;

// A date column, and what the builder must make of it: the frequency code of the series and
// the periods they hold as the inspector writes them back (row n holds the value n), or a
// refusal (frequency 0). says: texts the report (or the refusal) must hold.
struct date_set {
  const char* what;
  std::vector<const char*> dates;
  std::vector<std::string> options;
  int frequency;
  const char* periods;  // inspect --csv without its header
  std::vector<const char*> says;
};

const char* const forms = "Accepted dates: days written YYYY-MM-DD or YYYYMMDD, all on the first or all on the last day";

const date_set date_sets[] = {
    // Period ends, which month-end resamples and many exports write.
    {"three month ends are months, not weekdays",
     {"2000-01-31", "2000-02-29", "2000-03-31"},
     {},
     40,
     "2000-01-01,1\n2000-02-01,2\n2000-03-01,3\n",
     {"frequency 40 (monthly) inferred from the dates, each date the last day of its month"}},
    {"two quarter ends on Fridays are quarters, not Friday weeks",
     {"2000-03-31", "2000-06-30"},
     {},
     30,
     "2000-01-01,1\n2000-04-01,2\n",
     {"each date the last day of its quarter"}},
    {"twelve month ends of several weekdays",
     {"2000-01-31", "2000-02-29", "2000-03-31", "2000-04-30", "2000-05-31", "2000-06-30", "2000-07-31", "2000-08-31",
      "2000-09-30", "2000-10-31", "2000-11-30", "2000-12-31"},
     {},
     40,
     "2000-01-01,1\n2000-02-01,2\n2000-03-01,3\n2000-04-01,4\n2000-05-01,5\n2000-06-01,6\n2000-07-01,7\n"
     "2000-08-01,8\n2000-09-01,9\n2000-10-01,10\n2000-11-01,11\n2000-12-01,12\n",
     {}},
    {"twelve month ends with the monthly frequency given",
     {"2000-01-31", "2000-02-29", "2000-03-31", "2000-04-30", "2000-05-31", "2000-06-30", "2000-07-31", "2000-08-31",
      "2000-09-30", "2000-10-31", "2000-11-30", "2000-12-31"},
     {"--frequency", "MONTH"},
     40,
     "2000-01-01,1\n2000-02-01,2\n2000-03-01,3\n2000-04-01,4\n2000-05-01,5\n2000-06-01,6\n2000-07-01,7\n"
     "2000-08-01,8\n2000-09-01,9\n2000-10-01,10\n2000-11-01,11\n2000-12-01,12\n",
     {"frequency 40 (monthly) as given, each date the last day of its month"}},
    {"year ends",
     {"1999-12-31", "2000-12-31", "2001-12-31"},
     {},
     10,
     "1999-01-01,1\n2000-01-01,2\n2001-01-01,3\n",
     {}},
    // Month ends that are also Sundays: the coarsest frequency that fits every date wins.
    {"month ends that are all Sundays",
     {"2000-04-30", "2000-12-31"},
     {},
     40,
     "2000-04-01,1\n2000-05-01,\n2000-06-01,\n2000-07-01,\n2000-08-01,\n2000-09-01,\n2000-10-01,\n2000-11-01,\n"
     "2000-12-01,2\n",
     {}},
    {"Sundays are weeks beginning Sunday",
     {"2023-08-06", "2023-08-13", "2023-08-27"},
     {},
     50,
     "2023-08-06,1\n2023-08-13,2\n2023-08-20,\n2023-08-27,3\n",
     {"weeks beginning Sunday) inferred from the dates, each date the first day of its week; "
      "for weeks ending on Sunday give --frequency WEEK.2"}},
    {"Sundays as the last days of Monday weeks",
     {"2023-08-06", "2023-08-13"},
     {"--frequency", "WEEK.2"},
     51,
     "2023-08-06,1\n2023-08-13,2\n",
     {"as given, each date the last day of its week"}},
    {"gaps between month starts",
     {"2000-01-01", "2000-02-01", "2000-05-01"},
     {},
     40,
     "2000-01-01,1\n2000-02-01,2\n2000-03-01,\n2000-04-01,\n2000-05-01,3\n",
     {}},
    {"gaps between month ends",
     {"2000-01-31", "2000-04-30"},
     {},
     40,
     "2000-01-01,1\n2000-02-01,\n2000-03-01,\n2000-04-01,2\n",
     {}},
    {"gaps between quarter starts",
     {"2000-01-01", "2000-07-01"},
     {},
     30,
     "2000-01-01,1\n2000-04-01,\n2000-07-01,2\n",
     {}},
    {"gaps between weekdays",
     {"2023-08-17", "2023-08-18", "2023-08-22"},
     {},
     60,
     "2023-08-17,1\n2023-08-18,2\n2023-08-21,\n2023-08-22,3\n",
     {"each date a weekday"}},
    {"a single year end", {"2000-12-31"}, {}, 10, "2000-01-01,1\n", {}},
    {"a single month end", {"2000-01-31"}, {}, 40, "2000-01-01,1\n", {}},
    {"a single Saturday, which no weekday calendar has", {"2000-01-08"}, {}, 56, "2000-01-08,1\n", {}},
    // The frequency given takes the first or the last day of each of its periods.
    {"a quarter end and a quarter start with the quarterly frequency given",
     {"2000-03-31", "2000-07-01"},
     {"--frequency", "QTR"},
     30,
     "2000-01-01,1\n2000-04-01,\n2000-07-01,2\n",
     {"each date the first or the last day of its quarter"}},
    {"month ends inside month bounds",
     {"2000-01-31", "2000-02-29", "2000-03-31", "2000-04-30"},
     {"--from", "2000-02", "--to", "2000-03"},
     40,
     "2000-02-01,2\n2000-03-01,3\n",
     {}},
    // YYYYMMDD, as START= takes dates and some data sets write them.
    {"YYYYMMDD Saturdays",
     {"19580329", "19580405", "19580419"},
     {},
     56,
     "1958-03-29,1\n1958-04-05,2\n1958-04-12,\n1958-04-19,3\n",
     {}},
    {"YYYYMMDD month starts with a YYYYMMDD bound",
     {"20000101", "20000201", "20000301"},
     {"--from", "20000115"},
     40,
     "2000-02-01,2\n2000-03-01,3\n",
     {}},

    // Refused: more than one reading remains.
    {"a month start among month ends",
     {"2000-01-01", "2000-02-29", "2000-03-31"},
     {},
     0,
     nullptr,
     {"in.csv:3: date 2000-02-29 is the last day of a month, but 2000-01-01 (line 2) is the first day of one",
      "give --frequency MONTH to take them as they are", forms}},
    {"Sundays that begin and end months",
     {"2000-04-30", "2000-10-01"},
     {},
     0,
     nullptr,
     {"in.csv:3: date 2000-10-01 is the first day of a month",
      "give --frequency MONTH or --frequency WEEK.1 to say which", forms}},
    {"weekdays at both ends of months",
     {"2000-01-31", "2000-03-01", "2000-03-31"},
     {},
     0,
     nullptr,
     {"in.csv:3: date 2000-03-01 is the first day of a month", "give --frequency DAY to take them as they are"}},
    {"a single weekday",
     {"2000-03-15"},
     {},
     0,
     nullptr,
     {"in.csv:2: one date cannot tell weekly from daily data: give --frequency WEEK.4 (weeks beginning "
      "Wednesday) or --frequency DAY"}},
    // Refused: no frequency fits.
    {"scattered days of several weekdays",
     {"2000-01-03", "2000-01-08", "2000-01-12"},
     {},
     0,
     nullptr,
     {"in.csv:3: the dates fit no DLX frequency (2000-01-08 is a Saturday among dates of several weekdays)", forms,
      "No --frequency takes these dates."}},
    {"mid-month weekdays with the monthly frequency given",
     {"2000-01-03", "2000-02-15"},
     {"--frequency", "MONTH"},
     0,
     nullptr,
     {"in.csv:2: date 2000-01-03 is not in the calendar of frequency 40: monthly dates are the first or the last "
      "day of their month",
      forms, "--frequency DAY would take them."}},
    {"the first and the last day of one month with the monthly frequency given",
     {"2000-01-01", "2000-01-31"},
     {"--frequency", "MONTH"},
     0,
     nullptr,
     {"in.csv:3: date 2000-01-31 falls in the same month as 2000-01-01 on line 2"}},
    {"month ends with the daily frequency given",
     {"2000-01-31", "2000-02-29", "2000-03-31", "2000-04-30"},
     {"--frequency", "DAY"},
     0,
     nullptr,
     {"in.csv:5: date 2000-04-30 is not in the calendar of frequency 60", "--frequency MONTH would take them."}},
    {"two spellings of days in one file",
     {"2000-01-01", "20000201"},
     {},
     0,
     nullptr,
     {"in.csv:3: date \"20000201\" has the form YYYYMMDD, but line 2's has the form YYYY-MM-DD", forms}},
    {"YYYYMMDD that names no day", {"20000230"}, {}, 0, nullptr, {"in.csv:2: \"20000230\" is not a real date"}},
    {"seven digits",
     {"2000011"},
     {},
     0,
     nullptr,
     {"in.csv:2: \"2000011\" is not a date: write YYYY-MM-DD, YYYY-MM (monthly), YYYY-Qn (quarterly), YYYY "
      "(annual) or YYYYMMDD"}},
};

class date_sets_give : public ::testing::TestWithParam<date_set> {};

TEST_P(date_sets_give, the_frequency_they_must) {
  const date_set& t = GetParam();
  dlxtest::scratch_dir dir;
  std::string data = "date,A\n";
  for (std::size_t i = 0; i < t.dates.size(); ++i) data += std::string(t.dates[i]) + "," + std::to_string(i + 1) + "\n";
  dlxtest::write_text(dir.file("in.csv"), data);
  std::vector<std::string> args = {"build", dir.file("DB"), "--modified", "0", "--data", dir.file("in.csv")};
  args.insert(args.end(), t.options.begin(), t.options.end());
  const run_result built = run(args);
  const std::string& said = t.frequency ? built.out : built.err;
  for (const char* text : t.says) EXPECT_NE(said.find(text), std::string::npos) << t.what << ": " << said;
  if (!t.frequency) {
    EXPECT_EQ(built.status, 1) << t.what;
    EXPECT_FALSE(std::filesystem::exists(dir.file("DB.idx"))) << t.what;
    return;
  }
  ASSERT_EQ(built.status, 0) << t.what << ": " << built.err;
  EXPECT_EQ(run({"inspect", dir.file("DB"), "--csv", "-"}).out, std::string("date,A\n") + t.periods) << t.what;
  const std::string meta = run({"inspect", dir.file("DB"), "--meta", "-"}).out;
  EXPECT_NE(meta.find("," + std::to_string(t.frequency) + "\n"), std::string::npos) << t.what << ": " << meta;
}

INSTANTIATE_TEST_SUITE_P(Dates, date_sets_give, ::testing::ValuesIn(date_sets),
                         [](const auto& info) { return dlxdb_test::suite_name(info.param.what); });

// Every name a refusal suggests is one --frequency takes, for a code of the same calendar.
TEST(frequency_names, suggested_are_taken_back) {
  for (const std::int32_t code : {10, 30, 40, 50, 51, 52, 53, 54, 55, 56, 57, 60}) {
    const std::string name = dlxdb::frequency_name(code);
    std::int32_t back = 0;
    ASSERT_TRUE(dlxdb::parse_frequency(name, back)) << code << " " << name;
    EXPECT_EQ(dlxdb::frequency_description(back), dlxdb::frequency_description(code)) << code << " " << name;
  }
}

}  // namespace
