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
  // Also becomes the test's name through suite_name below, and gtest wants those names unique
  // within the suite, so two rows must not share a text. It is repeated in the failure messages.
  const char* what = "";
  std::vector<const char*> dates = {};
  std::vector<std::string> options = {};  // given to the builder besides the input
  // Zero is the default and marks a refusal, so a row that leaves it out expects the build to
  // fail.
  int frequency = 0;
  // A period inside the range that has no date still gets a line, with nothing after the comma:
  // the starts of January, February and May give five lines, those of March and April empty.
  const char* periods = "";  // inspect --csv without its header; unchecked for a refusal
  // Each is searched for as a substring, so a row can hold just the part of the wording that
  // matters to it; an empty list checks no text.
  std::vector<const char*> says = {};
};

// Opening words of the hint that many refusals must carry; matched as a substring, so the rest of
// the sentence is not pinned down here.
const char* const forms = "Accepted dates: days written YYYY-MM-DD or YYYYMMDD, all on the first or all on the last day";

// Accepted sets come first, then the refused. 2000-03-31 and 2000-06-30 both end a month and a
// quarter but not both a year, so the coarsest fit is quarterly, 30. 2000-04-30 ends no quarter,
// so with 2000-12-31 the answer is monthly, though both are Sundays. Annual, quarterly and monthly
// periods are written back under their first day, whichever end was given; weekly ones come back
// under the dates given, even as week ends with WEEK.2.
const date_set date_sets[] = {
    // Period ends, which month-end resamples and many exports write.
    {.what = "three month ends are months, not weekdays",
     .dates = {"2000-01-31", "2000-02-29", "2000-03-31"},
     .frequency = 40,
     .periods = "2000-01-01,1\n2000-02-01,2\n2000-03-01,3\n",
     .says = {"frequency 40 (monthly) inferred from the dates, each date the last day of its month"}},
    {.what = "two quarter ends on Fridays are quarters, not Friday weeks",
     .dates = {"2000-03-31", "2000-06-30"},
     .frequency = 30,
     .periods = "2000-01-01,1\n2000-04-01,2\n",
     .says = {"each date the last day of its quarter"}},
    {.what = "twelve month ends of several weekdays",
     .dates = {"2000-01-31", "2000-02-29", "2000-03-31", "2000-04-30", "2000-05-31", "2000-06-30", "2000-07-31",
               "2000-08-31", "2000-09-30", "2000-10-31", "2000-11-30", "2000-12-31"},
     .frequency = 40,
     .periods = "2000-01-01,1\n2000-02-01,2\n2000-03-01,3\n2000-04-01,4\n2000-05-01,5\n2000-06-01,6\n2000-07-01,7\n"
                "2000-08-01,8\n2000-09-01,9\n2000-10-01,10\n2000-11-01,11\n2000-12-01,12\n"},
    {.what = "twelve month ends with the monthly frequency given",
     .dates = {"2000-01-31", "2000-02-29", "2000-03-31", "2000-04-30", "2000-05-31", "2000-06-30", "2000-07-31",
               "2000-08-31", "2000-09-30", "2000-10-31", "2000-11-30", "2000-12-31"},
     .options = {"--frequency", "MONTH"},
     .frequency = 40,
     .periods = "2000-01-01,1\n2000-02-01,2\n2000-03-01,3\n2000-04-01,4\n2000-05-01,5\n2000-06-01,6\n2000-07-01,7\n"
                "2000-08-01,8\n2000-09-01,9\n2000-10-01,10\n2000-11-01,11\n2000-12-01,12\n",
     .says = {"frequency 40 (monthly) as given, each date the last day of its month"}},
    {.what = "year ends",
     .dates = {"1999-12-31", "2000-12-31", "2001-12-31"},
     .frequency = 10,
     .periods = "1999-01-01,1\n2000-01-01,2\n2001-01-01,3\n"},
    // Month ends that are also Sundays: the coarsest frequency that fits every date wins.
    {.what = "month ends that are all Sundays",
     .dates = {"2000-04-30", "2000-12-31"},
     .frequency = 40,
     .periods =
         "2000-04-01,1\n2000-05-01,\n2000-06-01,\n2000-07-01,\n2000-08-01,\n2000-09-01,\n2000-10-01,\n2000-11-01,\n"
         "2000-12-01,2\n"},
    {.what = "Sundays are weeks beginning Sunday",
     .dates = {"2023-08-06", "2023-08-13", "2023-08-27"},
     .frequency = 50,
     .periods = "2023-08-06,1\n2023-08-13,2\n2023-08-20,\n2023-08-27,3\n",
     .says = {"weeks beginning Sunday) inferred from the dates, each date the first day of its week; "
              "for weeks ending on Sunday give --frequency WEEK.2"}},
    {.what = "Sundays as the last days of Monday weeks",
     .dates = {"2023-08-06", "2023-08-13"},
     .options = {"--frequency", "WEEK.2"},
     .frequency = 51,
     .periods = "2023-08-06,1\n2023-08-13,2\n",
     .says = {"as given, each date the last day of its week"}},
    {.what = "gaps between month starts",
     .dates = {"2000-01-01", "2000-02-01", "2000-05-01"},
     .frequency = 40,
     .periods = "2000-01-01,1\n2000-02-01,2\n2000-03-01,\n2000-04-01,\n2000-05-01,3\n"},
    {.what = "gaps between month ends",
     .dates = {"2000-01-31", "2000-04-30"},
     .frequency = 40,
     .periods = "2000-01-01,1\n2000-02-01,\n2000-03-01,\n2000-04-01,2\n"},
    {.what = "gaps between quarter starts",
     .dates = {"2000-01-01", "2000-07-01"},
     .frequency = 30,
     .periods = "2000-01-01,1\n2000-04-01,\n2000-07-01,2\n"},
    {.what = "gaps between weekdays",
     .dates = {"2023-08-17", "2023-08-18", "2023-08-22"},
     .frequency = 60,
     .periods = "2023-08-17,1\n2023-08-18,2\n2023-08-21,\n2023-08-22,3\n",
     .says = {"each date a weekday"}},
    {.what = "a single year end", .dates = {"2000-12-31"}, .frequency = 10, .periods = "2000-01-01,1\n"},
    {.what = "a single month end", .dates = {"2000-01-31"}, .frequency = 40, .periods = "2000-01-01,1\n"},
    {.what = "a single Saturday, which no weekday calendar has",
     .dates = {"2000-01-08"},
     .frequency = 56,
     .periods = "2000-01-08,1\n"},
    // The frequency given takes the first or the last day of each of its periods.
    {.what = "a quarter end and a quarter start with the quarterly frequency given",
     .dates = {"2000-03-31", "2000-07-01"},
     .options = {"--frequency", "QTR"},
     .frequency = 30,
     .periods = "2000-01-01,1\n2000-04-01,\n2000-07-01,2\n",
     .says = {"each date the first or the last day of its quarter"}},
    {.what = "month ends inside month bounds",
     .dates = {"2000-01-31", "2000-02-29", "2000-03-31", "2000-04-30"},
     .options = {"--from", "2000-02", "--to", "2000-03"},
     .frequency = 40,
     .periods = "2000-02-01,2\n2000-03-01,3\n"},
    // YYYYMMDD, as START= takes dates and some data sets write them.
    {.what = "YYYYMMDD Saturdays",
     .dates = {"19580329", "19580405", "19580419"},
     .frequency = 56,
     .periods = "1958-03-29,1\n1958-04-05,2\n1958-04-12,\n1958-04-19,3\n"},
    {.what = "YYYYMMDD month starts with a YYYYMMDD bound",
     .dates = {"20000101", "20000201", "20000301"},
     .options = {"--from", "20000115"},
     .frequency = 40,
     .periods = "2000-02-01,2\n2000-03-01,3\n"},

    // Refused: more than one reading remains.
    {.what = "a month start among month ends",
     .dates = {"2000-01-01", "2000-02-29", "2000-03-31"},
     .frequency = 0,
     .says = {"in.csv:3: date 2000-02-29 is the last day of a month, but 2000-01-01 (line 2) is the first day of one",
              "give --frequency MONTH to take them as they are", forms}},
    {.what = "Sundays that begin and end months",
     .dates = {"2000-04-30", "2000-10-01"},
     .frequency = 0,
     .says = {"in.csv:3: date 2000-10-01 is the first day of a month",
              "give --frequency MONTH or --frequency WEEK.1 to say which", forms}},
    {.what = "weekdays at both ends of months",
     .dates = {"2000-01-31", "2000-03-01", "2000-03-31"},
     .frequency = 0,
     .says = {"in.csv:3: date 2000-03-01 is the first day of a month",
              "give --frequency DAY to take them as they are"}},
    {.what = "a single weekday",
     .dates = {"2000-03-15"},
     .frequency = 0,
     .says = {"in.csv:2: one date cannot tell weekly from daily data: give --frequency WEEK.4 (weeks beginning "
              "Wednesday) or --frequency DAY"}},
    // Refused: no frequency fits.
    {.what = "scattered days of several weekdays",
     .dates = {"2000-01-03", "2000-01-08", "2000-01-12"},
     .frequency = 0,
     .says = {"in.csv:3: the dates fit no DLX frequency (2000-01-08 is a Saturday among dates of several weekdays)",
              forms, "No --frequency takes these dates."}},
    {.what = "mid-month weekdays with the monthly frequency given",
     .dates = {"2000-01-03", "2000-02-15"},
     .options = {"--frequency", "MONTH"},
     .frequency = 0,
     .says =
         {"in.csv:2: date 2000-01-03 is not in the calendar of frequency 40: monthly dates are the first or the last "
          "day of their month",
          forms, "--frequency DAY would take them."}},
    {.what = "the first and the last day of one month with the monthly frequency given",
     .dates = {"2000-01-01", "2000-01-31"},
     .options = {"--frequency", "MONTH"},
     .frequency = 0,
     .says = {"in.csv:3: date 2000-01-31 falls in the same month as 2000-01-01 on line 2"}},
    {.what = "month ends with the daily frequency given",
     .dates = {"2000-01-31", "2000-02-29", "2000-03-31", "2000-04-30"},
     .options = {"--frequency", "DAY"},
     .frequency = 0,
     .says = {"in.csv:5: date 2000-04-30 is not in the calendar of frequency 60",
              "--frequency MONTH would take them."}},
    {.what = "two spellings of days in one file",
     .dates = {"2000-01-01", "20000201"},
     .frequency = 0,
     .says = {"in.csv:3: date \"20000201\" has the form YYYYMMDD, but line 2's has the form YYYY-MM-DD", forms}},
    {.what = "YYYYMMDD that names no day",
     .dates = {"20000230"},
     .frequency = 0,
     .says = {"in.csv:2: \"20000230\" is not a real date"}},
    {.what = "seven digits",
     .dates = {"2000011"},
     .frequency = 0,
     .says = {"in.csv:2: \"2000011\" is not a date: write YYYY-MM-DD, YYYY-MM (monthly), YYYY-Qn (quarterly), YYYY "
              "(annual) or YYYYMMDD"}},
};

