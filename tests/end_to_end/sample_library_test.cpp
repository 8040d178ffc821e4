// The engine end to end over the sample library, through the host's driver exactly as the host
// calls it: once with the built module loaded as the host loads it (from TSDLX_MODULE), once
// with the engine linked into this test. The expected values are taken by hand from the
// sample files in examples/data.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/status.h"
#include "host/module_state.h"
#include "module/engine_init.h"
#include "shell/shell_records.h"
#include "standin/host/driver.h"
#include "standin/host/host_standin.h"
#include "standin/host/module_loader.h"
#include "standin/host/utility_files.h"

#ifndef TSDLX_SAMPLE_LIBRARY
#error "TSDLX_SAMPLE_LIBRARY must name the sample library directory"
#endif

namespace {

using namespace std::chrono;

// A date value: days from 1 January 1960.
double date_value(int y, unsigned m, unsigned d) {
  // Subtracting two sys_days gives a whole number of days, so the result is an exact integer: 1
  // January 1960 is 0, and 1 January 1959 is -365. Tests may therefore compare dates with == and
  // need no tolerance.
  return static_cast<double>((sys_days{year{y} / month{m} / day{d}} - sys_days{year{1960} / January / 1}).count());
}

// Compares the raw bits, because the host's missing value is itself a NaN and a NaN never equals
// anything under ==. Only this one pattern counts: an ordinary NaN returns false, so a test can
// tell "missing" from a failed computation. The memcpy reads the bits without breaking the
// aliasing rules.
bool is_missing(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits == 0xFFFFD10000000000ull;
}

// The test parameter; SetUp branches on it, and the test bodies run the same for both values.
enum class engine_source { module, in_process };

// Gives each instance a readable suffix in place of the parameter's index. GoogleTest accepts only
// letters, digits and underscores here, and each name must be unique within the suite.
std::string source_name(const ::testing::TestParamInfo<engine_source>& info) {
  return info.param == engine_source::module ? "module" : "in_process";
}

// Each test gets a fresh host and driver. SetUp starts the engine and records how many blocks are
// live in three pools; TearDown shuts the engine down and expects the same counts. Test bodies get
// libraries through assign() and members through open(), which is what lets TearDown release the
// libraries itself.
class sample_library : public ::testing::TestWithParam<engine_source> {
 protected:
  // A skip or failed ASSERT here leaves only this function; GoogleTest then omits the test body
  // but still runs TearDown. That is why TearDown must cope with a driver that was never made.
  void SetUp() override {
    if (GetParam() == engine_source::module) {
      const char* path = std::getenv("TSDLX_MODULE");
      if (!path) GTEST_SKIP() << "TSDLX_MODULE is not set";
      loaded = standin::load_module(path, host);
      ASSERT_TRUE(loaded.ok) << loaded.error;
      driver = std::make_unique<standin::driver>(host);
      ASSERT_EQ(driver->initialise(*loaded.module.table), 0) << last_log();
    } else {
      // The linked-in engine keeps its host in a global, so it must be pointed at this test's host
      // before initialise runs. The host is a fixture member, so the pointer has to be set again
      // for each test.
      tsdlx::g_module.host = host.context();
      driver = std::make_unique<standin::driver>(host);
      ASSERT_EQ(driver->initialise(tsdlx::engine_initialise), 0) << last_log();
    }
    // Taken after initialise, so blocks the engine acquires at start-up belong to the baseline and
    // only the work of the test itself can shift the counts.
    engine_blocks = host.engine_pool()->live_count();
    work_blocks = host.work_pool()->live_count();
    task_blocks = host.task_pool()->live_count();
  }

