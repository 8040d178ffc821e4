// The builder's refusals and the lossless round trip through build and inspect.
#include <gtest/gtest.h>

#include "tests/standin/dlxapi/test_support.h"
#include "tools/dlxdb/dlxdb.h"

namespace {

namespace fs = std::filesystem;

// input_forms_test.cpp has a struct of the same name with other members. Both sit in unnamed
// namespaces, which keeps them separate types if the two files are linked into one program.
struct refusal {
  const char* what;
  const char* data;
  const char* meta;
  std::vector<std::string> options;
  const char* message;  // expected in the error, after the file name
};

// Describes exactly the columns A and B, so a case that pairs it with that header is refused for
// its data or its options, not for its metadata.
const char* const good_meta = "series,description,aggtype\nA,alpha,AVG\nB,beta,SUM\n";

class refused : public ::testing::TestWithParam<refusal> {};

// No --meta is passed: the builder finds in.meta.csv beside in.csv by its name. The message is
// searched for as a fragment, so the directory in front of the file name does not matter.
TEST_P(refused, with_file_line_and_problem_and_no_files_left) {
  const refusal& r = GetParam();
  dlxtest::scratch_dir dir;
  dlxtest::write_text(dir.file("in.csv"), r.data);
  dlxtest::write_text(dir.file("in.meta.csv"), r.meta);
  std::vector<std::string> args = {"--data", dir.file("in.csv")};
  args.insert(args.end(), r.options.begin(), r.options.end());
  const std::string error = dlxtest::build(dir.file("OUT"), args);
  EXPECT_NE(error.find(r.message), std::string::npos) << r.what << ": " << error;
  // Listing the directory, instead of testing for the .DAT and .idx files, also catches a
  // temporary file left under some other name.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "in.csv" || name == "in.meta.csv") << r.what << " left " << name;
  }
}

const refusal refusals[] = {
    {"dates not ascending",
     "date,A,B\n2000-02-01,1,2\n2000-01-01,1,2\n",
     good_meta,
     {},
     "in.csv:3: date 2000-01-01 is not after"},
    {"duplicate date",
     "date,A,B\n2000-01-01,1,2\n2000-01-01,1,2\n",
     good_meta,
     {},
     "in.csv:3: duplicate date 2000-01-01"},
    {"duplicate series", "date,A,A\n2000-01-01,1,2\n", good_meta, {}, "in.csv:1: duplicate series A"},
    {"long name",
     "date,ABCDEFGHIJK\n2000-01-01,1\n",
     "series\nABCDEFGHIJK\n",
     {},
     "in.csv:1: series name \"ABCDEFGHIJK\""},
    {"long description",
     "date,A\n2000-01-01,1\n",
     "series,description\nA,ddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd\n",
     {},
     "in.meta.csv:2: description"},
    {"long source",
     "date,A\n2000-01-01,1\n",
     "series,source\nA,SEVENCH\n",
     {},
     "in.meta.csv:2: source \"SEVENCH\" is longer than its 6"},
    {"the missing mark", "date,A,B\n2000-01-01,1e9,2\n", good_meta, {}, "in.csv:2: series A: the value 1.0e9"},
    {"not a number", "date,A,B\n2000-01-01,one,2\n", good_meta, {}, "in.csv:2: series A: \"one\" is not a number"},
    {"not finite", "date,A,B\n2000-01-01,inf,2\n", good_meta, {}, "in.csv:2: series A: \"inf\" is not a finite"},
    {"bad date", "date,A,B\n2000-13-01,1,2\n", good_meta, {}, "in.csv:2: \"2000-13-01\" is not a real date"},
    {"monthly date not on the 1st",
     "date,A,B\n2000-01-01,1,2\n2000-02-15,1,2\n",
     good_meta,
     {"--frequency", "40"},
     "in.csv:3: date 2000-02-15 is not in the calendar"},
    {"weekly days differ",
     "date,A,B\n2000-01-01,1,2\n2000-01-08,1,2\n2000-01-14,1,2\n",
     good_meta,
     {"--frequency", "56"},
     "in.csv:4: date 2000-01-14 is a Friday"},
    {"weekend in daily",
     "date,A,B\n2000-01-07,1,2\n2000-01-08,1,2\n",
     good_meta,
     {"--frequency", "60"},
     "in.csv:3: date 2000-01-08 is not in the calendar of frequency 60"},
    {"before 1900", "date,A,B\n1899-01-01,1,2\n", good_meta, {}, "in.csv:2: date 1899-01-01 lies before 1900"},
    {"ragged row", "date,A,B\n2000-01-01,1\n", good_meta, {}, "in.csv:2: 2 fields where the header has 3"},
    {"metadata missing", "date,A,B\n2000-01-01,1,2\n", "series\nA\n", {}, "in.meta.csv: no metadata row for series B"},
    {"metadata for no column",
     "date,A,B\n2000-01-01,1,2\n",
     "series\nA\nB\nC\n",
     {},
     "in.meta.csv:4: series C is not a column"},
    {"metadata duplicate", "date,A,B\n2000-01-01,1,2\n", "series\nA\nB\nA\n", {}, "in.meta.csv:4: duplicate series A"},
    {"unknown aggregation",
     "date,A,B\n2000-01-01,1,2\n",
     "series,aggtype\nA,MEAN\nB,SUM\n",
     {},
     "in.meta.csv:2: aggtype \"MEAN\""},
    {"series without values", "date,A,B\n2000-01-01,,2\n", good_meta, {}, "in.csv:1: series A has no values"},
    {"empty line inside", "date,A,B\n2000-01-01,1,2\n\n2000-02-01,1,2\n", good_meta, {}, "in.csv:3: empty line"},
    {"7-day calendar",
     "date,A,B\n2012-01-06,1,2\n2012-01-07,1,2\n2012-01-08,1,2\n",
     good_meta,
     {},
     "in.csv:3: the dates are on a 7-day calendar"},
};

