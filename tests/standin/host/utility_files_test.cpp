// The host stand-in's utility files, reached through the module's service wrappers as the
// engine reaches them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <numeric>
#include <vector>

#include "host/services.h"
#include "standin/host/host_standin.h"
#include "standin/host/utility_files.h"
#include "tests/support/utility_file.h"

namespace {

using standin::utility_op;

class utility_files_test : public ::testing::Test {
 protected:
  utility_files_test() { tsdlx::g_module.host = host.context(); }

  void* create() { return tsdlx_test::create_utility_file(); }
  standin::utility_files& files() { return host.family_state<standin::utility_files>(); }

  standin::host host;
};

TEST_F(utility_files_test, write_seek_read_tell_round_trip) {
  void* file = create();
  std::vector<double> values(1000);
  std::iota(values.begin(), values.end(), 1.0);
  std::int64_t position = -1;
  // At the end of the file the wrapper answers 0x801 instead of 0 but still fills in the position,
  // so both are checked.
  EXPECT_EQ(tsdlx::file_tell(file, &position), 0x801);  // empty: at the end
  EXPECT_EQ(position, 0);
  ASSERT_EQ(tsdlx::file_write(file, values.data(), 8000), 0);
  // Starts again from values[0], so bytes 8000 to 8799 hold 1.0 to 100.0 a second time.
  ASSERT_EQ(tsdlx::file_write(file, values.data(), 800), 0);
  EXPECT_EQ(tsdlx::file_tell(file, &position), 0x801);
  EXPECT_EQ(position, 8800);

  ASSERT_EQ(tsdlx::file_seek(file, 0), 0);
  EXPECT_EQ(tsdlx::file_tell(file, &position), 0);
  EXPECT_EQ(position, 0);
  // Larger than the first read needs, because the later read past the end asks for 200 doubles
  // into the same buffer.
  std::vector<double> back(1100, 0.0);
  ASSERT_EQ(tsdlx::file_read(file, back.data(), 8000), 0);
  EXPECT_EQ(std::vector<double>(back.begin(), back.begin() + 1000), values);
  EXPECT_EQ(tsdlx::file_tell(file, &position), 0);
  EXPECT_EQ(position, 8000);

  // A position from file_tell leads back there; overwriting keeps the size.
  ASSERT_EQ(tsdlx::file_seek(file, 80), 0);
  const double patch = -5.0;
  ASSERT_EQ(tsdlx::file_write(file, &patch, 8), 0);
  ASSERT_EQ(tsdlx::file_seek(file, 80), 0);
  double one = 0;
  ASSERT_EQ(tsdlx::file_read(file, &one, 8), 0);
  EXPECT_EQ(one, -5.0);

  // Reading past the end: a short read, then the end of the file.
  ASSERT_EQ(tsdlx::file_seek(file, 8000), 0);
  // From 8000 only 800 of the 1600 bytes asked for are left: 100 doubles arrive, the last being
  // 100.0.
  EXPECT_EQ(tsdlx::file_read(file, back.data(), 8 * 200), standin::utility_short_read);
  EXPECT_EQ(back[0], 1.0);
  EXPECT_EQ(back[99], 100.0);
  EXPECT_EQ(tsdlx::file_read(file, back.data(), 8), 0x801);

  ASSERT_EQ(tsdlx::file_seek(file, tsdlx::file_position_end), 0);
  EXPECT_EQ(tsdlx::file_tell(file, &position), 0x801);
  EXPECT_EQ(position, 8800);
  EXPECT_EQ(files().contents(file).size(), 8800u);

  const auto* record = files().find(file);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->request.flags, 0x84000008u);
  // A copy, since the path is needed after the close to see that the file is gone from disk.
  const std::filesystem::path path = record->path;
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(tsdlx::file_close(file, 512), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(record->close_mode, 512);
  EXPECT_EQ(files().open_count(), 0u);
  EXPECT_TRUE(host.faults().empty());
}

TEST_F(utility_files_test, error_codes_never_read_as_the_end_of_the_file) {
  for (std::int32_t code : {standin::utility_error_create, standin::utility_error_write, standin::utility_error_read,
                            standin::utility_short_read, standin::utility_error_seek, standin::utility_error_handle,
                            standin::utility_error_argument, standin::utility_error_io}) {
    EXPECT_LT(code, 0);
    // The mask keeps bit 31, which is set in a negative code and clear in 0x801, so the two cannot
    // match.
    EXPECT_NE(static_cast<std::uint32_t>(code) & 0x803FFFFFu, 0x801u);
  }
}

TEST_F(utility_files_test, handle_misuse_is_a_fault) {
  void* file = create();
  int not_a_file = 0;
  EXPECT_EQ(tsdlx::file_write(&not_a_file, "x", 1), standin::utility_error_handle);
  EXPECT_EQ(tsdlx::file_seek(nullptr, 0), standin::utility_error_handle);
  EXPECT_EQ(host.faults().size(), 2u);
  host.clear_faults();

  ASSERT_EQ(tsdlx::file_close(file, 512), 0);
  EXPECT_EQ(tsdlx::file_close(file, 512), standin::utility_error_handle);  // a second close
  std::int64_t position = 0;
  EXPECT_EQ(tsdlx::file_tell(file, &position), standin::utility_error_handle);
  EXPECT_EQ(host.faults().size(), 2u);
  host.clear_faults();

  void* other = create();
  // The new file is empty, so offset 16 already lies beyond its end.
  EXPECT_EQ(tsdlx::file_seek(other, 16), standin::utility_error_seek);  // past the end
  EXPECT_EQ(host.faults().size(), 1u);
  host.clear_faults();
}

TEST_F(utility_files_test, injected_failures_hit_the_nth_call_only) {
  files().fail_at(utility_op::write, 2);
  void* file = create();
  const double v = 1.0;
  EXPECT_EQ(tsdlx::file_write(file, &v, 8), 0);
  EXPECT_EQ(tsdlx::file_write(file, &v, 8), standin::utility_error_write);
  EXPECT_EQ(tsdlx::file_write(file, &v, 8), 0);
  // Two of the three 8-byte writes went through, hence 16.
  EXPECT_EQ(files().contents(file).size(), 16u);  // the failed write changed nothing

  files().fail_from(utility_op::read, 1);
  ASSERT_EQ(tsdlx::file_seek(file, 0), 0);
  double back = 0;
  EXPECT_EQ(tsdlx::file_read(file, &back, 8), standin::utility_error_read);
  EXPECT_EQ(tsdlx::file_read(file, &back, 8), standin::utility_error_read);
  files().clear_failures();
  // Had both failed reads moved the position by 8, it would now be at 16, the end, and this would
  // answer 0x801.
  EXPECT_EQ(tsdlx::file_read(file, &back, 8), 0);

  files().fail_at(utility_op::create, 1);
  tsdlx::file_create_request request{};
  std::memcpy(request.kind, "UTILITY ", 8);
  // A non-null start value, so the null check below proves that the failed create wrote to the
  // handle.
  void* failed = reinterpret_cast<void*>(1);
  EXPECT_EQ(tsdlx::file_create(&failed, &request), standin::utility_error_create);
  EXPECT_EQ(failed, nullptr);
  EXPECT_TRUE(host.faults().empty());
}

TEST(utility_files_lifetime, open_files_go_with_the_host) {
  // Declared outside the block so that they outlive the host, whose destruction is what removes
  // the file and its directory.
  std::filesystem::path directory, path;
  {
    standin::host host;
    tsdlx::g_module.host = host.context();
    tsdlx::file_create_request request{};
    std::memcpy(request.kind, "UTILITY ", 8);
    void* file = nullptr;
    ASSERT_EQ(tsdlx::file_create(&file, &request), 0);
    // The file is left open on purpose: no close runs before the host goes.
    ASSERT_EQ(tsdlx::file_write(file, "abc", 3), 0);
    auto& files = host.family_state<standin::utility_files>();
    directory = files.directory();
    path = files.find(file)->path;
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(directory));
}

}  // namespace