// Needs no fixture state; it exists to bind the date_set parameter to the suite.
class date_sets_give : public ::testing::TestWithParam<date_set> {};

// Builds a database from the row's dates in a scratch directory, checks what the builder said,
// then either confirms the refusal or reads the database back twice, once for the periods and
// values and once for the frequency code.
TEST_P(date_sets_give, the_frequency_they_must) {
  const date_set& t = GetParam();
  dlxtest::scratch_dir dir;
  std::string data = "date,A\n";
  // The value is the row's place in the input, not in the result, so dropped rows can be seen:
  // with --from 2000-02 the first period written back holds 2, not 1.
  for (std::size_t i = 0; i < t.dates.size(); ++i) data += std::string(t.dates[i]) + "," + std::to_string(i + 1) + "\n";
  dlxtest::write_text(dir.file("in.csv"), data);
  // The row's own options are appended to this same build command, so a frequency or bound acts on
  // the build and not on the later inspect calls.
  std::vector<std::string> args = {"build", dir.file("DB"), "--modified", "0", "--data", dir.file("in.csv")};
  args.insert(args.end(), t.options.begin(), t.options.end());
  const run_result built = run(args);
  // A successful build reports on standard output, a refusal on standard error; the texts are
  // looked for in the one that the expected result calls for.
  const std::string& said = t.frequency ? built.out : built.err;
  for (const char* text : t.says) EXPECT_NE(said.find(text), std::string::npos) << t.what << ": " << said;
  // A refusal must give status 1 exactly, which tells it from a crash or another exit code, and
  // must leave no index file behind. The return matters: there is no database to inspect.
  if (!t.frequency) {
    EXPECT_EQ(built.status, 1) << t.what;
    EXPECT_FALSE(std::filesystem::exists(dir.file("DB.idx"))) << t.what;
    return;
  }
  // Fatal, unlike the checks above: after a failed build the inspections would only add misleading
  // errors, and the builder's own message is what explains the failure.
  ASSERT_EQ(built.status, 0) << t.what << ": " << built.err;
  // The whole output is compared, so an extra, missing or reordered period fails as surely as a
  // wrong value. The header is added here because the rows leave it out.
  EXPECT_EQ(run({"inspect", dir.file("DB"), "--csv", "-"}).out, std::string("date,A\n") + t.periods) << t.what;
  const std::string meta = run({"inspect", dir.file("DB"), "--meta", "-"}).out;
  // The code is looked for as the last field of a line; the comma and the newline around it keep
  // 40 from matching inside a longer number.
  EXPECT_NE(meta.find("," + std::to_string(t.frequency) + "\n"), std::string::npos) << t.what << ": " << meta;
}