  // The order matters: libraries are deassigned while the engine still runs, then the engine is
  // terminated, the driver destroyed and the counts compared. Members opened by a test are locals
  // of its body, so they are already gone by now.
  void TearDown() override {
    if (driver) {
      for (standin::library* lib : libraries) EXPECT_EQ(driver->deassign(lib), 0);
      EXPECT_EQ(driver->terminate(), 0);
      driver.reset();
      // Nothing of the assignments, opens and reads is left behind.
      EXPECT_EQ(host.engine_pool()->live_count(), engine_blocks);
      EXPECT_EQ(host.work_pool()->live_count(), work_blocks);
      EXPECT_EQ(host.task_pool()->live_count(), task_blocks);
      EXPECT_EQ(host.family_state<standin::utility_files>().open_count(), 0u);
    }
    // Outside the driver check, so faults the host recorded are reported even when SetUp stopped
    // early.
    for (const auto& fault : host.faults()) ADD_FAILURE() << "host fault: " << fault;
    // Last, because the driver was initialised from the module's table and must not outlive the
    // code behind it.
    if (loaded.ok) standin::unload_module(loaded.module);
  }

  // Returns a copy, or an empty string when nothing has been logged, so it can be used in any
  // failure message.
  std::string last_log() const { return host.log_lines().empty() ? "" : host.log_lines().back(); }

  // Remembers the library so that TearDown deassigns it; tests must not do so themselves. A test
  // that calls this in a loop keeps all its libraries assigned at once, under the same name.
  // Failure is non-fatal and yields null, so callers assert on the result.
  standin::library* assign(const std::string& options = {}) {
    standin::library* lib = driver->assign("DB", TSDLX_SAMPLE_LIBRARY, options);
    EXPECT_NE(lib, nullptr) << options << ": " << last_log();
    if (lib) libraries.push_back(lib);
    return lib;
  }
  // Opens and describes a member; null (and a test failure) when either fails.
  std::unique_ptr<standin::member> open(standin::library* lib, const std::string& name) {
    auto m = driver->open(lib, name);
    EXPECT_TRUE(m->is_open()) << name << ": " << last_log();
    if (!m->is_open()) return nullptr;
    // A wrong status is recorded as a failure without leaving the function, so the member is still
    // handed back.
    EXPECT_EQ(m->describe(), tsdlx::status_described) << name << ": " << last_log();
    return m;
  }
  // Reads every observation from where the member stands: one vector of values per record.
  static std::vector<std::vector<double>> read_all(standin::member& m) {
    // Does not rewind first: on a member already partly read, only the remaining records are
    // returned. Values follow the order of variables(), so column 0 is DATE wherever DATE is the
    // first variable.
    std::vector<std::vector<double>> rows;
    while (m.read()) {
      std::vector<double> row;
      for (const auto& v : m.variables()) row.push_back(m.value(v.name));
      rows.push_back(std::move(row));
    }
    // read() returns false both at the end and on an error; the status tells a complete read from
    // one cut short.
    EXPECT_EQ(m.last_status(), tsdlx::status_no_more);
    return rows;
  }
  static std::vector<std::string> names_of(const standin::member& m) {
    std::vector<std::string> names;
    for (const auto& v : m.variables()) names.push_back(v.name);
    return names;
  }
  // The value of `variable` in the observation whose DATE is `date`; NaN when there is none.
  static double value_at(standin::member& m, const std::string& variable, double date) {
    // Rewinding makes each lookup independent of the last, so dates can be asked for in any order.
    // The member is left standing on the matching record, or at its end.
    m.rewind();
    while (m.read())
      if (m.value("DATE") == date) return m.value(variable);
    return std::nan("");
  }

