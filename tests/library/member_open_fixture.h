// Shared fixture of the member-open tests: a host stand-in made current for the module, a
// temporary library directory with small DLX databases written into it, a library state from
// ENGASG, and member records built by hand the way the shell builds them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dlx/dlxapi.h"
#include "host/services.h"
#include "library/library.h"
#include "library/member.h"
#include "engine/member_list.h"
#include "standin/dlxapi/format.h"
#include "standin/host/host_standin.h"
#include "tests/support/database_writer.h"
#include "tests/support/dates.h"
#include "tests/support/library_options.h"
#include "tests/support/message_summary.h"
#include "tests/support/temporary_directory.h"

namespace member_open_tests {

namespace fs = std::filesystem;

// Period numbers.
inline constexpr auto month = &tsdlx_test::month_period;
inline constexpr auto quarter = &tsdlx_test::quarter_period;
inline constexpr auto day = &tsdlx_test::day_period;

// One series of a test database: `count` periods from `first`.
struct series_spec {
  std::string name;
  // Codes used by these tests: 10 annual, 30 quarterly, 40 monthly, 50 weekly, 60 daily. Weekly
  // series take day numbers as their first period, just as daily ones do.
  std::int32_t frequency;
  std::int32_t first;
  std::int32_t count;
  std::int32_t modified = 0;
  std::string stamp = {};
  std::string source = {};
};

using tsdlx_test::character_option;
using tsdlx_test::numeric_option;
using tsdlx_test::options;

// A fresh directory for one test, removed at the end.
struct temporary_directory : tsdlx_test::temporary_directory {
  temporary_directory() : tsdlx_test::temporary_directory("tsdlx_member_open") {}
};

// Writes base + data_extension and, when asked, base.idx into `directory`.
inline void write_database(const fs::path& directory, const std::string& base, const std::vector<series_spec>& series,
                           bool with_index = true, const std::string& data_extension = ".DAT") {
  std::vector<standin::series_entry> entries;
  std::vector<std::vector<double>> values;
  for (const auto& s : series) {
    standin::series_entry e{};
    tsdlx_test::put_field(e.name, s.name);
    tsdlx_test::put_field(e.stamp, s.stamp);
    tsdlx_test::put_field(e.source, s.source);
    tsdlx_test::put_field(e.description, "series " + s.name);
    e.frequency = s.frequency;
    e.first_period = s.first;
    // GetDate counts the first period as number one, so 40 quarters from 1990 Q1 end in 1999 Q4
    // and not in 2000 Q1.
    e.last_period = GetDate(s.first, s.count, s.frequency);
    e.modified = s.modified;
    entries.push_back(e);
    // Each period gets the same value, since the tests look at ranges and counts and not at data.
    // The count must not be negative: the cast would turn it into a huge size.
    values.emplace_back(static_cast<std::size_t>(s.count), 1.5);
  }
  tsdlx_test::write_database_files(directory, base, std::move(entries), values, 0, with_index, data_extension);
}

// A test keeps to one order: write the databases, call assign(), make records with new_member(),
// then call ENGOPN on them. A record takes over the library pointer and the directory pointer at
// the moment it is made, so one made before assign() has no library, and one made before a second
// assign() points to a released state.
class member_open_test : public ::testing::Test {
 public:
  member_open_test() { tsdlx::g_module.host = host.context(); }

  void TearDown() override {
    // Tests may end with a database still open, so it is closed first. The library state goes
    // next, and the pools are counted last, because blocks owned by the state would otherwise show
    // up as left over.
    DLXCloseDatabase();
    release_library();
    EXPECT_TRUE(host.faults().empty()) << (host.faults().empty() ? "" : host.faults().front());
    EXPECT_EQ(host.engine_pool()->live_count(), 0u) << "engine pool blocks left after deassign";
    EXPECT_EQ(host.work_pool()->live_count(), 0u) << "work pool blocks left";
    EXPECT_EQ(host.task_pool()->live_count(), 0u) << "task pool blocks left";
  }

  void release_library() {
    // The null check and the reset below let assign(), a test and TearDown() each release without
    // doing it twice.
    if (state) tsdlx::ENGDAS(nullptr, state);
    state = nullptr;
  }

  void database(const std::string& base, const std::vector<series_spec>& series) {
    write_database(directory.path(), base, series);
  }

