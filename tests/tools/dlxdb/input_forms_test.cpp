// The input forms the builder accepts (missing-value spellings, date forms, frequency names,
// standard input, no metadata file), what it refuses in them, and the inspector's output to
// standard output and its dates.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/standin/dlxapi/test_support.h"
#include "tests/tools/dlxdb/run_dlxdb.h"
#include "tools/dlxdb/dlxdb.h"

namespace {

using dlxdb_test::run;
using dlxdb_test::run_result;
using dlxdb_test::suite_name;

// An accepted input and what the inspector writes back from the database built from it: the
// values in full dates, and the frequency code the series were given.
struct accepted {
  // Also names the test once suite_name has turned all but letters and digits into '_', so two
  // cases must not differ in punctuation alone.
  const char* what;
  const char* data;
  std::vector<std::string> options;
  const char* values;  // inspect --csv
  int frequency;
};

class builder_accepts : public ::testing::TestWithParam<accepted> {};

// The round trip: a case's CSV is built into a database, which the inspector then reads twice,
// once for the values and once for the metadata that holds the frequency.
TEST_P(builder_accepts, and_the_inspector_writes_it_back) {
  const accepted& t = GetParam();
  dlxtest::scratch_dir dir;
  dlxtest::write_text(dir.file("in.csv"), t.data);
  // A fixed modification time keeps the clock out of the database: without --modified,
  // build_database stamps the current time on it.
  std::vector<std::string> args = {"build", dir.file("DB"), "--modified", "0", "--data", dir.file("in.csv")};
  args.insert(args.end(), t.options.begin(), t.options.end());
  const run_result built = run(args);
  ASSERT_EQ(built.status, 0) << t.what << ": " << built.err;
  const run_result values = run({"inspect", dir.file("DB"), "--csv", "-"});
  ASSERT_EQ(values.status, 0) << values.err;
  EXPECT_EQ(values.out, t.values) << t.what;
  const run_result meta = run({"inspect", dir.file("DB"), "--meta", "-"});
  ASSERT_EQ(meta.status, 0) << meta.err;
  // The line ends ",<code>\n". Built by appending: g++ at -O3 takes `"," + std::string` for a
  // copy that may overlap itself (a false -Wrestrict).
  std::string code_at_line_end = ",";
  // The comma and the newline around the code make it match as a whole last field: ",10\n" is not
  // found in a line ending in ",2010". One matching line satisfies the check.
  code_at_line_end += std::to_string(t.frequency);
  code_at_line_end += '\n';
  EXPECT_NE(meta.out.find(code_at_line_end), std::string::npos) << t.what << ": " << meta.out;
}

// Missing cells stand between two values because read_values cuts a series to the span from its
// first value to its last; a missing cell at either end would not be part of the series. Periods
// inside the span that have no row are filled as missing: 2000-01 and 2000-03 lie two monthly
// periods apart, so the count is 3 and February comes back empty.
const accepted accepted_inputs[] = {
    {"missing spellings",
     "date,A\n2000-01-01,1\n2001-01-01,\n2002-01-01,NA\n2003-01-01,na\n2004-01-01,NaN\n"
     "2005-01-01,nan\n2006-01-01,.\n2007-01-01, NAN \n2008-01-01,2\n",
     {},
     "date,A\n2000-01-01,1\n2001-01-01,\n2002-01-01,\n2003-01-01,\n2004-01-01,\n2005-01-01,\n2006-01-01,\n"
     "2007-01-01,\n2008-01-01,2\n",
     10},
    // Each January alone would be annual as full dates; the month form makes it monthly.
    {"YYYY-MM is monthly",
     "date,A\n2000-01,1\n2000-03,3\n",
     {},
     "date,A\n2000-01-01,1\n2000-02-01,\n2000-03-01,3\n",
     40},
    {"YYYY-Qn is quarterly",
     "date,A\n2000-Q1,1\n2000-q3,3\n2001-Q1,5\n",
     {},
     "date,A\n2000-01-01,1\n2000-04-01,\n2000-07-01,3\n2000-10-01,\n2001-01-01,5\n",
     30},
    {"YYYY is annual",
     "date,A,B\n1999,1,NA\n2001,3,2\n",
     {},
     "date,A,B\n1999-01-01,1,\n2000-01-01,,\n2001-01-01,3,2\n",
     10},
    {"a short form with its own frequency named",
     "date,A\n2000-Q1,1\n",
     {"--frequency", "qtr"},
     "date,A\n2000-01-01,1\n",
     30},
    {"rows before 1900 left out by a short --from",
     "date,A\n1899,0\n1900,1\n1901,2\n",
     {"--from", "1900"},
     "date,A\n1900-01-01,1\n1901-01-01,2\n",
     10},
    // --from is the first day of its period, --to the last: 2000-Q2 to 2000 keeps April to December.
    {"short bounds on full dates",
     "date,A\n2000-03-01,3\n2000-04-01,4\n2000-12-01,12\n2001-01-01,13\n",
     {"--from", "2000-Q2", "--to", "2000"},
     "date,A\n2000-04-01,4\n2000-05-01,\n2000-06-01,\n2000-07-01,\n"
     "2000-08-01,\n2000-09-01,\n2000-10-01,\n2000-11-01,\n2000-12-01,12\n",
     40},
    {"frequency name in lower case",
     "date,A\n2001-01-03,5\n2001-01-10,6\n",
     {"--frequency", "week.4"},
     "date,A\n2001-01-03,5\n2001-01-10,6\n",
     53},
    {"WEEK.1 is Sunday weeks as FREQ= gives them",
     "date,A\n2023-08-06,1\n2023-08-13,2\n",
     {"--frequency", "WEEK.1"},
     "date,A\n2023-08-06,1\n2023-08-13,2\n",
     57},
};

INSTANTIATE_TEST_SUITE_P(Inputs, builder_accepts, ::testing::ValuesIn(accepted_inputs),
                         [](const auto& info) { return suite_name(info.param.what); });

// Every frequency name the engine's FREQ= option accepts, with the code FREQ= gives it; the
// builder reads them in any case, and numbers as codes.
TEST(builder_frequency_names, are_the_engines_spellings) {
  // WEEK.2 to WEEK.7 are 49 plus their number, so WEEK.4 is 53, but WEEK.1 is 57 and not 50, which
  // is the code of plain WEEK. The last entries try mixed and lower case, a code written as a
  // number, and a name with blanks around it.
  const std::pair<const char*, std::int32_t> names[] = {
      {"ANNUAL", 10},    {"YEAR", 10},   {"YEARLY", 10}, {"QTR", 30},     {"QTRLY", 30},   {"QUARTER", 30},
      {"QUARTERLY", 30}, {"MON", 40},    {"MONTH", 40},  {"MONTHLY", 40}, {"WEEK", 50},    {"WEEKLY", 50},
      {"WEEK.1", 57},    {"WEEK.2", 51}, {"WEEK.3", 52}, {"WEEK.4", 53},  {"WEEK.5", 54},  {"WEEK.6", 55},
      {"WEEK.7", 56},    {"DAY", 60},    {"DAILY", 60},  {"WEEKDAY", 60}, {"Monthly", 40}, {"day", 60},
      {"57", 57},        {" qtr ", 30}};
  for (const auto& [name, expected] : names) {
    std::int32_t code = 0;
    EXPECT_TRUE(dlxdb::parse_frequency(name, code)) << name;
    EXPECT_EQ(code, expected) << name;
  }
  // Near misses: week numbers just outside 1 to 7, a week name without its dot, an abbreviation
  // shorter than MON, and a number that is not a frequency code.
  for (const char* name : {"FORTNIGHT", "WEEK.8", "WEEK.0", "WEEK1", "M", "20", ""}) {
    std::int32_t code = 0;
    EXPECT_FALSE(dlxdb::parse_frequency(name, code)) << name;
  }
}

// Refused inputs: a clear message naming the file and line, and no database written.
struct refusal {
  const char* what;
  const char* data;
  std::vector<std::string> options;  // "@NAME" stands for the file NAME in the scratch directory
  const char* message;
  const char* meta = nullptr;  // written as in.meta.csv beside the data when given
};

class builder_refuses : public ::testing::TestWithParam<refusal> {};

TEST_P(builder_refuses, with_a_clear_message) {
  const refusal& r = GetParam();
  dlxtest::scratch_dir dir;
  dlxtest::write_text(dir.file("in.csv"), r.data);
  // No --meta is needed for this file: metadata_path turns in.csv into in.meta.csv and takes it
  // when it exists.
  if (r.meta) dlxtest::write_text(dir.file("in.meta.csv"), r.meta);
  std::vector<std::string> args = {"build", dir.file("DB"), "--data", dir.file("in.csv")};
  // The scratch directory has no path until the test runs, so the table marks such a file with '@'
  // and it is resolved here. rfind with position 0 looks at the first character only.
  for (const std::string& o : r.options) args.push_back(o.rfind('@', 0) == 0 ? dir.file(o.substr(1)) : o);
  const run_result result = run(args);
  EXPECT_NE(result.status, 0) << r.what;
  EXPECT_NE(result.err.find(r.message), std::string::npos) << r.what << ": " << result.err;
  // build_database renames DB.idx into place last, after DB.DAT, so its absence shows that no
  // build was completed.
  EXPECT_FALSE(std::filesystem::exists(dir.file("DB.idx"))) << r.what;
}

const refusal refusals[] = {
    {"one-digit month", "date,A\n2000-1,1\n", {}, "in.csv:2: \"2000-1\" is not a date: write YYYY-MM-DD, YYYY-MM"},
    {"slashes", "date,A\n2000/01/01,1\n", {}, "in.csv:2: \"2000/01/01\" is not a date"},
    {"five-digit year", "date,A\n20000,1\n", {}, "in.csv:2: \"20000\" is not a date"},
    {"quarter first", "date,A\nQ1-2000,1\n", {}, "in.csv:2: \"Q1-2000\" is not a date"},
    {"month 13", "date,A\n2000-13,1\n", {}, "in.csv:2: \"2000-13\" is not a real month (01 to 12)"},
    {"month 00", "date,A\n2000-00,1\n", {}, "in.csv:2: \"2000-00\" is not a real month"},
    {"quarter 5", "date,A\n2000-Q5,1\n", {}, "in.csv:2: \"2000-Q5\" is not a real quarter (Q1 to Q4)"},
    {"quarter 0", "date,A\n2000-Q0,1\n", {}, "in.csv:2: \"2000-Q0\" is not a real quarter"},
    {"29 February of a common year", "date,A\n2001-02-29,1\n", {}, "in.csv:2: \"2001-02-29\" is not a real date"},
    {"annual before 1900", "date,A\n1899,1\n", {}, "in.csv:2: date 1899 lies before 1900"},
    {"full then month",
     "date,A\n2000-01-01,1\n2000-02,2\n",
     {},
     "in.csv:3: date \"2000-02\" has the form YYYY-MM, but line 2's has the form YYYY-MM-DD"},
    {"year then quarter",
     "date,A\n2000,1\n2001-Q1,2\n",
     {},
     "in.csv:3: date \"2001-Q1\" has the form YYYY-Qn, but line 2's has the form YYYY"},
    {"month form with another frequency",
     "date,A\n2000-01,1\n2000-04,2\n",
     {"--frequency", "QTR"},
     "in.csv:2: dates of the form YYYY-MM are monthly, but the frequency given is 30 (quarterly)"},
    {"not a missing spelling", "date,A\n2000,N/A\n", {}, "in.csv:2: series A: \"N/A\" is not a number"},
    {"a NaN that is no spelling of missing",
     "date,A\n2000,-nan\n",
     {},
     "in.csv:2: series A: \"-nan\" is not a finite number"},
    {"--from malformed", "date,A\n2000,1\n", {"--from", "2000-1-1"}, "--from: \"2000-1-1\" is not a date"},
    {"--to malformed", "date,A\n2000,1\n", {"--to", "2000-Q9"}, "--to: \"2000-Q9\" is not a real quarter"},
    {"unknown --frequency",
     "date,A\n2000,1\n",
     {"--frequency", "FORTNIGHT"},
     "--frequency FORTNIGHT is not a DLX frequency: give a code (10, 30, 40, 50 to 57, 60) or a name"},
    {"unknown frequency in the metadata",
     "date,A\n2000-01-01,1\n",
     {},
     "in.meta.csv:2: frequency \"BIWEEKLY\" is not a DLX frequency: give a code",
     "series,frequency\nA,BIWEEKLY\n"},
    {"a named metadata file that is not there",
     "date,A\n2000,1\n",
     {"--meta", "@absent.meta.csv"},
     "absent.meta.csv: cannot open the file"},
};

INSTANTIATE_TEST_SUITE_P(Inputs, builder_refuses, ::testing::ValuesIn(refusals),
                         [](const auto& info) { return suite_name(info.param.what); });

TEST(builder_metadata, is_optional_with_defaults_and_reported_when_absent) {
  dlxtest::scratch_dir dir;
  dlxtest::write_text(dir.file("in.csv"), "date,A,B\n2000-Q1,1,2\n");
  // With no metadata row to give a time, describe_series takes the 7 from --modified, and it comes
  // back in the modified column.
  const run_result built = run({"build", dir.file("DB"), "--modified", "7", "--data", dir.file("in.csv")});
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_NE(built.out.find("in.csv: no metadata file, so every series has an empty description and aggregation AVG"),
            std::string::npos)
      << built.out;
  const run_result meta = run({"inspect", dir.file("DB"), "--meta", "-"});
  // These column names are the ones read_metadata_columns knows, so what the inspector writes can
  // be given back to the builder as metadata.
  EXPECT_EQ(meta.out,
            "series,description,source,geog1,geog2,shortsrc,longsrc,aggtype,group,attribute,stamp,modified,frequency\n"
            "A,,,,,,,AVG,,0,,7,30\nB,,,,,,,AVG,,0,,7,30\n");

  // A metadata file beside the data is still read, and then it must describe every series.
  dlxtest::write_text(dir.file("in.meta.csv"), "series,aggtype\nA,SUM\n");
  // The data that built above is refused now. Once a metadata file is present, describe_series
  // wants a row for each series taken; A has one, and B is the first without.
  const run_result partial = run({"build", dir.file("DB"), "--data", dir.file("in.csv")});
  EXPECT_EQ(partial.status, 1);
  EXPECT_NE(partial.err.find("in.meta.csv: no metadata row for series B"), std::string::npos) << partial.err;
}

TEST(builder_standard_input, feeds_the_data_or_the_metadata_but_not_both) {
  dlxtest::scratch_dir dir;
  // With --data - there is no file name to look beside, so metadata_path finds nothing unless
  // --meta is given, and the defaults apply.
  const run_result data =
      run({"build", dir.file("DB"), "--modified", "7", "--data", "-"}, "date,A\n2000-01,1.5\n2000-02,NA\n2000-03,-2\n");
  ASSERT_EQ(data.status, 0) << data.err;
  EXPECT_NE(data.out.find("<stdin>: frequency 40 (monthly) from the form of the dates"), std::string::npos) << data.out;
  EXPECT_EQ(run({"inspect", dir.file("DB"), "--csv", "-"}).out, "date,A\n2000-01-01,1.5\n2000-02-01,\n2000-03-01,-2\n");

  dlxtest::write_text(dir.file("in.csv"), "date,A\n2000,1\n");
  // The roles change: the data comes from a file, and the second argument of run is now the
  // metadata. This build replaces the DB made above.
  const run_result meta = run({"build", dir.file("DB"), "--data", dir.file("in.csv"), "--meta", "-"},
                              "series,description,aggtype\nA,from standard input,EOP\n");
  ASSERT_EQ(meta.status, 0) << meta.err;
  EXPECT_NE(
      run({"inspect", dir.file("DB")}).out.find("EOP                                          from standard input"),
      std::string::npos);

  // Errors in standard input name it.
  const run_result bad = run({"build", dir.file("BAD"), "--data", "-"}, "date,A\n2000,1\n1999,2\n");
  EXPECT_NE(bad.err.find("<stdin>:3: date 1999 is not after the date of line 2"), std::string::npos) << bad.err;

  // build_database counts the uses of - over its inputs before it reads anything: one for --data
  // and one for --meta make 2, and the stream can be read through just once.
  const run_result twice = run({"build", dir.file("TWICE"), "--data", "-", "--meta", "-"}, "date,A\n2000,1\n");
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("standard input (-) can be read by only one --data or --meta"), std::string::npos)
      << twice.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("TWICE.idx")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("BAD.idx")));
}

