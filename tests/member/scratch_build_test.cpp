// The scratch files' input and output, and the record builder on its own: columns stored into
// a build, in memory or through the column file in chunks, and made into observation records.
#include <string>

#include "member/record_builder.h"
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

  standin::utility_files& files() { return host.family_state<standin::utility_files>(); }

  std::vector<double> doubles_of(void* file) {
    const std::vector<char> bytes = files().contents(file);
    std::vector<double> values(bytes.size() / 8);
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 8);
    return values;
  }

  standin::host host;
  void* columns = nullptr;
  void* observations = nullptr;
  std::size_t task_blocks = 0;
};

// A member record and state made by hand, as ENGNAM has them while it loads the columns.
class build_test : public scratch_test {
 protected:
  build_test() {
    member.state = &state;
    state.column_file = columns;
    state.observation_file = observations;
  }
  ~build_test() override { tsdlx::release_records(&member); }

  static double value_at(std::int32_t column, std::int32_t row) { return column * 1.0e6 + row; }

  // Plans the build of `ncols` columns of `nrows` rows under the budget given (0: the default).
  std::int32_t begin(std::int32_t ncols, std::int32_t nrows, std::int64_t budget) {
    if (budget > 0)
      host.set_system_option(tsdlx::memory_budget_option, std::to_string(budget));
    else
      host.clear_system_option(tsdlx::memory_budget_option);
    member.nvars = ncols;
    member.nobs = member.nobs_copy = nrows;
    return tsdlx::begin_records(&member);
  }

  // Stores column j (the member's nobs values, as the loader does). Answers store_column's.
  std::int32_t store(std::int32_t j) {
    std::vector<double> values(static_cast<std::size_t>(member.nobs));
    for (std::int32_t i = 0; i < member.nobs; ++i) values[static_cast<std::size_t>(i)] = value_at(j, i);
    return tsdlx::store_column(&member, member.nobs, values.data());
  }

  // Stores every column, the first with `stored_rows` values (the date column of a WEEKDAY
  // member may lower nobs). Answers the first failing store's answer, or 0.
  std::int32_t store_all(std::int32_t stored_rows) {
    member.nobs = stored_rows;
    for (std::int32_t j = 0; j < member.nvars; ++j)
      if (const std::int32_t result = store(j); result != 0) return result;
    return 0;
  }

  // Every value of the observation file, against the columns as stored.
  void expect_records(std::int32_t ncols, std::int32_t nrows) {
    const std::vector<double> records = doubles_of(observations);
    ASSERT_EQ(records.size(), static_cast<std::size_t>(ncols) * nrows);
    std::int64_t wrong = 0;
    for (std::int32_t i = 0; i < nrows; ++i)
      for (std::int32_t j = 0; j < ncols; ++j)
        if (records[static_cast<std::size_t>(i) * ncols + j] != value_at(j, i) && ++wrong < 5)
          ADD_FAILURE() << "record " << i << " column " << j;
    EXPECT_EQ(wrong, 0);
  }

  tsdlx::member_state state{};
  tsdlx::member_record member{};
};

struct shape_case {
  const char* title = "";
  std::int32_t ncols = 0;
  std::int32_t nrows = 0;
  std::int32_t stored_rows = 0;  // the rows each column has (nrows, or one less)
  std::int64_t budget = 0;       // 0: the default
  std::int32_t rows_per_chunk = 0;
  std::int32_t chunks = 0;
  std::int32_t groups = 0;
};

