// ENGDAS, and every out-of-memory path of ENGASG: each block goes back to the pool it came
// from, nothing is left behind, and a failed allocation gives its message and code.
#include "tests/library/library_fixture.h"

#include <cstring>

#include "dlx/dlxapi.h"
#include "member/series_filter.h"

namespace library_tests {
namespace {

constexpr std::int32_t no_memory = static_cast<std::int32_t>(0x80000803u);

using library_release = library_test;

TEST_F(library_release, null_state_returns_0_and_frees_nothing) {
  const auto before = host.pools().allocations();
  EXPECT_EQ(tsdlx::ENGDAS(nullptr, nullptr), 0);
  EXPECT_EQ(host.pools().allocations(), before);
  EXPECT_TRUE(host.faults().empty());
}

TEST_F(library_release, frees_the_two_lists_and_the_state_to_the_engine_pool) {
  const assignment a = assign({{{"KEEP", "gdp*"}, {"DROPSOURCE", "imf"}}});
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(host.engine_pool()->live_count(), 3u);
  EXPECT_EQ(host.work_pool()->live_count(), 0u);
  pending = nullptr;
  EXPECT_EQ(tsdlx::ENGDAS(nullptr, a.state), 0);
  EXPECT_EQ(host.engine_pool()->live_count(), 0u);
  EXPECT_TRUE(host.faults().empty()) << first_fault();
}

TEST_F(library_release, frees_the_database_reference_to_the_work_pool) {
  const assignment a = assign({});
  ASSERT_EQ(a.status, 0);
  a.state->database_ref = static_cast<char*>(tsdlx::pool_allocate(tsdlx::work_pool(), 40, 0x2006));
  pending = nullptr;
  EXPECT_EQ(tsdlx::ENGDAS(nullptr, a.state), 0);
  EXPECT_EQ(host.work_pool()->live_count(), 0u);
  EXPECT_TRUE(host.faults().empty()) << first_fault();
}

TEST_F(library_release, frees_lists_whose_length_is_zero_or_was_trimmed_to_nothing) {
  const assignment a = assign({{{"KEEP", ""}, {"KEEPSOURCE", "   "}, {"FREQ", "qtr"}, {"DROPFREQ", "week"}}});
  ASSERT_EQ(a.status, 0);
  DLXRECORD record{};
  std::memcpy(record.VarName, "X", 1);
  std::memcpy(record.Source, "S", 1);
  record.Frequency = 30;
  tsdlx::series_filter(&record, a.state);
  pending = nullptr;
  EXPECT_EQ(tsdlx::ENGDAS(nullptr, a.state), 0);
  EXPECT_EQ(host.engine_pool()->live_count(), 0u);
  EXPECT_TRUE(host.faults().empty()) << first_fault();
}

// Fails the n-th allocation for n = 1, 2, ... until the assignment succeeds: every failure
// must answer 0x80000803 with the message of the block that failed and leave no block behind.
TEST_F(library_release, every_allocation_failure_of_an_assignment_is_clean) {
  const options good{{{"KEEP", "gdp, cpi"},
                      {"SOURCE", "a b"},
                      {"LONGSOURCE", "bureau of stats"},
                      {"DROPGEOG1", "us,ca"},
                      {"FREQ", "monthly"},
                      {"AGGMODE", "strict"}},
                     {{"START", 20000101}}};

  std::vector<int> seen_messages;
  int failures = 0;
  for (std::uint64_t n = 1; n < 100; ++n) {
    host.clear_messages();
    host.pools().fail_at(n);
    const assignment a = assign(good);
    host.pools().clear_failures();
    if (a.status == 0) {
      ASSERT_NE(a.state, nullptr);
      EXPECT_EQ(a.state->aggregation_mode, 0);
      EXPECT_EQ(list_text(a.state->keep_list[0]), "GDP,CPI ");
      break;
    }
    ++failures;
    EXPECT_EQ(a.status, no_memory) << "allocation " << n;
    EXPECT_EQ(a.state, nullptr) << "allocation " << n;
    ASSERT_FALSE(host.messages().empty()) << "allocation " << n;
    const int number = host.messages().back().number;
    EXPECT_TRUE(number == 14 || number == 16 || number == 19) << "allocation " << n << ": message " << number;
    seen_messages.push_back(number);
    EXPECT_EQ(host.engine_pool()->live_count(), 0u) << "allocation " << n;
    EXPECT_EQ(host.work_pool()->live_count(), 0u) << "allocation " << n;
    EXPECT_TRUE(host.faults().empty()) << "allocation " << n << ": " << first_fault();
  }
  EXPECT_GE(failures, 5);
  EXPECT_EQ(seen_messages.front(), 16);  // the library state comes first
  auto count = [&](int m) { return std::count(seen_messages.begin(), seen_messages.end(), m); };
  EXPECT_GE(count(19), 2);  // the working array and the value copies
  EXPECT_GE(count(14), 4);  // the list copies (KEEP, SOURCE, LONGSOURCE, DROPGEOG1, keep list 7)
}

}  // namespace
}  // namespace library_tests
