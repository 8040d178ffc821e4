// Scratch files and the transposition of the column file into observation records.
#include "tests/member/load_fixture.h"

namespace member_load_tests {
namespace {

using standin::utility_op;

class scratch_test : public ::testing::Test {
 protected:
  scratch_test() {
    tsdlx::g_module.host = host.context();
    EXPECT_EQ(tsdlx::create_scratch_files(&columns, &observations), 0);
    task_blocks = host.task_pool()->live_count();
  }

  static double value_at(std::int32_t column, std::int32_t row) { return column * 1.0e6 + row; }

  // Writes `ncols` columns of `nrows` values each, as the loader would.
  void write_columns(std::int32_t ncols, std::int32_t nrows) {
    std::vector<double> values(static_cast<std::size_t>(nrows));
    for (std::int32_t j = 0; j < ncols; ++j) {
      for (std::int32_t i = 0; i < nrows; ++i) values[static_cast<std::size_t>(i)] = value_at(j, i);
      ASSERT_EQ(tsdlx::write_column(columns, nrows, values.data()), 0);
    }
  }

  std::vector<double> observation_values() {
    const std::vector<char> bytes = files().contents(observations);
    std::vector<double> values(bytes.size() / 8);
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 8);
    return values;
  }

  standin::utility_files& files() { return host.family_state<standin::utility_files>(); }

  standin::host host;
  void* columns = nullptr;
  void* observations = nullptr;
  std::size_t task_blocks = 0;
};

struct transpose_case {
  std::int32_t ncols, nrows;
  std::int32_t chunks;
};

class transpose_test : public scratch_test, public ::testing::WithParamInterface<transpose_case> {};

TEST_P(transpose_test, records_hold_the_kth_value_of_every_column) {
  const transpose_case c = GetParam();
  write_columns(c.ncols, c.nrows);
  const std::uint64_t reads = files().calls(utility_op::read);
  const std::uint64_t writes = files().calls(utility_op::write);
  const std::uint64_t read_before = files().bytes_read();

  ASSERT_EQ(tsdlx::transpose_columns(columns, observations, c.ncols, c.nrows), 0);

  // One pass reads every column piece by piece, noting where each piece starts, and builds the
  // first chunk; each later chunk reads its own pieces again, one read per column. So the
  // column file is read at most twice whatever the number of chunks, and each chunk is
  // written at once.
  const std::uint64_t bytes_read = files().bytes_read();
  EXPECT_EQ(files().calls(utility_op::read) - reads, static_cast<std::uint64_t>(2 * c.chunks - 1) * c.ncols);
  EXPECT_EQ(files().calls(utility_op::write) - writes, static_cast<std::uint64_t>(c.chunks));

  const std::vector<double> records = observation_values();
  ASSERT_EQ(records.size(), static_cast<std::size_t>(c.ncols) * c.nrows);
  bool all_right = true;
  for (std::int32_t i = 0; i < c.nrows && all_right; ++i)
    for (std::int32_t j = 0; j < c.ncols && all_right; ++j)
      all_right = records[static_cast<std::size_t>(i) * c.ncols + j] == value_at(j, i);
  EXPECT_TRUE(all_right);

  const std::uint64_t column_bytes = static_cast<std::uint64_t>(c.ncols) * c.nrows * 8;
  EXPECT_LE(bytes_read - read_before, c.chunks == 1 ? column_bytes : 2 * column_bytes);

  // Left for reading: the observation file at its start, the column file at its end.
  std::int64_t position = -1;
  EXPECT_EQ(tsdlx::file_tell(observations, &position), 0);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(tsdlx::file_tell(columns, &position), 0x801);
  EXPECT_EQ(position, static_cast<std::int64_t>(c.ncols) * c.nrows * 8);
  EXPECT_EQ(host.task_pool()->live_count(), task_blocks);
  EXPECT_TRUE(host.faults().empty());
}

INSTANTIATE_TEST_SUITE_P(shapes, transpose_test,
                         ::testing::Values(transpose_case{4, 1000, 1},  // DATE and 3 series: records of 32 bytes
                                           transpose_case{1, 1, 1}, transpose_case{3, 7, 1},
                                           transpose_case{8, 32768, 1},     // exactly 2 MiB of records
                                           transpose_case{8, 32769, 2},     // one record more
                                           transpose_case{5, 120000, 3},    // 52428 records of 40 bytes per chunk
                                           transpose_case{262145, 2, 2}));  // a record above 2 MiB: one per chunk

TEST(strided_copy, spreads_the_source_at_the_step) {
  struct copy_case {
    std::int32_t step, n;
  };
  for (const copy_case c : {copy_case{1, 5}, copy_case{3, 4}, copy_case{7, 1}, copy_case{2, 0}}) {
    std::vector<double> source(static_cast<std::size_t>(c.n));
    for (std::int32_t k = 0; k < c.n; ++k) source[static_cast<std::size_t>(k)] = 10.0 + k;
    std::vector<double> destination(static_cast<std::size_t>(c.step) * 5 + 1, -1.0);
    tsdlx::strided_copy(destination.data(), c.step, source.data(), c.n);
    for (std::size_t i = 0; i < destination.size(); ++i) {
      const bool target = i % static_cast<std::size_t>(c.step) == 0 &&
                          i / static_cast<std::size_t>(c.step) < static_cast<std::size_t>(c.n);
      EXPECT_EQ(destination[i], target ? 10.0 + static_cast<double>(i / static_cast<std::size_t>(c.step)) : -1.0)
          << "step " << c.step << " n " << c.n << " element " << i;
    }
  }
}

TEST_F(scratch_test, scratch_files_are_utility_files_of_the_hosts_choosing) {
  const standin::utility_file* f = files().find(columns);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(f->request.name, 32), std::string(32, ' '));
  EXPECT_EQ(std::string(f->request.kind, 8), "UTILITY ");
  EXPECT_EQ(f->request.flags, 0x84000008u);
  EXPECT_EQ(f->request.reserved, 0u);
  EXPECT_NE(columns, observations);
  EXPECT_EQ(files().open_count(), 2u);
}

