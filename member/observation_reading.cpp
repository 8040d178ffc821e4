// Reading and positioning an open member on its observation file.
//
// Positions are the host's utility-file positions as file_tell reports them; the engine only
// compares them and hands them back to file_seek, it never computes one. The member state
// keeps the start of the record read last (current position), the position after it (next
// position), the stop position (the start of the last record, set during sequential reading)
// and the number of records left (remaining).
#include "member/observation_reading.h"

#include <cstring>

#include "host/services.h"
#include "engine/library_state.h"
#include "engine/host_requests.h"
#include "text/string_kit.h"
#include "engine/member_message.h"
#include "engine/engine_messages.h"

namespace tsdlx {
namespace {

constexpr std::int32_t outselect_record_length = 112;

// Bytes of one record of the member's observation file.
std::int32_t record_length_of(const member_record* member) {
  const auto* library = static_cast<const library_state*>(member->library);
  if (library && library->outselect == 1) return outselect_record_length;
  return 8 * member->nvars;
}

// file_tell into a 32-bit position. Answers the service's result; the position is stored on 0
// and also at the end of the file (0x801), where the host reports it as well. A position that
// a note cannot hold counts as a failure of its own.
constexpr std::int32_t position_too_large = -1;
std::int32_t tell_position(void* file, std::int32_t* position) {
  std::int64_t where = -1;
  const std::int32_t result = file_tell(file, &where);
  if (result != 0 && result != status_no_more) return result;
  if (where > 0x7FFFFFFF) return position_too_large;
  if (where >= 0) *position = static_cast<std::int32_t>(where);
  return result;
}

// Reads one record of `length` bytes and throws it away, through a small buffer of its own,
// so that stepping through the file needs no memory from the host.
std::int32_t skip_record(void* file, std::int32_t length) {
  char buffer[512];
  while (length > 0) {
    const std::int32_t part =
        length < static_cast<std::int32_t>(sizeof buffer) ? length : static_cast<std::int32_t>(sizeof buffer);
    const std::int32_t result = file_read(file, buffer, part);
    if (result != 0) return result;
    length -= part;
  }
  return 0;
}

// Positions the observation file for the member. When the host cannot, where the file stands
// is no longer known: the failure is reported and the member delivers no record until a later
// reposition succeeds, since the next read would otherwise hand out whatever record the file
// happens to be at as if it were the one asked for. Answers the seek's result.
std::int32_t reposition(member_state* state, std::int64_t position) {
  const std::int32_t result = file_seek(state->observation_file, position);
  if (result != 0) {
    state->position_lost = 1;
    report_io_error(result);
  }
  return result;
}

// Moves the file back to where a tell found it: `told` is that tell's result, `where` its position.
void restore_position(member_state* state, std::int32_t told, std::int32_t where) {
  reposition(state, told == 0 ? static_cast<std::int64_t>(where) : file_position_end);
}

// A position search that the host's file services broke off: the failure is reported and the
// member told why; the answer is the engine-message status.
std::int32_t search_failed(member_record* member, std::int32_t result) {
  if (result != position_too_large) report_io_error(result);
  put_member_text(member, "The record before the one read last could not be found: the observation file failed.");
  return status_engine_message;
}

// 'p': positions the file at the start of the record before the one read last. The file is
// rewound and stepped through record by record, each position asked of file_tell, until the
// position of the record read last comes up; the position seen just before it is the record
// wanted. At most nobs + 1 positions are examined. When there is no such record the file is
// put back where it was and 0x1C801 is answered; when a tell or a read of the search fails,
// it is put back too, and the failure is answered (it is not the absence of a record).
std::int32_t point_previous_record(member_record* member, member_state* state) {
  void* file = state->observation_file;
  std::int32_t here = 0;
  const std::int32_t told = tell_position(file, &here);
  if (told != 0 && told != status_no_more) return search_failed(member, told);
  if (told == 0 && here == 0) {
    state->remaining = member->nobs;
    return status_no_previous;
  }
  if (state->current_position == 0) {  // the record read last is the first one
    restore_position(state, told, here);
    return status_no_previous;
  }

  const std::int32_t seek = reposition(state, 0);
  if (seek != 0) return seek;
  const std::int32_t length = record_length_of(member);
  std::int32_t before = -1;  // start of the record ahead of the one examined
  std::int32_t failure = 0;
  for (std::int32_t index = 0; index <= member->nobs; ++index) {
    std::int32_t position = 0;
    const std::int32_t where = tell_position(file, &position);
    if (where != 0) {
      if (where != status_no_more) failure = where;
      break;
    }
    if (position == state->current_position) {
      if (before < 0) break;
      const std::int32_t result = reposition(state, before);
      if (result != 0) return result;
      state->position_lost = 0;
      state->remaining = member->nobs - (index - 1);
      state->current_position = before;
      state->next_position = position;
      return result;
    }
    if (position > state->current_position) break;  // passed it: not a record start
    before = position;
    const std::int32_t skipped = skip_record(file, length);
    if (skipped != 0) {
      if (skipped != status_no_more) failure = skipped;
      break;
    }
  }
  restore_position(state, told, here);
  return failure != 0 ? search_failed(member, failure) : status_no_previous;
}

// 'c': the record read last is delivered again by the next read. When a record was delivered
// since the file was last positioned there, it is counted as left to read once more; without
// that the stop position would be set one record early and the member's last record lost.
std::int32_t point_current_record(member_record* member, member_state* state) {
  void* file = state->observation_file;
  std::int32_t here = 0;
  const std::int32_t told = tell_position(file, &here);
  const std::int32_t result = reposition(state, state->current_position);
  if (result != 0) return result;
  state->position_lost = 0;
  const bool moved_on = told != 0 || here != state->current_position;
  if (moved_on && state->remaining < member->nobs) ++state->remaining;
  return result;
}

// ENGRED's work area, into which a record is read before it is delivered (a failed read must
// leave the record buffer as it was). One area serves every read of a member: it comes from
// the member's pool, stays in the member state and goes with the pool, and is taken again only
// when the records grow longer (a member described anew). A member record without a pool of
// its own gets an area from the work pool for the one read, given back when the read ends.
struct read_work_area {
  void* area = nullptr;
  std::int32_t bytes = 0;
  bool for_this_read = false;