// Each shape: the records hold the k-th value of every column; only the rows beyond the first
// chunk go through the column file, each group's piece of each later chunk written with one
// write and read back with one read, each chunk written at once; the files are left for
// reading and every area is given back.
TEST_F(build_test, records_hold_the_kth_value_of_every_column) {
  const shape_case cases[] = {
      {.title = "DATE and 3 series, in memory",
       .ncols = 4,
       .nrows = 1000,
       .stored_rows = 1000,
       .budget = 0,
       .rows_per_chunk = 1000,
       .chunks = 1,
       .groups = 1},
      {.title = "a single value",
       .ncols = 1,
       .nrows = 1,
       .stored_rows = 1,
       .budget = 0,
       .rows_per_chunk = 1,
       .chunks = 1,
       .groups = 1},
      {.title = "a budget of one byte: the square root of the rows",
       .ncols = 3,
       .nrows = 7,
       .stored_rows = 7,
       .budget = 1,
       .rows_per_chunk = 3,
       .chunks = 3,
       .groups = 1},
      {.title = "three groups in six chunks, the last one short",
       .ncols = 20,
       .nrows = 2100,
       .stored_rows = 2100,
       .budget = 200000,
       .rows_per_chunk = 409,
       .chunks = 6,
       .groups = 3},
      {.title = "all but three records in the first chunk",
       .ncols = 8,
       .nrows = 32769,
       .stored_rows = 32769,
       .budget = 4194304,
       .rows_per_chunk = 32766,
       .chunks = 2,
       .groups = 1},
      {.title = "records longer than the budget",
       .ncols = 70000,
       .nrows = 9,
       .stored_rows = 9,
       .budget = 1,
       .rows_per_chunk = 3,
       .chunks = 3,
       .groups = 1094},
      {.title = "a row lost after planning takes a chunk with it",
       .ncols = 5,
       .nrows = 31,
       .stored_rows = 30,
       .budget = 1,
       .rows_per_chunk = 6,
       .chunks = 5,
       .groups = 1},
      {.title = "a row lost after planning, in memory",
       .ncols = 5,
       .nrows = 31,
       .stored_rows = 30,
       .budget = 0,
       .rows_per_chunk = 31,
       .chunks = 1,
       .groups = 1},
  };
  for (const shape_case& c : cases) {
    SCOPED_TRACE(c.title);
    ASSERT_EQ(begin(c.ncols, c.nrows, c.budget), 0);
    const std::uint64_t reads = files().calls(utility_op::read);
    const std::uint64_t writes = files().calls(utility_op::write);
    const std::size_t column_bytes_before = files().contents(columns).size();
    ASSERT_EQ(store_all(c.stored_rows), 0);
    ASSERT_EQ(tsdlx::finish_records(&member), 0);
    EXPECT_EQ(state.build, nullptr);

    const std::uint64_t blocks = static_cast<std::uint64_t>(c.chunks - 1) * c.groups;
    EXPECT_EQ(files().calls(utility_op::read) - reads, blocks);
    EXPECT_EQ(files().calls(utility_op::write) - writes, blocks + c.chunks);
    const std::int64_t spilled_rows = c.chunks > 1 ? c.stored_rows - c.rows_per_chunk : 0;
    EXPECT_EQ(files().contents(columns).size() - column_bytes_before,
              static_cast<std::size_t>(spilled_rows * c.ncols * 8));
    expect_records(c.ncols, c.stored_rows);

    std::int64_t position = -1;
    EXPECT_EQ(tsdlx::file_tell(observations, &position), 0);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(tsdlx::file_tell(columns, &position), 0x801);
    EXPECT_EQ(position, static_cast<std::int64_t>(files().contents(columns).size()));
    EXPECT_EQ(host.task_pool()->live_count(), task_blocks);
    EXPECT_TRUE(host.faults().empty());

    // The next case starts from empty files.
    for (void** file : {&columns, &observations}) ASSERT_EQ(tsdlx::close_scratch_file(nullptr, file), 0);
    ASSERT_EQ(tsdlx::create_scratch_files(&columns, &observations), 0);
    state.column_file = columns;
    state.observation_file = observations;
  }
}

