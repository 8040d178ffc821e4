// The shell's member entries: open, describe (with a filter), attributes, reopen, close.
#include <cstring>

#include "host/status.h"
#include "tests/shell/test_engine.h"
#include "tests/support/failure_sweep.h"

namespace shell_test {
namespace {

using tsdlx::status;

// Each test starts with an initialised shell and an assigned library. start() has to come first
// because it creates the driver that assign() calls through. A fatal failure in SetUp makes the
// test framework skip the test body, so the tests use lib without checking it again.
class member_entries : public shell_fixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(start(), 0);
    lib = assign();
    ASSERT_NE(lib, nullptr);
  }
  standin::library* lib = nullptr;
};

// length counts the characters kept, without the padding: "ABC" is stored with five blanks after
// it but has length 3.
struct name_case {
  const char* requested;
  const char* stored;  // the 8 characters of name storage
  int length;
};

class member_names : public member_entries, public ::testing::WithParamInterface<name_case> {};

TEST_P(member_names, are_cut_or_padded_to_eight) {
  auto m = driver->open(lib, GetParam().requested);
  ASSERT_EQ(m->open_status(), 0);
  const tsdlx::member_record* r = m->record_of_member();
  EXPECT_EQ(std::string(r->name_storage, 8), GetParam().stored);
  EXPECT_EQ(r->member_name_length, GetParam().length);
  EXPECT_EQ(r->name_storage_length, GetParam().length);
  // This compares addresses, not text: the record's name pointer must lead to its own storage.
  EXPECT_EQ(r->member_name, r->name_storage);
  const tsdlx::open_request& q = m->open_request();
  EXPECT_EQ(q.member_name.length, GetParam().length);
  // The request's name field is 32 characters wide and blank-filled, so "ABC" is followed by 29
  // blanks and the twelve-letter name, cut to eight, by 24.
  EXPECT_EQ(std::string(q.member_name.text, 32),
            std::string(GetParam().stored).substr(0, GetParam().length) + std::string(32 - GetParam().length, ' '));
  EXPECT_EQ(std::string(q.member_type, 8), "DATA    ");
  expect_no_faults();
}

// The cases lie above, below and exactly at the limit of eight: one loses its last four
// characters, one gains five blanks and one is stored as given.
INSTANTIATE_TEST_SUITE_P(cases, member_names,
                         ::testing::Values(name_case{"ABCDEFGHIJKL", "ABCDEFGH", 8}, name_case{"ABC", "ABC     ", 3},
                                           name_case{"EIGHTCHR", "EIGHTCHR", 8}));

TEST_F(member_entries, open_publishes_the_member_to_the_host) {
  auto m = driver->open(lib, "ALPHA");
  ASSERT_EQ(m->open_status(), 0);
  EXPECT_TRUE(eng.called("ENGOPN 0"));
  const tsdlx::member_record* r = m->record_of_member();
  const tsdlx::member_attribute_record* a = r->attributes;
  EXPECT_EQ(a->shell, driver->shell());
  EXPECT_EQ(a->entry, lib->entry());
  EXPECT_EQ(r->library, lib->entry()->library_state);
  EXPECT_EQ(r->database_directory, lib->entry()->path);
  EXPECT_EQ(r->pool, m->pool());
  // The counts come from the test engine: fill_member() takes them from its nobs and from the size
  // of its variable list.
  EXPECT_EQ(m->observation_count(), 3);
  EXPECT_EQ(a->second_count, 3);
  EXPECT_EQ(m->variable_count(), 3);
  EXPECT_EQ(m->handle().note_length, 8);
  EXPECT_EQ(std::string(m->handle().word_1c4, 8), "        ");
  // The handle must point into the attribute record, not at a word of its own; the host value
  // would otherwise live in two places.
  EXPECT_EQ(m->handle().host_word, &a->host_word);
  EXPECT_NE(r->note_area, nullptr);
  EXPECT_EQ(std::string(a->series_stamp, 8), "        ");
  EXPECT_EQ(a->label_length, 17);
  EXPECT_EQ(std::string(a->label, 17), "Test member label");
  EXPECT_EQ(m->open_request().label_length, 17);
  EXPECT_EQ(std::string(m->open_request().label, 17), "Test member label");
  // The whole structure is compared byte by byte, so a field of the request that changed after the
  // copy was taken, the label included, would fail here.
  EXPECT_EQ(std::memcmp(&a->request_copy, &m->open_request(), sizeof(tsdlx::open_request)), 0);
  expect_no_faults();
}

