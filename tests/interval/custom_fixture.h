// Custom-interval tests: a host stand-in with a library CAL in a temporary directory (and the
// work library below it), definition data sets written by the test as typed-header CSV files,
// and the option INTERVALDS set per test.
#pragma once

#include <string>

#include "interval_fixture.h"
#include "standin/host/data_sets.h"
#include "tests/support/temporary_directory.h"

namespace interval_test {

class custom_interval_test : public interval_test {
 protected:
  void SetUp() override {
    interval_test::SetUp();
    ASSERT_TRUE(standin::assign_data_library(host_, "CAL", directory_.path()));
    std::filesystem::create_directories(directory_.path() / "work");
    standin::set_work_library(host_, directory_.path() / "work");
  }
  void TearDown() override {
    const standin::data_set_counts open = standin::data_set_usage(host_);
    EXPECT_EQ(open.open_data_sets, 0) << "a data set was left open";
    EXPECT_EQ(open.open_infos, 0) << "an information block was not freed";
    EXPECT_EQ(standin::calendar_cache_usage(host_).held, 0) << "a table reference was not released";
    interval_test::TearDown();
  }

  // Writes CAL.<member> (or WORK.<member> with `work`) as a CSV file.
  void write_data_set(const std::string& member, const std::string& content, bool work = false) {
    directory_.write_file((work ? "work/" : "") + member + ".csv", content);
  }
  void set_option(const std::string& value) { host_.set_system_option("INTERVALDS", value); }

  // Parses a name that must parse as a custom interval.
  tsdlx::interval_descriptor custom(const std::string& name) {
    tsdlx::interval_descriptor d{};
    EXPECT_EQ(tsdlx::zintparse(name.data(), static_cast<std::int32_t>(name.size()), &d), 0) << name;
    EXPECT_EQ(d.intcode, 65) << name;
    return d;
  }

  tsdlx_test::temporary_directory directory_{"tsdlx_custom"};
};

// A date written as YYYY-MM-DD.
inline double iso(const char* text) {
  int y = 0;
  unsigned m = 0, d = 0;
  std::sscanf(text, "%d-%u-%u", &y, &m, &d);
  return day_of(y, m, d);
}

inline double special(char letter) { return tsdlx::missing_for_letter(letter); }

}  // namespace interval_test
