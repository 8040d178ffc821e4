// ENGRED, ENGNOT, ENGPNT and member_exists over a hand-built member: a member record and
// member state made here, an observation file written through the host's utility files, and
// records whose first value tells which record was delivered.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/services.h"
#include "engine/library_state.h"
#include "engine/member_list.h"
#include "member/observation_reading.h"
#include "library/member_files.h"
#include "shell/shell_records.h"
#include "standin/host/host_standin.h"
#include "standin/host/utility_files.h"
#include "tests/support/temporary_directory.h"

namespace {

using standin::utility_op;

// What ENGRED answers once no record is left. read_rest expects exactly this status when its loop
// ends, so a failure status in the middle of a member fails the test there and does not pass for
// the end.
constexpr std::int32_t end_of_data = 0x801;

// Fixture that plays the part of the member open: it fills the member record, the member state and
// the observation file by hand. A test calls one of the make functions first; until then the state
// has no file and the member no record buffer.
class reading : public ::testing::Test {
 protected:
  reading() { tsdlx::g_module.host = host.context(); }

  // A member of `nobs` observations of `nvars` doubles; the file holds `records` records
  // (nobs when negative). Value j of record k is 100 k + j.
  void make_member(std::int32_t nobs, std::int32_t nvars = 2, std::int32_t records = -1) {
    // A separate record count lets the file and the member disagree: make_member(3, 2, 5) writes
    // five records for a member of three observations.
    if (records < 0) records = nobs;
    // Has to be set before write_file, which sizes the record buffer from it. Two doubles give 16
    // bytes, three 24, five 40.
    record_length = 8 * nvars;
    std::vector<double> values;
    // Value 1 of record 2 is 201. With fewer than 100 variables no two records share a value, so
    // the first value alone names the record.
    for (std::int32_t k = 0; k < records; ++k)
      for (std::int32_t j = 0; j < nvars; ++j) values.push_back(100.0 * k + j);
    write_file(values.data(), static_cast<std::int64_t>(values.size()) * 8);
    member.nobs = member.nobs_copy = nobs;
    member.nvars = nvars;
    member.record_length = record_length;
    state.remaining = nobs;  // as the member open leaves it
  }

