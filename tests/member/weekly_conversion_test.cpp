// Annual, quarterly and monthly series read as weeks (FREQ=WEEK.k FORCE=FREQ): every week of
// the member carries the value of the source period that holds the week's DATE (its first
// day), the week that holds the source's last day is the member's last, and a series' value
// for a week does not depend on the other series of its database. Each member is opened and
// read through the engine's host entries, and every value is held against a calendar worked
// out here with the standard library.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/module_state.h"
#include "host/status.h"
#include "module/engine_init.h"
#include "standin/dlxapi/format.h"
#include "standin/host/driver.h"
#include "standin/host/host_standin.h"
#include "tests/support/database_writer.h"
#include "tests/support/dates.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using tsdlx_test::civil_of;
using tsdlx_test::host_date;
using tsdlx_test::weekday_of;

bool is_missing(double value) { return std::bit_cast<std::uint64_t>(value) == 0xFFFFD10000000000ull; }

// A host date as a day-based period number.
std::int32_t period_of(double date) {
  const tsdlx_test::civil c = civil_of(static_cast<std::int64_t>(date));
  return tsdlx_test::day_period(c.year, c.month, c.day);
}

// The first day on or after `from` that falls on `weekday` (0 Sunday ... 6 Saturday).
double next_weekday(double from, int weekday) {
  while (weekday_of(from) != weekday) from += 1;
  return from;
}

// A source series of a lower frequency: values 1, 2, ... from its first period in 2000.
struct source_series {
  const char* label;
  std::int32_t frequency;
  std::int32_t first;  // period number
  std::int32_t count;
  double last_day;  // host date of the last day of its last period
};
const source_series sources[] = {
    {"annual", 10, 100, 2, host_date(2001, 12, 31)},
    {"quarterly", 30, 1001, 3, host_date(2000, 9, 30)},
    {"monthly", 40, 10001, 3, host_date(2000, 3, 31)},
};

// The value the source holds for the period that contains a date; missing outside it.
double expected_value(const source_series& s, double date) {
  const tsdlx_test::civil c = civil_of(static_cast<std::int64_t>(date));
  const int years = c.year - 2000;
  const int index = s.frequency == 10 ? years : s.frequency == 30 ? 4 * years + (c.month - 1) / 3 : 12 * years + c.month - 1;
  return index >= 0 && index < s.count ? index + 1.0 : std::nan("");
}

// The weekday a week of a DLX weekly code begins on (0 Sunday ... 6 Saturday).
int week_start(std::int32_t code) { return code == 57 ? 0 : code - 50; }
std::string week_name(std::int32_t code) { return "WEEK." + std::to_string(week_start(code) + 1); }

standin::series_entry entry(const char* name, std::int32_t frequency, std::int32_t first, std::int32_t last,
                            std::uint32_t count) {
  standin::series_entry e{};
  tsdlx_test::put_field(e.name, name);
  e.frequency = frequency;
  e.first_period = first;
  e.last_period = last;
  e.count = count;
  e.modified = 1000;
  return e;
}

std::vector<double> values_from_one(std::size_t n) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i + 1);
  return v;
}

// One member as read: its DATE values and the values of one series (of more, in `others`).
struct weeks_read {
  std::vector<double> dates;
  std::vector<double> values;
  std::vector<std::vector<double>> others;
};

class weekly_conversion : public ::testing::Test {
 protected:
  void SetUp() override {
    tsdlx::g_module.host = host.context();
    driver = std::make_unique<standin::driver>(host);
    ASSERT_EQ(driver->initialise(tsdlx::engine_initialise), 0);
  }
  void TearDown() override {
    EXPECT_EQ(driver->terminate(), 0);
    driver.reset();
    for (const auto& fault : host.faults()) ADD_FAILURE() << "host fault: " << fault;
  }

