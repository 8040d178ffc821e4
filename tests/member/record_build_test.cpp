// ENGNAM's two ways of building a member's records: in memory when they fit the memory budget
// (the column file receives nothing), and through the column file in chunks otherwise. Both
// must give the same observation file, value for value, on either side of the budget, for
// every chunk size, under file and memory failures, and for note, point and rewind across a
// chunk boundary.
#include <set>

#include "member/observation_reading.h"
#include "member/record_builder.h"
#include "shell/shell_records.h"
#include "standin/host/utility_files.h"
#include "tests/member/member_fixture.h"

namespace member_variables_tests {
namespace {

using op = standin::utility_op;

constexpr std::int32_t rows = 25;          // January 2017 to January 2019, monthly
constexpr std::int32_t series_count = 12;  // 13 variables with DATE: records of 104 bytes
constexpr std::int32_t columns = series_count + 1;
constexpr std::int64_t record_bytes = columns * 8;
constexpr std::int32_t first_period = 11701;
constexpr std::int32_t last_period = 11901;

std::int32_t month_period(std::int32_t index) { return (117 + index / 12) * 100 + index % 12 + 1; }

// Series i runs from month i % 4 to month rows - 1 - i % 3; every seventh value of every fifth
// series is missing; the others are 1000 i + the month.
std::int32_t series_first(std::int32_t i) { return i % 4; }
std::int32_t series_last(std::int32_t i) { return rows - 1 - i % 3; }
bool value_missing(std::int32_t i, std::int32_t month) { return i % 5 == 0 && month % 7 == 3; }
double value_of(std::int32_t i, std::int32_t month) { return 1000.0 * i + month; }

class record_build : public member_test {
 protected:
  void write_member() {
    std::vector<series_spec> series;
    for (std::int32_t i = 0; i < series_count; ++i) {
      std::vector<double> values;
      for (std::int32_t m = series_first(i); m <= series_last(i); ++m)
        values.push_back(value_missing(i, m) ? 1.0e9 : value_of(i, m));
      char name[16];
      std::snprintf(name, sizeof name, "S%02d", i);
      series.push_back({name, 40, month_period(series_first(i)), month_period(series_last(i)), values});
    }
    write_database("WIDE", series);
    assign();
  }

  // ENGNAM of the member with the budget given (nullptr: the default). Answers its status.
  std::int32_t describe(const char* budget) {
    if (budget)
      host.set_system_option(tsdlx::memory_budget_option, budget);
    else
      host.clear_system_option(tsdlx::memory_budget_option);
    EXPECT_EQ(open_and_count("WIDE"), series_count);
    make_member(40, first_period, last_period, rows, columns);
    return run();
  }
  std::int32_t describe(std::int64_t budget) { return describe(std::to_string(budget).c_str()); }

