// The shell's library entries: options, assign and deassign, listing, member existence.
#include <cstring>

#include "host/status.h"
#include "tests/shell/test_engine.h"

namespace shell_test {
namespace {

using tsdlx::status;

// Starts the shell with the fixture's defaults before each test; if that fails, the test body does
// not run. Answers set in eng afterwards still take effect, as the tests below rely on.
class library_entries : public shell_fixture {
 protected:
  void SetUp() override { ASSERT_EQ(start(), 0); }
};

TEST_F(library_entries, numeric_and_quoted_character_options_reach_engasg) {
  standin::library* lib = assign("A=1 B='x y'");
  ASSERT_NE(lib, nullptr);
  // The engine gets separate counts of numeric and character options, and the number of options
  // must equal their sum.
  EXPECT_EQ(eng.numeric_count, 1);
  EXPECT_EQ(eng.character_count, 1);
  ASSERT_EQ(eng.options.size(), 2u);
  EXPECT_EQ(eng.options[0].name, "A");
  EXPECT_TRUE(eng.options[0].numeric);
  EXPECT_EQ(eng.options[0].number, 1.0);
  EXPECT_EQ(eng.options[1].name, "B");
  EXPECT_EQ(eng.options[1].text, "x y");
  // The path is the one the assign() helper supplies when only options are given; its default
  // library is DB, which a later test deassigns by name.
  EXPECT_EQ(eng.assigned_path, "/data/lib");
  EXPECT_EQ(lib->path(), "/data/lib");
  ASSERT_NE(lib->entry(), nullptr);
  EXPECT_EQ(lib->entry()->path_owned, 1);
  expect_no_faults();
}

// The options of one statement and what ENGASG must receive, split by kind because the two carry
// different value types.
struct option_case {
  const char* name;
  const char* options;
  std::vector<std::pair<std::string, std::string>> character;  // name, value in list order
  std::vector<std::pair<std::string, double>> numeric;
};

class option_tokens : public library_entries, public ::testing::WithParamInterface<option_case> {};

TEST_P(option_tokens, collect_by_the_value_token) {
  ASSERT_NE(assign(GetParam().options), nullptr) << host.log_lines().back();
  std::vector<std::pair<std::string, std::string>> character;
  std::vector<std::pair<std::string, double>> numeric;
  // Order is kept within each kind, but the order between a numeric and a character option is not
  // compared here.
  for (const auto& o : eng.options) {
    if (o.numeric)
      numeric.emplace_back(o.name, o.number);
    else
      character.emplace_back(o.name, o.text);
  }
  EXPECT_EQ(character, GetParam().character);
  EXPECT_EQ(numeric, GetParam().numeric);
  expect_no_faults();
}

// The value alone decides the kind: 20000101 and 2.5 become numbers, QTR and GDP* become text.
// Inside quotes, commas and blanks are kept and a doubled quote stands for one, so 'it''s' gives
// it's. A missing value after the equals sign gives empty text, the same as ''.
INSTANTIATE_TEST_SUITE_P(
    cases, option_tokens,
    ::testing::Values(option_case{"none", "", {}, {}},
                      option_case{"typical", "FREQ=QTR KEEP='GDP*'", {{"FREQ", "QTR"}, {"KEEP", "GDP*"}}, {}},
                      option_case{"doubled_quote", "K='it''s'", {{"K", "it's"}}, {}},
                      option_case{"commas_and_blanks_in_quotes", "KEEP='A, B  C'", {{"KEEP", "A, B  C"}}, {}},
                      option_case{"numbers", "START=20000101 X=2.5", {}, {{"START", 20000101.0}, {"X", 2.5}}},
                      option_case{"empty_quoted", "K=''", {{"K", ""}}, {}},
                      option_case{"unquoted_wildcards", "KEEP=GDP*", {{"KEEP", "GDP*"}}, {}},
                      option_case{"value_at_end", "FREQ=", {{"FREQ", ""}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(library_entries, a_value_of_256_characters_is_taken_and_257_rejected) {
  const std::string v256(256, 'k');
  // The limit counts the characters between the quotes, not the quotes themselves.
  ASSERT_NE(assign("KEEP='" + v256 + "'"), nullptr);
  EXPECT_EQ(eng.options.at(0).text, v256);
  // The first library has to go, or the check further down that the shell has no entries would
  // fail.
  EXPECT_EQ(driver->deassign("DB"), 0);

  // The successful assign has already recorded an ENGASG call; without clearing it the check below
  // would find that one.
  eng.calls.clear();
  // A good option comes first, so the failure happens when the entry already holds a finished node
  // as well as the one being built.
  EXPECT_EQ(assign("FREQ=QTR KEEP='" + v256 + "x'", "DB2"), nullptr);
  EXPECT_EQ(driver->last_status(), tsdlx::status_option_syntax);
  EXPECT_EQ(host.message_numbers(939), std::vector<int>{8});
  EXPECT_EQ(host.messages().back().args, std::vector<std::string>{"KEEP"});
  EXPECT_FALSE(eng.called("ENGASG"));
  EXPECT_EQ(driver->shell()->entries, nullptr);  // the entry, with its half-made node, is gone
  expect_no_faults();
}

TEST_F(library_entries, an_option_without_equals_is_reported_and_drops_the_entry) {
  // KEEP is followed by GDP where the equals sign should be, so KEEP is the name the messages
  // give.
  EXPECT_EQ(assign("FREQ=QTR KEEP GDP"), nullptr);
  EXPECT_EQ(driver->last_status(), tsdlx::status_option_syntax);
  EXPECT_TRUE(
      host.log_contains("ERROR: The '=' character was expected in the LIBNAME statement after 'KEEP' "
                        "but was not found. Execution cannot proceed."));
  EXPECT_EQ(host.message_numbers(705), std::vector<int>{7});
  EXPECT_EQ(host.messages().back().args, std::vector<std::string>{"KEEP"});
  EXPECT_EQ(driver->shell()->entries, nullptr);
  // Dropping the entry must also move the tail back to the head field, or the next entry would be
  // linked through freed memory.
  EXPECT_EQ(driver->shell()->entries_tail, &driver->shell()->entries);
  EXPECT_FALSE(eng.called("ENGASG"));
  expect_no_faults();
}

TEST_F(library_entries, options_of_a_failed_statement_do_not_reach_the_next_assign) {
  // A=1 is already collected when B fails for lack of an equals sign. The next assign must see C
  // alone, not A and C.
  EXPECT_EQ(assign("A=1 B"), nullptr);
  ASSERT_NE(assign("C=2"), nullptr);
  ASSERT_EQ(eng.options.size(), 1u);
  EXPECT_EQ(eng.options[0].name, "C");
}

TEST_F(library_entries, assign_refusals) {
  EXPECT_EQ(driver->assign("DB", "", ""), nullptr);
  EXPECT_EQ(driver->last_status(), tsdlx::status_empty_path);
  // A library name beginning with # is refused with the same status as an engine failure, but with
  // a message of its own.
  EXPECT_EQ(driver->assign("#TMP", "/x", ""), nullptr);
  EXPECT_EQ(driver->last_status(), tsdlx::status_assign_refused);
  EXPECT_EQ(host.message_numbers(705), std::vector<int>{5});
  // The engine's own error code is not passed on: the caller sees status_assign_refused, and the
  // entry is removed again.
  eng.engasg_answer = static_cast<status>(0x80000805u);
  EXPECT_EQ(driver->assign("DB", "/x", "A=1"), nullptr);
  EXPECT_EQ(driver->last_status(), tsdlx::status_assign_refused);
  EXPECT_EQ(driver->shell()->entries, nullptr);
  expect_no_faults();
}

TEST_F(library_entries, assign_flags_and_path_naming_another_library) {
  // One library exists, so the lookup below fails because the name does not match, not because
  // there is nothing to search.
  ASSERT_NE(driver->assign("BASE", "/base/dir", ""), nullptr);
  // Flag 0x100: the path names a library; with none of that name the assign fails.
  EXPECT_EQ(driver->assign("ALIAS", "NOSUCH", "", 0x100), nullptr);
  EXPECT_EQ(driver->last_status(), tsdlx::status_path_library_unknown);
  expect_no_faults();
}

TEST_F(library_entries, deassign_of_an_unknown_library_calls_no_engine_routine) {
  // Clears what start-up recorded, so that the empty list shows that the deassign reached no
  // engine routine.
  eng.calls.clear();
  EXPECT_EQ(driver->deassign("NEVER"), tsdlx::status_assign_refused);
  EXPECT_TRUE(eng.calls.empty());
  standin::library* lib = assign("A=1");
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(driver->deassign(lib), 0);
  EXPECT_TRUE(eng.called("ENGDAS"));
  EXPECT_EQ(driver->shell()->entries, nullptr);
  expect_no_faults();
}

TEST_F(library_entries, deassign_frees_everything_assign_took_from_the_shell_pool) {
  auto* pool = host.pools().find(driver->shell()->pool);
  ASSERT_NE(pool, nullptr);
  // Taken after start-up, so that the shell's own blocks are part of the baseline.
  const auto live = pool->live_count();
  standin::library* lib = assign("A=1 B='x' C='yy' D=4");
  ASSERT_NE(lib, nullptr);
  // Shows that assign does take memory from this pool; without it the equality at the end would
  // hold even if the wrong pool were watched.
  EXPECT_GT(pool->live_count(), live);
  EXPECT_EQ(driver->deassign(lib), 0);
  EXPECT_EQ(pool->live_count(), live);
  expect_no_faults();
}

TEST_F(library_entries, listing_runs_to_the_end_once_and_frees_the_listing_member) {
  standin::library* lib = assign();
  ASSERT_NE(lib, nullptr);
  standin::listing l = driver->begin_listing(lib);
  // A listing that begins well answers status_directory_begun, not 0. The entry's state then goes
  // from begun to under way with the first member and back to idle at the end.
  ASSERT_EQ(l.begin_status, tsdlx::status_directory_begun);
  EXPECT_EQ(lib->entry()->listing_state, tsdlx::listing_begun);
  std::string name, type;
  std::vector<std::string> names;
  while (driver->next_member(l, &name, &type) == 0) {
    names.push_back(name);
    EXPECT_EQ(type, "DATA    ");
    EXPECT_EQ(lib->entry()->listing_state, tsdlx::listing_under_way);
  }
  // The loop stops on any status other than 0, so this check tells the normal end from an error.
  EXPECT_EQ(driver->last_status(), tsdlx::status_no_more);
  EXPECT_EQ(names, (std::vector<std::string>{"ALPHA", "BETA", "LONGMEMB"}));
  EXPECT_EQ(lib->entry()->listing_state, tsdlx::listing_idle);
  EXPECT_EQ(lib->entry()->listing_member, nullptr);
  EXPECT_TRUE(eng.called("ENGCLS 55 5"));
  // Asking again after the end answers "no more" without reaching the engine.
  const auto calls = eng.calls.size();
  // The state is idle by now, so a second request must be answered from the shell's side; the
  // unchanged call count proves it.
  EXPECT_EQ(driver->next_member(l, &name), tsdlx::status_no_more);
  EXPECT_EQ(eng.calls.size(), calls);
  EXPECT_EQ(driver->end_listing(l), 0);
  expect_no_faults();
}

TEST_F(library_entries, members_and_member_exists) {
  standin::library* lib = assign();
  EXPECT_EQ(driver->members(lib), (std::vector<std::string>{"ALPHA", "BETA", "LONGMEMB"}));
  EXPECT_EQ(driver->member_exists(lib, "BETA"), 0);
  EXPECT_EQ(driver->member_exists(lib, "GAMMA"), 0x00403809);
  // No library at all is a different answer from a library without the member.
  EXPECT_EQ(driver->member_exists(nullptr, "BETA"), tsdlx::status_unusable_path);
  standin::listing none = driver->begin_listing(nullptr);
  EXPECT_EQ(none.begin_status, tsdlx::status_unusable_path);
  expect_no_faults();
}

TEST_F(library_entries, an_engine_message_during_listing_shows_the_fallback) {
  standin::library* lib = assign();
  // Set after the assign, so that only the listing is affected. The engine answers "see my
  // message" without supplying one, and the shell must then log its fallback text.
  eng.open_answer = tsdlx::status_engine_message;
  standin::listing l = driver->begin_listing(lib);
  std::string name;
  EXPECT_EQ(driver->next_member(l, &name), tsdlx::status_engine_message);
  EXPECT_EQ(host.log_lines().back(), "Engine did not provide proper error message.");
  expect_no_faults();
}

TEST_F(library_entries, a_library_known_under_a_second_handle_is_found_through_the_host) {
  standin::library* lib = assign();
  ASSERT_NE(lib, nullptr);
  // The host knows the library under another record whose word 0x30 leads to the first.
  tsdlx::host_library_record* second = standin::register_library(host, "OTHER", lib->record()->handle);
  // The query is filled by hand and the shell's entries are called directly, because the library
  // must be presented under the second record rather than the one the driver made.
  tsdlx::member_query query{};
  std::memcpy(query.libref, second->libref, 8);
  query.library_handle = second->handle;
  query.name.length = 4;
  std::memcpy(query.name.text, "BETA", 4);
  std::memcpy(query.member_type, "DATA    ", 8);
  EXPECT_EQ(driver->shell()->member_exists(driver->shell(), &query), 0);
  // Deassigning through the second record must remove the entry made under the first.
  EXPECT_EQ(driver->shell()->deassign_library(driver->shell(), second), 0);
  EXPECT_EQ(driver->shell()->entries, nullptr);  // the entry found through the host is the one removed
  standin::unregister_library(host, second);
  expect_no_faults();
}

TEST_F(library_entries, every_allocation_failure_in_assign_answers_no_memory) {
  auto* pool = host.pools().find(driver->shell()->pool);
  const auto live = pool->live_count();
  for_each_allocation_failure(
      host, [&] { return assign("A=1 B='x y' C='z'") ? tsdlx::status_ok : driver->last_status(); },
      [&](int n, status code) {
        EXPECT_EQ(code, tsdlx::status_no_memory) << "failure " << n;
        EXPECT_EQ(driver->shell()->entries, nullptr) << "failure " << n;
        // A failure at any point must give back all that the attempt took, so the count returns to
        // the level before the first attempt.
        EXPECT_EQ(pool->live_count(), live) << "failure " << n;
        expect_no_faults();
      });
  // The final attempt ran without a failure, and all three options reached the engine.
  EXPECT_EQ(eng.options.size(), 3u);
}

TEST_F(library_entries, every_allocation_failure_in_a_listing_answers_no_memory) {
  // Assigned before the failures begin, so that only allocations made for the listing are made to
  // fail.
  standin::library* lib = assign();
  for_each_allocation_failure(
      host,
      [&] {
        const auto names = driver->members(lib);
        const status code = driver->last_status();
        // A completed listing leaves status_directory_begun as the last status. It is not 0, so it
        // has to be mapped to status_ok or it would be taken for a failure.
        return code == tsdlx::status_directory_begun ? tsdlx::status_ok : code;
      },
      [&](int n, status code) {
        EXPECT_EQ(code, tsdlx::status_no_memory) << "failure " << n;
        expect_no_faults();
      });
}

}  // namespace
}  // namespace shell_test
