// The shell's observation entries: read in every mode, note and point, rewind, record buffer,
// observation write.
#include <cstring>

#include "host/status.h"
#include "tests/shell/test_engine.h"

namespace shell_test {
namespace {

using tsdlx::status;

// Each test starts with a member that is open and described but not yet read. The call log is
// cleared last, so tests can compare it with exactly the calls that their own reads cause.
class observation_entries : public shell_fixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(start(), 0);
    lib = assign();
    ASSERT_NE(lib, nullptr);
    m = open_described(lib);
    eng.calls.clear();
  }
  // The first value of the record read last (100, 200, 300 for records 1 to 3).
  double first_value() const { return m->value("DATE"); }
  standin::library* lib = nullptr;
  // Members of the derived class are destroyed before those of the base, so the open member goes
  // away while the driver and host still exist.
  std::unique_ptr<standin::member> m;
};

TEST_F(observation_entries, reads_every_record_then_answers_no_more) {
  std::vector<double> gdp;
  while (m->read()) gdp.push_back(m->value("GDP"));
  // GDP is the second variable, j = 1 in the engine's formula, so record i holds 100 * (i + 1) +
  // 1.
  EXPECT_EQ(gdp, (std::vector<double>{101, 201, 301}));
  EXPECT_EQ(m->last_status(), tsdlx::status_no_more);
  expect_no_faults();
}

TEST_F(observation_entries, every_successful_read_leaves_the_note_of_the_record_just_read) {
  ASSERT_TRUE(m->read());
  ASSERT_TRUE(m->read());
  EXPECT_EQ(m->note_pointer(), m->record_of_member()->note_area);
  std::int32_t words[2];
  std::memcpy(words, m->note_pointer(), 8);
  EXPECT_EQ(words[0], 0);
  // The engine's note is a zero followed by the zero-based index of the current record, which is 1
  // after two reads.
  EXPECT_EQ(words[1], 1);
  EXPECT_EQ(eng.calls, (std::vector<std::string>{"ENGRED", "ENGNOT", "ENGRED", "ENGNOT"}));
}

TEST_F(observation_entries, the_end_of_data_leaves_the_note_pointer_unchanged) {
  while (m->read()) {}
  // The failing read ended before the note step: the pointer still holds the last note.
  EXPECT_EQ(m->note_pointer(), m->record_of_member()->note_area);
}

struct mode_case {
  const char* name;
  std::int32_t mode;
  status code;
  // An empty list means that the shell must refuse the mode before it calls the engine at all.
  std::vector<std::string> calls;  // engine calls of the read
};

class read_modes : public observation_entries, public ::testing::WithParamInterface<mode_case> {};

TEST_P(read_modes, position_as_the_mode_says) {
  // Two reads are needed so that "previous" has somewhere to go: after only one, the engine's
  // current index is 0 and its ENGPNT answers 0x1C801.
  ASSERT_TRUE(m->read());
  ASSERT_TRUE(m->read());
  eng.calls.clear();
  m->read(GetParam().mode);
  EXPECT_EQ(m->last_status(), GetParam().code);
  EXPECT_EQ(eng.calls, GetParam().calls);
  expect_no_faults();
}