  // A description-layout member: records of 112 characters, record k filled with 'A' + k.
  void make_description_member(std::int32_t nobs) {
    library.outselect = 1;
    record_length = 112;
    std::vector<char> bytes;
    // All 112 characters of a record are the same letter, so its first and last character together
    // show that it came whole and from one record.
    for (std::int32_t k = 0; k < nobs; ++k) bytes.insert(bytes.end(), 112, static_cast<char>('A' + k));
    write_file(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    member.nobs = member.nobs_copy = nobs;
    // For three observations this makes 8 variables. Eight bytes for each would be 64, not 112, so
    // the test notices if the record length is taken from the variable count.
    member.nvars = nobs + 5;
    member.record_length = 112;
    state.remaining = nobs;
  }

  // Creates the observation file, fills it and sets up the record buffer. It returns void because
  // the ASSERT macros can only be used in such a function.
  void write_file(const void* data, std::int64_t size) {
    tsdlx::file_create_request request{};
    std::memset(request.name, ' ', sizeof request.name);
    std::memcpy(request.kind, "UTILITY ", 8);
    request.flags = 0x84000008u;
    ASSERT_EQ(tsdlx::file_create(&state.observation_file, &request), 0);
    // An empty member has no values to write, and data() of an empty vector may be null; its file
    // is created and left without a byte.
    if (size > 0) {
      ASSERT_EQ(tsdlx::file_write(state.observation_file, data, size), 0);
    }
    // The write leaves the file at its end. Without this seek the first ENGRED would start behind
    // the last record.
    ASSERT_EQ(tsdlx::file_seek(state.observation_file, 0), 0);
    // The pointer is taken after assign, which may move the buffer. It stays valid only until the
    // next make call; that call has to come through here to renew it.
    buffer.assign(static_cast<std::size_t>(record_length), 0);
    member.record_buffer = buffer.data();
  }

  // ENGRED; on 0 answers through `index` the number of the record delivered.
  std::int32_t read(int* index = nullptr) {
    void* record = nullptr;
    const std::int32_t code = tsdlx::ENGRED(&member, &record);
    // Checked for every status, so ENGRED must answer the address of the member's record buffer
    // even at the end of data or after a failure.
    EXPECT_EQ(record, member.record_buffer);
    if (code == 0 && index) {
      double first = 0;
      // Copied byte by byte because the record is a plain character buffer. A first value of 300.0
      // gives record 3.
      std::memcpy(&first, record, 8);
      *index = static_cast<int>(first / 100.0);
    }
    return code;
  }
  int read_index() {
    int index = -1;
    const std::int32_t code = read(&index);
    // EXPECT and not ASSERT, since the function returns a value. The -1 answered after a failure
    // equals no record number, so the caller's own comparison fails too.
    EXPECT_EQ(code, 0);
    return code == 0 ? index : -1;
  }
  // Reads to the end: the numbers of the records delivered.
  std::vector<int> read_rest() {
    std::vector<int> seen;
    int index = -1;
    // Holds the status that ended the loop. The limit of 100 records stops a reader that never
    // reaches its end; the status is then 0 and the expectation below fails.
    std::int32_t code;
    while ((code = read(&index)) == 0 && seen.size() < 100) seen.push_back(index);
    EXPECT_EQ(code, end_of_data);
    return seen;
  }
  // Builds a request from a code and a position. ENGPNT takes this struct and the 8 bytes filled
  // by ENGNOT alike, which is why some tests pass a note directly.
  std::int32_t point(std::uint8_t code, std::int32_t position = 0) {
    tsdlx::point_request request{};
    request.code = code;
    request.position = position;
    return tsdlx::ENGPNT(&member, &request);
  }
  std::int64_t file_position() {
    std::int64_t where = -1;
    tsdlx::file_tell(state.observation_file, &where);
    return where;
  }
  standin::utility_files& files() { return host.family_state<standin::utility_files>(); }

  void TearDown() override {
    // Null when the test has closed the file itself and reset the state, so that no file is closed
    // twice.
    if (state.observation_file) tsdlx::file_close(state.observation_file, 0);
    // ENGRED without a member pool takes its work area from this pool; a block still alive here
    // was left behind by some call of the test.
    EXPECT_EQ(host.work_pool()->live_count(), 0u);
    // The text after << is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(host.faults().empty()) << host.faults().front();
  }

  standin::host host;
  tsdlx::library_state library{};
  tsdlx::member_state state{};
  // Only addresses are stored, which is allowed although message_area is declared further down.
  // Nothing may be written through them here: the initialiser of message_area runs later and would
  // wipe it.
  tsdlx::member_record member = [this] {
    tsdlx::member_record m{};
    m.state = &state;
    m.library = &library;
    m.message_area = message_area;
    return m;
  }();
  char message_area[tsdlx::member_message_area_size] = {};
  std::vector<char> buffer;
  std::int32_t record_length = 16;
};

// ---- Sequential reading --------------------------------------------------------------------

TEST_F(reading, delivers_every_record_in_order_then_end_of_data_each_time) {
  make_member(3);
  EXPECT_EQ(read_rest(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(read(), end_of_data);
  EXPECT_EQ(state.remaining, 0);
  // With records of 16 bytes this is 32, the start of record 2. Reading at the end must not move
  // it, because 'c' and ENGNOT work from the record read last.
  EXPECT_EQ(state.current_position, 2 * record_length);  // still the record read last
  double second = 0;
  std::memcpy(&second, buffer.data() + 8, 8);
  EXPECT_EQ(second, 201.0);  // the last record stays in the buffer, whole
}

TEST_F(reading, keeps_positions_and_count_during_sequential_reading) {
  make_member(4);
  EXPECT_EQ(read_index(), 0);
  EXPECT_EQ(state.current_position, 0);
  EXPECT_EQ(state.next_position, record_length);
  EXPECT_EQ(state.remaining, 3);
  EXPECT_EQ(read_index(), 1);
  EXPECT_EQ(read_index(), 2);
  EXPECT_EQ(state.remaining, 1);
  // Three of four records are read and the value is still unset; only the read of the last one
  // fills it, here with 48.
  EXPECT_EQ(state.stop_pair[1], 0);
  EXPECT_EQ(read_index(), 3);
  EXPECT_EQ(state.stop_pair[1], 3 * record_length);  // start of the last record
  EXPECT_EQ(state.remaining, 0);
}

TEST_F(reading, stops_at_nobs_even_when_the_file_holds_more) {
  // The file holds 80 bytes and the member counts 48 of them. The end therefore has to come from
  // the count, not from the end of the file.
  make_member(3, 2, 5);
  EXPECT_EQ(read_rest(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(read(), end_of_data);
}

TEST_F(reading, empty_member_answers_end_of_data) {
  make_member(0);
  EXPECT_EQ(read(), end_of_data);
  // The count must stay at 0 and not fall below it when a read finds nothing.
  EXPECT_EQ(state.remaining, 0);
}

TEST_F(reading, one_observation_member) {
  make_member(1, 3);
  EXPECT_EQ(read_rest(), (std::vector<int>{0}));
  // The only record is both first and last, so the read before has already brought the member to
  // its end; the rewind has to undo that.
  ASSERT_EQ(point(tsdlx::point_rewind), 0);
  EXPECT_EQ(read_rest(), (std::vector<int>{0}));
}

TEST_F(reading, description_layout_records_are112_bytes) {
  make_description_member(3);
  // Calls ENGRED directly, since read() would take the first 8 characters for a double.
  for (char expected : {'A', 'B', 'C'}) {
    void* record = nullptr;
    ASSERT_EQ(tsdlx::ENGRED(&member, &record), 0);
    const char* text = static_cast<const char*>(record);
    EXPECT_EQ(text[0], expected);
    EXPECT_EQ(text[111], expected);
  }
  void* record = nullptr;
  EXPECT_EQ(tsdlx::ENGRED(&member, &record), end_of_data);
  EXPECT_EQ(state.next_position, 3 * 112);
}

// ---- Notes and points ------------------------------------------------------------------------

TEST_F(reading, note_holds_code_zero_and_the_start_of_the_record_read_last) {
  make_member(3);
  read_index();
  read_index();
  std::uint8_t note[8];
  // Filled with a nonzero pattern so that the code word can only be 0 if ENGNOT writes all four of
  // its bytes.
  std::memset(note, 0xEE, sizeof note);
  ASSERT_EQ(tsdlx::ENGNOT(&member, note), 0);
  std::int32_t words[2];
  std::memcpy(words, note, 8);
  EXPECT_EQ(words[0], 0);
  // Two records are read, so the note names record 1, which starts at byte 16, and not the place
  // where the file now stands, byte 32.
  EXPECT_EQ(words[1], record_length);
}

// The note of record `noted`, then `more` further reads, then a point from the note: the next
// reads deliver the noted record and the rest.
struct note_case {
  int nobs;
  // Counted from 0: the test reads noted + 1 records before it takes the note.
  int noted;
  // May exceed what is left. In {3, 1, 5} one more record is read and the other four reads answer
  // the end of data.
  int more;
};
class note_and_point : public reading, public ::testing::WithParamInterface<note_case> {};

TEST_P(note_and_point, point_from_note_delivers_the_noted_record_and_the_rest) {
  const note_case c = GetParam();
  make_member(c.nobs);
  for (int k = 0; k <= c.noted; ++k) ASSERT_EQ(read_index(), k);
  std::uint8_t note[8];
  ASSERT_EQ(tsdlx::ENGNOT(&member, note), 0);
  // The status is ignored because these reads may run past the end; what counts is that the point
  // afterwards brings the member back.
  for (int k = 0; k < c.more; ++k) read();
  ASSERT_EQ(tsdlx::ENGPNT(&member, note), 0);
  EXPECT_EQ(state.pointed_flag, 1);
  std::vector<int> expected;
  // For {3, 1, 5} the expected records are 1 and 2, the same as for {3, 1, 0}: the reads between
  // note and point must leave no trace.
  for (int k = c.noted; k < c.nobs; ++k) expected.push_back(k);
  EXPECT_EQ(read_rest(), expected);
}

// The noted record is the first, a middle one or the last. {4, 3, 1} notes the last and then meets
// the end once, so the point has to revive a count that is already 0.
INSTANTIATE_TEST_SUITE_P(cases, note_and_point,
                         ::testing::Values(note_case{3, 1, 0}, note_case{3, 1, 1},  // to the end
                                           note_case{3, 1, 5},                      // past the end
                                           note_case{4, 1, 1}, note_case{4, 0, 2}, note_case{4, 3, 1},
                                           note_case{5, 2, 0}, note_case{5, 0, 9}));

TEST_F(reading, point_to_note_of_first_record_restores_the_count) {
  make_member(3);
  read_index();
  std::uint8_t note[8];
  tsdlx::ENGNOT(&member, note);
  read_rest();
  ASSERT_EQ(tsdlx::ENGPNT(&member, note), 0);
  // Reading to the end had brought the count to 0. A point to position 0 sets it to all three
  // records at once, before the next read.
  EXPECT_EQ(state.remaining, 3);
  EXPECT_EQ(read_rest(), (std::vector<int>{0, 1, 2}));
}

// The note taken at the end names record 2, so the point leaves a pending position at byte 32. The
// rewind must clear that as well as the count, or the next read would deliver record 2.
TEST_F(reading, rewind_after_the_end_delivers_the_first_record_again) {
  make_member(3);
  read_rest();
  std::uint8_t note[8];
  tsdlx::ENGNOT(&member, note);
  ASSERT_EQ(tsdlx::ENGPNT(&member, note), 0);  // leaves the pointed flag set
  ASSERT_EQ(point(tsdlx::point_rewind), 0);
  EXPECT_EQ(state.pointed_flag, 0);
  EXPECT_EQ(state.current_position, 0);
  EXPECT_EQ(state.remaining, 3);
  EXPECT_EQ(file_position(), 0);
  EXPECT_EQ(read_rest(), (std::vector<int>{0, 1, 2}));
}

// 'c' after reading records 0 .. read_before - 1: the record read last comes again, and no
// record is lost after it.
class current_point : public reading, public ::testing::WithParamInterface<int> {};

TEST_P(current_point, delivers_the_record_read_last_again_and_then_the_rest) {
  const int read_before = GetParam();
  make_member(4);
  for (int k = 0; k < read_before; ++k) read_index();
  ASSERT_EQ(point(tsdlx::point_current), 0);
  std::vector<int> expected;
  // With two records read, record 1 comes again and the list is 1, 2, 3. With four read the count
  // is already 0, and the point has to make room for record 3 once more.
  for (int k = read_before - 1; k < 4; ++k) expected.push_back(k);
  EXPECT_EQ(read_rest(), expected);
}

INSTANTIATE_TEST_SUITE_P(cases, current_point, ::testing::Values(1, 2, 3, 4));

// 'c' refers to the record read last and not to the file position, so a second one without a read
// between them does not step back further.
TEST_F(reading, current_twice_delivers_the_record_once_more) {
  make_member(3);
  read_index();
  read_index();
  ASSERT_EQ(point(tsdlx::point_current), 0);
  ASSERT_EQ(point(tsdlx::point_current), 0);
  EXPECT_EQ(read_rest(), (std::vector<int>{1, 2}));
}

// The end is answered twice before the point. Neither answer may count as a record read, so 'c'
// still means record 2.
TEST_F(reading, current_after_end_of_data_delivers_the_last_record) {
  make_member(3);
  read_rest();
  EXPECT_EQ(read(), end_of_data);
  ASSERT_EQ(point(tsdlx::point_current), 0);
  EXPECT_EQ(read_rest(), (std::vector<int>{2}));
}

TEST_F(reading, current_after_point_to_note_at_the_end) {
  make_member(3);
  read_index();
  read_index();
  std::uint8_t note[8];
  tsdlx::ENGNOT(&member, note);
  read_rest();
  ASSERT_EQ(tsdlx::ENGPNT(&member, note), 0);
  // This read makes record 1 the current one again. 'c' has to follow it and not fall back on
  // record 2, which was read last before the point.
  EXPECT_EQ(read_index(), 1);
  ASSERT_EQ(point(tsdlx::point_current), 0);
  EXPECT_EQ(read_rest(), (std::vector<int>{1, 2}));
}

TEST_F(reading, previous_before_any_read_answers_no_previous_record_and_stays_at_the_start) {
  make_member(3);
  // Spoiled on purpose: the 3 expected below can then only come from the refused point, which sets
  // the count anew.
  state.remaining = 0;
  EXPECT_EQ(point(tsdlx::point_previous), tsdlx::status_no_previous);
  EXPECT_EQ(state.remaining, 3);
  EXPECT_EQ(file_position(), 0);
  EXPECT_EQ(read_rest(), (std::vector<int>{0, 1, 2}));
}

TEST_F(reading, previous_after_the_first_record_answers_no_previous_record_and_changes_nothing) {
  make_member(3);
  read_index();
  const std::int32_t remaining = state.remaining;
  EXPECT_EQ(point(tsdlx::point_previous), tsdlx::status_no_previous);
  EXPECT_EQ(state.remaining, remaining);
  // The search for a previous record may move the file, so a search that finds none has to put it
  // back behind record 0, at byte 16.
  EXPECT_EQ(file_position(), record_length);
  EXPECT_EQ(read_rest(), (std::vector<int>{1, 2}));
}

// 'p' after reading records 0 .. read_before - 1: the next read delivers record read_before - 2.
class previous_point : public reading, public ::testing::WithParamInterface<int> {};

TEST_P(previous_point, next_read_delivers_the_record_before_the_one_read_last) {
  const int read_before = GetParam();
  constexpr int nobs = 5;
  make_member(nobs, 3);
  for (int k = 0; k < read_before; ++k) read_index();
  ASSERT_EQ(point(tsdlx::point_previous), 0);
  // After three reads record 2 was read last and record 1 comes next, so 5 - 1 = 4 records remain.
  // With records of 24 bytes the current position is 24 and the next one 48.
  EXPECT_EQ(state.remaining, nobs - (read_before - 2));
  EXPECT_EQ(state.current_position, (read_before - 2) * record_length);
  EXPECT_EQ(state.next_position, (read_before - 1) * record_length);
  std::vector<int> expected;
  for (int k = read_before - 2; k < nobs; ++k) expected.push_back(k);
  EXPECT_EQ(read_rest(), expected);
}

// Starts at 2 because one record read has no predecessor; that case is tested on its own above.
INSTANTIATE_TEST_SUITE_P(cases, previous_point, ::testing::Values(2, 3, 4, 5));

TEST_F(reading, previous_repeated_walks_backwards) {
  make_member(4);
  for (int k = 0; k < 4; ++k) read_index();
  ASSERT_EQ(point(tsdlx::point_previous), 0);
  // No read lies between the two points, yet the second steps back again: the first moves from
  // record 3 to record 2, the second to record 1. 'p' counts from the record pointed to, unlike a
  // repeated 'c'.
  ASSERT_EQ(point(tsdlx::point_previous), 0);
  EXPECT_EQ(read_index(), 1);
  ASSERT_EQ(point(tsdlx::point_previous), 0);
  EXPECT_EQ(read_index(), 0);
  EXPECT_EQ(point(tsdlx::point_previous), tsdlx::status_no_previous);
  EXPECT_EQ(read_rest(), (std::vector<int>{1, 2, 3}));
}

TEST_F(reading, previous_search_ends_when_the_position_is_no_record_start) {
  make_member(4);
  read_index();
  read_index();
  // Records start at 0, 16, 32 and 48, so no record start ever equals 4. The read after it takes
  // bytes 4 to 19 and leaves the file at 20.
  ASSERT_EQ(point(tsdlx::point_to_note, 4), 0);  // inside record 0
  ASSERT_EQ(read(), 0);                          // whatever lies there
  ASSERT_EQ(point(tsdlx::point_previous), tsdlx::status_no_previous);
  EXPECT_EQ(file_position(), 4 + record_length);  // put back where it was
}

TEST_F(reading, nothing_code_changes_nothing) {
  make_member(3);
  read_index();
  const tsdlx::member_state before = state;
  EXPECT_EQ(point(tsdlx::point_nothing), 0);
  // Compares the whole state at once, so a field this test does not name is covered too.
  EXPECT_EQ(std::memcmp(&before, &state, sizeof state), 0);
  EXPECT_EQ(read_rest(), (std::vector<int>{1, 2}));
}

TEST_F(reading, unknown_codes_are_refused_with_message100) {
  make_member(3);
  for (std::uint8_t code : {std::uint8_t{'x'}, std::uint8_t{'D'}, std::uint8_t{1}, std::uint8_t{0xFF}}) {
    // Cleared for each code, so the comparison below proves that this code gave exactly one
    // message.
    host.clear_messages();
    EXPECT_EQ(point(code), tsdlx::status_bad_point) << int(code);
    EXPECT_EQ(host.message_numbers(736), std::vector<int>{100});
  }
  // Four refused points later the member still stands at its first record.
  EXPECT_EQ(read_rest(), (std::vector<int>{0, 1, 2}));
}

// A reposition the host fails leaves the file wherever it stands: the failure is answered,
// the next reads deliver no record (they would deliver whatever record the file is at as if it
// were the one asked for), and a reposition that succeeds brings the member back.
struct seek_failure_case;

// The functions are public because the lambdas of the case table lie outside the class and cannot
// reach the protected helpers of the fixture.
class seek_failure : public reading, public ::testing::WithParamInterface<seek_failure_case> {
 public:
  std::int32_t point_code(std::uint8_t code, std::int32_t position = 0) { return point(code, position); }
  // A read whose file_read fails, so that it puts the file back at the record's start.
  std::int32_t failed_read() {
    files().fail_at(utility_op::read, 1);  // once
    return read();
  }
};

struct seek_failure_case {
  const char* title;
  int read_before;  // records read first
  std::function<std::int32_t(seek_failure&)> reposition;
  // Counted from 1, starting when the failure is set. For 'p' with a record to find, seek 1 is the
  // rewind of the search and seek 2 goes to the record found.
  std::uint64_t failing_seek;  // which seek of the reposition fails
  std::int32_t answer;
};

TEST_P(seek_failure, no_record_is_delivered_until_a_reposition_succeeds) {
  const seek_failure_case& c = GetParam();
  make_member(4);
  for (int k = 0; k < c.read_before; ++k) ASSERT_EQ(read_index(), k);
  const std::vector<char> before = buffer;
  files().fail_at(utility_op::seek, c.failing_seek);
  EXPECT_EQ(c.reposition(*this), c.answer);
  // From here on the file works again, so the refused reads below come from what the member
  // remembers and not from the host.
  files().clear_failures();
  EXPECT_TRUE(host.log_contains("input or output operation failed"));
  // Two attempts, because the first refused read must not lift the block.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(read(), tsdlx::status_engine_message);
    EXPECT_EQ(buffer, before) << "nothing is delivered";
  }
  EXPECT_STREQ(message_area,
               "The member could not be positioned: no observation is read until it is positioned again.");
  // A successful reposition is what ends the block; after it all four records come, whatever was
  // read before the failure.
  ASSERT_EQ(point(tsdlx::point_rewind), 0);
  EXPECT_EQ(read_rest(), (std::vector<int>{0, 1, 2, 3}));
}

// In the case with no previous record the answer stays status_no_previous although putting the
// file back fails; only the refused reads afterwards show it. The note position 16 is the start of
// record 1.
const seek_failure_case seek_failure_cases[] = {
    {"rewind", 2, [](seek_failure& t) { return t.point_code(tsdlx::point_rewind); }, 1, standin::utility_error_seek},
    {"rewind at the end", 4, [](seek_failure& t) { return t.point_code(tsdlx::point_rewind); }, 1,
     standin::utility_error_seek},
    {"point to a note", 3, [](seek_failure& t) { return t.point_code(tsdlx::point_to_note, 16); }, 1,
     standin::utility_error_seek},
    {"current record", 2, [](seek_failure& t) { return t.point_code(tsdlx::point_current); }, 1,
     standin::utility_error_seek},
    {"previous: the search's rewind", 3, [](seek_failure& t) { return t.point_code(tsdlx::point_previous); }, 1,
     standin::utility_error_seek},
    {"previous: the seek to the record found", 3, [](seek_failure& t) { return t.point_code(tsdlx::point_previous); },
     2, standin::utility_error_seek},
    {"previous with none: the file put back", 1, [](seek_failure& t) { return t.point_code(tsdlx::point_previous); }, 1,
     tsdlx::status_no_previous},
    {"a failed read, then its record's start", 2, [](seek_failure& t) { return t.failed_read(); }, 1,
     tsdlx::status_engine_message},
};

// Test names may hold only letters, digits and underscores and must differ, so the titles are
// converted. "previous: the search's rewind" becomes previous__the_search_s_rewind.
INSTANTIATE_TEST_SUITE_P(cases, seek_failure, ::testing::ValuesIn(seek_failure_cases), [](const auto& info) {
  std::string name = info.param.title;
  // The cast below is needed because isalnum is undefined for a negative char.
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// A tell or a read that fails during the search of 'p' is a failure, not the absence of a
// previous record: it is answered as one, and the file is put back where it was.
TEST_F(reading, previous_search_broken_off_by_the_file_is_a_failure) {
  const struct {
    utility_op op;
    std::uint64_t nth;
  } cases[] = {{utility_op::tell, 1}, {utility_op::tell, 2}, {utility_op::tell, 3}, {utility_op::read, 1}};
  for (const auto& c : cases) {
    // Names the failing round in one number: the operation times ten plus the call that fails.
    SCOPED_TRACE(static_cast<int>(c.op) * 10 + static_cast<int>(c.nth));
    make_member(4);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(read_index(), k);
    // Without this the log check below could be met by the failure of an earlier round.
    host.clear_log();
    files().fail_at(c.op, c.nth);
    EXPECT_EQ(point(tsdlx::point_previous), tsdlx::status_engine_message);
    files().clear_failures();
    EXPECT_TRUE(host.log_contains("input or output operation failed"));
    EXPECT_GT(member.message_length, 1);
    // Three records of 16 bytes were read, so the file must be back at 48, and the next read
    // delivers record 3 as if 'p' had not been tried.
    EXPECT_EQ(file_position(), 3 * record_length);
    EXPECT_EQ(read_rest(), (std::vector<int>{3}));
    tsdlx::file_close(state.observation_file, 0);
    // Clears the file pointer and the positions for the next round, and keeps TearDown from
    // closing the last file again. The member still points to this same object.
    state = tsdlx::member_state{};
    member.message_length = 0;
  }
}

// ---- Failures of memory and of the file --------------------------------------------------

TEST_F(reading, no_memory_for_the_work_area_answers_message81_and_loses_nothing) {
  make_member(3);
  read_index();
  host.pools().fail_at(1);
  void* record = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(tsdlx::ENGRED(&member, &record), tsdlx::status_no_memory);
  EXPECT_EQ(host.message_numbers(736), std::vector<int>{81});
  // One of three records is read; the failed call must not count as a second, or record 1 would be
  // lost.
  EXPECT_EQ(state.remaining, 2);
  host.pools().clear_failures();
  EXPECT_EQ(read_rest(), (std::vector<int>{1, 2}));
}

TEST_F(reading, read_failure_delivers_nothing_and_answers_an_error) {
  make_member(3);
  read_index();
  std::vector<char> before = buffer;
  files().fail_at(utility_op::read, 1);
  const std::int32_t code = read();
  EXPECT_EQ(code, tsdlx::status_engine_message);
  EXPECT_NE(code, end_of_data);
  // A record must reach the member's buffer only when it was read whole, so the caller keeps the
  // values it had.
  EXPECT_EQ(buffer, before);  // the record buffer still holds record 0
  EXPECT_GT(member.message_length, 1);
  EXPECT_STRNE(message_area, "");
  EXPECT_TRUE(host.log_contains("input or output operation failed"));
  EXPECT_EQ(read_rest(), (std::vector<int>{1, 2}));  // the member is where it was
}

TEST_F(reading, short_record_at_the_end_is_not_delivered) {
  make_member(3);
  const double half = 900.0;
  ASSERT_EQ(tsdlx::file_seek(state.observation_file, tsdlx::file_position_end), 0);
  ASSERT_EQ(tsdlx::file_write(state.observation_file, &half, 8), 0);  // half a record more
  ASSERT_EQ(tsdlx::file_seek(state.observation_file, 0), 0);
  // The count is raised along with the file, otherwise reading would stop after three records and
  // never meet the short one. Record 3 would need bytes 48 to 63, and the file ends after byte 55.
  member.nobs = state.remaining = 4;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(read_index(), k);
  const std::vector<char> before = buffer;
  EXPECT_EQ(read(), tsdlx::status_engine_message);  // half a record is no record
  EXPECT_EQ(buffer, before);
}

// The failure comes while two records remain. An answer of end of data would cut the member short
// without a sign, so the status must differ and both records must still follow.
TEST_F(reading, tell_failure_is_an_error_not_the_end) {
  make_member(3);
  read_index();
  files().fail_at(utility_op::tell, 1);
  EXPECT_EQ(read(), tsdlx::status_engine_message);
  EXPECT_EQ(read_rest(), (std::vector<int>{1, 2}));
}

// Runs through delivered records, the end of data and a failed read in turn, since each of them
// leaves ENGRED by another way.
TEST_F(reading, work_area_is_freed_on_every_path) {
  make_member(2);
  read_rest();
  read();
  point(tsdlx::point_rewind);
  files().fail_at(utility_op::read, 1);
  read();
  EXPECT_EQ(host.work_pool()->live_count(), 0u);
}

// A member of the shell's has a pool: ENGRED takes its work area from it once and keeps it in
// the member state, taking a new one only for longer records; a failure to get it is message
// 81 and loses nothing.
TEST_F(reading, member_with_a_pool_keeps_one_work_area) {
  standin::checked_pool* pool = host.pools().create_unchecked("member", false);
  member.pool = pool;
  make_member(4);
  host.pools().fail_at(1);
  void* record = nullptr;
  EXPECT_EQ(tsdlx::ENGRED(&member, &record), tsdlx::status_no_memory);
  EXPECT_EQ(host.message_numbers(736), std::vector<int>{81});
  // Must stay null after the failure, so that the next call asks for the area again.
  EXPECT_EQ(state.read_area, nullptr);
  host.pools().clear_failures();

  EXPECT_EQ(read_index(), 0);
  void* area = state.read_area;
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(state.read_area_length, 16);
  // Taken after the first read, which makes the one allocation; the reads and the rewind that
  // follow must add none.
  const std::uint64_t allocations = host.pools().allocations();
  EXPECT_EQ(read_rest(), (std::vector<int>{1, 2, 3}));
  point(tsdlx::point_rewind);
  EXPECT_EQ(read_index(), 0);
  EXPECT_EQ(host.pools().allocations(), allocations);  // no allocation per record
  EXPECT_EQ(state.read_area, area);
  EXPECT_EQ(pool->live_count(), 1u);

  // Described anew with longer records: a new area, the old one given back.
  tsdlx::file_close(state.observation_file, 0);
  // Only the file is dropped and not the whole state: the area of 16 bytes has to survive so that
  // the longer records find it too small.
  state.observation_file = nullptr;
  make_member(3, 5);
  EXPECT_EQ(read_index(), 0);
  EXPECT_EQ(state.read_area_length, 40);
  // Still one block: the area of 40 bytes has replaced the one of 16, and has not joined it.
  EXPECT_EQ(pool->live_count(), 1u);
  EXPECT_EQ(read_rest(), (std::vector<int>{1, 2}));
  // The member lets go of the pool before it is destroyed. The area in the state came from that
  // pool, so no read may follow.
  member.pool = nullptr;
  host.pools().destroy(pool);
}

// ---- Member existence ------------------------------------------------------------------------

class existence : public ::testing::Test {
 protected:
  existence() {
    tsdlx::g_module.host = host.context();
    directory = tsdlx_test::make_unique_directory("tsdlx_member_exists");
    std::memcpy(library.library_fileref, "TESTLIB ", 8);
    const std::string path = directory.string();
    tsdlx::assign_fileref(library.library_fileref, nullptr, "DISK    ", path.c_str(),
                          static_cast<std::int32_t>(path.size()), 0);
  }
  ~existence() override {
    tsdlx::member_file_index_release(&library);
    EXPECT_EQ(host.engine_pool()->live_count(), 0u);
    std::error_code error;
    std::filesystem::remove_all(directory, error);
    EXPECT_TRUE(host.faults().empty());
  }
  void touch(const std::string& name) { std::ofstream(directory / name) << "x"; }
  void list(std::vector<std::string> names) {
    listed = std::move(names);
    nodes.assign(listed.size(), tsdlx::member_list_node{});
    for (std::size_t i = 0; i < listed.size(); ++i) {
      nodes[i].name = listed[i].data();
      nodes[i].next = i + 1 < listed.size() ? &nodes[i + 1] : nullptr;
    }
    library.member_list = nodes.empty() ? nullptr : nodes.data();
  }
  std::int32_t exists(const std::string& name, const char* type = "DATA    ", int length = -1) {
    tsdlx::member_query query{};
    std::memset(query.name.text, ' ', sizeof query.name.text);
    std::memcpy(query.name.text, name.data(), std::min<std::size_t>(name.size(), 32));
    query.name.length = static_cast<std::int16_t>(length >= 0 ? length : static_cast<int>(name.size()));
    std::memcpy(query.member_type, type, 8);
    return tsdlx::member_exists(&library, &query);
  }

  standin::host host;
  std::filesystem::path directory;
  tsdlx::library_state library{};
  std::vector<std::string> listed;
  std::vector<tsdlx::member_list_node> nodes;
};

TEST_F(existence, listed_members_exist_under_their_listed_names) {
  // The files answer, not the list: a listed member whose files are gone is gone.
  for (const char* name : {"monthly", "QUARTER", "LONGNAME12"}) {
    touch(std::string(name) + ".DAT");
    touch(std::string(name) + ".idx");
  }
  list({"monthly", "QUARTER", "LONGNAME12"});
  struct {
    const char* name;
    std::int32_t expected;
  } cases[] = {
      {"MONTHLY", 0},
      {"monthly", 0},
      {"MONTHLY ", 0},
      {"QUARTER", 0},
      {"LONGNAME", 0},  // the listing shows it by its first 8 characters
      {"MONTH", tsdlx::status_member_absent},
      {"MONTHLYX", tsdlx::status_member_absent},
      {"ANNUAL", tsdlx::status_member_absent},
  };
  for (const auto& c : cases) EXPECT_EQ(exists(c.name), c.expected) << c.name;
}

TEST_F(existence, other_types_and_empty_names_do_not_exist) {
  list({"MONTHLY"});
  EXPECT_EQ(exists("MONTHLY", "VIEW    "), tsdlx::status_member_absent);
  EXPECT_EQ(exists("MONTHLY", "CATALOG "), tsdlx::status_member_absent);
  // The text still reads MONTHLY here; the length of 0 alone makes the name empty.
  EXPECT_EQ(exists("MONTHLY", "DATA    ", 0), tsdlx::status_member_absent);
  EXPECT_EQ(exists("        ", "DATA    "), tsdlx::status_member_absent);
}

TEST_F(existence, unlisted_database_of_the_directory_exists) {
  // Without a listing the directory decides, and a database needs both its .DAT and its .idx file.
  // noindex lacks the second and other lacks the first, so neither exists.
  touch("annual.DAT");
  touch("annual.idx");
  touch("noindex.DAT");
  touch("other.TXT");
  touch("other.idx");
  EXPECT_EQ(exists("ANNUAL"), 0);
  EXPECT_EQ(exists("NOINDEX"), tsdlx::status_member_absent);
  EXPECT_EQ(exists("OTHER"), tsdlx::status_member_absent);
  EXPECT_EQ(exists("MISSING"), tsdlx::status_member_absent);
  // A listing that does not name the member must not end the search: the files in the directory
  // still count.
  list({"elsewhere"});
  EXPECT_EQ(exists("ANNUAL"), 0);
}

}  // namespace