  // Declared before the driver, which is built on it, so that it is destroyed after the driver.
  standin::host host;
  standin::load_result loaded;
  // Null until SetUp reaches the engine; TearDown uses that to decide whether there is anything to
  // shut down.
  std::unique_ptr<standin::driver> driver;
  std::vector<standin::library*> libraries;
  std::size_t engine_blocks = 0;
  std::size_t work_blocks = 0;
  std::size_t task_blocks = 0;
};

// Kept in ascending order: one test sorts the names it gets before comparing, while the listing
// test compares them as delivered.
const std::vector<std::string> sample_members = {"ANNUAL",  "BUSINESS", "CO2",    "MONTHLY", "NYSE",
                                                 "QUARTER", "WEEKFRI",  "WEEKLY", "WEEKWED"};

TEST_P(sample_library, lists_every_database_as_a_member_and_knows_which_exist) {
  standin::library* lib = assign();
  ASSERT_NE(lib, nullptr);
  std::vector<std::string> names = driver->members(lib);
  // The vector carries no error of its own, so the status shows that the listing ran to its end.
  EXPECT_EQ(driver->last_status(), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, sample_members);
  for (const auto& name : sample_members) EXPECT_EQ(driver->member_exists(lib, name), 0) << name;
  EXPECT_EQ(driver->member_exists(lib, "NOSUCH"), tsdlx::status_member_absent);
  // The member type is part of the lookup: MONTHLY exists under the default type but not as a
  // VIEW.
  EXPECT_EQ(driver->member_exists(lib, "MONTHLY", "VIEW"), tsdlx::status_member_absent);
}

TEST_P(sample_library, members_exist_before_any_listing) {
  standin::library* lib = assign();
  ASSERT_NE(lib, nullptr);
  // No listing has run on this library, so the answer cannot depend on names gathered by one.
  EXPECT_EQ(driver->member_exists(lib, "QUARTER"), 0);
  EXPECT_EQ(driver->member_exists(lib, "NOSUCH"), tsdlx::status_member_absent);
}

TEST_P(sample_library, every_member_reads_to_its_end_in_date_order) {
  standin::library* lib = assign();
  ASSERT_NE(lib, nullptr);
  for (const auto& name : sample_members) {
    SCOPED_TRACE(name);
    auto m = open(lib, name);
    ASSERT_NE(m, nullptr);
    ASSERT_GE(m->variables().size(), 2u);
    EXPECT_EQ(m->variables()[0].name, "DATE");
    // Every variable here is an 8-byte number, so a member with DATE and one series has records of
    // 16 bytes.
    EXPECT_EQ(m->record_length(), 8 * m->variable_count());
    const auto rows = read_all(*m);
    EXPECT_EQ(static_cast<std::int64_t>(rows.size()), m->observation_count());
    // Strictly less, so a repeated date fails as well as one out of order. A missing date fails
    // too, since comparisons with NaN are false.
    for (std::size_t k = 1; k < rows.size(); ++k) ASSERT_LT(rows[k - 1][0], rows[k][0]) << "record " << k;
    EXPECT_FALSE(m->read());  // and again at the end
    EXPECT_EQ(m->last_status(), tsdlx::status_no_more);
    EXPECT_EQ(m->close(), 0);
  }
}

struct sample_value {
  const char* member;
  const char* variable;
  int y;
  unsigned m;
  unsigned d;
  double expected;  // NaN: the host's missing value
};

// The whole library read within one listing, each member opened while the listing is under
// way, holds exactly what each member holds when it is opened by name.
TEST_P(sample_library, every_member_reads_in_full_within_one_listing) {
  // Three shapes of output: the data as stored, the data aggregated to quarters, and the
  // descriptions of the series.
  for (const char* options : {"", "FREQ=QTR FORCE=FREQ", "OUTSELECT=ON"}) {
    SCOPED_TRACE(options);
    standin::library* lib = assign(options);
    ASSERT_NE(lib, nullptr);
    std::vector<std::string> listed;
    std::vector<std::pair<std::vector<std::string>, std::vector<std::vector<double>>>> during;
    standin::listing l = driver->begin_listing(lib);
    std::string name;
    // Any non-zero status ends the loop, an error included; the comparison with sample_members
    // afterwards catches a listing that stopped early.
    while (driver->next_member(l, &name) == 0) {
      listed.push_back(name);
      auto m = open(lib, name);
      ASSERT_NE(m, nullptr) << name;
      const auto rows = read_all(*m);
      EXPECT_EQ(static_cast<std::int64_t>(rows.size()), m->observation_count()) << name;
      during.emplace_back(names_of(*m), rows);
      // Closed before the next member is asked for, so opens, reads and closes all fall between
      // two steps of the same listing.
      EXPECT_EQ(m->close(), 0);
    }
    EXPECT_EQ(driver->end_listing(l), 0);
    EXPECT_EQ(listed, sample_members);
    for (std::size_t i = 0; i < listed.size(); ++i) {
      auto m = open(lib, listed[i]);
      ASSERT_NE(m, nullptr) << listed[i];
      const auto rows = read_all(*m);
      EXPECT_EQ(names_of(*m), during[i].first) << listed[i];
      // Must be fatal: the loops below index the saved rows by the position in the new ones.
      ASSERT_EQ(rows.size(), during[i].second.size()) << listed[i];
      for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t v = 0; v < rows[r].size(); ++v) {
          const double a = rows[r][v], b = during[i].second[r][v];
          // Missing values are NaNs and never compare equal, so a pair of them has to be accepted
          // explicitly.
          ASSERT_TRUE(a == b || (std::isnan(a) && std::isnan(b)) || (is_missing(a) && is_missing(b)))
              << listed[i] << " row " << r << " variable " << v;
        }
    }
  }
}