TEST(builder_inspect, shows_periods_as_numbers_and_dates_and_writes_one_csv_to_standard_output) {
  dlxtest::scratch_dir dir;
  ASSERT_EQ(dlxtest::build(dir.file("Q"), {"--data", dlxtest::sample_data_dir() + "/quarterly.csv"}), "");
  ASSERT_EQ(dlxtest::build(dir.file("W"), {"--data", dlxtest::sample_data_dir() + "/weekly_wed.csv"}), "");
  const run_result q = run({"inspect", dir.file("Q")});
  ASSERT_EQ(q.status, 0) << q.err;
  // For REALGDP in the row checked next, 591 is 10 * 59 + 1, the first quarter of 1959, and 1093
  // is 10 * 109 + 3, the third of 2009; 50 years of 4 quarters and 3 more make 203 periods.
  EXPECT_NE(q.out.find("FIRST FIRSTDATE      LAST LASTDATE"), std::string::npos) << q.out;
  // A quarterly period number is 10 * (year - 1900) + quarter; a weekly one names the first day
  // of its week as 10000 * (year - 1900) + 100 * month + day.
  EXPECT_NE(q.out.find("REALGDP      30      591 1959-01-01     1093 2009-07-01    203"), std::string::npos) << q.out;
  const run_result w = run({"inspect", dir.file("W")});
  // 660105 is 10000 * 66 + 100 * 1 + 5. From the year 2000 the number has seven digits, as 1060726
  // does for 2006. The two Wednesdays lie 14812 days or 2116 weeks apart, which is 2117 weeks
  // counting both ends.
  EXPECT_NE(w.out.find("NYSE_W       53   660105 1966-01-05  1060726 2006-07-26   2117"), std::string::npos) << w.out;

  // With --csv - the CSV, and nothing else, goes to standard output; --meta goes to its file.
  const run_result csv = run({"inspect", dir.file("Q"), "--csv", "-", "--meta", dir.file("q.meta.csv")});
  ASSERT_EQ(csv.status, 0) << csv.err;
  // rfind with position 0 asks whether the text begins so: the CSV header must be the first thing
  // written, with no listing ahead of it.
  EXPECT_EQ(csv.out.rfind("date,", 0), 0u) << csv.out;
  EXPECT_EQ(csv.out.find("database "), std::string::npos);
  EXPECT_EQ(dlxtest::read_text(dir.file("q.meta.csv")).rfind("series,description", 0), 0u);

  const run_result both = run({"inspect", dir.file("Q"), "--csv", "-", "--meta", "-"});
  EXPECT_EQ(both.status, 1);
  EXPECT_NE(both.err.find("--csv - and --meta - would both write to standard output"), std::string::npos) << both.err;
  // The refusal must come before any output, or a program reading the stream would take part of a
  // file for the whole.
  EXPECT_EQ(both.out, "");
}

TEST(builder_usage, help_goes_to_standard_output_and_names_the_forms) {
  const run_result help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* text : {"YYYY-Qn", "NA, NaN or .", "WEEK.1..WEEK.7", "--data FILE.csv|-", "--csv OUT.csv|-"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  EXPECT_EQ(run({"-h"}).out, help.out);
  const run_result bad = run({"build"});
  // Status 2 marks a command line that cannot be run, apart from the 1 of a build that was
  // refused.
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("usage:"), std::string::npos);
}

}  // namespace