INSTANTIATE_TEST_SUITE_P(Inputs, refused, ::testing::ValuesIn(refusals), [](const auto& info) {
  std::string name = info.param.what;
  // GoogleTest allows only letters, digits and underscores here, so "7-day calendar" becomes
  // 7_day_calendar. Two cases must still differ after this, as duplicate names are rejected. The
  // cast is needed because isalnum is undefined for negative char values.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

TEST(builder, refuses_the_seven_day_sample_clearly) {
  dlxtest::scratch_dir dir;
  const std::string error = dlxtest::build(dir.file("DAILY"), {"--data", dlxtest::sample_data_dir() + "/daily.csv"});
  EXPECT_NE(error.find("daily.csv:2: the dates are on a 7-day calendar (2012-01-01 is a Sunday)"), std::string::npos)
      << error;
  EXPECT_NE(error.find("no DLX frequency"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Both builds write to the same name. The second input holds 1e9, which is refused as the missing
// mark, and the index must then still have the bytes of the first build.
TEST(builder, a_failed_build_leaves_the_old_database) {
  dlxtest::scratch_dir dir;
  dlxtest::write_text(dir.file("in.csv"), "date,A\n2000-01-01,1\n");
  dlxtest::write_text(dir.file("in.meta.csv"), "series\nA\n");
  ASSERT_EQ(dlxtest::build(dir.file("DB"), {"--data", dir.file("in.csv")}), "");
  const auto before = dlxtest::read_bytes(dir.file("DB.idx"));
  dlxtest::write_text(dir.file("in.csv"), "date,A\n2000-01-01,1e9\n");
  EXPECT_NE(dlxtest::build(dir.file("DB"), {"--data", dir.file("in.csv")}), "");
  EXPECT_EQ(dlxtest::read_bytes(dir.file("DB.idx")), before);
}

// Round trip: CSV -> database -> CSV -> database gives the same database, byte for byte,
// and the values read back equal the CSV's.
struct round_trip {
  const char* what;
  // Either the CSV text itself or "sample:" followed by a file name in the sample directory.
  std::string data;
  std::vector<std::string> options;
};

class round_trips : public ::testing::TestWithParam<round_trip> {};

// Both builds get the same --modified value, so that stamp cannot be what makes the two databases
// differ.
TEST_P(round_trips, is_lossless) {
  const round_trip& t = GetParam();
  dlxtest::scratch_dir dir;
  std::string data = t.data;
  if (data.empty()) return;
  std::string input = data;
  // The prefix is 7 characters long, so sample:annual.csv leaves annual.csv.
  if (data.rfind("sample:", 0) == 0) {
    input = dlxtest::sample_data_dir() + "/" + data.substr(7);
  } else {
    dlxtest::write_text(dir.file("in.csv"), data);
    // Series A fills every column, with a quoted comma, a negative attribute and a source of 6
    // characters, the longest accepted; B leaves most columns empty and has quotes inside an
    // unquoted field. Both must survive the inspector's CSV quoting.
    dlxtest::write_text(
        dir.file("in.meta.csv"),
        "series,description,source,geog1,geog2,shortsrc,longsrc,aggtype,group,attribute,stamp,modified\n"
        "A,\"alpha, with a comma\",SRC123,GEOGRAPH,G2,short,long source text,SUM,GRP1,-7,STAMP123,99\n"
        "B,beta \"quoted\",S,,,,,EOP,,0,,100\n");
    input = dir.file("in.csv");
  }
  std::vector<std::string> args = {"--modified", "12345", "--data", input};
  // These options go to the first build only. The second has to recover the frequency from what
  // the inspector wrote, and so tests that its output is enough to rebuild the database.
  args.insert(args.end(), t.options.begin(), t.options.end());
  ASSERT_EQ(dlxtest::build(dir.file("ONE"), args), "");
  dlxdb::inspect_options o{dir.file("ONE"), {}, dir.file("back.csv"), dir.file("back.meta.csv")};
  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(dlxdb::inspect_database(o, out, error)) << error;
  ASSERT_EQ(dlxtest::build(dir.file("TWO"), {"--modified", "12345", "--data", dir.file("back.csv"), "--meta",
                                             dir.file("back.meta.csv")}),
            "");
  EXPECT_EQ(dlxtest::read_bytes(dir.file("ONE.DAT")), dlxtest::read_bytes(dir.file("TWO.DAT")));
  EXPECT_EQ(dlxtest::read_bytes(dir.file("ONE.idx")), dlxtest::read_bytes(dir.file("TWO.idx")));
  if (data.rfind("sample:", 0) != 0) {
    // Small inputs are written in the inspector's own form, so the text comes back as it went in.
    EXPECT_EQ(dlxtest::read_text(dir.file("back.csv")), data);
  }
}

// The gaps are placed on purpose: B starts a week after A, and the third week has no value at all
// yet must come back as a row. The last value of A checks that exponent notation is written back
// unchanged.
std::string weekly_rows(const char* d1, const char* d2, const char* d3, const char* d4) {
  return std::string("date,A,B\n") + d1 + ",1.5,\n" + d2 + ",,-2\n" + d3 + ",,\n" + d4 + ",3.25e-07,4\n";
}

// Weekday alone does not settle a weekly code: the same Sundays run with and without --frequency
// 57, and the same Saturdays with and without --frequency 50. The daily case steps from Friday
// 2023-08-18 to Monday 2023-08-21, which is no gap in a weekday calendar.
const round_trip trips[] = {
    {"annual", "date,A,B\n1900-01-01,1,\n1901-01-01,,2\n1902-01-01,,\n1903-01-01,0.1,3\n", {}},
    {"quarterly", "date,A,B\n2000-01-01,1,\n2000-04-01,,2\n2000-07-01,,\n2000-10-01,0.1,3\n", {}},
    {"monthly", "date,A,B\n2000-11-01,1,\n2000-12-01,,2\n2001-01-01,,\n2001-02-01,-0.1,3\n", {}},
    {"weekly 50", weekly_rows("2023-08-06", "2023-08-13", "2023-08-20", "2023-08-27"), {}},
    {"weekly 51", weekly_rows("2023-08-07", "2023-08-14", "2023-08-21", "2023-08-28"), {}},
    {"weekly 52", weekly_rows("2023-08-08", "2023-08-15", "2023-08-22", "2023-08-29"), {}},
    {"weekly 53", weekly_rows("2023-08-09", "2023-08-16", "2023-08-23", "2023-08-30"), {}},
    {"weekly 54", weekly_rows("2023-08-10", "2023-08-17", "2023-08-24", "2023-08-31"), {}},
    {"weekly 55", weekly_rows("2023-08-11", "2023-08-18", "2023-08-25", "2023-09-01"), {}},
    {"weekly 56", weekly_rows("2023-08-12", "2023-08-19", "2023-08-26", "2023-09-02"), {}},
    {"weekly 57", weekly_rows("2023-08-06", "2023-08-13", "2023-08-20", "2023-08-27"), {"--frequency", "57"}},
    {"weekly 50 dated Saturdays",
     weekly_rows("2023-08-12", "2023-08-19", "2023-08-26", "2023-09-02"),
     {"--frequency", "50"}},
    {"daily", "date,A,B\n2023-08-17,1,\n2023-08-18,,2\n2023-08-21,,\n2023-08-22,1e-300,3\n", {}},
    {"sample annual", "sample:annual.csv", {"--from", "1900-01-01"}},
    {"sample quarterly", "sample:quarterly.csv", {}},
    {"sample monthly", "sample:monthly.csv", {}},
    {"sample weekly", "sample:weekly.csv", {}},
    {"sample weekly_wed", "sample:weekly_wed.csv", {}},
    {"sample weekly_fri", "sample:weekly_fri.csv", {}},
    {"sample business", "sample:business.csv", {}},
};

INSTANTIATE_TEST_SUITE_P(EveryFrequency, round_trips, ::testing::ValuesIn(trips), [](const auto& info) {
  std::string name = info.param.what;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

// Calls the command line directly because the inferred frequency is reported on its output stream,
// not in an error.
TEST(builder, reports_the_frequency_it_inferred) {
  dlxtest::scratch_dir dir;
  std::vector<std::string> argv_s = {"dlxdb", "build", dir.file("W"), "--data",
                                     dlxtest::sample_data_dir() + "/weekly_wed.csv"};
  std::vector<char*> argv;
  // The pointers refer into argv_s, which must not grow or change its strings until the call
  // returns.
  for (auto& a : argv_s) argv.push_back(a.data());
  std::ostringstream out, err;
  ASSERT_EQ(dlxdb::run_command_line(static_cast<int>(argv.size()), argv.data(), out, err), 0) << err.str();
  EXPECT_NE(out.str().find("frequency 53 (weekly, weeks beginning Wednesday) inferred from the dates"),
            std::string::npos)
      << out.str();
}

}  // namespace
