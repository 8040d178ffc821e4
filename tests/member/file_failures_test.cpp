// ENGNAM when a scratch-file service fails: each failure ends ENGNAM with the answer of the
// step that met it, tells the host (a message, a text or the host's I/O report), and leaves no
// work or task pool block behind.
#include "library/member.h"
#include "standin/host/utility_files.h"
#include "tests/member/member_fixture.h"

namespace member_variables_tests {
namespace {

using file_failures = member_test;

struct failure_case {
  const char* title = "";
  bool outselect = false;
  standin::utility_op op = {};
  std::uint64_t nth = 0;
  std::int32_t status = 0;
  std::vector<int> messages = {};
  const char* text = nullptr;    // expected in the message area, or null for none
  bool io_reported = false;      // the host's I/O report is in the log
  const char* budget = nullptr;  // the memory budget; "16" builds the records through the column file
                                 // (of the member LONG, four months long)
};

// A scratch file that cannot be made, written or read ends ENGNAM with an engine error and
// this text, never with a positive code the host would take for success.
constexpr const char* scratch_text = "A scratch file of the member could not be created, written or read.";

TEST_F(file_failures, each_failing_service_ends_engnam_with_its_steps_answer) {
  using op = standin::utility_op;
  const std::vector<failure_case> cases = {
      {.title = "column file not created",
       .outselect = false,
       .op = op::create,
       .nth = 1,
       .status = tsdlx::status_engine_message,
       .messages = {},
       .text = scratch_text,
       .io_reported = true},
      {.title = "observation file not created",
       .outselect = false,
       .op = op::create,
       .nth = 2,
       .status = tsdlx::status_engine_message,
       .messages = {},
       .text = scratch_text,
       .io_reported = true},
      // Through the column file (a budget of 16 bytes: four months in two chunks of two): the
      // last column fills the group, whose second chunk goes to the column file (tell 1, write
      // 1); then the first chunk is written (write 2), the second read back (read 1) and
      // written (write 3).
      {.title = "columns beyond the first chunk not written",
       .outselect = false,
       .op = op::write,
       .nth = 1,
       .status = tsdlx::status_engine_message,
       .messages = {41},
       .text = "Error in ztput routine",
       .io_reported = true,
       .budget = "16"},
      {.title = "column piece position not obtained",
       .outselect = false,
       .op = op::tell,
       .nth = 1,
       .status = tsdlx::status_engine_message,
       .messages = {41},
       .text = "Error in ztput routine",
       .io_reported = true,
       .budget = "16"},
      {.title = "column piece not read back",
       .outselect = false,
       .op = op::read,
       .nth = 1,
       .status = tsdlx::status_engine_message,
       .messages = {},
       .text = scratch_text,
       .io_reported = true,
       .budget = "16"},
      {.title = "first chunk of records not written",
       .outselect = false,
       .op = op::write,
       .nth = 2,
       .status = tsdlx::status_engine_message,
       .messages = {},
       .text = scratch_text,
       .io_reported = true,
       .budget = "16"},
      {.title = "second chunk of records not written",
       .outselect = false,
       .op = op::write,
       .nth = 3,
       .status = tsdlx::status_engine_message,
       .messages = {},
       .text = scratch_text,
       .io_reported = true,
       .budget = "16"},
      {.title = "records built in memory not written",
       .outselect = false,
       .op = op::write,
       .nth = 1,
       .status = tsdlx::status_engine_message,
       .messages = {},
       .text = scratch_text,
       .io_reported = true},
      {.title = "observation file not positioned for the records",
       .outselect = false,
       .op = op::seek,
       .nth = 1,
       .status = tsdlx::status_engine_message,
       .messages = {},
       .text = scratch_text,
       .io_reported = true},
      {.title = "description: column file not created",
       .outselect = true,
       .op = op::create,
       .nth = 1,
       .status = tsdlx::status_engine_message,
       .messages = {},
       .text = scratch_text,
       .io_reported = true},
      {.title = "heading not written",
       .outselect = true,
       .op = op::write,
       .nth = 1,
       .status = tsdlx::status_engine_message,
       .messages = {41},
       .text = "Error in xcwrite routine",
       .io_reported = false},
      {.title = "second series record not written",
       .outselect = true,
       .op = op::write,
       .nth = 3,
       .status = tsdlx::status_engine_message,
       .messages = {41},
       .text = "Error in xcwrite routine",
       .io_reported = false},
      {.title = "copy: observation record not written",
       .outselect = true,
       .op = op::write,
       .nth = 5,
       .status = tsdlx::status_engine_message,
       .messages = {},
       .text = scratch_text,
       .io_reported = true},
      {.title = "copy: column record not read",
       .outselect = true,
       .op = op::read,
       .nth = 1,
       .status = tsdlx::status_engine_message,
       .messages = {},
       .text = scratch_text,
       .io_reported = true},
      {.title = "copy: observation file not positioned",
       .outselect = true,
       .op = op::seek,
       .nth = 1,
       .status = tsdlx::status_engine_message,
       .messages = {},
       .text = scratch_text,
       .io_reported = true},
  };
  write_database("DB", {
                           {"A", 40, 11701, 11702, {1, 2}, "first", "S1"},
                           {"B", 40, 11701, 11702, {3, 4}, "second", "S2"},
                           {"C", 40, 11701, 11702, {5, 6}, "third", "S3"},
                       });
  write_database("LONG", {
                             {"A", 40, 11701, 11704, {1, 2, 3, 4}, "first", "S1"},
                             {"B", 40, 11701, 11704, {3, 4, 5, 6}, "second", "S2"},
                             {"C", 40, 11701, 11704, {5, 6, 7, 8}, "third", "S3"},
                         });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    if (c.outselect)
      assign({{"OUTSELECT", "ON"}});
    else
      assign();
    const std::int32_t n = open_and_count(c.budget ? "LONG" : "DB");
    ASSERT_EQ(n, 3);
    if (c.outselect)
      make_member(40, 11701, 11702, n + 1, n + 6);
    else if (c.budget)
      make_member(40, 11701, 11704, 4, n + 1);
    else
      make_member(40, 11701, 11702, 2, n + 1);
    host.clear_log();
    if (c.budget) host.set_system_option("TSDLXMEMORY", c.budget);
    auto& files = host.family_state<standin::utility_files>();
    files.fail_at(c.op, c.nth);
    const std::int32_t status = run();
    files.clear_failures();
    host.clear_system_option("TSDLXMEMORY");

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(messages(), c.messages);
    if (c.text) {
      EXPECT_EQ(message_text(), c.text);
      EXPECT_EQ(member->message_length, static_cast<std::int16_t>(std::strlen(c.text) + 1));
    } else {
      EXPECT_EQ(member->message_length, 0);
    }
    EXPECT_EQ(host.log_contains("input or output operation failed"), c.io_reported);
    EXPECT_TRUE(host.faults().empty()) << host.faults().front();
    EXPECT_EQ(host.work_pool()->live_count(), 0u);
    EXPECT_EQ(host.task_pool()->live_count(), 0u);

    close_member();
    host.clear_messages();
    tsdlx::ENGDAS(nullptr, library);
    library = nullptr;
  }
}

}  // namespace
}  // namespace member_variables_tests

