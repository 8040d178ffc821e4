// The DLX API's functions on databases built from the sample data: opening, the series walk,
// result codes, record layout and spans.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/standin/dlxapi/test_support.h"

namespace {

using dlxtest::named;

// The DLX calls take no handle: one database is open at a time for the whole process, so each test
// opens what it needs and TearDown closes it. The two databases are built once for the suite and
// the tests only read them.
class api : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new dlxtest::scratch_dir;
    const std::string data = dlxtest::sample_data_dir();
    // build answers an empty text on success, so a failure shows its message here. The --from date
    // makes 1900 the first year, which is period 0 of the annual calendar.
    ASSERT_EQ(dlxtest::build(dir->file("ANNUAL"),
                             {"--modified", "1000", "--data", data + "/annual.csv", "--from", "1900-01-01"}),
              "");
    // The mixed-case file name is deliberate: the tests open it as MONTHLY, monthly and mOnThLy.
    ASSERT_EQ(dlxtest::build(dir->file("Monthly"), {"--modified", "1000", "--data", data + "/monthly.csv"}), "");
  }
  static void TearDownTestSuite() {
    DLXCloseDatabase();
    delete dir;
  }
  // The result is ignored because a test may have closed the database already, which answers
  // dlx_no_database.
  void TearDown() override { DLXCloseDatabase(); }
  // A text that fills its field has no NUL, so the width has to bound the scan; otherwise it would
  // run on into the next field.
  static std::string text(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }
  static dlxtest::scratch_dir* dir;
};
dlxtest::scratch_dir* api::dir = nullptr;

// The arguments are well formed, so the missing database is the only reason for these answers.
TEST_F(api, nothing_open_gives_no_database) {
  DLXRECORD r = named("");
  double buffer[4];
  EXPECT_EQ(DLXGetNextVar(nullptr, &r, &r), dlx_no_database);
  EXPECT_EQ(DLXGetData(nullptr, &r, 100, 101, 10, buffer), dlx_no_database);
  EXPECT_EQ(DLXCloseDatabase(), dlx_no_database);
}

TEST_F(api, opens_with_either_separator_and_any_case) {
  const std::string base = dir->path().string();
  for (const std::string& path :
       {base + "/ANNUAL", base + "\\annual", base + "/MONTHLY", base + "\\monthly", base + "/mOnThLy"}) {
    EXPECT_EQ(DLXOpenDatabase(path.c_str()), dlx_ok) << path;
    // The dlx_ok from closing confirms that the open really left a database open.
    EXPECT_EQ(DLXCloseDatabase(), dlx_ok);
  }
  EXPECT_EQ(DLXOpenDatabase((base + "/NOSUCH").c_str()), dlx_not_found);
  // The name is the common stem of the .idx and .DAT files, so naming one of the files finds
  // nothing.
  EXPECT_EQ(DLXOpenDatabase((base + "/ANNUAL.DAT").c_str()), dlx_not_found);
  EXPECT_EQ(DLXOpenDatabase(""), dlx_not_found);
  EXPECT_EQ(DLXOpenDatabase(nullptr), dlx_bad_argument);
}