TEST_P(sample_library, values_match_the_sample_files) {
  // Only a marker for the table; the engine's own value is checked with is_missing, which an
  // ordinary NaN would not pass.
  const double missing = std::nan("");
  const sample_value cases[] = {
      {"ANNUAL", "NILE", 1900, 1, 1, 840},          {"ANNUAL", "SUNSPOT", 1901, 1, 1, 2.7},
      {"ANNUAL", "LONGEMP", 1900, 1, 1, missing},  // before the series starts
      {"QUARTER", "REALGDP", 1959, 1, 1, 2710.349}, {"QUARTER", "REALGDP", 1959, 4, 1, 2778.801},
      {"MONTHLY", "AIRPASS", 1949, 1, 1, 112},      {"MONTHLY", "CO2_M", 1959, 2, 1, 316.31},
      {"MONTHLY", "CO2_M", 1949, 1, 1, missing},    {"MONTHLY", "TCM1Y", 1991, 12, 1, 4.38},
      {"WEEKLY", "CO2_W", 1958, 3, 29, 316.1},      {"BUSINESS", "SILVER", 1977, 12, 30, 223.42},
      {"BUSINESS", "GOLD", 1978, 1, 2, 100},
  };
  standin::library* lib = assign();
  ASSERT_NE(lib, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " " + c.variable);
    auto m = open(lib, c.member);
    ASSERT_NE(m, nullptr);
    m->rewind();
    bool found = false;
    while (m->read()) {
      if (m->value("DATE") != date_value(c.y, c.m, c.d)) continue;
      found = true;
      const double value = m->value(c.variable);
      if (std::isnan(c.expected)) {
        EXPECT_TRUE(is_missing(value)) << value;
      } else {
        EXPECT_DOUBLE_EQ(value, c.expected);
      }
      break;
    }
    // Without this, a date absent from the member would let the case pass with no value checked.
    EXPECT_TRUE(found) << "no observation dated " << c.y << "-" << c.m << "-" << c.d;
    m->close();
  }
}