TEST(build_plan, rows_per_chunk_and_the_default_budget) {
  struct plan_case {
    std::int64_t budget;
    std::int32_t rows, columns, rows_per_chunk;
  } cases[] = {
      {1, 7, 3, 3},                           // the square root of the rows, rounded up
      {1, 1, 5, 1},                           // never fewer than one
      {200000, 2100, 20, 409},                // the budget less the group area and the block table
      {4194304, 32769, 8, 32766},             // the block table takes the room of a record
      {std::int64_t{1} << 40, 900, 10, 900},  // never more than the rows
  };
  for (const plan_case& c : cases)
    EXPECT_EQ(tsdlx::build_rows_per_chunk(c.budget, c.rows, c.columns), c.rows_per_chunk)
        << c.budget << " " << c.rows << " x " << c.columns;
  // 256 MiB of records build in memory by default, whatever their shape: 21000 rows of 1597
  // columns, 900 rows of 37282 columns; not the records of 900 rows of 37573 columns, which
  // with the group pass the budget.
  EXPECT_LE(tsdlx::memory_build_bytes(21000, 1597), tsdlx::default_memory_budget);
  EXPECT_LE(tsdlx::memory_build_bytes(900, 37282), tsdlx::default_memory_budget);
  EXPECT_GT(tsdlx::memory_build_bytes(900, 37573), tsdlx::default_memory_budget);
}

TEST_F(build_test, refused_columns_and_unfinished_builds) {
  // Columns that do not fit the build.
  ASSERT_EQ(begin(3, 10, 0), 0);
  std::vector<double> values(11, 1.0);
  EXPECT_EQ(tsdlx::store_column(&member, 0, values.data()), 1);
  EXPECT_EQ(tsdlx::store_column(&member, 11, values.data()), 1);  // more values than rows
  EXPECT_EQ(tsdlx::store_column(&member, 10, nullptr), 1);
  EXPECT_EQ(tsdlx::store_column(&member, 10, values.data()), 0);
  EXPECT_EQ(tsdlx::store_column(&member, 9, values.data()), 1);  // not as many as the first
  EXPECT_EQ(tsdlx::store_column(&member, 10, values.data()), 0);
  EXPECT_EQ(tsdlx::finish_records(&member), 5);  // a column missing
  EXPECT_EQ(state.build, nullptr);
  EXPECT_EQ(tsdlx::finish_records(&member), 5);  // no build at all

  ASSERT_EQ(begin(2, 10, 0), 0);
  ASSERT_EQ(store_all(10), 0);
  EXPECT_EQ(tsdlx::store_column(&member, 10, values.data()), 1);  // a column too many
  state.observation_file = nullptr;
  EXPECT_EQ(tsdlx::finish_records(&member), 5);
  state.observation_file = observations;

  // A build through the column file needs the column file.
  ASSERT_EQ(begin(2, 10, 1), 0);
  state.column_file = nullptr;
  EXPECT_EQ(store(0), 1);
  state.column_file = columns;
  tsdlx::release_records(&member);

  // A member without observations gets no build; without a member state nothing is planned.
  EXPECT_EQ(begin(2, 0, 0), 0);
  EXPECT_EQ(state.build, nullptr);
  tsdlx::member_record stateless{};
  EXPECT_EQ(tsdlx::begin_records(&stateless), 5);
  EXPECT_EQ(tsdlx::begin_records(nullptr), 5);
  EXPECT_EQ(tsdlx::finish_records(nullptr), 5);
  EXPECT_TRUE(files().contents(observations).empty());
  EXPECT_EQ(host.task_pool()->live_count(), task_blocks);
  EXPECT_TRUE(host.faults().empty());
}

// Injected file failures in a build of 20 columns of 2100 rows in six chunks of 409 rows,
// three groups (8, 8 and 4 columns): each group's pieces of chunks 1 to 5 go to the column
// file as it fills (a tell and a write each, tells and writes 1 to 15); then the observation
// file is positioned (seeks 1 and 2), the first chunk written (write 16), each later chunk
// read back, a seek and a read per group (seeks 3 to 17, reads 1 to 15), and written (writes
// 17 to 21); at last the files are positioned for reading (seeks 18 to 20).
struct injected_case {
  const char* title;
  utility_op op;
  std::uint64_t nth;
  std::int32_t store_answer;   // of the store that meets it (0: every store succeeds)
  std::int32_t finish_answer;  // of finish_records, when every store succeeded
};