  // Every value of every record, against the series as written.
  void expect_every_value(const std::vector<std::vector<std::uint8_t>>& recs) {
    ASSERT_EQ(recs.size(), static_cast<std::size_t>(rows));
    int wrong = 0;
    for (std::int32_t r = 0; r < rows; ++r) {
      if (value_at(recs[r], 0) != day_of(2017 + r / 12, r % 12 + 1, 1)) ++wrong;
      for (std::int32_t i = 0; i < series_count; ++i) {
        const double v = value_at(recs[r], 1 + i);
        const bool outside = r < series_first(i) || r > series_last(i);
        if (outside || value_missing(i, r) ? !is_missing(v) : v != value_of(i, r)) {
          if (++wrong < 5) ADD_FAILURE() << "record " << r << " series " << i << ": " << v;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  std::size_t column_file_bytes() {
    return host.family_state<standin::utility_files>().contents(member->state->column_file).size();
  }
};

// Budgets on both sides of what a build in memory takes, a budget of one record, and the
// default: the same records each time, in memory exactly when they fit.
TEST_F(record_build, either_side_of_the_budget_gives_the_same_records) {
  write_member();
  const std::int64_t in_memory = tsdlx::memory_build_bytes(rows, columns);
  struct budget_case {
    const char* title;
    std::int64_t budget;  // 0: the option unset
    bool built_in_memory;
  };
  const budget_case cases[] = {
      {"the default budget", 0, true},
      {"a record to spare", in_memory + record_bytes, true},
      {"exactly enough", in_memory, true},
      {"a byte short", in_memory - 1, false},
      {"a record short", in_memory - record_bytes, false},
      {"a budget of one record", record_bytes, false},
      {"a budget of one byte", 1, false},
  };
  for (const budget_case& c : cases) {
    SCOPED_TRACE(c.title);
    auto& files = host.family_state<standin::utility_files>();
    const std::uint64_t written = files.bytes_written();
    ASSERT_EQ(c.budget == 0 ? describe(nullptr) : describe(c.budget), 0) << message_text();
    // Each byte of the records is written once to the observation file, and the records beyond
    // the first chunk once more to the column file.
    const std::int64_t spilled =
        c.built_in_memory ? 0 : (rows - tsdlx::build_rows_per_chunk(c.budget, rows, columns)) * record_bytes;
    EXPECT_EQ(column_file_bytes(), static_cast<std::size_t>(spilled));
    EXPECT_EQ(files.bytes_written() - written, static_cast<std::uint64_t>(rows * record_bytes + spilled));
    EXPECT_EQ(member->state->build, nullptr);
    expect_every_value(records());
    close_member();
  }
}

// Every chunk size a budget below the build in memory can give, from the least (the square root
// of the rows) to all the rows but one: chunks that divide the rows and chunks that leave a
// short one, down to a last chunk of one record.
TEST_F(record_build, every_chunk_size_gives_the_same_records) {
  write_member();
  std::set<std::int32_t> sizes;
  for (std::int64_t budget = 1; budget < tsdlx::memory_build_bytes(rows, columns); ++budget) {
    const std::int32_t per_chunk = tsdlx::build_rows_per_chunk(budget, rows, columns);
    if (!sizes.insert(per_chunk).second) continue;
    SCOPED_TRACE(per_chunk);
    auto& files = host.family_state<standin::utility_files>();
    const std::uint64_t reads = files.calls(op::read);
    const std::uint64_t read_bytes = files.bytes_read();
    ASSERT_EQ(describe(budget), 0) << message_text();
    const std::int32_t chunks = (rows + per_chunk - 1) / per_chunk;
    // The 13 columns make one group: one read per chunk after the first, and every byte of the
    // column file, which holds the records beyond the first chunk, read once.
    EXPECT_EQ(files.calls(op::read) - reads, static_cast<std::uint64_t>(chunks - 1));
    EXPECT_EQ(files.bytes_read() - read_bytes, static_cast<std::uint64_t>((rows - per_chunk) * record_bytes));
    EXPECT_EQ(column_file_bytes(), static_cast<std::size_t>((rows - per_chunk) * record_bytes));
    expect_every_value(records());
    close_member();
  }
  EXPECT_TRUE(sizes.count(5));   // the least, 5 x 5 >= 25: five chunks that divide the rows
  EXPECT_TRUE(sizes.count(8));   // 3 x 8 + 1: a last chunk of one record
  EXPECT_TRUE(sizes.count(12));  // 2 x 12 + 1
  EXPECT_GE(sizes.size(), 15u);
}

// A WEEKDAY member that loses its last observation (a Saturday) after the build was planned
// for the rows it had: both ways deliver the rows it keeps.
TEST_F(record_build, weekday_member_losing_its_last_row_both_ways) {
  std::vector<double> values;
  for (int i = 0; i < 20; ++i) values.push_back(10.0 + i);
  write_database("DAILY", {{"D", 60, ymd(2017, 1, 2), ymd(2017, 1, 27), values}});
  assign();
  for (const char* budget : {static_cast<const char*>(nullptr), "1"}) {
    SCOPED_TRACE(budget ? budget : "default");
    if (budget) host.set_system_option(tsdlx::memory_budget_option, budget);
    ASSERT_EQ(open_and_count("DAILY"), 1);
    make_member(60, ymd(2017, 1, 2), ymd(2017, 1, 28), 21, 2);
    member->state->first_date = day_of(2017, 1, 2);
    member->state->last_date = day_of(2017, 1, 28);
    ASSERT_EQ(run(), 0) << message_text();
    EXPECT_EQ(member->nobs, 20);
    const auto recs = records();
    ASSERT_EQ(recs.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(value_at(recs[i], 1), 10.0 + i) << i;
    EXPECT_EQ(value_at(recs[19], 0), day_of(2017, 1, 27));
    close_member();
  }
}

// Fails the n-th call of one file service for n = 1, 2, ... until ENGNAM succeeds, both ways:
// each failure ends ENGNAM with an error, tells the host, leaves no block behind; the build
// that finally succeeds holds every value.
TEST_F(record_build, file_failure_sweep_both_ways) {
  write_member();
  for (const char* budget : {static_cast<const char*>(nullptr), "2000"}) {
    for (op failing : {op::write, op::read, op::seek, op::tell}) {
      SCOPED_TRACE(std::string(budget ? budget : "default") + " op " + std::to_string(static_cast<int>(failing)));
      bool succeeded = false;
      for (std::uint64_t n = 1; n < 400 && !succeeded; ++n) {
        auto& files = host.family_state<standin::utility_files>();
        if (budget) host.set_system_option(tsdlx::memory_budget_option, budget);
        ASSERT_EQ(open_and_count("WIDE"), series_count);
        make_member(40, first_period, last_period, rows, columns);
        host.clear_log();
        files.fail_at(failing, n);
        const std::int32_t status = run();
        files.clear_failures();
        EXPECT_TRUE(host.faults().empty()) << n << ": " << host.faults().front();
        EXPECT_EQ(host.task_pool()->live_count(), 0u) << n;
        EXPECT_EQ(host.work_pool()->live_count(), 0u) << n;
        EXPECT_EQ(member->state->build, nullptr) << n;
        if (status == 0) {
          succeeded = true;
          expect_every_value(records());
        } else {
          EXPECT_EQ(status, tsdlx::status_engine_message) << n;
          EXPECT_TRUE(host.log_contains("input or output operation failed")) << n;
        }
        close_member();
        host.clear_messages();
      }
      EXPECT_TRUE(succeeded);
    }
  }
}

// Fails the n-th allocation for n = 1, 2, ... both ways: a build in memory that cannot have its
// areas falls back to the column file; every failure answers a memory status and leaves no
// block behind; the records are the same whichever way they were built.
TEST_F(record_build, allocation_failure_sweep_both_ways) {
  write_member();
  for (const char* budget : {static_cast<const char*>(nullptr), "2000"}) {
    SCOPED_TRACE(budget ? budget : "default");
    bool succeeded = false;
    for (std::uint64_t n = 1; n < 60 && !succeeded; ++n) {
      if (budget) host.set_system_option(tsdlx::memory_budget_option, budget);
      ASSERT_EQ(open_and_count("WIDE"), series_count);
      make_member(40, first_period, last_period, rows, columns);
      host.pools().fail_at(n);
      const std::int32_t status = run();
      host.pools().clear_failures();
      EXPECT_TRUE(host.faults().empty()) << n;
      EXPECT_EQ(host.task_pool()->live_count(), 0u) << n;
      EXPECT_EQ(host.work_pool()->live_count(), 0u) << n;
      if (status == 0) {
        succeeded = true;
        expect_every_value(records());
      } else {
        EXPECT_EQ(status, tsdlx::status_no_memory) << n;
      }
      close_member();
      host.clear_messages();
    }
    EXPECT_TRUE(succeeded);
  }
  // In memory, the records' area failing: the column file serves instead.
  host.clear_system_option(tsdlx::memory_budget_option);
  ASSERT_EQ(open_and_count("WIDE"), series_count);
  make_member(40, first_period, last_period, rows, columns);
  host.pools().fail_at(5);  // the column buffer, names, labels, the build, then its records
  ASSERT_EQ(run(), 0) << message_text();
  host.pools().clear_failures();
  const std::int32_t half = tsdlx::build_rows_per_chunk(tsdlx::memory_build_bytes(rows, columns) / 2, rows, columns);
  EXPECT_LT(half, rows);
  EXPECT_EQ(column_file_bytes(), static_cast<std::size_t>((rows - half) * record_bytes));
  expect_every_value(records());
}

// Reading a member built through the column file in chunks of 5 records: sequential reading,
// a note in one chunk pointed to from the next, 'p' and 'c' across the boundary, and rewind,
// exactly as for a member built in memory.
TEST_F(record_build, note_and_point_across_a_chunk_boundary) {
  write_member();
  ASSERT_EQ(tsdlx::build_rows_per_chunk(1, rows, columns), 5);
  std::vector<std::vector<double>> seen_by_budget;
  for (const char* budget : {static_cast<const char*>(nullptr), "1"}) {
    SCOPED_TRACE(budget ? budget : "default");
    ASSERT_EQ(describe(budget), 0) << message_text();
    std::vector<char> buffer(static_cast<std::size_t>(record_bytes));
    member->record_buffer = buffer.data();
    std::vector<double> seen;  // the DATE of each record delivered, in order
    auto read = [&]() {
      void* record = nullptr;
      const std::int32_t code = tsdlx::ENGRED(member, &record);
      double date = -1;
      if (code == 0) std::memcpy(&date, record, 8);
      seen.push_back(code == 0 ? date : -static_cast<double>(code));
    };
    auto point = [&](std::uint8_t code, std::int32_t position = 0) {
      tsdlx::point_request request{};
      request.code = code;
      request.position = position;
      return tsdlx::ENGPNT(member, &request);
    };
    for (int k = 0; k < 5; ++k) read();  // records 0 to 4: the first chunk
    std::int32_t note[2] = {};
    tsdlx::ENGNOT(member, note);  // record 4, the last of the first chunk
    read();                       // record 5, the first of the second
    read();                       // record 6
    EXPECT_EQ(point(0, note[1]), 0);
    read();  // record 4 again
    read();  // record 5
    EXPECT_EQ(point(tsdlx::point_previous), 0);
    read();  // record 4
    EXPECT_EQ(point(tsdlx::point_current), 0);
    read();  // record 4 again
    EXPECT_EQ(point(tsdlx::point_rewind), 0);
    for (int k = 0; k < rows + 1; ++k) read();  // every record, then the end
    seen_by_budget.push_back(seen);
    member->record_buffer = nullptr;
    close_member();
  }
  ASSERT_EQ(seen_by_budget.size(), 2u);
  EXPECT_EQ(seen_by_budget[0], seen_by_budget[1]);
  const std::vector<double>& seen = seen_by_budget[1];
  auto date = [](int r) { return day_of(2017 + r / 12, r % 12 + 1, 1); };
  const int expected[] = {0, 1, 2, 3, 4, 5, 6, 4, 5, 4, 4};
  constexpr int steps = sizeof expected / sizeof expected[0];
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(steps + rows + 1));
  for (int k = 0; k < steps; ++k) EXPECT_EQ(seen[k], date(expected[k])) << k;
  for (int r = 0; r < rows; ++r) EXPECT_EQ(seen[steps + r], date(r)) << r;
  EXPECT_EQ(seen[steps + rows], -static_cast<double>(tsdlx::status_no_more));
}

// The budget option: bytes, or K, M or G; anything else leaves the default.
TEST(memory_budget, option_texts_and_the_default) {
  struct text_case {
    const char* text;
    std::int64_t bytes;
  } cases[] = {{"1", 1},
               {"4096", 4096},
               {"64K", 65536},
               {"64k", 65536},
               {"3M", 3 << 20},
               {"2G", std::int64_t{2} << 30},
               {" 10M ", 10 << 20},
               {"0", -1},
               {"", -1},
               {"M", -1},
               {"12X", -1},
               {"1.5M", -1},
               {"-5", -1},
               {"5MB", -1},
               {"99999999999999999", -1},
               {"2000G", -1}};
  for (const text_case& c : cases)
    EXPECT_EQ(tsdlx::parse_memory_size(c.text, static_cast<std::int32_t>(std::strlen(c.text))), c.bytes) << c.text;

  standin::host host;
  tsdlx::g_module.host = host.context();
  EXPECT_EQ(tsdlx::memory_budget(), tsdlx::default_memory_budget);
  host.set_system_option(tsdlx::memory_budget_option, "16M");
  EXPECT_EQ(tsdlx::memory_budget(), 16 << 20);
  host.set_system_option(tsdlx::memory_budget_option, "lots");
  EXPECT_EQ(tsdlx::memory_budget(), tsdlx::default_memory_budget);
}

}  // namespace
}  // namespace member_variables_tests