// Modes 1, 5 and 7 position with a letter before they read, while 2, 9 and 11 read straight on.
// Modes 3 and 4 are known but unsupported, and the other values are bad modes.
INSTANTIATE_TEST_SUITE_P(
    cases, read_modes,
    ::testing::Values(
        mode_case{"first", 1, 0, {"ENGPNT d", "ENGRED", "ENGNOT"}},
        mode_case{"point_without_position", 2, 0, {"ENGRED", "ENGNOT"}},
        mode_case{"three_refused", 3, tsdlx::status_unsupported, {}},
        mode_case{"key_refused_without_extensions", 4, tsdlx::status_unsupported, {}},
        mode_case{"previous", 5, 0, {"ENGPNT p", "ENGRED", "ENGNOT"}}, mode_case{"six", 6, tsdlx::status_bad_mode, {}},
        mode_case{"current", 7, 0, {"ENGPNT c", "ENGRED", "ENGNOT"}}, mode_case{"eight", 8, tsdlx::status_bad_mode, {}},
        mode_case{"next", 9, 0, {"ENGRED", "ENGNOT"}}, mode_case{"ten", 10, tsdlx::status_bad_mode, {}},
        mode_case{"eleven", 11, 0, {"ENGRED", "ENGNOT"}}, mode_case{"zero", 0, tsdlx::status_bad_mode, {}},
        mode_case{"twelve", 12, tsdlx::status_bad_mode, {}}, mode_case{"negative", -1, tsdlx::status_bad_mode, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(observation_entries, mode_values_deliver_the_right_records) {
  ASSERT_TRUE(m->read());
  ASSERT_TRUE(m->read());
  ASSERT_TRUE(m->read(tsdlx::mode_current));
  EXPECT_EQ(first_value(), 200);  // the record read last, again
  // Rereading record 2 left it current, so the previous one is record 1. Had the reread moved the
  // position on, this would deliver 200 again.
  ASSERT_TRUE(m->read(tsdlx::mode_previous));
  EXPECT_EQ(first_value(), 100);
  ASSERT_TRUE(m->read(tsdlx::mode_first));
  EXPECT_EQ(first_value(), 100);
  ASSERT_TRUE(m->read(tsdlx::mode_next));
  EXPECT_EQ(first_value(), 200);
}

TEST_F(observation_entries, note_then_point_returns_to_the_noted_record) {
  ASSERT_TRUE(m->read());
  ASSERT_TRUE(m->read());
  standin::note_bytes note{};
  // The note is taken while record 2 is current, and the read after it moves on to record 3, so
  // coming back to 200 proves that the note was used.
  EXPECT_EQ(m->note(&note), 0);
  ASSERT_TRUE(m->read());
  EXPECT_EQ(first_value(), 300);
  EXPECT_EQ(m->point(note), 0);
  ASSERT_TRUE(m->read());
  EXPECT_EQ(first_value(), 200);
  ASSERT_TRUE(m->read_at(note));
  EXPECT_EQ(first_value(), 200);
  // point() and read_at() each position once with code 0, the code under which the engine takes
  // the position from the request.
  EXPECT_EQ(eng.count("ENGPNT 0"), 2);
  expect_no_faults();
}

TEST_F(observation_entries, position_member_answers_the_positioning_code) {
  // The code comes from the engine's ENGPNT, which finds no earlier record, and it must reach the
  // host unchanged.
  EXPECT_EQ(m->position(tsdlx::mode_previous), 0x1C801);  // nothing read yet
  EXPECT_EQ(m->position(tsdlx::mode_key), tsdlx::status_unsupported);
  EXPECT_EQ(m->position(tsdlx::mode_next), 0);
  EXPECT_EQ(m->position(6), tsdlx::status_bad_mode);
  EXPECT_EQ(m->position(tsdlx::mode_first), 0);
}

TEST_F(observation_entries, rewind_answers_the_record_length_and_starts_again) {
  // Reading to the end first means that only a real reset of the position can bring back record 1.
  while (m->read()) {}
  std::int32_t length = 0;
  EXPECT_EQ(m->rewind(&length), 0);
  EXPECT_EQ(length, 24);
  ASSERT_TRUE(m->read());
  EXPECT_EQ(first_value(), 100);
}

TEST_F(observation_entries, record_buffer_goes_into_the_handle) {
  EXPECT_EQ(m->record_buffer(), m->record_of_member()->record_buffer);
  // This depends on the call in the line above, which is what puts the buffer into the handle.
  EXPECT_EQ(m->handle().record_buffer, m->record_of_member()->attributes->record_buffer);
}

TEST_F(observation_entries, observation_write_is_refused_without_engwrt) {
  // The routine table from full_routines() has no write routine, so both argument values are
  // refused and the engine sees no call.
  EXPECT_EQ(m->write(0), tsdlx::status_unsupported);
  EXPECT_EQ(m->write(1), tsdlx::status_unsupported);
  EXPECT_TRUE(eng.calls.empty());
}

TEST_F(observation_entries, an_engine_message_from_engred_goes_through_the_fallback) {
  routines.engred = nullptr;  // the shell keeps its own copy: change the copy instead
  // A lambda without captures converts to the plain function pointer that the table holds. It
  // leaves no message text, so the fallback must appear.
  driver->shell()->routines.engred = [](tsdlx::member_record*, void**) -> std::int32_t {
    return tsdlx::status_engine_message;
  };
  EXPECT_FALSE(m->read());
  EXPECT_EQ(m->last_status(), tsdlx::status_engine_message);
  EXPECT_EQ(host.log_lines().back(), "Engine did not provide proper error message.");
  expect_no_faults();
}

// There is no SetUp here because each test has to change the descriptor or the routine table
// before start() hands them to the shell.
class without_note : public shell_fixture {};

TEST_F(without_note, note_is_reported_missing_and_reads_carry_no_note) {
  descriptor.note_flag = 0;
  routines.engnot = nullptr;
  ASSERT_EQ(start(), 0);
  auto* lib = assign();
  auto m = open_described(lib);
  ASSERT_TRUE(m->read());
  // With the flag off as well, a missing ENGNOT does not fail the read; it only leaves the note
  // pointer null.
  EXPECT_EQ(m->note_pointer(), nullptr);
  EXPECT_EQ(m->note(nullptr), tsdlx::status_unsupported);
  EXPECT_EQ(host.log_lines().back(),
            "ERROR: The engine routine ENGNOT is missing from the user-written engine TESTENG .");
  expect_no_faults();
}

TEST_F(without_note, a_note_flag_without_engnot_is_reported_not_called) {
  // The note flag stays on this time, so the read needs a note and must fail with a logged message
  // instead of calling through a null pointer.
  routines.engnot = nullptr;
  ASSERT_EQ(start(), 0);
  auto* lib = assign();
  auto m = open_described(lib);
  EXPECT_FALSE(m->read());
  EXPECT_EQ(m->last_status(), tsdlx::status_unsupported);
  EXPECT_TRUE(host.log_contains("ENGNOT is missing"));
}

TEST_F(without_note, every_allocation_failure_reading_answers_no_memory_or_reads) {
  ASSERT_EQ(start(), 0);
  auto* lib = assign();
  for_each_allocation_failure(
      host,
      [&] {
        auto m = driver->open(lib, "BETA");
        if (m->open_status() != 0) return m->open_status();
        const status code = m->describe();
        if (code != tsdlx::status_described) return code;
        int n = 0;
        while (m->read()) ++n;
        // An attempt that gets past describe() must deliver all three records, so an injected
        // failure may stop the open or the description but never shorten the reading.
        EXPECT_EQ(n, 3);
        return tsdlx::status_ok;
      },
      [&](int n, status code) {
        EXPECT_EQ(code, tsdlx::status_no_memory) << "failure " << n;
        expect_no_faults();
      });
}

}  // namespace
}  // namespace shell_test
