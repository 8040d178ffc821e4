// Shared fixture of the member-variable tests: a current host stand-in, a temporary library
// directory with small DLX databases written by the stand-in's format writer, a library state
// from ENGASG, and a member record and member state built by hand as the member open and the
// shell's describe entry would leave them. After ENGNAM the observation file is read back
// through the host's utility-file services.
#pragma once

#include "host/module_state.h"
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dlx/dlxapi.h"
#include "host/services.h"
#include "library/library.h"
#include "member/member_variables.h"
#include "member/series_filter.h"
#include "standin/dlxapi/format.h"
#include "standin/host/host_standin.h"
#include "tests/support/database_writer.h"
#include "tests/support/dates.h"
#include "tests/support/temporary_directory.h"

namespace member_variables_tests {

namespace fs = std::filesystem;

constexpr std::uint64_t missing_bits = 0xFFFFD10000000000ull;

inline bool is_missing(double value) { return std::bit_cast<std::uint64_t>(value) == missing_bits; }

// Host date (days from 1 January 1960) of a calendar date; a day-based DLX period number
// (weekly and daily frequencies).
inline constexpr auto day_of = &tsdlx_test::host_date;
inline constexpr auto ymd = &tsdlx_test::day_period;

struct series_spec {
  std::string name;
  std::int32_t frequency;
  std::int32_t first;
  std::int32_t last;
  std::vector<double> values;
  std::string description = {};
  std::string source = {};
  std::string geography1 = {};
  std::string geography2 = {};
  std::string short_source = {};
  std::string long_source = {};
  std::int32_t attribute = 0;
};

using tsdlx_test::put_field;

class member_test : public ::testing::Test {
 protected:
  member_test() {
    tsdlx::g_module.host = host.context();
    directory = tsdlx_test::make_unique_directory("tsdlx_member_variables");
  }

  ~member_test() override {
    close_member();
    if (library) tsdlx::ENGDAS(nullptr, library);
    std::error_code error;
    fs::remove_all(directory, error);
  }

  void TearDown() override {
    close_member();
    EXPECT_TRUE(host.faults().empty()) << (host.faults().empty() ? "" : host.faults().front());
    EXPECT_EQ(host.work_pool()->live_count(), 0u) << "work pool blocks left";
    EXPECT_EQ(host.task_pool()->live_count(), 0u) << "task pool blocks left";
  }

  // Writes NAME.DAT and NAME.idx into the library directory.
  void write_database(const std::string& name, const std::vector<series_spec>& series) {
    std::vector<standin::series_entry> entries;
    std::vector<std::vector<double>> values;
    for (const auto& s : series) {
      standin::series_entry e;
      put_field(e.name, s.name);
      e.frequency = s.frequency;
      e.first_period = s.first;
      e.last_period = s.last;
      e.attribute = s.attribute;
      put_field(e.description, s.description);
      put_field(e.source, s.source);
      put_field(e.geography1, s.geography1);
      put_field(e.geography2, s.geography2);
      put_field(e.short_source, s.short_source);
      put_field(e.long_source, s.long_source);
      entries.push_back(e);
      values.push_back(s.values);
    }
    tsdlx_test::write_database_files(directory, name, std::move(entries), values, 1700000000);
  }

  // Assigns the library directory through ENGASG with character options (name, value).
  void assign(const std::vector<std::pair<std::string, std::string>>& options = {}) {
    std::string path = directory.string();
    std::vector<char> path_buffer(path.begin(), path.end());
    path_buffer.resize(path.size() + 2, '\0');
    char* path_pointer = path_buffer.data();
    std::int32_t path_length = static_cast<std::int32_t>(path.size());
    std::vector<std::vector<char>> buffers;
    std::vector<char*> names, values;
    for (const auto& [name, value] : options) {
      for (const std::string* text : {&name, &value}) {
        std::vector<char> buffer(text->begin(), text->end());
        buffer.resize(257, '\0');
        buffers.push_back(std::move(buffer));
      }
    }
    for (std::size_t i = 0; i < options.size(); ++i) {
      names.push_back(buffers[2 * i].data());
      values.push_back(buffers[2 * i + 1].data());
    }
    void* out = nullptr;
    const std::int32_t status =
        tsdlx::ENGASG(user_area, &out, nullptr, &path_pointer, &path_length, 0, nullptr, nullptr,
                      static_cast<std::int32_t>(options.size()), names.empty() ? nullptr : names.data(),
                      values.empty() ? nullptr : values.data());
    ASSERT_EQ(status, 0);
    library = static_cast<tsdlx::library_state*>(out);
    ASSERT_NE(library, nullptr);
    host.clear_messages();
  }

