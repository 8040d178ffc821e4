// ENGOPN and ENGCLS reached through the shell as the host reaches them: a library assigned
// with LIBNAME options, listed (twice), and a member opened and closed.
#include "shell/engine_descriptor.h"
#include "standin/host/driver.h"
#include "tests/library/member_open_fixture.h"

namespace member_open_tests {
namespace {

std::int32_t terminate_engine(void*, void*, void*) { return 0; }
std::int32_t point_nowhere(tsdlx::member_record*, const void*) { return 0; }

// A shell over the library and member routines alone (no variables are described here).
void build_shell(tsdlx::engine_init_request* request) {
  tsdlx::routine_table routines{};
  routines.engopn = tsdlx::ENGOPN;
  routines.engcls = tsdlx::ENGCLS;
  routines.engasg = tsdlx::ENGASG;
  routines.engdas = tsdlx::ENGDAS;
  routines.engpnt = point_nowhere;
  routines.engtrm = terminate_engine;
  tsdlx::engine_descriptor descriptor{};
  descriptor.routines = &routines;
  descriptor.version_tag[0] = 'V';
  descriptor.version_tag[1] = '8';
  descriptor.one = 1;
  descriptor.library_flag = 1;
  std::memcpy(descriptor.engine_name, "TSDLXENG", 8);
  tsdlx::construct_shell(request, &routines, &descriptor);
}

class shell_listing_test : public member_open_test {};

TEST_F(shell_listing_test, lists_and_opens_through_the_shell) {
  write_database(directory.path(), "a", {{"GDP", 40, month(1990, 1), 12}, {"CPI", 40, month(1990, 1), 24}});
  write_database(directory.path(), "b", {{"GDP", 40, month(1990, 1), 12}}, /*with_index=*/false);
  write_database(directory.path(), "LongDatabaseName", {{"X", 40, month(1995, 1), 6}});
  write_database(directory.path(), "notes", {{"X", 40, month(1995, 1), 6}}, true, ".TXT");
  {
    standin::driver d(host);
    ASSERT_EQ(d.initialise(build_shell), 0);
    standin::library* lib = d.assign("DB", directory.path().string(), "FREQ=MONTHLY");
    ASSERT_NE(lib, nullptr);

    // Twice: the second listing must not repeat a member of the first.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      EXPECT_EQ(d.members(lib), (std::vector<std::string>{"LONGDATA", "A"}));  // in the host's listing order
      EXPECT_EQ(d.last_status(), 0);
    }

    auto m = d.open(lib, "A");
    ASSERT_EQ(m->open_status(), 0);
    tsdlx::member_record* record = m->record_of_member();
    EXPECT_EQ(record->nobs, 24);
    EXPECT_EQ(record->nvars, 3);
    EXPECT_EQ(std::string(record->label, 28), "DLX Time Series Data Library");
    EXPECT_EQ(m->close(), 0);

    auto missing = d.open(lib, "NOPE");
    EXPECT_EQ(missing->open_status(), tsdlx::status_unusable_path);
    EXPECT_EQ(d.deassign(lib), 0);
  }
  EXPECT_TRUE(host.faults().empty()) << host.faults().front();
}

}  // namespace
}  // namespace member_open_tests