TEST_P(sample_library, first_dates_and_member_sizes) {
  struct {
    const char* member;
    double first_date;
    std::int64_t nobs;
    int nvars;
  } cases[] = {
      {"ANNUAL", date_value(1900, 1, 1), 119, 17},  {"QUARTER", date_value(1959, 1, 1), 203, 18},
      {"MONTHLY", date_value(1949, 1, 1), 809, 27},  // 1949-01 to 2016-05
      {"WEEKLY", date_value(1958, 3, 29), 2284, 2}, {"BUSINESS", date_value(1977, 12, 30), 9132, 6},
  };
  standin::library* lib = assign();
  ASSERT_NE(lib, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    auto m = open(lib, c.member);
    ASSERT_NE(m, nullptr);
    // MONTHLY's 809 is 67 full years, 1949 to 2015, of 12 months (804) plus the five months of
    // 2016. The variable counts include DATE, so WEEKLY's 2 is DATE and one series.
    EXPECT_EQ(m->observation_count(), c.nobs);
    EXPECT_EQ(m->variable_count(), c.nvars);
    ASSERT_TRUE(m->read());
    EXPECT_EQ(m->value("DATE"), c.first_date);
  }
}

// ---- LIBNAME options -------------------------------------------------------------------------

TEST_P(sample_library, monthly_series_aggregate_to_quarters) {
  // START= keeps the requested quarterly frequency (the earliest series is monthly).
  standin::library* lib = assign("FREQ=QTR FORCE=FREQ START=19590101 KEEP='AIRPASS,CO2_M'");
  ASSERT_NE(lib, nullptr);
  auto m = open(lib, "MONTHLY");
  ASSERT_NE(m, nullptr);
  // DATE is present although KEEP does not name it.
  EXPECT_EQ(names_of(*m), (std::vector<std::string>{"DATE", "AIRPASS", "CO2_M"}));
  ASSERT_TRUE(m->read());
  // A quarter is dated by its first day, so the next record is 1 April.
  EXPECT_EQ(m->value("DATE"), date_value(1959, 1, 1));
  // The two series are combined differently under the same options: AIRPASS gives 360 + 342 + 406
  // = 1108, CO2_M gives 948.23 / 3, about 316.077. The average needs a tolerance because the
  // division rounds.
  EXPECT_DOUBLE_EQ(m->value("AIRPASS"), 360 + 342 + 406);               // a sum
  EXPECT_NEAR(m->value("CO2_M"), (315.42 + 316.31 + 316.5) / 3, 1e-9);  // an average
  ASSERT_TRUE(m->read());
  EXPECT_EQ(m->value("DATE"), date_value(1959, 4, 1));
}

TEST_P(sample_library, strict_aggregation_misses_part_quarters_relaxed_uses_what_is_there) {
  // PCE ends in April 2015: its second quarter of 2015 has one month of three.
  const double q1 = (12046 + 12082.4 + 12158.3) / 3;
  for (const char* mode : {"STRICT", "RELAXED"}) {
    SCOPED_TRACE(mode);
    standin::library* lib = assign(std::string("FREQ=QTR FORCE=FREQ START=19670101 AGGMODE=") + mode + " KEEP='PCE'");
    ASSERT_NE(lib, nullptr);
    auto m = open(lib, "MONTHLY");
    ASSERT_NE(m, nullptr);
    // All three months are present, so both modes must give the same average, about 12095.567.
    EXPECT_NEAR(value_at(*m, "PCE", date_value(2015, 1, 1)), q1, 1e-9);
    // Only April's 12193.8 exists. RELAXED divides by the one month found, so the average is that
    // value itself; STRICT gives missing. If the quarter had no record at all, value_at's plain
    // NaN would fail both branches.
    const double q2 = value_at(*m, "PCE", date_value(2015, 4, 1));
    if (std::string(mode) == "STRICT") {
      EXPECT_TRUE(is_missing(q2)) << q2;
    } else {
      EXPECT_DOUBLE_EQ(q2, 12193.8);
    }
  }
}