  bool take(member_record* member, std::int32_t length) {
    bytes = length > 0 ? length : 1;
    member_state* state = member->state;
    if (!member->pool || !state) {
      for_this_read = true;
      area = pool_allocate(work_pool(), bytes, pool_flags_task_zero);
      return area != nullptr;
    }
    if (!state->read_area || state->read_area_length < bytes) {
      void* fresh = pool_allocate(member->pool, bytes, pool_flags_task_zero);
      if (!fresh) return false;
      if (state->read_area) pool_free(member->pool, state->read_area, state->read_area_length, pool_flags_plain);
      state->read_area = fresh;
      state->read_area_length = bytes;
    }
    area = state->read_area;
    return true;
  }
  void end_of_read() {
    if (for_this_read && area) pool_free(work_pool(), area, bytes, pool_flags_unsized);
    area = nullptr;
  }
};

}  // namespace

std::int32_t ENGRED(member_record* member, void** record_pointer) {
  const std::int32_t length = record_length_of(member);
  read_work_area work_area;
  if (!work_area.take(member, length)) {
    issue_message(engine_message_table, message_no_memory_for_read);
    return status_no_memory;
  }
  void* work = work_area.area;
  if (record_pointer) *record_pointer = member->record_buffer;

  std::int32_t answer = status_no_more;
  member_state* state = member->state;
  do {
    if (!state || !state->observation_file || !member->record_buffer || length <= 0) {
      put_member_text(member, "The member has no observation file to read.");
      answer = status_engine_message;
      break;
    }
    void* file = state->observation_file;
    if (state->position_lost) {
      put_member_text(member,
                      "The member could not be positioned: no observation is read until it is positioned again.");
      answer = status_engine_message;
      break;
    }

    // In sequential reading, the start of the last record left becomes the stop position.
    if (state->remaining == 1 && state->pointed_flag != 1) {
      state->stop_pair[0] = state->saved_word;
      state->stop_pair[1] = state->next_position;
    }

    std::int32_t position = 0;
    const std::int32_t told = tell_position(file, &position);
    if (told == position_too_large) {
      put_member_text(member, "The observation file of the member is too large to be read.");
      answer = status_engine_message;
      break;
    }
    if (told == status_no_more) {
      state->remaining = 0;
      break;
    }
    if (told != 0) {
      // The host cannot say where the file stands: that is a failure, not the end of the data.
      report_io_error(told);
      put_member_text(member, "The position in the observation file of the member could not be obtained.");
      answer = status_engine_message;
      break;
    }
    if (position == 0) state->remaining = member->nobs;

    const std::int32_t stop = state->stop_pair[1];
    if (stop > 0 && stop < position) break;

    if (state->remaining <= 0 && state->pointed_flag == 1) {
      if (position == state->next_position || (stop > 0 && stop == position)) {
        state->remaining = 1;
      } else {
        break;
      }
    }

    const std::int32_t read = file_read(file, work, length);
    if (read == status_no_more) {
      state->remaining = 0;
      break;
    }
    if (read != 0) {
      // The record is not valid: nothing is delivered, and the file is put back at its start
      // so that the member stays where it was.
      report_io_error(read);
      reposition(state, position);
      put_member_text(member, "The observation file of the member could not be read.");
      answer = status_engine_message;
      break;
    }

    std::int32_t after = -1;  // stays -1 when the host cannot say where the file stands
    tell_position(file, &after);
    state->next_position = after;
    state->current_position = position;
    std::memcpy(member->record_buffer, work, static_cast<std::size_t>(length));
    if (state->remaining > 0) --state->remaining;
    answer = status_ok;
  } while (false);

  work_area.end_of_read();
  return answer;
}

void release_read_area(member_record* member) {
  member_state* state = member ? member->state : nullptr;
  if (!state || !state->read_area) return;
  if (member->pool) pool_free(member->pool, state->read_area, state->read_area_length, pool_flags_plain);
  state->read_area = nullptr;
  state->read_area_length = 0;
}

std::int32_t ENGNOT(member_record* member, void* note_area) {
  if (!note_area) return status_ok;
  std::int32_t note[2] = {0, 0};
  if (member->state) {
    note[0] = member->state->note_code;
    note[1] = member->state->current_position;
  }
  std::memcpy(note_area, note, sizeof note);
  return status_ok;
}

std::int32_t ENGPNT(member_record* member, const void* point_request_bytes) {
  const auto* request = static_cast<const point_request*>(point_request_bytes);
  member_state* state = member->state;
  const std::uint8_t code = request ? request->code : 0xFF;
  const bool known = code == point_rewind || code == point_nothing || code == point_current || code == point_previous ||
                     code == point_to_note;
  if (!known) {
    issue_message(engine_message_table, message_unknown_position_request);
    return status_bad_point;
  }
  if (code == point_nothing) return status_ok;
  if (!state || !state->observation_file) {
    put_member_text(member, "The member has no observation file to position.");
    return status_engine_message;
  }
  switch (code) {
    case point_rewind: {
      const std::int32_t result = reposition(state, 0);
      if (result == 0) {
        state->current_position = 0;
        state->remaining = member->nobs;
        state->pointed_flag = 0;
        state->position_lost = 0;
      }
      return result;
    }
    case point_current: return point_current_record(member, state);
    case point_previous: return point_previous_record(member, state);
    default: {  // a note: code 0 and a position
      std::int32_t position = 0;
      std::memcpy(&position, reinterpret_cast<const char*>(request) + 4, sizeof position);
      const std::int32_t result = reposition(state, position);
      if (result != 0) return result;
      state->position_lost = 0;
      // The noted record must be readable even when reading had reached the end.
      if (position == 0) {
        state->remaining = member->nobs;
      } else if (state->remaining < 1) {
        state->remaining = 1;
      }
      state->current_position = position;
      state->pointed_flag = 1;
      return result;
    }
  }
}

}  // namespace tsdlx