TEST_F(member_entries, a_long_label_is_published_as_its_first_40_characters) {
  // The label is set before the open because the engine hands it over inside ENGOPN. Its 50
  // characters must come out as 40 both in the attribute record and in the request.
  eng.label = std::string(50, 'L');
  auto m = driver->open(lib, "ALPHA");
  ASSERT_EQ(m->open_status(), 0);
  EXPECT_EQ(m->record_of_member()->attributes->label_length, 40);
  EXPECT_EQ(m->open_request().label_length, 40);
}

TEST_F(member_entries, open_of_an_unassigned_library_is_refused) {
  // The library is registered with the host but never goes through assign(), so the engine has not
  // been given it. The handle and request are therefore built by hand and passed straight to the
  // shell's entry.
  tsdlx::host_library_record* record = standin::register_library(host, "NONE");
  tsdlx::host_member_handle handle{};
  tsdlx::open_request request{};
  std::memcpy(request.libref, record->libref, 8);
  request.library_handle = record->handle;
  request.pool = host.work_pool();
  EXPECT_EQ(driver->shell()->open_member(driver->shell(), &handle, &request), tsdlx::status_library_unassigned);
  standin::unregister_library(host, record);
}

TEST_F(member_entries, engine_message_without_text_shows_the_45_character_fallback) {
  // With eng.message left empty, answer_with_message() returns the code without touching the
  // message area, and the shell has to supply the text itself. That text is 44 characters long, or
  // 45 with its terminating NUL.
  eng.open_answer = tsdlx::status_engine_message;
  auto m = driver->open(lib, "ALPHA");
  EXPECT_EQ(m->open_status(), tsdlx::status_engine_message);
  EXPECT_EQ(host.log_lines().back(), "Engine did not provide proper error message.");
  EXPECT_EQ(m->record_of_member(), nullptr);  // the host member handle is not set
  expect_no_faults();
}

TEST_F(member_entries, engine_message_with_text_shows_that_text) {
  eng.open_answer = tsdlx::status_engine_message;
  // Now the engine copies its text into the record's message area before it answers, and the log
  // must show that text in place of the fallback.
  eng.message = "Error in ConvertDlxDate routine";
  auto m = driver->open(lib, "ALPHA");
  EXPECT_EQ(m->open_status(), tsdlx::status_engine_message);
  EXPECT_EQ(host.log_lines().back(), "Error in ConvertDlxDate routine");
  expect_no_faults();
}

// An open during a listing opens what it names, with a member record of its own: the
// listing's record stays the listing's, so the next listing step cannot change a member the
// host is still reading.
TEST_F(member_entries, open_during_a_listing_opens_what_it_names_in_a_record_of_its_own) {
  standin::listing l = driver->begin_listing(lib);
  std::string name;
  ASSERT_EQ(driver->next_member(l, &name), 0);
  ASSERT_EQ(driver->next_member(l, &name), 0);
  EXPECT_EQ(name, "BETA");
  // BETA is the entry the listing stands on and ALPHA is another one, so both the matching and the
  // differing name are tried.
  for (const char* asked : {"BETA", "ALPHA"}) {
    SCOPED_TRACE(asked);
    eng.calls.clear();
    auto m = driver->open(lib, asked);
    ASSERT_EQ(m->open_status(), 0);
    // Exactly one call with mode 0 is expected. Modes 1 and 2 make the test engine step through
    // its directory, so either of them here would mean that the open had moved the listing.
    EXPECT_EQ(eng.calls, std::vector<std::string>{"ENGOPN 0"});
    EXPECT_NE(m->record_of_member(), lib->entry()->listing_member);
    EXPECT_EQ(std::string(m->open_request().member_name.text, std::strlen(asked)), asked);
    m->close();
    EXPECT_TRUE(eng.called("ENGCLS 0 4"));  // closed while the library is being listed
  }
  // Two opens and two closes in between must not end the listing.
  EXPECT_EQ(lib->entry()->listing_state, tsdlx::listing_under_way);
  // A listing ended early leaves nothing attached: later opens open what they name.
  EXPECT_EQ(driver->end_listing(l), 0);
  EXPECT_EQ(lib->entry()->listing_member, nullptr);
  EXPECT_EQ(lib->entry()->listing_state, tsdlx::listing_idle);
  eng.calls.clear();
  auto later = driver->open(lib, "ALPHA");
  ASSERT_EQ(later->open_status(), 0);
  EXPECT_EQ(eng.calls, std::vector<std::string>{"ENGOPN 0"});
  later->close();
  // The second number was 4 during the listing and is 0 again now that it has ended.
  EXPECT_TRUE(eng.called("ENGCLS 0 0"));
  expect_no_faults();
}