TEST(scratch_files, creation_failures) {
  standin::host host;
  tsdlx::g_module.host = host.context();
  auto& files = host.family_state<standin::utility_files>();
  void* a = nullptr;
  void* b = nullptr;
  EXPECT_EQ(tsdlx::create_scratch_files(nullptr, &b), 1);
  EXPECT_EQ(tsdlx::create_scratch_files(&a, nullptr), 1);
  EXPECT_EQ(files.created_count(), 0u);

  for (std::uint64_t failing : {1u, 2u}) {
    host.clear_log();
    files.fail_at(utility_op::create, failing);
    a = b = reinterpret_cast<void*>(0x10);
    EXPECT_EQ(tsdlx::create_scratch_files(&a, &b), 2);
    EXPECT_TRUE(host.log_contains("input or output operation failed")) << failing;
    if (failing == 1)
      EXPECT_EQ(a, nullptr);
    else
      EXPECT_NE(a, nullptr);  // the first one was made and is the member's to close
    EXPECT_EQ(b, failing == 1 ? reinterpret_cast<void*>(0x10) : nullptr);
  }
  EXPECT_TRUE(host.faults().empty());
}

TEST_F(scratch_test, write_column_refuses_bad_arguments_and_reports_failures) {
  const double values[2] = {1, 2};
  EXPECT_EQ(tsdlx::write_column(columns, 0, values), 1);
  EXPECT_EQ(tsdlx::write_column(nullptr, 2, values), 1);
  EXPECT_EQ(tsdlx::write_column(columns, 2, nullptr), 1);
  files().fail_at(utility_op::write, 1);
  EXPECT_EQ(tsdlx::write_column(columns, 2, values), 2);
  EXPECT_TRUE(host.log_contains("input or output operation failed"));
  EXPECT_EQ(tsdlx::write_column(columns, 2, values), 0);
  EXPECT_EQ(files().contents(columns).size(), 16u);
}

TEST_F(scratch_test, transpose_refuses_bad_counts) {
  EXPECT_EQ(tsdlx::transpose_columns(columns, observations, 0, 5), 5);
  EXPECT_EQ(tsdlx::transpose_columns(columns, observations, 2, 0), 5);
  EXPECT_EQ(tsdlx::transpose_columns(nullptr, observations, 2, 5), 5);
  EXPECT_EQ(tsdlx::transpose_columns(columns, nullptr, 2, 5), 5);
}

TEST_F(scratch_test, column_file_ending_early_is_the_end_of_file_failure) {
  write_columns(2, 100);  // one column short of three
  EXPECT_EQ(tsdlx::transpose_columns(columns, observations, 3, 100), 2);
  EXPECT_TRUE(host.log_contains("input or output operation failed"));
  EXPECT_EQ(host.task_pool()->live_count(), task_blocks);
}

TEST_F(scratch_test, partial_column_is_another_file_failure) {
  write_columns(2, 100);
  const double half[50] = {};
  ASSERT_EQ(tsdlx::write_column(columns, 50, half), 0);
  EXPECT_EQ(tsdlx::transpose_columns(columns, observations, 3, 100), 4);
  EXPECT_EQ(host.task_pool()->live_count(), task_blocks);
}

