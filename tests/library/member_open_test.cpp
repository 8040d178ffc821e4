// ENGOPN opening a member: dispatch, database open, the first selected series, the adopted
// frequency, stamps, label, the description layout's size, and out-of-memory paths.
#include <chrono>
#include <cmath>

#include "library/member_files.h"
#include "tests/library/member_open_fixture.h"
#include "tests/support/failure_sweep.h"

namespace member_open_tests {
namespace {

using tsdlx::ENGCLS;
using tsdlx::ENGOPN;

class member_open_steps : public member_open_test {
 protected:
  std::int32_t open(tsdlx::member_record* m, std::int32_t mode = tsdlx::open_named) {
    return ENGOPN(m, mode, nullptr, nullptr);
  }
};

// The order matters: M1 comes first and so decides the adopted frequency. M1 covers 1990-01 to
// 1991-12 and M2 1991-01 to 1993-12, together 48 months; Q covers 1985 Q1 to 1986 Q4, 8 quarters.
const std::vector<series_spec> mixed = {
    {"M1", 40, month(1990, 1), 24},
    {"Q", 30, quarter(1985, 1), 8},
    {"M2", 40, month(1991, 1), 36},
};

TEST_F(member_open_steps, mode_three_does_nothing) {
  database("A", mixed);
  assign();
  tsdlx::member_record* m = new_member("A");
  EXPECT_EQ(open(m, tsdlx::open_nothing), 0);
  EXPECT_EQ(m->state, nullptr);
  EXPECT_EQ(m->label, nullptr);
  EXPECT_TRUE(messages().empty());
}

TEST_F(member_open_steps, open_modes_for_output_or_update_are_refused) {
  database("A", mixed);
  assign();
  struct row {
    std::int32_t open_mode;
    std::int32_t status;
  };
  // The refusal goes by bits and not by the whole value: 1 alone is accepted, while 0x10000001 is
  // refused for its high bit. Messages are compared for refusals only, since an accepted open
  // without FREQ= reports the adopted frequency.
  const row rows[] = {{0, 0},
                      {1, 0},
                      {4, 0},
                      {2, tsdlx::status_output_refused},
                      {8, tsdlx::status_output_refused},
                      {0x10000000, tsdlx::status_output_refused},
                      {0x10000001, tsdlx::status_output_refused}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.open_mode);
    host.clear_messages();
    tsdlx::member_record* m = new_member("A");
    m->open_mode = r.open_mode;
    EXPECT_EQ(open(m), r.status);
    if (r.status != 0) {
      EXPECT_EQ(messages(), std::vector<std::string>{"5"});
      EXPECT_EQ(m->state, nullptr);
    }
  }
}

TEST_F(member_open_steps, opens_a_named_member_and_fills_the_record) {
  const std::int32_t modified = 946684800 + 3600 * 13 + 60 * 14 + 15;  // 2000-01-01 13:14:15 UTC
  // CPI lies inside GDP's range and has an empty stamp and another modification time, so the stamp
  // and the time checked below can come only from GDP, the first series.
  database("A", {{"GDP", 30, quarter(1990, 1), 40, modified, "STAMP001"}, {"CPI", 30, quarter(1991, 1), 4, 5}});
  assign({{{"FREQ", "QTR"}}});
  tsdlx::member_record* m = new_member("A");
  // A non-zero start value, because the record is zero-filled and the check for 0 would otherwise
  // prove nothing.
  m->cleared = 7;

  ASSERT_EQ(open(m), 0) << message_text(m);
  EXPECT_TRUE(messages().empty());
  ASSERT_NE(m->state, nullptr);
  EXPECT_EQ(m->state->frequency, 30);
  EXPECT_EQ(m->state->first_period, quarter(1990, 1));
  EXPECT_EQ(m->state->last_period, quarter(1999, 4));
  EXPECT_EQ(m->state->remaining, 40);
  EXPECT_EQ(m->state->alignment_flag, 0);
  EXPECT_EQ(m->state->exchanged_flag, 0);
  EXPECT_EQ(m->nobs, 40);
  EXPECT_EQ(m->nobs_copy, 40);
  EXPECT_EQ(m->nvars, 3);
  EXPECT_EQ(m->cleared, 0);
  EXPECT_EQ(std::string(m->series_stamp, 8), "STAMP001");
  ASSERT_NE(m->label, nullptr);
  EXPECT_EQ(m->label_length, 28);
  EXPECT_EQ(std::string(m->label, 28), "DLX Time Series Data Library");
  // Stamps: the creation stamp is today; the modification stamp is the first selected
  // series' modification time as a datetime.
  EXPECT_NEAR(m->creation_stamp, tsdlx::date_today(), 1.0);
  // Host datetimes count seconds from 1 January 1960, the file's time from 1970. The two starts
  // are 3653 days apart, so 2000-01-01, day 10957 from 1970, is day 14610; the time of day adds
  // 47655 seconds.
  EXPECT_EQ(m->modification_stamp, 14610.0 * 86400.0 + 13 * 3600 + 14 * 60 + 15);
  EXPECT_EQ(m->message_length, 0);

  // The member pool keeps the member state and the label; the path served the open only.
  EXPECT_EQ(member_pool->live_count(), 2u + 2u);  // the record and its message area besides
  // Opening the same record again reuses both.
  ASSERT_EQ(ENGCLS(m, 0, 0, nullptr), 0);
  ASSERT_EQ(open(m), 0);
  EXPECT_EQ(member_pool->live_count(), 4u);
}

TEST_F(member_open_steps, a_database_that_does_not_open) {
  tsdlx_test::write_file(directory.path() / "BAD.DAT", std::vector<std::uint8_t>(64, 7));
  tsdlx_test::write_file(directory.path() / "BAD.idx", std::vector<std::uint8_t>(64, 7));
  assign();
  // No database by the name: not opened (40); files that are no database: damaged (422).
  const std::pair<const char*, const char*> cases[] = {{"NOPE", "40("}, {"BAD", "422("}};
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    host.clear_messages();
    tsdlx::member_record* m = new_member(name);
    EXPECT_EQ(open(m), tsdlx::status_unusable_path);
    EXPECT_EQ(messages(), std::vector<std::string>{message + database_path(name) + ")"});
  }
}