TEST_F(member_entries, describe_fills_the_hosts_table_and_entries) {
  auto m = open_described(lib);
  ASSERT_EQ(m->variables().size(), 3u);
  EXPECT_EQ(m->variables()[1].name, "GDP");
  // Three variables of eight bytes each make 24, the length that the engine's ENGNAM stores in the
  // record.
  EXPECT_EQ(m->record_length(), 24);
  const tsdlx::member_record* r = m->record_of_member();
  EXPECT_EQ(r->descriptors, m->handle().variable_table);
  EXPECT_NE(r->record_buffer, nullptr);
  EXPECT_EQ(r->attributes->record_buffer, r->record_buffer);
  for (int i = 0; i < 3; ++i) {
    const tsdlx::variable_descriptor* d = m->handle().variable_table[i];
    // The host's table holds pointers into the record's own descriptor storage, not copies of the
    // descriptors.
    ASSERT_EQ(d, &r->descriptor_storage[i]);
    EXPECT_EQ(std::string(d->marker, 4), "NAME");
    const tsdlx::variable_entry& e = m->handle().variable_entries[i];
    EXPECT_EQ(e.offset, 8 * i);
    EXPECT_EQ(e.length, 8);
    EXPECT_EQ(e.type, 1);
    EXPECT_EQ(e.flags, tsdlx::variable_entry_described);
  }
  expect_no_faults();
}

TEST_F(member_entries, a_filter_that_drops_variable_two_leaves_a_null_and_its_entry_untouched) {
  auto m = driver->open(lib, "ALPHA");
  std::vector<std::pair<std::string, int>> seen;
  // The filter answers true to drop a variable. It gets numbers that start at 1, so number 2 is
  // index 1 in the tables, and it is still asked about CPI after GDP has been dropped.
  EXPECT_EQ(m->describe([&](std::string_view name, int number) {
    seen.emplace_back(std::string(name), number);
    return number == 2;
  }),
            tsdlx::status_described);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"DATE", 1}, {"GDP", 2}, {"CPI", 3}}));
  EXPECT_EQ(m->handle().variable_table[1], nullptr);
  EXPECT_NE(m->handle().variable_table[2], nullptr);
  const tsdlx::variable_entry& dropped = m->handle().variable_entries[1];
  // GDP's offset in the record is 8, so the 0 shows that its entry was never filled in.
  EXPECT_EQ(dropped.offset, 0);
  EXPECT_EQ(dropped.flags, 0);
  EXPECT_TRUE(m->variables()[1].dropped);
  // Offsets do not close up over a dropped variable: CPI stays at 16 because GDP's eight bytes are
  // still in the record.
  EXPECT_EQ(m->handle().variable_entries[2].offset, 16);
  expect_no_faults();
}

TEST_F(member_entries, describe_passes_an_engnam_message_through_the_fallback) {
  auto m = driver->open(lib, "ALPHA");
  // Only ENGNAM looks at this setting, so the open succeeds and describe() alone meets the
  // failure.
  eng.engnam_answer = tsdlx::status_engine_message;
  EXPECT_EQ(m->describe(), tsdlx::status_engine_message);
  EXPECT_EQ(host.log_lines().back(), "Engine did not provide proper error message.");
  expect_no_faults();
}

TEST_F(member_entries, attribute_items) {
  auto m = open_described(lib);
  // The destination's type depends on the item: a 64-bit count here, 32-bit words next, then eight
  // characters without a terminator.
  std::int64_t count = 0;
  m->attribute(tsdlx::item_observations, &count);
  EXPECT_EQ(count, 3);
  // Starting at -1 exposes an item that answers without writing anything.
  std::int32_t word = -1;
  m->attribute(tsdlx::item_record_length, &word);
  EXPECT_EQ(word, 24);
  m->attribute(tsdlx::item_variable_count, &word);
  EXPECT_EQ(word, 3);
  m->attribute(tsdlx::item_note_length, &word);
  EXPECT_EQ(word, 8);
  char libref[8];
  m->attribute(tsdlx::item_libref, libref);
  EXPECT_EQ(std::string(libref, 8), "DB      ");
  tsdlx::member_name_field name{};
  m->attribute(tsdlx::item_member_name, &name);
  EXPECT_EQ(std::string(name.text, static_cast<std::size_t>(name.length)), "ALPHA");
  double stamp = 0;
  m->attribute(tsdlx::item_modification, &stamp);
  // The engine sets the creation stamp to 100.0 and the modification stamp to 200.0, so mixing
  // them up would show.
  EXPECT_EQ(stamp, 200.0);
  // All eight bytes differ, so a value that is cut short or has its bytes reordered cannot pass.
  std::uint64_t value = 0x1122334455667788ULL;
  m->attribute(tsdlx::item_write_host_value, &value);
  std::uint64_t back = 0;
  m->attribute(tsdlx::item_read_host_value, &back);
  EXPECT_EQ(back, value);
  char descriptor[tsdlx::member_descriptor_size];
  m->attribute(tsdlx::item_descriptor, descriptor);
  EXPECT_EQ(std::string(descriptor, 8), "DB      ");
  void* buffer = nullptr;
  m->attribute(tsdlx::item_record_buffer, &buffer);
  EXPECT_EQ(buffer, m->record_of_member()->record_buffer);
  // Item 4 and unknown items change nothing.
  std::uint8_t untouched[16];
  std::memset(untouched, 0x5A, sizeof untouched);
  for (int item : {4, 10, 18, 100}) {
    EXPECT_EQ(m->attribute(item, untouched), 0);
    for (auto b : untouched) EXPECT_EQ(b, 0x5A);
  }
  expect_no_faults();
}