// Injected file failures: each answers 4, reports the failure and frees the work areas.
struct injected_case {
  const char* label;
  utility_op op;
  std::uint64_t nth;  // counted from the start of the transposition
};

class transpose_failure_test : public scratch_test, public ::testing::WithParamInterface<injected_case> {};

TEST_P(transpose_failure_test, file_failure_answers_four) {
  const injected_case& c = GetParam();
  write_columns(3, 100000);  // two chunks of 87381 and 12619 records
  host.clear_log();
  files().fail_at(c.op, c.nth);
  EXPECT_EQ(tsdlx::transpose_columns(columns, observations, 3, 100000), 4);
  EXPECT_TRUE(host.log_contains("input or output operation failed"));
  EXPECT_EQ(host.task_pool()->live_count(), task_blocks);
  EXPECT_TRUE(host.faults().empty());
}

INSTANTIATE_TEST_SUITE_P(
    injected, transpose_failure_test,
    ::testing::Values(injected_case{"first_seek", utility_op::seek, 1},   // observation file to 0
                      injected_case{"append_seek", utility_op::seek, 2},  // observation file to its end
                      injected_case{"pass_seek", utility_op::seek, 3},    // column file to 0, first pass
                      injected_case{"chunk_seek", utility_op::seek, 4},   // column file, second chunk
                      injected_case{"final_seek", utility_op::seek, 7},   // observation file back to 0
                      injected_case{"last_seek", utility_op::seek, 9},    // column file to its end
                      injected_case{"tell", utility_op::tell, 4},         // a piece of the first pass
                      injected_case{"read", utility_op::read, 2},
                      injected_case{"read_second_chunk", utility_op::read, 5},
                      injected_case{"write", utility_op::write, 1},
                      injected_case{"write_second_chunk", utility_op::write, 2}),
    [](const ::testing::TestParamInfo<injected_case>& info) { return std::string(info.param.label); });

// The areas: a group of column pieces (as many columns as fit 256 KiB: 32 x 1000 doubles),
// the chunk of records (40 x 1000 doubles) and, with more than one chunk, the piece positions.
TEST_F(scratch_test, memory_short_for_either_area) {
  write_columns(40, 1000);
  host.pools().fail_at(1);
  EXPECT_EQ(tsdlx::transpose_columns(columns, observations, 40, 1000), 3);
  EXPECT_TRUE(host.log_contains("(256000 bytes asked for)"));
  host.pools().fail_at(2);
  EXPECT_EQ(tsdlx::transpose_columns(columns, observations, 40, 1000), 3);
  EXPECT_TRUE(host.log_contains("(320000 bytes asked for)"));
  EXPECT_EQ(host.task_pool()->live_count(), task_blocks);
  EXPECT_TRUE(files().contents(observations).empty());
}

// The whole member: DATE and three series of 1000 months, loaded and transposed.
TEST_F(load_test, loaded_member_transposes_into_records) {
  std::vector<double> a(1000), b(1000), c(990);
  for (int i = 0; i < 1000; ++i) a[static_cast<std::size_t>(i)] = i, b[static_cast<std::size_t>(i)] = -i;
  for (int i = 0; i < 990; ++i) c[static_cast<std::size_t>(i)] = 0.5 * i;
  open_database({{"A", 40, 10001, a}, {"B", 40, 10001, b}, {"C", 40, 10011, c}});
  set_member(40, 10001, GetDate(10001, 1000, 40));
  ASSERT_EQ(member.nobs, 1000);
  create_files();
  for (const char* name : {"DATE", "A", "B", "C"}) ASSERT_EQ(load(name), 0) << name << ": " << message_text();
  ASSERT_EQ(tsdlx::transpose_columns(state.column_file, state.observation_file, 4, member.nobs), 0);

  const std::vector<char> bytes = files().contents(state.observation_file);
  ASSERT_EQ(bytes.size(), 1000u * 32);
  std::vector<double> records(bytes.size() / 8);
  std::memcpy(records.data(), bytes.data(), bytes.size());
  EXPECT_EQ(records[0], host_date(2000, 1, 1));
  EXPECT_EQ(records[4 * 999], host_date(2083, 4, 1));
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(records[static_cast<std::size_t>(4 * i + 1)], i);
    ASSERT_EQ(records[static_cast<std::size_t>(4 * i + 2)], -i);
    if (i < 10)
      ASSERT_TRUE(is_host_missing(records[static_cast<std::size_t>(4 * i + 3)])) << i;
    else
      ASSERT_EQ(records[static_cast<std::size_t>(4 * i + 3)], 0.5 * (i - 10));
  }
}

}  // namespace
}  // namespace member_load_tests