TEST_F(member_open_steps, no_library_state_is_refused) {
  database("A", mixed);
  tsdlx::member_record* m = new_member("A");
  EXPECT_EQ(open(m), tsdlx::status_unusable_path);
  EXPECT_EQ(messages(), std::vector<std::string>{"8"});
}

TEST_F(member_open_steps, all_series_filtered_out) {
  database("A", mixed);
  assign({{{"KEEP", "ZZZ"}}});
  const std::string no_series = "43(" + database_path("A") + ")";

  tsdlx::member_record* named = new_member("A");
  EXPECT_EQ(open(named), tsdlx::status_no_usable_series);
  EXPECT_EQ(messages(), std::vector<std::string>{no_series});

  // A listing passes the database over: it is not listed, and the log says why in a line
  // of its own instead of the open's catalogue message.
  host.clear_messages();
  tsdlx::member_record* listed = new_member();
  EXPECT_EQ(open(listed, tsdlx::open_listing), tsdlx::status_no_more);
  EXPECT_TRUE(messages().empty());
  // The end of the listing is stable: asking for the next member after status_no_more gives the
  // same answer again.
  EXPECT_EQ(open(listed, tsdlx::open_next), tsdlx::status_no_more);
}

TEST_F(member_open_steps, frequency_of_the_first_selected_series_is_adopted) {
  database("A", mixed);
  struct row {
    const char* name = "";
    options opts = {};
    std::vector<std::string> messages = {};
    std::int32_t frequency = 0;
    std::int32_t nvars = 0;
    std::int32_t nobs = 0;
    const char* frequency_name = "";
  };
  const row rows[] = {
      {.name = "no FREQ=: monthly from the first series",
       .messages = {"12(MONTHLY)"},
       .frequency = 40,
       .nvars = 3,
       .nobs = 48,
       .frequency_name = "MONTHLY"},
      {.name = "first selected series quarterly",
       .opts = {{{"KEEP", "Q*"}}},
       .messages = {"12(QUARTERLY)"},
       .frequency = 30,
       .nvars = 2,
       .nobs = 8,
       .frequency_name = "QUARTERLY"},
      {.name = "FREQ= given",
       .opts = {{{"FREQ", "QTR"}}},
       .messages = {},
       .frequency = 30,
       .nvars = 2,
       .nobs = 8,
       .frequency_name = "QUARTERLY"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    assign(r.opts);
    tsdlx::member_record* m = new_member("A");
    ASSERT_EQ(open(m), 0) << message_text(m);
    EXPECT_EQ(messages(), r.messages);
    EXPECT_EQ(m->state->frequency, r.frequency);
    EXPECT_EQ(m->nvars, r.nvars);
    EXPECT_EQ(m->nobs, r.nobs);
    EXPECT_STREQ(state->frequency_name, r.frequency_name);
    EXPECT_EQ(state->adopted_frequency, 0);
    ENGCLS(m, 0, 0, nullptr);
  }
}

TEST_F(member_open_steps, cut_list_items_are_noted_once_per_library) {
  database("A", {{"X", 40, month(1990, 1), 12}, {"M1", 40, month(1990, 1), 12}});
  // 36 characters, four over the 32 that are kept, so message 430 shows the item ending in 012345.
  const std::string long_item = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  assign({{{"KEEP", "M1," + long_item}}});
  tsdlx::member_record* m = new_member("A");
  ASSERT_EQ(open(m), 0);
  EXPECT_EQ(messages(),
            (std::vector<std::string>{"430(" + long_item.substr(0, 32) + ")", "12(MONTHLY)", "450", "440"}));
  // The flag lives in the library state, so a second open under the same library repeats message
  // 12 but none of the notes.
  EXPECT_EQ(state->item_cut_noted, 1);
  host.clear_messages();
  ASSERT_EQ(open(m), 0);
  EXPECT_EQ(messages(), std::vector<std::string>{"12(MONTHLY)"});
}

TEST_F(member_open_steps, outselect_counts_a_heading_and_one_record_per_series) {
  std::vector<series_spec> seven;
  // S1 to S7 start at 91 to 97 and run five periods each, which spans 91 to 101, 11 periods. The
  // expected 8 records are thus the 7 series plus the heading and do not depend on the date range.
  for (int i = 1; i <= 7; ++i) seven.push_back({std::string(1, 'S').append(std::to_string(i)), 10, 90 + i, 5});
  database("A", seven);
  assign({{{"OUTSELECT", "ON"}, {"FREQ", "ANNUAL"}}});
  tsdlx::member_record* m = new_member("A");
  ASSERT_EQ(open(m), 0) << message_text(m);
  EXPECT_EQ(m->nobs, 8);
  EXPECT_EQ(m->nobs_copy, 8);
  EXPECT_EQ(m->nvars, 13);
}

TEST_F(member_open_steps, modes_above_three_only_stamp_and_label) {
  database("A", mixed);
  assign();
  tsdlx::member_record* m = new_member("A");
  EXPECT_EQ(open(m, 4), 0);
  EXPECT_EQ(m->state, nullptr);
  ASSERT_NE(m->label, nullptr);
  EXPECT_EQ(m->label_length, 28);
  EXPECT_EQ(m->modification_stamp, 3653.0 * 86400.0);  // no series read: time 0, 1 January 1970
  EXPECT_TRUE(messages().empty());
}

// ---- out of memory ---------------------------------------------------------------------------

// Fails the n-th allocation for n = 1, 2, ... until the open succeeds; every failure must
// answer 0x80000803, leave the work pool empty and fault nothing.
template <typename Make, typename Open>
std::uint64_t fail_each_allocation(member_open_test& test, Make make_member, Open open_once) {
  // sweep() calls this with n = 1, 2, and so on. Its result is the n of the first attempt in which
  // no failure was injected, which is the number of allocations in one open plus one.
  return tsdlx_test::sweep([&](std::uint64_t n) {
    test.host.clear_messages();
    // The record is made before fail_at(), so its own two allocations are not counted. Failures
    // are cleared again right after the open, so they touch nothing else.
    tsdlx::member_record* m = make_member();
    test.host.pools().fail_at(n);
    // The counter runs on over all attempts, so only its change tells whether this open reached
    // allocation n.
    const std::uint64_t injected_before = test.host.pools().injected_failures();
    const std::int32_t code = open_once(m);
    const bool injected = test.host.pools().injected_failures() != injected_before;
    test.host.pools().clear_failures();
    // An attempt may leave the database open; closing it gives the next n the same start.
    DLXCloseDatabase();
    EXPECT_EQ(test.host.work_pool()->live_count(), 0u) << "allocation " << n;
    EXPECT_TRUE(test.host.faults().empty()) << "allocation " << n;
    if (!injected) {
      EXPECT_EQ(code, 0) << "allocation " << n;
      return tsdlx_test::sweep_step::done;
    }
    EXPECT_EQ(code, tsdlx::status_no_memory) << "allocation " << n;
    return tsdlx_test::sweep_step::next;
  });
}

TEST_F(member_open_steps, out_of_memory_in_a_listing) {
  for (const char* name : {"a", "b", "c"}) database(name, mixed);
  assign();
  const std::uint64_t n = fail_each_allocation(
      *this, [&] { return new_member(); },
      [&](tsdlx::member_record* m) { return ENGOPN(m, tsdlx::open_listing, nullptr, nullptr); });
  // Six directory entries (three databases, three index files) collected in one walk, their
  // sorting table, the member file index, three nodes with names, the member state, the
  // database path, the label.
  EXPECT_EQ(n, 18u);
  EXPECT_EQ(list_names(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(member_open_steps, out_of_memory_opening_a_named_member) {
  database("A", mixed);
  assign();
  const std::vector<std::string> none, no_memory{"50"}, label{"12(MONTHLY)", "50"};
  struct case_row {
    const char* name;
    bool walks;      // the member file index is dropped before each open
    int days_since;  // the library directory's last change, in days before the open
    std::vector<std::vector<std::string>> seen;  // the messages of each failing allocation
  };
  const case_row cases[] = {
      // The database file's and its index file's directory entries, their sorting table, the
      // member file index, the file name found, the member state, the database path, the label.
      {"a walk", true, 0, {no_memory, no_memory, no_memory, no_memory, no_memory, none, no_memory, label}},
      // The paths that confirm the database's two files (the directory changed recently), then
      // as above from the file name found.
      {"the index, recent change", false, 0, {no_memory, no_memory, no_memory, none, no_memory, label}},
      // Nothing to confirm: the directory's time vouches for the index.
      {"the index, old directory", false, 3, {no_memory, none, no_memory, label}},
  };
  for (const case_row& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code dated;
    fs::last_write_time(directory.path(), fs::file_time_type::clock::now() - std::chrono::hours(24 * c.days_since), dated);
    if (dated) GTEST_SKIP() << "this file system does not set a directory's time";
    tsdlx::member_file_index_release(state);
    if (!c.walks) {
      tsdlx::member_record* first = new_member("A");
      ASSERT_EQ(ENGOPN(first, tsdlx::open_named, nullptr, nullptr), 0);
      DLXCloseDatabase();
    }
    std::vector<std::vector<std::string>> seen;
    const std::uint64_t n = fail_each_allocation(
        *this,
        [&] {
          if (c.walks) tsdlx::member_file_index_release(state);
          return new_member("A");
        },
        [&](tsdlx::member_record* m) {
          const std::int32_t code = ENGOPN(m, tsdlx::open_named, nullptr, nullptr);
          seen.push_back(messages());
          return code;
        });
    EXPECT_EQ(n, c.seen.size() + 1);
    ASSERT_EQ(seen.size(), c.seen.size() + 1);
    seen.pop_back();  // the open that ran untouched
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(state->adopted_frequency, 0);
  }
}

}  // namespace
}  // namespace member_open_tests