TEST_F(build_test, file_failures_answer_their_code_and_free_the_build) {
  const injected_case cases[] = {
      {"first piece's position", utility_op::tell, 1, 2, 0},
      {"first piece", utility_op::write, 1, 2, 0},
      {"last group's last piece", utility_op::write, 15, 2, 0},
      {"observation file to its start", utility_op::seek, 1, 0, 4},
      {"observation file to its end", utility_op::seek, 2, 0, 4},
      {"first chunk", utility_op::write, 16, 0, 4},
      {"first piece read back: its position", utility_op::seek, 3, 0, 4},
      {"first piece read back", utility_op::read, 1, 0, 4},
      {"last piece read back", utility_op::read, 15, 0, 4},
      {"last chunk", utility_op::write, 21, 0, 4},
      {"observation file back to its start", utility_op::seek, 18, 0, 4},
      {"column file to its end", utility_op::seek, 20, 0, 4},
  };
  for (const injected_case& c : cases) {
    SCOPED_TRACE(c.title);
    ASSERT_EQ(begin(20, 2100, 200000), 0);
    host.clear_log();
    files().fail_at(c.op, c.nth);
    const std::int32_t stored = store_all(2100);
    EXPECT_EQ(stored, c.store_answer);
    if (stored == 0) {
      EXPECT_EQ(tsdlx::finish_records(&member), c.finish_answer);
    }
    EXPECT_EQ(tsdlx::finish_records(&member), 5);  // the build is over either way
    files().clear_failures();
    EXPECT_TRUE(host.log_contains("input or output operation failed"));
    EXPECT_EQ(host.task_pool()->live_count(), task_blocks);
    EXPECT_TRUE(host.faults().empty());
  }
}