  // Reads series `series` (and `more`) of the only database of a fresh library under `options`.
  weeks_read read(const std::vector<standin::series_entry>& entries, const std::vector<std::vector<double>>& values,
                  const std::string& options, const std::string& series, const std::vector<std::string>& more = {}) {
    tsdlx_test::temporary_directory directory("tsdlx_weekly_conversion");
    tsdlx_test::write_database_files(directory.path(), "DB", entries, values, 1000);
    weeks_read out;
    out.others.resize(more.size());
    standin::library* lib = driver->assign("W", directory.path().string() + "/", options);
    EXPECT_NE(lib, nullptr) << options;
    if (!lib) return out;
    {
      auto m = driver->open(lib, "DB");
      EXPECT_TRUE(m->is_open()) << options;
      if (m->is_open()) {
        EXPECT_EQ(m->describe(), tsdlx::status_described) << options;
        while (m->read()) {
          out.dates.push_back(m->value("DATE"));
          out.values.push_back(m->value(series));
          for (std::size_t i = 0; i < more.size(); ++i) out.others[i].push_back(m->value(more[i]));
        }
        EXPECT_EQ(m->close(), 0);
      }
    }
    EXPECT_EQ(driver->deassign(lib), 0);
    return out;
  }

  // Every week begins on the member's weekday, one week after the other; each carries the
  // source's value for its DATE; the last week is the one that holds the source's last day.
  static void expect_weeks(const weeks_read& r, std::int32_t code, const source_series& s, const std::string& what) {
    expect_weeks(r.dates, r.values, code, s, s.last_day, what);
  }
  static void expect_weeks(const std::vector<double>& dates, const std::vector<double>& values, std::int32_t code,
                           const source_series& s, double data_end, const std::string& what) {
    const weeks_read r{dates, values, {}};
    ASSERT_FALSE(r.dates.empty()) << what;
    for (std::size_t i = 0; i < r.dates.size(); ++i) {
      const double date = r.dates[i];
      const std::string at = what + ", week of " + std::to_string(period_of(date));
      EXPECT_EQ(weekday_of(date), week_start(code)) << at;
      if (i > 0) {
        EXPECT_EQ(date - r.dates[i - 1], 7.0) << at;
      }
      const double want = expected_value(s, date);
      if (std::isnan(want)) {
        EXPECT_TRUE(is_missing(r.values[i])) << at << ": " << r.values[i];
      } else {
        EXPECT_EQ(r.values[i], want) << at;
      }
    }
    const double last = r.dates.back();
    EXPECT_TRUE(last <= data_end && data_end < last + 7)
        << what << ": the last week begins " << period_of(last) << ", the data end " << period_of(data_end);
  }

  standin::host host;
  std::unique_ptr<standin::driver> driver;
};

// Beside a weekly series of the member's own frequency that starts in November 1999, so that
// the member keeps that frequency and its weeks reach into the weeks around New Year.
TEST_F(weekly_conversion, each_week_takes_the_period_of_its_first_day) {
  for (std::int32_t code = 50; code <= 57; ++code) {
    for (const source_series& s : sources) {
      const double anchor = next_weekday(host_date(1999, 11, 20), week_start(code));
      const std::vector<standin::series_entry> entries = {
          entry("W", code, period_of(anchor), period_of(anchor + 14), 3),
          entry("S", s.frequency, s.first, s.first + s.count - 1, static_cast<std::uint32_t>(s.count))};
      const std::string options = "FREQ=" + week_name(code) + " FORCE=FREQ";
      const weeks_read r = read(entries, {values_from_one(3), values_from_one(static_cast<std::size_t>(s.count))},
                                options, "S");
      const std::string what = std::string(s.label) + " to weekly code " + std::to_string(code);
      expect_weeks(r, code, s, what);
      if (!r.dates.empty()) {
        EXPECT_EQ(r.dates.front(), anchor) << what;
      }
    }
  }
}

