// A recording test engine for shell tests: every routine logs its call into the current
// test_engine and behaves as a small in-memory engine (a directory of members, members of a
// few numeric variables and observations, notes and points).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module/image.h"
#include "shell/engine_descriptor.h"
#include "shell/shell_records.h"
#include "standin/host/driver.h"
#include "standin/host/host_standin.h"
#include "standin/host/library_registry.h"

namespace shell_test {

struct recorded_option {
  std::string name;
  std::string text;
  double number = 0;
  bool numeric = false;
};

struct test_engine {
  test_engine();
  ~test_engine();

  std::vector<std::string> calls;
  std::vector<std::string> directory = {"ALPHA", "BETA", "LONGMEMBERNAME"};
  std::vector<std::string> variables = {"DATE", "GDP", "CPI"};
  std::int32_t nobs = 3;
  std::string label = "Test member label";

  // Answers: when nonzero, the routine answers this code (after writing `message` into the
  // member's message area, when it is not empty).
  std::int32_t open_answer = 0;
  std::int32_t engnam_answer = 0;
  std::int32_t engasg_answer = 0;
  std::string message;

  // What ENGASG received.
  std::vector<recorded_option> options;
  std::string assigned_path;
  std::int32_t numeric_count = -1;
  std::int32_t character_count = -1;

  struct member_data {
    int list_index = 0;
    int next = 0;      // index of the next record ENGRED delivers
    int current = -1;  // index of the record read last
  };
  std::map<const tsdlx::member_record*, member_data> members;

  bool called(const std::string& call) const;
  int count(const std::string& prefix) const;
};

test_engine& engine();

tsdlx::routine_table full_routines();
// A descriptor like this engine's: V8, read, positioning, library and note flags, note length 8.
tsdlx::engine_descriptor test_descriptor(tsdlx::routine_table* routines);

// Counts the shell pools the host creates and destroys.
struct pool_counter {
  explicit pool_counter(standin::host& h);
  ~pool_counter();
  int created = 0;
  int destroyed = 0;
  int live() const { return created - destroyed; }
  standin::host& host;
  tsdlx::memory_pool* (*create)(std::int64_t, std::uint32_t);
  std::int32_t (*destroy)(tsdlx::memory_pool*);
};

// A host, a test engine and a driver over a shell built in-process from `descriptor`.
class shell_fixture : public ::testing::Test {
 protected:
  shell_fixture();
  tsdlx::status start();
  standin::library* assign(const std::string& options = {}, const std::string& libref = "DB");
  std::unique_ptr<standin::member> open_described(standin::library* lib, const std::string& name = "ALPHA");
  void expect_no_faults() const;

  standin::host host;
  test_engine eng;
  tsdlx::routine_table routines = full_routines();
  tsdlx::engine_descriptor descriptor = test_descriptor(&routines);
  std::unique_ptr<standin::driver> driver;
};

// Runs `attempt` with the n-th allocation failing, for n = 1, 2, ... until it runs with no
// failure injected; `attempt` answers the status of the operation under test. `check` is
// called after each failing run with n and the status.
void for_each_allocation_failure(standin::host& h, const std::function<tsdlx::status()>& attempt,
                                 const std::function<void(int, tsdlx::status)>& check);

}  // namespace shell_test
