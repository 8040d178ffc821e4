// LIBNAME assignment through the engine shell, as the host drives it: the options reach
// ENGASG through the shell's option and assign entries, deassign reaches ENGDAS, and the
// engine's blocks all go back to their pools.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "host/services.h"
#include "library/library.h"
#include "shell/engine_descriptor.h"
#include "shell/shell_records.h"
#include "standin/host/driver.h"
#include "standin/host/host_standin.h"
#include "tests/library/library_fixture.h"

namespace library_tests {
namespace {

// A shell over ENGASG and ENGDAS; the member routines the shell insists on are stubs here.
std::int32_t stub_open(tsdlx::member_record*, std::int32_t, void*, void*) { return tsdlx::status_no_more; }
std::int32_t stub_close(tsdlx::member_record*, std::int32_t, std::int32_t, void*) { return 0; }
std::int32_t stub_point(tsdlx::member_record*, const void*) { return 0; }
std::int32_t stub_terminate(void*, void*, void*) { return 0; }

class shell_assign : public ::testing::Test {
 protected:
  shell_assign() {
    // Every test gets a new fixture and so a new host. The module global outlives them both, so it
    // is set here before the shell is built. Otherwise the engine would still use the context left
    // by an earlier test.
    tsdlx::g_module.host = host.context();
    routines.engopn = stub_open;
    routines.engcls = stub_close;
    routines.engpnt = stub_point;
    routines.engtrm = stub_terminate;
    routines.engasg = tsdlx::ENGASG;
    routines.engdas = tsdlx::ENGDAS;
    descriptor.routines = &routines;
    descriptor.version_tag[0] = 'V';
    descriptor.version_tag[1] = '8';
    descriptor.one = 1;
    descriptor.library_flag = 1;
    descriptor.positioning_flag = 1;
    // The name fills the eight bytes exactly, and no terminating NUL is copied.
    std::memcpy(descriptor.engine_name, "TSDLXENG", 8);
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_EQ(driver.initialise([this](tsdlx::engine_init_request* request) {
      tsdlx::construct_shell(request, &routines, &descriptor);
    }),
              0);
    // Messages from starting the engine are dropped, so each test compares only those of its own
    // assignment.
    host.clear_messages();
  }
  void TearDown() override {
    // The engine is shut down before the faults are read, so a fault during shutdown also fails
    // the test.
    driver.terminate();
    EXPECT_TRUE(host.faults().empty()) << (host.faults().empty() ? "" : host.faults().front());
  }
  std::vector<int> messages() const { return host.message_numbers(736); }

  standin::host host;
  tsdlx::routine_table routines{};
  tsdlx::engine_descriptor descriptor{};
  standin::driver driver{host};
  temporary_directory directory;
};

TEST_F(shell_assign, options_reach_the_library_state_and_deassign_frees_it) {
  // The pool is compared with its level after start-up rather than with zero, because blocks the
  // running shell holds do not belong to the library.
  const std::size_t engine_before = host.engine_pool()->live_count();
  standin::library* lib = driver.assign(
      "DB", directory.path().string(),
      "FREQ=monthly KEEP='gdp, cpi' DROPSOURCE=imf LONGSOURCE='bureau of stats' START=20000101 END=19990101");
  ASSERT_NE(lib, nullptr) << driver.last_status();
  auto* state = static_cast<tsdlx::library_state*>(lib->entry()->library_state);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->target_frequency, 40);
  // The blank after the comma is squeezed out and the text is padded at its end, so the list keeps
  // the 8 characters of the option value.
  EXPECT_EQ(list_text(state->keep_list[0]), "GDP,CPI ");
  EXPECT_EQ(list_text(state->drop_list[2]), "IMF");
  EXPECT_EQ(list_text(state->keep_list[6]), "BUREAU OF STATS");
  // FREQ is kept in two forms: the code 40 in target_frequency and the text as keep list 7.
  EXPECT_EQ(list_text(state->keep_list[7]), "MONTHLY");
  // START is later than END in the options, and the state holds the two dates exchanged, the
  // earlier one first.
  EXPECT_EQ(state->start_date, 19990101);
  EXPECT_EQ(state->end_date, 20000101);
  EXPECT_EQ(messages(), (std::vector<int>{125, 129, 31}));
  const std::string plain = directory.path().string();
  // A slash is expected only when the path has slashes and no backslash, as in /tmp/x. Any other
  // path, even one with neither, gets a backslash.
  const char separator = plain.find('\\') == std::string::npos && plain.find('/') != std::string::npos ? '/' : '\\';
  EXPECT_EQ(std::string(lib->entry()->path), plain + separator);   // read as a NUL-terminated text
  EXPECT_EQ(host.engine_pool()->live_count(), engine_before + 5);  // the state and four lists

  // Deassign must give back all five blocks, which brings the pool to its starting level.
  EXPECT_EQ(driver.deassign(lib), 0);
  EXPECT_EQ(host.engine_pool()->live_count(), engine_before);
}

TEST_F(shell_assign, a_refused_option_refuses_the_assignment_and_leaves_nothing) {
  const std::size_t engine_before = host.engine_pool()->live_count();
  EXPECT_EQ(driver.assign("DB", directory.path().string(), "KEEP='a,,b' DROP=x"), nullptr);
  EXPECT_EQ(driver.last_status(), tsdlx::status_assign_refused);
  EXPECT_EQ(messages(), std::vector<int>{35});
  // Whatever was allocated before the refusal is already freed here, as there is no library left
  // to deassign.
  EXPECT_EQ(host.engine_pool()->live_count(), engine_before);
}

TEST_F(shell_assign, a_file_as_the_library_path_is_refused) {
  // The path exists but names a file, so a mere test for existence would accept it.
  directory.write_file("plain.dat");
  EXPECT_EQ(driver.assign("DB", (directory.path() / "plain.dat").string(), "KEEP=A"), nullptr);
  EXPECT_EQ(messages(), std::vector<int>{9});
}

}  // namespace
}  // namespace library_tests