// The build's areas, in the order taken: the build record, the chunk, the group, and, through
// the column file, the table of block positions. Short of memory in memory, the column file
// serves with chunks of half the records; through the column file, the build answers 3 and
// tells the host what it asked for.
TEST_F(build_test, memory_short_for_any_area) {
  struct memory_case {
    const char* title;
    std::int64_t budget;
    std::uint64_t failing;
    std::int32_t answer;
    const char* asked;  // in the host's report, or null for none
  } cases[] = {
      {"the build record", 200000, 1, 3, nullptr},
      {"the chunk", 200000, 2, 3, "(65440 bytes asked for)"},
      {"the group", 200000, 3, 3, "(134400 bytes asked for)"},
      {"the block positions", 200000, 4, 3, "(120 bytes asked for)"},
      {"the records in memory", 0, 2, 0, nullptr},
      {"the group in memory", 0, 3, 0, nullptr},
  };
  for (const memory_case& c : cases) {
    SCOPED_TRACE(c.title);
    host.clear_log();
    host.pools().fail_at(c.failing);
    EXPECT_EQ(begin(20, 2100, c.budget), c.answer);
    host.pools().clear_failures();
    if (c.asked) {
      EXPECT_TRUE(host.log_contains(c.asked));
    }
    if (c.answer != 0) {
      EXPECT_TRUE(host.log_contains("Memory could not be obtained"));
      EXPECT_EQ(state.build, nullptr);
      EXPECT_EQ(host.task_pool()->live_count(), task_blocks);
      continue;
    }
    EXPECT_FALSE(host.log_contains("Memory could not be obtained"));
    const std::size_t column_bytes = files().contents(columns).size();
    ASSERT_EQ(store_all(2100), 0);
    ASSERT_EQ(tsdlx::finish_records(&member), 0);
    // Half the records' worth of memory: 629 rows in the first chunk, the rest through the file.
    EXPECT_EQ(files().contents(columns).size() - column_bytes, static_cast<std::size_t>((2100 - 629) * 20 * 8));
    expect_records(20, 2100);
    for (void** file : {&columns, &observations}) ASSERT_EQ(tsdlx::close_scratch_file(nullptr, file), 0);
    ASSERT_EQ(tsdlx::create_scratch_files(&columns, &observations), 0);
    state.column_file = columns;
    state.observation_file = observations;
  }
  EXPECT_TRUE(host.faults().empty());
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

// Blocks written where file_tell says and read back from there: the file's end reads as the
// end of the file (2), a block running past the end, and every injected failure, as another
// failure (4), each after the host's report.
TEST_F(scratch_test, blocks_are_read_back_from_where_they_were_written) {
  const double first[3] = {1, 2, 3};
  const double second[2] = {4, 5};
  std::int64_t at_first = -1;
  std::int64_t at_second = -1;
  ASSERT_EQ(tsdlx::append_block(columns, first, sizeof first, &at_first), 0);
  ASSERT_EQ(tsdlx::append_block(columns, second, sizeof second, &at_second), 0);
  ASSERT_EQ(tsdlx::append_block(columns, first, 8, nullptr), 0);
  double back[8] = {};
  EXPECT_EQ(tsdlx::read_block(columns, at_second, back, sizeof second), 0);
  EXPECT_EQ(back[0], 4);
  EXPECT_EQ(back[1], 5);
  EXPECT_EQ(tsdlx::read_block(columns, at_first, back, sizeof first), 0);
  EXPECT_EQ(back[2], 3);
  EXPECT_EQ(doubles_of(columns), (std::vector<double>{1, 2, 3, 4, 5, 1}));

  std::int64_t at_end = -1;
  ASSERT_EQ(tsdlx::file_seek(columns, tsdlx::file_position_end), 0);
  ASSERT_EQ(tsdlx::file_tell(columns, &at_end), 0x801);
  struct failing_case {
    const char* title;
    utility_op op;  // injected, or create for none
    std::int64_t position;
    std::int64_t bytes;
    std::int32_t answer;
  } reads[] = {
      {"at the end", utility_op::create, at_end, 8, 2},
      {"past the end", utility_op::create, at_second, 32, 4},
      {"seek failing", utility_op::seek, at_first, 8, 4},
      {"read failing", utility_op::read, at_first, 8, 4},
  };
  for (const failing_case& c : reads) {
    SCOPED_TRACE(c.title);
    host.clear_log();
    if (c.op != utility_op::create) files().fail_at(c.op, 1);
    EXPECT_EQ(tsdlx::read_block(columns, c.position, back, c.bytes), c.answer);
    files().clear_failures();
    EXPECT_TRUE(host.log_contains("input or output operation failed"));
  }
  for (utility_op op : {utility_op::tell, utility_op::write}) {
    host.clear_log();
    files().fail_at(op, 1);
    std::int64_t position = -1;
    EXPECT_EQ(tsdlx::append_block(columns, first, 8, &position), 4);
    files().clear_failures();
    EXPECT_TRUE(host.log_contains("input or output operation failed"));
  }
  EXPECT_EQ(doubles_of(columns).size(), 6u);  // nothing written by the failures
  EXPECT_TRUE(host.faults().empty());
}

// The whole member: DATE and three series of 1000 months, loaded into a build and made into
// records.
TEST_F(load_test, loaded_member_is_built_into_records) {
  std::vector<double> a(1000), b(1000), c(990);
  for (int i = 0; i < 1000; ++i) a[static_cast<std::size_t>(i)] = i, b[static_cast<std::size_t>(i)] = -i;
  for (int i = 0; i < 990; ++i) c[static_cast<std::size_t>(i)] = 0.5 * i;
  open_database({{"A", 40, 10001, a}, {"B", 40, 10001, b}, {"C", 40, 10011, c}});
  set_member(40, 10001, GetDate(10001, 1000, 40));
  ASSERT_EQ(member.nobs, 1000);
  member.nvars = 4;
  create_files();
  for (const char* budget : {static_cast<const char*>("16"), static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(budget ? budget : "default");
    if (budget)
      host.set_system_option(tsdlx::memory_budget_option, budget);
    else
      host.clear_system_option(tsdlx::memory_budget_option);
    ASSERT_EQ(tsdlx::begin_records(&member), 0);
    for (const char* name : {"DATE", "A", "B", "C"}) ASSERT_EQ(load(name), 0) << name << ": " << message_text();
    ASSERT_EQ(tsdlx::finish_records(&member), 0);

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
    for (void** file : {&state.column_file, &state.observation_file})
      ASSERT_EQ(tsdlx::close_scratch_file(nullptr, file), 0);
    create_files();
  }
}

}  // namespace
}  // namespace member_load_tests