// Sources of several frequencies in one database: the data end with the source whose last
// period ends latest (the year 2000 ends after its second quarter and after March, though it
// begins before them), and every source keeps its values up to that end.
TEST_F(weekly_conversion, the_data_end_with_the_latest_ending_source) {
  const source_series half_year{"quarterly", 30, 1001, 2, host_date(2000, 6, 30)};
  const source_series year_2000{"annual", 10, 100, 1, host_date(2000, 12, 31)};
  const source_series& monthly = sources[2];
  for (std::int32_t code = 50; code <= 57; ++code) {
    const double anchor = next_weekday(host_date(1999, 11, 20), week_start(code));
    const std::vector<standin::series_entry> entries = {
        entry("W", code, period_of(anchor), period_of(anchor + 14), 3), entry("M", 40, 10001, 10003, 3),
        entry("Q", 30, 1001, 1002, 2), entry("A", 10, 100, 100, 1)};
    const std::string options = "FREQ=" + week_name(code) + " FORCE=FREQ";
    const weeks_read r =
        read(entries, {values_from_one(3), values_from_one(3), values_from_one(2), values_from_one(1)}, options, "M",
             {"Q", "A"});
    const std::string what = "weekly code " + std::to_string(code);
    ASSERT_EQ(r.others.size(), 2u);
    expect_weeks(r.dates, r.values, code, monthly, year_2000.last_day, what + ", monthly");
    expect_weeks(r.dates, r.others[0], code, half_year, year_2000.last_day, what + ", quarterly");
    expect_weeks(r.dates, r.others[1], code, year_2000, year_2000.last_day, what + ", annual");
  }
}

// A daily series that starts earliest, on one weekday or another, and a START= date keep the
// member weekly; the monthly series' weeks are the same whatever day the daily series begins.
TEST_F(weekly_conversion, a_weeks_value_does_not_depend_on_the_other_series) {
  const source_series& monthly = sources[2];
  // START= before the data starts the member with the daily series' first week, so that the
  // monthly series is asked for from the day the daily series begins.
  const struct {
    const char* options;
    double start;  // the day the first week holds; 0: the daily series' first day
  } ranges[] = {{"START=19991215", host_date(1999, 12, 15)},
                {"START=19991215 END=20000331", host_date(1999, 12, 15)},
                {"START=19991218", host_date(1999, 12, 18)},
                {"START=19991001", 0}};
  for (std::int32_t code = 51; code <= 57; ++code) {
    for (const auto& range : ranges) {
      std::map<double, double> first_seen;  // week DATE -> value, from the first daily start
      for (int daily_start = 1; daily_start <= 5; ++daily_start) {  // Monday ... Friday
        const double first = next_weekday(host_date(1999, 11, 1), daily_start);
        double last = first;
        for (int n = 1; n < 3; ++n)
          do last += 1;
          while (weekday_of(last) == 0 || weekday_of(last) == 6);
        const std::vector<standin::series_entry> entries = {
            entry("D", 60, period_of(first), period_of(last), 3),
            entry("S", 40, monthly.first, monthly.first + monthly.count - 1, 3)};
        const std::string options = "FREQ=" + week_name(code) + " FORCE=FREQ " + range.options;
        const weeks_read r = read(entries, {values_from_one(3), values_from_one(3)}, options, "S");
        const std::string what = options + ", daily series from " + std::to_string(period_of(first));
        expect_weeks(r, code, monthly, what);
        if (!r.dates.empty()) {
          const double start = range.start != 0 ? range.start : first;
          EXPECT_TRUE(r.dates.front() <= start && start < r.dates.front() + 7) << what;
        }
        for (std::size_t i = 0; i < r.dates.size(); ++i) {
          const auto [at, fresh] = first_seen.emplace(r.dates[i], r.values[i]);
          if (!fresh) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(at->second), std::bit_cast<std::uint64_t>(r.values[i]))
                << what << ", week of " << period_of(r.dates[i]);
          }
        }
      }
    }
  }
}

}  // namespace