TEST_F(api, walks_the_series_in_their_order_with_one_meaning_per_code) {
  ASSERT_EQ(DLXOpenDatabase(dir->file("ANNUAL").c_str()), dlx_ok);
  const char* expected[] = {"NILE",      "SUNSPOT",   "LONGEMP",    "LONGDEFL",  "LONGGNP",    "LONGUNEMP",
                            "LONGARMED", "LONGPOP",   "TEMP_ANOM",  "LAND_ANOM", "OCEAN_ANOM", "CARBON_EM",
                            "CO2_A",     "IA_FOSSIL", "IA_NUCLEAR", "IA_RENEW"};
  DLXRECORD r = named("");  // ten blanks: start at the first series
  for (const char* name : expected) {
    // With one record as input and output, the name has to be read before the record is
    // overwritten. The path argument does not choose the database.
    ASSERT_EQ(DLXGetNextVar("any path at all", &r, &r), dlx_ok);  // the same record in and out
    EXPECT_EQ(text(r.VarName, sizeof r.VarName), name);
  }
  EXPECT_EQ(DLXGetNextVar(nullptr, &r, &r), dlx_end_of_series);
  // An unknown name is told apart from the end of the walk, so a caller's loop cannot take a
  // misspelt name for a normal finish.
  DLXRECORD unknown = named("NOSUCH"), out{};
  EXPECT_EQ(DLXGetNextVar(nullptr, &unknown, &out), dlx_not_found);
  // The walk continues from the name in the record, not from a remembered position: LONGPOP leads
  // to TEMP_ANOM even after the walk has ended.
  DLXRECORD by_name = named("LONGPOP");
  ASSERT_EQ(DLXGetNextVar(nullptr, &by_name, &out), dlx_ok);
  EXPECT_EQ(text(out.VarName, sizeof out.VarName), "TEMP_ANOM");
}

TEST_F(api, record_fields_are_nul_padded_to_their_widths) {
  ASSERT_EQ(DLXOpenDatabase(dir->file("ANNUAL").c_str()), dlx_ok);
  DLXRECORD r = named("");
  ASSERT_EQ(DLXGetNextVar(nullptr, &r, &r), dlx_ok);  // NILE
  // The explicit length 12 is needed on both sides: without it the strings would stop at the first
  // NUL and the eight padding bytes would go unchecked.
  EXPECT_EQ(std::string(r.VarName, 12), std::string("NILE\0\0\0\0\0\0\0\0", 12));
  EXPECT_EQ(r.Frequency, 10);
  EXPECT_EQ(r.FirstPeriod, 0);  // 1900 (the database starts there)
  EXPECT_EQ(r.LastPeriod, 70);  // 1970
  // Both ends count: 70 - 0 + 1 = 71.
  EXPECT_EQ(r.NumberOfValues, 71);
  EXPECT_EQ(r.ModifiedTime, 1000);
  EXPECT_EQ(r.AggregationType, dlx_aggregate_sum);
  EXPECT_EQ(std::string(r.Source, 6), "COBB78");  // fills its field: no NUL
  EXPECT_EQ(std::string(r.Geography1, 8), std::string("EG\0\0\0\0\0\0", 8));
  EXPECT_EQ(text(r.Geography2, 8), "Aswan");
  EXPECT_EQ(text(r.Description, 82), "Annual flow of the Nile at Aswan (10^8 m^3)");
  EXPECT_EQ(text(r.ShortSource, 10), "Cobb 1978");
  EXPECT_EQ(text(r.LongSource, 70), "Cobb (1978) Biometrika 65(2); via statsmodels nile");
  EXPECT_EQ(r.Reserved44, 0);
  EXPECT_EQ(r.Reserved244, 0);
}

TEST_F(api, opening_another_database_replaces_the_first) {
  ASSERT_EQ(DLXOpenDatabase(dir->file("ANNUAL").c_str()), dlx_ok);
  ASSERT_EQ(DLXOpenDatabase(dir->file("MONTHLY").c_str()), dlx_ok);
  DLXRECORD r = named("");
  ASSERT_EQ(DLXGetNextVar(dir->file("ANNUAL").c_str(), &r, &r), dlx_ok);
  EXPECT_EQ(text(r.VarName, 12), "AIRPASS");  // the database opened last, whatever the argument
  // This open fails while MONTHLY is still open, which sets up the next check.
  EXPECT_NE(DLXOpenDatabase(dir->file("NOSUCH").c_str()), dlx_ok);
  EXPECT_EQ(DLXGetNextVar(nullptr, &r, &r), dlx_no_database);  // a failed open leaves none open
}