  // Opens the database and counts its selected series with the same scan the member open
  // makes (the series filter over DLXGetNextVar from the first series); clears the adopted
  // frequency afterwards, as the member open does.
  std::int32_t open_and_count(const std::string& name) {
    EXPECT_EQ(DLXOpenDatabase((directory / name).string().c_str()), 0);
    DLXRECORD record{};
    std::memset(record.VarName, ' ', 10);
    std::int32_t count = 0;
    while (DLXGetNextVar(nullptr, &record, &record) == 0) {
      if (tsdlx::series_filter(&record, library)) ++count;
    }
    library->adopted_frequency = 0;
    return count;
  }

  // The member record and member state as the member open leaves them, with the descriptors,
  // position list and name list as the describe entry allocates them.
  void make_member(std::int32_t frequency, std::int32_t first_period, std::int32_t last_period, std::int32_t nobs,
                   std::int32_t nvars) {
    pool = host.pools().create_unchecked("member", false);
    auto* p = pool;
    auto allocate = [p](std::int64_t size) { return tsdlx::pool_allocate(p, size, tsdlx::pool_flags_zero_unsized); };
    member = static_cast<tsdlx::member_record*>(allocate(sizeof(tsdlx::member_record)));
    member->pool = pool;
    member->library = library;
    member->message_area = static_cast<char*>(allocate(tsdlx::member_message_area_size));
    member->state = static_cast<tsdlx::member_state*>(allocate(sizeof(tsdlx::member_state)));
    member->nobs = member->nobs_copy = nobs;
    member->nvars = nvars;
    tsdlx::member_state* s = member->state;
    s->frequency = frequency;
    s->first_period = first_period;
    s->last_period = last_period;
    member->descriptor_storage =
        static_cast<tsdlx::variable_descriptor*>(allocate(nvars * std::int64_t{sizeof(tsdlx::variable_descriptor)}));
    member->descriptors = static_cast<tsdlx::variable_descriptor**>(allocate(nvars * std::int64_t{8}));
    for (std::int32_t i = 0; i < nvars; ++i) {
      tsdlx::variable_descriptor* d = &member->descriptor_storage[i];
      d->format_name = static_cast<char*>(allocate(32));
      d->informat_name = static_cast<char*>(allocate(32));
      member->descriptors[i] = d;
    }
    member->position_list = allocate(nvars * std::int64_t{8});
    name_list = static_cast<tsdlx::name_list_entry*>(allocate(nvars * std::int64_t{16}));
    // The member open leaves the database it opened as this member's.
    tsdlx::g_module.database_owner = member;
  }

  std::int32_t run() { return tsdlx::ENGNAM(member, name_list); }

  // The observation file's records, from its current position to its end.
  std::vector<std::vector<std::uint8_t>> records() {
    std::vector<std::vector<std::uint8_t>> out;
    const std::int32_t length = member->record_length;
    for (;;) {
      std::vector<std::uint8_t> record(static_cast<std::size_t>(length));
      if (tsdlx::file_read(member->state->observation_file, record.data(), length) != 0) break;
      out.push_back(std::move(record));
      if (out.size() > 100000) break;
    }
    return out;
  }

  static double value_at(const std::vector<std::uint8_t>& record, std::size_t index) {
    double value;
    std::memcpy(&value, record.data() + 8 * index, 8);
    return value;
  }

  tsdlx::variable_descriptor& variable(int number) { return *member->descriptors[number - 1]; }
  std::string name_of(int number) { return std::string(variable(number).name, variable(number).name_length); }
  std::string label_slot(int number) { return std::string(variable(number).label, 82); }
  std::string message_text() const {
    return member->message_length > 0 ? std::string(member->message_area, member->message_length - 1) : "";
  }
  tsdlx::position_list_entry position(int number) const {
    return static_cast<tsdlx::position_list_entry*>(member->position_list)[number - 1];
  }

  std::vector<int> messages() const { return host.message_numbers(736); }

  // Closes the scratch files (as the member close does), the database, and drops the member.
  void close_member() {
    if (member && member->state) {
      for (void** file : {&member->state->column_file, &member->state->observation_file}) {
        if (*file) tsdlx::file_close(*file, 512);
        *file = nullptr;
      }
    }
    DLXCloseDatabase();
    if (pool) host.pools().destroy(pool);
    pool = nullptr;
    member = nullptr;
    name_list = nullptr;
  }

  standin::host host;
  fs::path directory;
  int host_handle_word = 0;
  void* user_area[2] = {&host_handle_word, nullptr};
  tsdlx::library_state* library = nullptr;
  standin::checked_pool* pool = nullptr;
  tsdlx::member_record* member = nullptr;
  tsdlx::name_list_entry* name_list = nullptr;
};

inline std::string pad(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, std::min(text.size(), width));
  out.resize(width, ' ');
  return out;
}

}  // namespace member_variables_tests