TEST_P(sample_library, keep_and_drop_lists_with_wildcards) {
  // In these names # matches one digit, so TCM#Y takes TCM1Y but TCM10Y needs TCM##Y. A ? matches
  // exactly one character: NINO3? takes NINO34 and leaves NINO3. A * matches a run of characters.
  // Patterns cover the whole name, so dropping U* leaves EU_ELEQ.
  struct {
    const char* options;
    std::vector<std::string> names;
  } cases[] = {
      {"KEEP='TCM#Y,TCM##Y'", {"DATE", "TCM1Y", "TCM3Y", "TCM5Y", "TCM10Y"}},
      {"KEEP='?CE'", {"DATE", "PCE"}},
      {"KEEP='NINO*'", {"DATE", "NINO12", "NINO3", "NINO34"}},
      {"KEEP='NINO3?'", {"DATE", "NINO34"}},
      {"DROP='EMP_*,TCM*,NINO*,U*,P*'", {"DATE", "AIRPASS", "CO2_M", "EU_ELEQ"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    standin::library* lib = assign(c.options);
    ASSERT_NE(lib, nullptr);
    auto m = open(lib, "MONTHLY");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(names_of(*m), c.names);
    EXPECT_EQ(m->variable_count(), static_cast<std::int32_t>(c.names.size()));
    EXPECT_EQ(static_cast<std::int64_t>(read_all(*m).size()), m->observation_count());
  }
}

TEST_P(sample_library, start_and_end_bound_the_range) {
  standin::library* lib = assign("KEEP='TCM1Y,TCM10Y' START=19900101 END=19911231");
  ASSERT_NE(lib, nullptr);
  auto m = open(lib, "MONTHLY");
  ASSERT_NE(m, nullptr);
  const auto rows = read_all(*m);
  // Two years of 12 months. Fatal, because front() and back() below need at least one row.
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows.front()[0], date_value(1990, 1, 1));
  // END falls on 31 December, but the last record carries the first day of its month.
  EXPECT_EQ(rows.back()[0], date_value(1991, 12, 1));
  EXPECT_DOUBLE_EQ(rows.front()[1], 7.92);
  EXPECT_DOUBLE_EQ(rows.front()[2], 8.21);
  EXPECT_DOUBLE_EQ(rows.back()[1], 4.38);
  EXPECT_DOUBLE_EQ(rows.back()[2], 7.09);
}

TEST_P(sample_library, outselect_describes_the_series) {
  standin::library* lib = assign("OUTSELECT=ON KEEP='REAL*'");
  ASSERT_NE(lib, nullptr);
  auto m = open(lib, "QUARTER");
  ASSERT_NE(m, nullptr);
  struct {
    const char* name;
    const char* source;
  } series[] = {{"REALGDP", "BEA"},  {"REALCONS", "BEA"}, {"REALINV", "BEA"},
                {"REALGOVT", "BEA"}, {"REALDPI", "BEA"},  {"REALINT", "CALC"}};
  const std::size_t count = std::size(series);
  // Six series give 7 records: one heading record, then one for each series.
  EXPECT_EQ(m->observation_count(), static_cast<std::int64_t>(count + 1));
  EXPECT_EQ(m->variable_count(), static_cast<std::int32_t>(count + 6));
  // Not 8 bytes for each of the 12 variables, which would be 96: some of them hold text.
  EXPECT_EQ(m->record_length(), 112);
  ASSERT_TRUE(m->read());
  // The heading record holds the variables' own names as their values, so it must be read past
  // before the series begin.
  EXPECT_EQ(m->text("NAME"), "NAME");
  EXPECT_EQ(m->text("LONGSRC"), "LONGSRC");
  // Read in sequence, so the table must list the series in the order the member delivers them.
  for (const auto& s : series) {
    ASSERT_TRUE(m->read()) << s.name;
    EXPECT_EQ(m->text("NAME"), s.name);
    EXPECT_EQ(m->text("SOURCE"), s.source);
    EXPECT_EQ(m->text("GEOG1"), "US");
  }
  EXPECT_FALSE(m->read());
  EXPECT_EQ(m->last_status(), tsdlx::status_no_more);
}

// ---- Notes, points and rewinds through the shell ---------------------------------------------

TEST_P(sample_library, note_point_rewind_previous_and_current) {
  standin::library* lib = assign("KEEP='REALGDP'");
  ASSERT_NE(lib, nullptr);
  auto m = open(lib, "QUARTER");
  ASSERT_NE(m, nullptr);
  // The reference for every step below: all[k][0] is the date of record k, counted from 0. It also
  // leaves the member at its end, so the next read must move back to the first record.
  const auto all = read_all(*m);
  ASSERT_GE(all.size(), 4u);
  auto date = [&] { return m->value("DATE"); };

  ASSERT_TRUE(m->read(tsdlx::mode_first));
  EXPECT_EQ(date(), all[0][0]);
  ASSERT_TRUE(m->read());
  standin::note_bytes note{};
  // Marks the record just read, all[1], and not the one that would come next.
  ASSERT_EQ(m->note(&note), 0);
  ASSERT_TRUE(m->read());
  ASSERT_TRUE(m->read());
  EXPECT_EQ(date(), all[3][0]);
  // read_at both moves and reads, so the following plain read continues with all[2].
  ASSERT_TRUE(m->read_at(note));  // back to the noted second record
  EXPECT_EQ(date(), all[1][0]);
  ASSERT_TRUE(m->read());
  EXPECT_EQ(date(), all[2][0]);
  ASSERT_TRUE(m->read(tsdlx::mode_current));  // the same record again
  EXPECT_EQ(date(), all[2][0]);
  // Moves the position as well: the next plain read returns all[2] again, not all[3].
  ASSERT_TRUE(m->read(tsdlx::mode_previous));  // the one before it
  EXPECT_EQ(date(), all[1][0]);
  ASSERT_TRUE(m->read());
  EXPECT_EQ(date(), all[2][0]);

  // From the end: the note still leads back, and the rest follows to the end.
  while (m->read()) {}
  ASSERT_TRUE(m->read_at(note));
  EXPECT_EQ(date(), all[1][0]);
  std::size_t rest = 0;
  while (m->read()) ++rest;
  // The noted record is the second, so two records, itself and the first, are not among the rest.
  EXPECT_EQ(rest, all.size() - 2);

  std::int32_t length = 0;
  EXPECT_EQ(m->rewind(&length), 0);
  // DATE and REALGDP at 8 bytes each.
  EXPECT_EQ(length, 16);
  EXPECT_EQ(read_all(*m).size(), all.size());
  // position only moves; the record is fetched by the read that follows.
  EXPECT_EQ(m->position(tsdlx::mode_previous), 0);  // after the end: the record before the last
  ASSERT_TRUE(m->read());
  EXPECT_EQ(date(), all[all.size() - 2][0]);
}

TEST_P(sample_library, previous_before_any_read_is_refused_and_reading_starts_at_the_top) {
  standin::library* lib = assign("KEEP='REALGDP'");
  ASSERT_NE(lib, nullptr);
  auto m = open(lib, "QUARTER");
  ASSERT_NE(m, nullptr);
  // The refusal must leave the position alone, which the read after it confirms by returning the
  // first record.
  EXPECT_EQ(m->position(tsdlx::mode_previous), tsdlx::status_no_previous);
  ASSERT_TRUE(m->read());
  EXPECT_EQ(m->value("DATE"), date_value(1959, 1, 1));
}

TEST_P(sample_library, reopening_a_member_after_close_reads_it_again) {
  standin::library* lib = assign();
  ASSERT_NE(lib, nullptr);
  // Both rounds use the same library, so the second open shows that closing a member leaves the
  // library usable.
  for (int round = 0; round < 2; ++round) {
    auto m = open(lib, "CO2");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<std::int64_t>(read_all(*m).size()), m->observation_count());
    EXPECT_EQ(m->close(), 0);
  }
}

// Registers every test twice, with names ending in /module and /in_process. When TSDLX_MODULE is
// not set, the module half is skipped and the other half still runs.
INSTANTIATE_TEST_SUITE_P(engines, sample_library, ::testing::Values(engine_source::module, engine_source::in_process),
                         source_name);

}  // namespace