TEST_F(member_entries, reopen_keeps_the_member_record_and_describes_again) {
  auto m = open_described(lib);
  const tsdlx::member_record* before = m->record_of_member();
  // Clearing the log leaves only the calls of the reopen, which the exact comparison below depends
  // on.
  eng.calls.clear();
  EXPECT_EQ(m->reopen(0), 0);
  EXPECT_EQ(m->record_of_member(), before);
  EXPECT_EQ(eng.calls, (std::vector<std::string>{"ENGCLS 5 0", "ENGOPN 0", "ENGNAM"}));
  // The shell's pointer must be null again once the reopen has returned.
  EXPECT_EQ(driver->shell()->reopen_member_record, nullptr);
  EXPECT_EQ(m->variables().size(), 3u);
  // A failing re-description fails the reopen, and the half-built member is closed.
  eng.engnam_answer = tsdlx::status_engine_message;
  eng.calls.clear();
  EXPECT_EQ(m->reopen(0), tsdlx::status_engine_message);
  EXPECT_EQ(host.log_lines().back(), "Engine did not provide proper error message.");
  // The engine's open has already succeeded when ENGNAM fails, so a second close has to undo it.
  // That close passes 0 as its first number, while the reopen's own close passes 5.
  EXPECT_EQ(eng.calls, (std::vector<std::string>{"ENGCLS 5 0", "ENGOPN 0", "ENGNAM", "ENGCLS 0 0"}));
  expect_no_faults();
}

TEST_F(member_entries, close_calls_engcls_and_tolerates_a_null_handle) {
  auto m = open_described(lib);
  // The argument reaches the engine unchanged as the first number of ENGCLS.
  EXPECT_EQ(m->close(7), 0);
  EXPECT_TRUE(eng.called("ENGCLS 7 0"));
  // This goes straight to the shell's entry, since a member object would always bring a handle.
  EXPECT_EQ(driver->shell()->close_member(nullptr, 0), 0);
  expect_no_faults();
}

TEST_F(member_entries, every_allocation_failure_in_open_and_describe_answers_no_memory) {
  for_each_allocation_failure(
      host,
      [&] {
        auto m = driver->open(lib, "ALPHA");
        if (m->open_status() != 0) return m->open_status();
        const status code = m->describe();
        // describe() reports success as status_described, which is turned into status_ok so that
        // the sweep sees the same success code from both steps.
        return code == tsdlx::status_described ? tsdlx::status_ok : code;
      },
      [&](int n, status code) {
        EXPECT_EQ(code, tsdlx::status_no_memory) << "failure " << n;
        expect_no_faults();
      });
}

TEST_F(member_entries, every_allocation_failure_in_reopen_still_answers_the_open) {
  tsdlx_test::sweep([&](std::uint64_t n) {
    // The member is opened and described before the failure is armed, so that allocation n is
    // counted from the start of the reopen.
    auto m = open_described(lib);
    const auto injected = host.pools().injected_failures();
    host.pools().fail_at(n);
    const status code = m->reopen(0);
    host.pools().clear_failures();
    // An unchanged count means that the reopen finished before reaching allocation n. Every
    // allocation has then had its turn, so this last run must succeed and ends the sweep.
    if (host.pools().injected_failures() == injected) {
      EXPECT_EQ(code, 0);
      return tsdlx_test::sweep_step::done;
    }
    // The open's note area is the only allocation of the open part; failures in the
    // re-description leave the open standing.
    EXPECT_TRUE(code == tsdlx::status_no_memory || code == 0) << "failure " << n << " code " << code;
    expect_no_faults();
    return tsdlx_test::sweep_step::next;
  });
}

}  // namespace
}  // namespace shell_test
