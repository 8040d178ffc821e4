// Shared fixture of the loader tests: a host stand-in made current for the module, small DLX
// databases written into a temporary directory, and a member record and member state built by
// hand as the member open leaves them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dlx/dlxapi.h"
#include "host/services.h"
#include "engine/library_state.h"
#include "engine/member_record.h"
#include "member/scratch_files.h"
#include "member/series_loader.h"
#include "standin/dlxapi/format.h"
#include "standin/host/host_standin.h"
#include "standin/host/utility_files.h"
#include "tests/support/database_writer.h"
#include "tests/support/dates.h"
#include "tests/support/temporary_directory.h"

namespace member_load_tests {

namespace fs = std::filesystem;

constexpr std::uint64_t missing_bits = 0xFFFFD10000000000ULL;
inline bool is_host_missing(double v) { return std::bit_cast<std::uint64_t>(v) == missing_bits; }

using tsdlx_test::day_period;
using tsdlx_test::host_date;
using tsdlx_test::weekday_of;

// One series to write into a test database.
struct series_spec {
  std::string name;
  std::int32_t frequency;
  std::int32_t first_period;
  std::vector<double> values;
};

// A fresh directory for one test, removed at the end.
struct temporary_directory : tsdlx_test::temporary_directory {
  temporary_directory() : tsdlx_test::temporary_directory("tsdlx_member_load") {}
};

class load_test : public ::testing::Test {
 protected:
  load_test() {
    tsdlx::g_module.host = host.context();
    std::memset(message_area, 0, sizeof message_area);
    member.library = &library;
    member.state = &state;
    member.message_area = message_area;
  }
  ~load_test() override { DLXCloseDatabase(); }

  // Writes the database NAME into the temporary directory and opens it.
  void open_database(const std::vector<series_spec>& series, const std::string& name = "TEST") {
    std::vector<standin::series_entry> entries;
    std::vector<std::vector<double>> values;
    for (const series_spec& s : series) {
      standin::series_entry e{};
      tsdlx_test::put_field(e.name, s.name);
      e.frequency = s.frequency;
      e.first_period = s.first_period;
      e.last_period = GetDate(s.first_period, static_cast<std::int32_t>(s.values.size()), s.frequency);
      e.count = static_cast<std::uint32_t>(s.values.size());
      e.modified = 1000;
      entries.push_back(e);
      values.push_back(s.values);
    }
    tsdlx_test::write_database_files(directory.path(), name, std::move(entries), values, 1000);
    const fs::path base = directory.path() / name;
    ASSERT_EQ(DLXOpenDatabase(base.string().c_str()), 0);
  }

  // The member as the member open leaves it: frequency, periods, nobs = periods counted.
  void set_member(std::int32_t frequency, std::int32_t first_period, std::int32_t last_period) {
    state.frequency = frequency;
    state.first_period = first_period;
    state.last_period = last_period;
    member.nobs = member.nobs_copy = GetObsNum(first_period, last_period, frequency);
  }

  void create_files() { ASSERT_EQ(tsdlx::create_scratch_files(&state.column_file, &state.observation_file), 0); }

  // The series record of a name, as DLXGetNextVar gives it (DATE: the date column's
  // pseudo-record, as the member description makes it).
  DLXRECORD record_of(const std::string& name) {
    DLXRECORD r{};
    if (name == "DATE") {
      std::memcpy(r.VarName, "DATE", 4);
      r.DirectoryIndex = tsdlx::date_column_index;
      return r;
    }
    std::memset(r.VarName, ' ', dlx_name_length);
    while (DLXGetNextVar(nullptr, &r, &r) == 0)
      if (std::string(r.VarName, strnlen(r.VarName, dlx_name_width)) == name) return r;
    ADD_FAILURE() << "no series " << name;
    return DLXRECORD{};
  }

  // Loads one column into a buffer of exactly nobs doubles (as many as the member has now).
  std::int32_t load(const std::string& name) {
    DLXRECORD r = record_of(name);
    return load(r);
  }
  std::int32_t load(DLXRECORD& r) {
    std::vector<double> column(static_cast<std::size_t>(std::max(member.nobs, 0)));
    return tsdlx::load_column(&r, column.data(), &member);
  }

  // The column file's doubles so far.
  std::vector<double> column_file() {
    const std::vector<char> bytes = files().contents(state.column_file);
    std::vector<double> values(bytes.size() / 8);
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 8);
    return values;
  }
  // Column `index` (0-based) of the column file.
  std::vector<double> column(std::size_t index) {
    const std::vector<double> all = column_file();
    const std::size_t n = static_cast<std::size_t>(member.nobs);
    if (all.size() < (index + 1) * n) return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(index * n),
            all.begin() + static_cast<std::ptrdiff_t>((index + 1) * n)};
  }

  std::string message_text() const { return std::string(message_area); }
  standin::utility_files& files() { return host.family_state<standin::utility_files>(); }

  standin::host host;
  temporary_directory directory;
  tsdlx::library_state library{};
  tsdlx::member_state state{};
  tsdlx::member_record member{};
  char message_area[tsdlx::member_message_area_size];
};

}  // namespace member_load_tests
