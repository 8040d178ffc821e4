// Shell construction: missing-routine check, capability limits, host-side layout checks,
// allocation failures, and the real module initialised through its module table.
#include <cstdlib>
#include <cstring>

#include "host/status.h"
#include "standin/host/module_loader.h"
#include "tests/shell/test_engine.h"

namespace shell_test {
namespace {

using tsdlx::status;

// Each routine name in the list that follows ends with a space, so a full line reads "...engine:
// ENGTRM . Execution cannot proceed." and the tests must keep that space before the full stop.
constexpr char missing_prefix[] = "ERROR: The following engine routines are missing from the user-written engine: ";

class construction : public shell_fixture {};

TEST_F(construction, this_kind_of_descriptor_passes_and_installs_the_read_entries) {
  ASSERT_EQ(start(), 0);
  const tsdlx::shell_record* s = driver->shell();
  EXPECT_NE(s->read_observation, nullptr);
  EXPECT_NE(s->describe_variables, nullptr);
  EXPECT_NE(s->note_position, nullptr);
  EXPECT_EQ(s->output_variables[0], nullptr);
  EXPECT_EQ(s->observation_write_188, nullptr);
  // The value becomes 3 in flags_adjust_the_capability_record_and_entries, which turns on the
  // write and update flags and supplies the write routines.
  EXPECT_EQ(s->routine_flags, 1);
  EXPECT_EQ(s->long_names, 1);
  EXPECT_STREQ(s->engine_name, "TESTENG ");
  // The tail points into the record itself, so a copy of the record still carries the address of
  // the original's field.
  EXPECT_EQ(s->entries_tail, &s->entries);
  ASSERT_NE(s->user_area, nullptr);
  // t_engasg fails the test when it gets no user area, so the shell has to set this up before a
  // library is assigned.
  EXPECT_EQ(s->user_area->file_services_handle, host.context()->file_services->handle);
  EXPECT_EQ(driver->init_request().shell_early, s);
  const tsdlx::capability_record* c = driver->capabilities();
  // With both the positioning and note flags off the same field holds 2, as the flags test below
  // checks.
  EXPECT_EQ(c->positioning, 3);
  EXPECT_EQ(c->write_bits, 0);
  EXPECT_EQ(c->member_name_limit, 32);
  EXPECT_EQ(c->name_limit, 32);
  EXPECT_EQ(c->name_limit_again, 32);
  EXPECT_EQ(c->label_limit, 256);
  EXPECT_EQ(c->length_limit, 0x7FFF);
  expect_no_faults();
}

TEST_F(construction, absent_write_routines_are_not_reported_and_their_slots_cleared) {
  // The descriptor leaves the write flag at 0, so a routine supplied here is one the shell must
  // drop. The check reads the shell's own table, not the fixture's.
  routines.engwrt = [](tsdlx::member_record*, void*, void*) -> std::int32_t { return 0; };  // must be cleared
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(driver->shell()->routines.engwrt, nullptr);
  EXPECT_FALSE(host.log_contains("missing"));
}

// A change edits the fixture's tables before construction. The expected list holds the names in
// the shell's reporting order, each followed by one space, because it is compared as part of the
// whole log line.
struct missing_case {
  const char* name;
  std::function<void(tsdlx::routine_table&, tsdlx::engine_descriptor&)> change;
  const char* list;  // "" when the shell builds
};

class missing_routines : public shell_fixture, public ::testing::WithParamInterface<missing_case> {};

TEST_P(missing_routines, lists_the_absent_routines_in_order) {
  // This has to come before start(), which hands the address of both tables to construct_shell.
  GetParam().change(routines, descriptor);
  const status code = start();
  const std::string list = GetParam().list;
  if (list.empty()) {
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(host.log_contains("missing"));
  } else {
    // A refused construction must leave three traces that agree: the status, a null shell in the
    // request, and the message as the last log line.
    EXPECT_EQ(code, tsdlx::status_engine_message);
    EXPECT_EQ(driver->init_request().shell, nullptr);
    // Fatal on purpose, since back() on an empty list is undefined.
    ASSERT_FALSE(host.log_lines().empty());
    EXPECT_EQ(host.log_lines().back(), std::string(missing_prefix) + list + ". Execution cannot proceed.");
    EXPECT_FALSE(driver->initialised());
  }
  expect_no_faults();
}

INSTANTIATE_TEST_SUITE_P(
    cases, missing_routines,
    ::testing::Values(missing_case{"read_without_red_and_pnt",
                                   [](auto& r, auto&) {
                                     // Cleared in the opposite order to the expected list, which
                                     // shows that the report follows a fixed order and not the
                                     // order of the edits.
                                     r.engred = nullptr;
                                     r.engpnt = nullptr;
                                   },
                                   "ENGPNT ENGRED "},
                      missing_case{"everything_missing",
                                   [](auto& r, auto& d) {
                                     // This also clears engnot and member_exists, yet neither is
                                     // in the expected list, so their absence is not reported.
                                     r = {};
                                     // The write flag is what brings ENGDFV and ENGWRT into the
                                     // list; with the flag at 0 their absence passes.
                                     d.write_flag = 1;
                                   },
                                   "ENGOPN ENGCLS ENGPNT ENGTRM ENGNAM ENGRED ENGDFV ENGWRT ENGASG ENGDAS "},
                      missing_case{"no_read_flag_clears_read_slots",
                                   [](auto& r, auto& d) {
                                     // With the read flag off, engnam and engred are not required,
                                     // so construction succeeds without them.
                                     r.engnam = nullptr;
                                     r.engred = nullptr;
                                     d.read_flag = 0;
                                   },
                                   ""},
                      missing_case{"no_library_flag",
                                   [](auto& r, auto& d) {
                                     // Without the library flag the assign pair is optional; the
                                     // next case keeps the flag and loses only engdas, which is
                                     // then reported.
                                     r.engasg = nullptr;
                                     r.engdas = nullptr;
                                     d.library_flag = 0;
                                   },
                                   ""},
                      missing_case{"library_flag_without_das", [](auto& r, auto&) { r.engdas = nullptr; }, "ENGDAS "},
                      missing_case{"no_engnot_is_not_checked", [](auto& r, auto&) { r.engnot = nullptr; }, ""},
                      missing_case{"no_trm", [](auto& r, auto&) { r.engtrm = nullptr; }, "ENGTRM "}),
    [](const auto& info) { return std::string(info.param.name); });

// The limits the descriptor gives (0: none given) and the limits the capability record must
// carry for them.
struct limit_case {
  // The cases name only the fields they need and rely on these defaults for the rest. Designated
  // initialisers must follow declaration order, so moving a field here breaks limit_cases.
  const char* name = "";
  // Two characters with no terminating NUL, so the tag is copied one character at a time and must
  // not be treated as a C string.
  char tag[2] = {'V', '8'};
  std::int16_t member_name = 0, name_limit = 0, label = 0, length = 0;
  std::int16_t want_member = 0, want_name = 0, want_label = 0, want_length = 0;
  std::int32_t want_long_names = 0;
};

class limits : public shell_fixture, public ::testing::WithParamInterface<limit_case> {};

// The descriptor's limits count only when the tag is exactly 'V','8'. Then a zero gives the
// default and another value is carried over; with the other tags tried here the short limits apply
// whatever the descriptor says.
TEST_P(limits, follow_the_version_tag) {
  const limit_case& c = GetParam();
  descriptor.version_tag[0] = c.tag[0];
  descriptor.version_tag[1] = c.tag[1];
  descriptor.member_name_limit = c.member_name;
  descriptor.name_limit = c.name_limit;
  descriptor.label_limit = c.label;
  descriptor.length_limit = c.length;
  ASSERT_EQ(start(), 0);
  const tsdlx::capability_record* caps = driver->capabilities();
  EXPECT_EQ(caps->member_name_limit, c.want_member);
  EXPECT_EQ(caps->name_limit, c.want_name);
  // Both copies of the name limit must agree, because the host's own check reports a record in
  // which they differ.
  EXPECT_EQ(caps->name_limit_again, c.want_name);
  EXPECT_EQ(caps->label_limit, c.want_label);
  EXPECT_EQ(caps->length_limit, c.want_length);
  EXPECT_EQ(driver->shell()->long_names, c.want_long_names);
  expect_no_faults();
}

// For example, limits 10, 12, 14 and 16 come through unchanged under V8, but under V7 they give 8,
// 8, 40 and 200. The lower-case and W8 cases show that both characters, and their case, matter.
const limit_case limit_cases[] = {
    {.name = "v8_defaults",
     .tag = {'V', '8'},
     .want_member = 32,
     .want_name = 32,
     .want_label = 256,
     .want_length = 0x7FFF,
     .want_long_names = 1},
    {.name = "v8_label_100",
     .tag = {'V', '8'},
     .label = 100,
     .want_member = 32,
     .want_name = 32,
     .want_label = 100,
     .want_length = 0x7FFF,
     .want_long_names = 1},
    {.name = "v8_all_given",
     .tag = {'V', '8'},
     .member_name = 10,
     .name_limit = 12,
     .label = 14,
     .length = 16,
     .want_member = 10,
     .want_name = 12,
     .want_label = 14,
     .want_length = 16,
     .want_long_names = 1},
    {.name = "v7_ignores_limits",
     .tag = {'V', '7'},
     .member_name = 10,
     .name_limit = 12,
     .label = 14,
     .length = 16,
     .want_member = 8,
     .want_name = 8,
     .want_label = 40,
     .want_length = 200,
     .want_long_names = 0},
    {.name = "lower_case_v8",
     .tag = {'v', '8'},
     .want_member = 8,
     .want_name = 8,
     .want_label = 40,
     .want_length = 200,
     .want_long_names = 0},
    {.name = "w8",
     .tag = {'W', '8'},
     .label = 100,
     .want_member = 8,
     .want_name = 8,
     .want_label = 40,
     .want_length = 200,
     .want_long_names = 0},
};

INSTANTIATE_TEST_SUITE_P(cases, limits, ::testing::ValuesIn(limit_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls construct_shell directly with a local request instead of going through start(), so the
// test can read the request's records without the driver taking part.
TEST_F(construction, flags_adjust_the_capability_record_and_entries) {
  descriptor.write_flag = 1;
  descriptor.update_flag = 1;
  descriptor.positioning_flag = 0;
  descriptor.note_flag = 0;
  descriptor.extension_flag = 3;
  // Both routines are needed once the write flag is 1, or construction would stop at the
  // missing-routine check.
  routines.engdfv = [](tsdlx::member_record*, void*) -> std::int32_t { return 0; };
  routines.engwrt = [](tsdlx::member_record*, void*, void*) -> std::int32_t { return 0; };
  driver = std::make_unique<standin::driver>(host);
  tsdlx::engine_init_request request{};
  // The status comes back through request.result, so this starts at -1 to tell a written 0 from a
  // result that was never set.
  std::int32_t result = -1;
  request.result = &result;
  tsdlx::construct_shell(&request, &routines, &descriptor);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(request.capabilities->write_bits, 1);
  EXPECT_EQ(request.capabilities->update_bits, 5);
  EXPECT_EQ(request.capabilities->positioning, 2);
  // The two further slots must hold the same function as observation_write; in the read-only shell
  // the first of them is null.
  EXPECT_EQ(request.shell->observation_write_188, request.shell->observation_write);
  EXPECT_EQ(request.shell->observation_write_1f0, request.shell->observation_write);
  EXPECT_EQ(request.shell->note_position, nullptr);
  // The descriptor gave 3, but the shell keeps only whether the flag is set, as 1.
  EXPECT_EQ(request.shell->extension_flag, 1);
  EXPECT_EQ(request.shell->routine_flags, 3);
  // The driver never saw this request and so cannot end this shell; the test does so through the
  // record's own entry.
  request.shell->terminate(request.shell, nullptr, nullptr);
}

TEST_F(construction, host_reports_a_shell_record_that_contradicts_the_layout) {
  ASSERT_EQ(start(), 0);
  // Works on copies, so the damage below never reaches the records the driver still uses.
  tsdlx::shell_record bad = *driver->shell();
  tsdlx::capability_record caps = *driver->capabilities();
  // The untouched copies must pass first; otherwise the four problems below could not be put down
  // to the four edits.
  EXPECT_TRUE(standin::driver::check_shell(&bad, &caps).empty());
  bad.open_member = nullptr;                                             // an entry that must be there
  // Written by byte offset because the host checks the record by layout. A function pointer serves
  // as a value that is not zero.
  std::memcpy(reinterpret_cast<char*>(&bad) + 0x40, &bad.terminate, 8);  // a word that must be zero
  caps.word_12 = 8;
  caps.name_limit_again = 9;
  const auto problems = standin::driver::check_shell(&bad, &caps);
  // Fatal because the next lines index the list. The order is part of the test: absent entries
  // come before words that should be zero, and the shell record before the capability record.
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_NE(problems[0].find("0xF0"), std::string::npos);
  EXPECT_NE(problems[1].find("0x40"), std::string::npos);
  EXPECT_NE(problems[2].find("word 12"), std::string::npos);
  EXPECT_NE(problems[3].find("second name limit"), std::string::npos);
}

// This status promises that the engine has logged a message. The initialiser here sets the status
// and logs nothing, which the host must record as a fault.
TEST_F(construction, host_reports_an_engine_message_code_without_a_message) {
  driver = std::make_unique<standin::driver>(host);
  EXPECT_EQ(driver->initialise([](tsdlx::engine_init_request* r) { *r->result = tsdlx::status_engine_message; }),
            tsdlx::status_engine_message);
  ASSERT_EQ(host.faults().size(), 1u);
  EXPECT_NE(host.faults()[0].find("no message"), std::string::npos);
}

TEST_F(construction, terminate_calls_engtrm_and_destroys_the_pool) {
  // The counter has to exist before start(), or the pool made during construction would bypass the
  // counting functions.
  pool_counter pools(host);
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(pools.live(), 1);
  EXPECT_EQ(driver->terminate(), 0);
  EXPECT_TRUE(eng.called("ENGTRM"));
  EXPECT_EQ(pools.live(), 0);
  expect_no_faults();
}

// Each failing attempt must undo its own partial work: no live pool, no initialised driver and no
// host fault may remain. The sweep has to end with an attempt that succeeds, which the line after
// it confirms.
TEST_F(construction, every_allocation_failure_answers_no_memory_and_leaks_nothing) {
  pool_counter pools(host);
  for_each_allocation_failure(
      host,
      [&] {
        // A fresh driver for each attempt keeps the state of a failed one out of the next.
        driver = std::make_unique<standin::driver>(host);
        return driver->initialise(
            [this](tsdlx::engine_init_request* request) { tsdlx::construct_shell(request, &routines, &descriptor); });
      },
      [&](int n, status code) {
        EXPECT_EQ(code, tsdlx::status_no_memory) << "failure " << n;
        EXPECT_FALSE(driver->initialised());
        EXPECT_EQ(pools.live(), 0) << "failure " << n;
        expect_no_faults();
      });
  EXPECT_TRUE(driver->initialised());
  // Destroying the driver must also end the shell it built, which brings the pool count back to 0.
  driver.reset();
  EXPECT_EQ(pools.live(), 0);
}

// The real module, loaded as the host loads it: until every routine of this engine exists, the
// missing-routine check must name the absent ones.
TEST(real_module, initialises_through_the_module_table_and_reports_absent_routines) {
  const char* path = std::getenv("TSDLX_MODULE");
  // Skipped rather than failed, so the other shell tests can run where no module path is given.
  if (!path) GTEST_SKIP() << "TSDLX_MODULE is not set";
  standin::host h;
  standin::load_result loaded = standin::load_module(path, h);
  ASSERT_TRUE(loaded.ok) << loaded.error;
  {
    // The inner block destroys the driver before the module is unloaded, since ending the shell
    // may call code that lives in the module.
    standin::driver d(h);
    const status code = d.initialise(*loaded.module.table);
    const std::string expected_all = "ENGOPN ENGCLS ENGPNT ENGNAM ENGRED ";
    if (code == 0) {
      EXPECT_TRUE(d.initialised());
      EXPECT_EQ(d.capabilities()->label_limit, 256);
    } else {
      EXPECT_EQ(code, tsdlx::status_engine_message);
      ASSERT_FALSE(h.log_lines().empty());
      const std::string& line = h.log_lines().back();
      // Searching backwards from position 0 can match only at the start, so this is a starts-with
      // test.
      EXPECT_EQ(line.rfind(missing_prefix, 0), 0u) << line;
      EXPECT_EQ(line.find("ENGTRM"), std::string::npos) << line;
      // Whatever is still absent is named in the fixed order.
      std::size_t at = 0;
      // Holds the place of the last name found and skips names that are not in the line. For a
      // list "ENGOPN ENGPNT " the names stand at 79 and 86, which passes; the reverse order would
      // put ENGPNT before ENGOPN and fail.
      for (const char* name : {"ENGOPN", "ENGCLS", "ENGPNT", "ENGNAM", "ENGRED", "ENGASG", "ENGDAS"}) {
        const std::size_t p = line.find(name);
        if (p == std::string::npos) continue;
        EXPECT_GE(p, at) << name;
        at = p;
      }
      EXPECT_NE(line.find("ENGOPN"), std::string::npos) << line;
    }
    // Repeats what expect_no_faults does, because a plain TEST has no shell_fixture to call it on.
    for (const auto& f : h.faults()) ADD_FAILURE() << f;
    EXPECT_EQ(h.message_numbers(736), std::vector<int>{3});
  }
  standin::unload_module(loaded.module);
}

}  // namespace
}  // namespace shell_test