  // Runs ENGASG on the temporary directory; the test fails when it does not answer 0.
  tsdlx::library_state* assign(const options& opts = {}) {
    release_library();
    const std::string path = directory.path().string();
    std::vector<char> path_buffer(path.begin(), path.end());
    // Two spare zero bytes: one for the separator that ENGASG appends in place, one for the
    // terminator.
    path_buffer.resize(path.size() + 2, '\0');
    char* path_pointer = path_buffer.data();
    std::int32_t path_length = static_cast<std::int32_t>(path.size());

    std::vector<std::vector<char>> buffers;
    // Gives each text its own writable, zero-padded buffer of at least 257 bytes; a longer text
    // gets its length plus one, so a terminator always follows. The pointers stay good until
    // assign() returns, because `buffers` owns the memory.
    auto buffer_of = [&](const std::string& text) {
      std::vector<char> buffer(text.begin(), text.end());
      buffer.resize(std::max<std::size_t>(text.size() + 1, 257), '\0');
      buffers.push_back(std::move(buffer));
      return buffers.back().data();
    };
    buffers.reserve(2 * (opts.character.size() + opts.numeric.size()));
    std::vector<char*> character_names, character_values, numeric_names;
    std::vector<double> numbers;
    std::vector<double*> number_pointers;
    for (const auto& o : opts.character) {
      character_names.push_back(buffer_of(o.name));
      character_values.push_back(buffer_of(o.value));
    }
    // The pointers taken with &numbers.back() would dangle if the vector grew, so the full size is
    // reserved first.
    numbers.reserve(opts.numeric.size());
    for (const auto& o : opts.numeric) {
      numeric_names.push_back(buffer_of(o.name));
      numbers.push_back(o.value);
      number_pointers.push_back(&numbers.back());
    }
    void* out = nullptr;
    const std::int32_t code =
        tsdlx::ENGASG(user_area, &out, nullptr, &path_pointer, &path_length, static_cast<std::int32_t>(numbers.size()),
                      numeric_names.data(), number_pointers.data(), static_cast<std::int32_t>(character_names.size()),
                      character_names.data(), character_values.data());
    EXPECT_EQ(code, 0) << "ENGASG";
    state = static_cast<tsdlx::library_state*>(out);
    database_directory = std::string(path_buffer.data());  // with the separator ENGASG added
    // Messages of the assignment are dropped so that a test compares only what the open reports.
    host.clear_messages();
    return state;
  }

  // A member record as the shell makes it: zero-filled from the member pool, with its
  // 1000-byte message area, the library state and the library directory.
  tsdlx::member_record* new_member(const std::string& name = {}) {
    auto* member =
        static_cast<tsdlx::member_record*>(member_pool->allocate(sizeof(tsdlx::member_record), tsdlx::pool_flags_zero));
    member->message_area =
        static_cast<char*>(member_pool->allocate(tsdlx::member_message_area_size, tsdlx::pool_flags_zero));
    member->pool = member_pool;
    member->library = state;
    member->database_directory = database_directory.c_str();
    // This points into the record itself, so a record must be used in place and not copied.
    member->member_name = member->name_storage;
    if (!name.empty()) set_name(member, name);
    return member;
  }

  // Blank-pads the name to eight bytes and cuts a longer one: "A" becomes A and seven blanks, with
  // length 1. No terminator is written, so readers must go by the length.
  static void set_name(tsdlx::member_record* member, const std::string& name) {
    std::memset(member->name_storage, ' ', 8);
    std::memcpy(member->name_storage, name.data(), std::min<std::size_t>(name.size(), 8));
    member->member_name_length = static_cast<std::int32_t>(std::min<std::size_t>(name.size(), 8));
    member->name_storage_length = static_cast<std::int16_t>(member->member_name_length);
  }

  static std::string member_name(const tsdlx::member_record* member) {
    return std::string(member->name_storage, static_cast<std::size_t>(member->member_name_length));
  }

  static std::string message_text(const tsdlx::member_record* member) {
    // message_length counts one more than the text, so a 40-character message has length 41; 0
    // means no message.
    if (member->message_length < 1) return {};
    return std::string(member->message_area, static_cast<std::size_t>(member->message_length - 1));
  }

  // Messages of table 736, as "number" or "number(arg|arg)".
  std::vector<std::string> messages() const { return tsdlx_test::message_summary(host); }

  // The names in the library's member list, in order.
  std::vector<std::string> list_names() const {
    std::vector<std::string> names;
    for (auto* node = state ? state->member_list : nullptr; node; node = node->next) names.push_back(node->name);
    return names;
  }

  std::string database_path(const std::string& name) const { return database_directory + name; }

  standin::host host;
  temporary_directory directory;
  // Records and their message areas stay in this pool after a test. TearDown() does not count it;
  // tests that care read live_count() themselves.
  standin::checked_pool* member_pool = host.pools().create_unchecked("member", false);
  int host_handle_word = 0;
  void* user_area[2] = {&host_handle_word, nullptr};
  tsdlx::library_state* state = nullptr;
  std::string database_directory;
};

}  // namespace member_open_tests