TEST_F(api, aggregation_mode_and_version) {
  EXPECT_EQ(DLXSetAggregation(dlx_relaxed), dlx_ok);
  EXPECT_EQ(DLXGetAggregation(), dlx_relaxed);
  // A refused mode must leave the earlier one in force, as the next line checks.
  EXPECT_EQ(DLXSetAggregation(7), dlx_bad_argument);
  EXPECT_EQ(DLXGetAggregation(), dlx_relaxed);
  // The mode is process-wide and TearDown does not reset it, so the test puts strict back for
  // those that follow.
  EXPECT_EQ(DLXSetAggregation(dlx_strict), dlx_ok);
  EXPECT_EQ(DLXGetAggregation(), dlx_strict);
  char version[dlx_version_size];
  std::memset(version, 'x', sizeof version);
  ASSERT_EQ(DLXGetVersion(version, sizeof version), dlx_ok);
  EXPECT_GT(std::strlen(version), 0u);
  char small[4];
  EXPECT_EQ(DLXGetVersion(small, sizeof small), dlx_bad_argument);
  // Even when the buffer is too small, its last byte is written as a terminator.
  EXPECT_EQ(small[3], '\0');
  EXPECT_EQ(DLXGetVersion(nullptr, 32), dlx_bad_argument);
}

TEST_F(api, spans_are_bounded_and_nothing_is_written_past_them) {
  ASSERT_EQ(DLXOpenDatabase(dir->file("MONTHLY").c_str()), dlx_ok);
  DLXRECORD r = named("AIRPASS");
  // The eight extra elements are a guard zone, and -5.0 marks a value that was not written.
  std::vector<double> buffer(dlx_max_values + 8, -5.0);
  // Exactly 21000 months (1900-01 .. 3649-12) is allowed; one more is refused untouched.
  ASSERT_EQ(DLXGetData(nullptr, &r, 1, 174912, 40, buffer.data()), dlx_ok);
  // Index 21000 is the first element past the largest allowed span: 1750 years of 12 months.
  EXPECT_EQ(buffer[dlx_max_values], -5.0);
  // January 1949 is 49 * 12 = 588 months after January 1900.
  EXPECT_EQ(buffer[(1949 - 1900) * 12], 112.0);
  std::fill(buffer.begin(), buffer.end(), -5.0);
  // Period 175001 is January 3650, month 21001 of the span.
  EXPECT_EQ(DLXGetData(nullptr, &r, 1, 175001, 40, buffer.data()), dlx_too_many_values);
  EXPECT_EQ(buffer[0], -5.0);
  // Three months: three values and not one more.
  ASSERT_EQ(DLXGetData(nullptr, &r, 4901, 4903, 40, buffer.data()), dlx_ok);
  EXPECT_EQ(buffer[0], 112.0);
  EXPECT_EQ(buffer[2], 132.0);
  EXPECT_EQ(buffer[3], -5.0);
  // Before the series: missing. An empty span writes nothing.
  ASSERT_EQ(DLXGetData(nullptr, &r, 4811, 4901, 40, buffer.data()), dlx_ok);
  EXPECT_EQ(buffer[0], dlx_missing);
  // 4811 to 4901 is November, December, January, so the series' first value comes third.
  EXPECT_EQ(buffer[2], 112.0);
  buffer[0] = -5.0;
  // A last period just before the first is a span of zero values, not an error.
  EXPECT_EQ(DLXGetData(nullptr, &r, 4903, 4902, 40, buffer.data()), dlx_ok);
  EXPECT_EQ(buffer[0], -5.0);
  // Bad arguments.
  DLXRECORD missing = named("NOSUCH");
  EXPECT_EQ(DLXGetData(nullptr, &missing, 4901, 4903, 40, buffer.data()), dlx_not_found);
  EXPECT_EQ(DLXGetData(nullptr, &r, 4901, 4913, 40, buffer.data()), dlx_bad_argument);  // month 13
  EXPECT_EQ(DLXGetData(nullptr, &r, 4901, 4903, 20, buffer.data()), dlx_bad_argument);
  EXPECT_EQ(DLXGetData(nullptr, &r, 4901, 4903, 40, nullptr), dlx_bad_argument);
  EXPECT_EQ(DLXGetData(nullptr, nullptr, 4901, 4903, 40, buffer.data()), dlx_bad_argument);
}

}  // namespace
