// Long sessions in one process: many assign/deassign cycles, many listings of one library and
// many reopens of one member. Whatever a cycle takes it gives back: the pools and their blocks
// return to their count after the first cycle, and no utility file stays open.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/status.h"
#include "host/module_state.h"
#include "module/engine_init.h"
#include "standin/host/driver.h"
#include "standin/host/host_standin.h"
#include "standin/host/utility_files.h"
#include "tests/support/small_library.h"
#include "tests/support/temporary_directory.h"

namespace {

class long_session : public ::testing::Test {
 protected:
  void SetUp() override {
    tsdlx_test::write_small_library(directory.path());
    tsdlx::g_module.host = host.context();
    driver = std::make_unique<standin::driver>(host);
    ASSERT_EQ(driver->initialise(tsdlx::engine_initialise), 0);
    pools_at_start = host.pools().live_pool_count();
    // Counted after initialisation, so what the engine holds for its whole life belongs to the
    // baseline and is not taken for a leak.
    blocks_at_start = host.pools().live_block_count();
  }
  void TearDown() override {
    EXPECT_EQ(driver->terminate(), 0);
    driver.reset();
    EXPECT_EQ(files().open_count(), 0u);
    // Read last, so faults raised by terminating or by destroying the driver are reported too.
    for (const auto& fault : host.faults()) ADD_FAILURE() << "host fault: " << fault;
  }

  standin::utility_files& files() { return host.family_state<standin::utility_files>(); }
  standin::library* assign(const std::string& options = {}) {
    return driver->assign("DB", directory.path().string(), options);
  }
  // Pools and blocks now, to compare with a later count.
  std::pair<std::size_t, std::size_t> counts() {
    return {host.pools().live_pool_count(), host.pools().live_block_count()};
  }

  tsdlx_test::temporary_directory directory{"tsdlx_long_session"};
  // Declared before the driver and after the directory: members are destroyed in reverse order, so
  // the driver goes first and the files last.
  standin::host host;
  std::unique_ptr<standin::driver> driver;
  std::size_t pools_at_start = 0, blocks_at_start = 0;
};

// Compared with ==, so the listing must give these names in this order, none twice.
const std::vector<std::string> members = {"ANNUAL", "DAILY", "MONTHLY", "OLDDAYS", "QUARTER", "WEEKLY"};

TEST_F(long_session, ten_thousand_assignments_give_back_everything) {
  for (int cycle = 0; cycle < 10000; ++cycle) {
    // Even cycles select series and odd ones set OUTSELECT. The counts are checked at cycle 0 and
    // cycle 9999, one of each kind.
    standin::library* lib = assign(cycle % 2 ? "OUTSELECT=ON" : "FREQ=MONTHLY KEEP='CPI*'");
    ASSERT_NE(lib, nullptr) << cycle;
    ASSERT_EQ(driver->deassign(lib), 0) << cycle;
    if (cycle == 0 || cycle == 9999) {
      EXPECT_EQ(host.pools().live_pool_count(), pools_at_start) << cycle;
      EXPECT_EQ(host.pools().live_block_count(), blocks_at_start) << cycle;
    }
  }
}

TEST_F(long_session, a_thousand_listings_give_back_everything) {
  standin::library* lib = assign();
  ASSERT_NE(lib, nullptr);
  std::pair<std::size_t, std::size_t> after_first;
  for (int listing = 0; listing < 1000; ++listing) {
    ASSERT_EQ(driver->members(lib), members) << listing;
    ASSERT_EQ(driver->last_status(), 0) << listing;
    // Taken with the library still assigned: what the first listing leaves in place is allowed,
    // growth after it is not.
    if (listing == 0) after_first = counts();
  }
  EXPECT_EQ(counts(), after_first) << "(pools, blocks) after the first and after the last listing";
  EXPECT_EQ(files().open_count(), 0u);
  EXPECT_EQ(driver->deassign(lib), 0);
  EXPECT_EQ(host.pools().live_pool_count(), pools_at_start);
  EXPECT_EQ(host.pools().live_block_count(), blocks_at_start);
}

TEST_F(long_session, a_thousand_reopens_give_back_everything) {
  standin::library* lib = assign();
  ASSERT_NE(lib, nullptr);
  {
    // The inner block destroys the member before the library is deassigned.
    auto m = driver->open(lib, "MONTHLY");
    ASSERT_TRUE(m->is_open());
    ASSERT_EQ(m->describe(), tsdlx::status_described);
    std::pair<std::size_t, std::size_t> after_first;
    for (int reopen = 0; reopen < 1000; ++reopen) {
      ASSERT_EQ(m->reopen(0), 0) << reopen;
      int read = 0;
      while (m->read()) ++read;
      // CPI spans periods 10001 to 10012 and the other two series lie within it, hence 12 records.
      ASSERT_EQ(read, 12) << reopen;
      // A reopen that opened files again without closing the old ones would raise this count.
      ASSERT_EQ(files().open_count(), 2u) << reopen;
      if (reopen == 0) after_first = counts();
    }
    EXPECT_EQ(counts(), after_first) << "(pools, blocks) after the first and after the last reopen";
    EXPECT_EQ(m->close(), 0);
  }
  EXPECT_EQ(files().open_count(), 0u);
  EXPECT_EQ(driver->deassign(lib), 0);
  EXPECT_EQ(host.pools().live_pool_count(), pools_at_start);
  EXPECT_EQ(host.pools().live_block_count(), blocks_at_start);
}

}  // namespace