namespace member_variables_tests {
namespace {

// Describing the same member twice without a close (the shell's re-description after a
// reopen during a listing) closes the first description's scratch files.
TEST_F(file_failures, second_description_closes_the_first_scratch_files) {
  write_database("DB", {{"A", 40, 11701, 11702, {1, 2}}});
  assign();
  ASSERT_EQ(open_and_count("DB"), 1);
  make_member(40, 11701, 11702, 2, 2);
  ASSERT_EQ(run(), 0);
  auto& files = host.family_state<standin::utility_files>();
  EXPECT_EQ(files.open_count(), 2u);
  void* first_observation_file = member->state->observation_file;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(files.open_count(), 2u);
  EXPECT_FALSE(files.is_open(first_observation_file));
  const auto recs = records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(value_at(recs[1], 1), 2.0);
}

}  // namespace
}  // namespace member_variables_tests

namespace member_variables_tests {
namespace {

// A scratch file whose close the host fails is reported and kept: the member close answers the
// failure, and the file is closed again at the next member close or at the latest when the
// library is deassigned, so that a passing failure leaves no file open.
class close_failures : public member_test {
 protected:
  void SetUp() override {
    write_database("DB", {{"A", 40, 11701, 11702, {1, 2}}});
    assign();
    ASSERT_EQ(open_and_count("DB"), 1);
    make_member(40, 11701, 11702, 2, 2);
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(files().open_count(), 2u);
    host.clear_log();
  }
  std::int32_t engcls() { return tsdlx::ENGCLS(member, 0, 0, nullptr); }
  standin::utility_files& files() { return host.family_state<standin::utility_files>(); }
  std::size_t kept() const {
    std::size_t n = 0;
    for (void* file : library->unclosed_files) n += file != nullptr;
    return n;
  }
};

TEST_F(close_failures, passing_failure_is_answered_and_the_file_closed_at_the_next_close) {
  void* column_file = member->state->column_file;
  files().fail_at(standin::utility_op::close, 1);
  EXPECT_EQ(engcls(), standin::utility_error_io);
  EXPECT_TRUE(host.log_contains("input or output operation failed"));
  EXPECT_EQ(member->state->column_file, nullptr);
  EXPECT_EQ(member->state->observation_file, nullptr);
  EXPECT_EQ(files().open_count(), 1u);
  EXPECT_TRUE(files().is_open(column_file));
  EXPECT_EQ(kept(), 1u);
  EXPECT_EQ(engcls(), 0);  // a second close of the member (or of any other) closes it
  EXPECT_EQ(files().open_count(), 0u);
  EXPECT_EQ(kept(), 0u);
}

TEST_F(close_failures, deassign_is_the_last_chance) {
  files().fail_at(standin::utility_op::close, 2);
  EXPECT_EQ(engcls(), standin::utility_error_io);
  EXPECT_EQ(files().open_count(), 1u);
  tsdlx::ENGDAS(nullptr, library);
  library = nullptr;
  EXPECT_EQ(files().open_count(), 0u);
}

TEST_F(close_failures, lasting_failure_is_reported_again_when_the_library_goes) {
  files().fail_from(standin::utility_op::close, 1);
  EXPECT_EQ(engcls(), standin::utility_error_io);
  EXPECT_EQ(engcls(), standin::utility_error_io);  // tried again, still failing
  EXPECT_EQ(kept(), 2u);
  host.clear_log();
  tsdlx::ENGDAS(nullptr, library);
  library = nullptr;
  EXPECT_TRUE(host.log_contains("input or output operation failed"));
  EXPECT_EQ(files().open_count(), 2u);  // the host would not close them: nothing more to do
  files().clear_failures();
}

TEST_F(close_failures, redescription_keeps_a_file_it_could_not_close) {
  files().fail_at(standin::utility_op::close, 1);
  ASSERT_EQ(run(), 0);  // the member described again
  EXPECT_EQ(kept(), 1u);
  EXPECT_EQ(files().open_count(), 3u);
  EXPECT_EQ(engcls(), 0);
  EXPECT_EQ(files().open_count(), 0u);
}

TEST_F(close_failures, redescription_with_nowhere_to_keep_the_file_fails) {
  for (auto& slot : library->unclosed_files) slot = reinterpret_cast<void*>(&slot);  // all taken
  void* column_file = member->state->column_file;
  files().fail_at(standin::utility_op::close, 1);
  EXPECT_EQ(run(), tsdlx::status_engine_message);
  EXPECT_EQ(member->state->column_file, column_file);  // still known to the member
  for (auto& slot : library->unclosed_files) slot = nullptr;
  EXPECT_EQ(engcls(), 0);
  EXPECT_EQ(files().open_count(), 0u);
}

}  // namespace
}  // namespace member_variables_tests