// The generator replaces gtest's numeric suffixes with names made from each row's description, so
// a failing case can be told from its name.
INSTANTIATE_TEST_SUITE_P(Dates, date_sets_give, ::testing::ValuesIn(date_sets),
                         [](const auto& info) { return dlxdb_test::suite_name(info.param.what); });

// Every name a refusal suggests is one --frequency takes, for a code of the same calendar.
TEST(frequency_names, suggested_are_taken_back) {
  // The weekly codes run from 50, weeks beginning Sunday and named WEEK.1, so 51 answers to
  // WEEK.2. A code added to the builder is covered here once it joins this list.
  for (const std::int32_t code : {10, 30, 40, 50, 51, 52, 53, 54, 55, 56, 57, 60}) {
    const std::string name = dlxdb::frequency_name(code);
    std::int32_t back = 0;
    // Fatal, since back holds no usable code after a failed parse; it ends the test, so the codes
    // after the failing one are not tried.
    ASSERT_TRUE(dlxdb::parse_frequency(name, back)) << code << " " << name;
    // Descriptions are compared rather than codes, because a name may be read back as another code
    // for the same calendar.
    EXPECT_EQ(dlxdb::frequency_description(back), dlxdb::frequency_description(code)) << code << " " << name;
  }
}

}  // namespace
