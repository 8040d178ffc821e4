// The shell's observation entries: read, position, note, rewind, record buffer and write.
#include <cstring>

#include "host/services.h"
#include "shell/shell_entries.h"

namespace tsdlx {
namespace {

// These three requests are constants shared by all members; the engine is handed their address for
// moves that need nothing from the caller. The first one also serves shell_rewind_member.
constexpr point_request request_first = {point_rewind, {}, 0};
constexpr point_request request_previous = {point_previous, {}, 0};
constexpr point_request request_current = {point_current, {}, 0};

// The size includes the NUL, six letters plus one, because the log calls below pass text lengths
// that count it. The engine name is passed the same way, as 8 + 1 = 9 bytes.
constexpr char note_routine_name[] = "ENGNOT";
static_assert(sizeof note_routine_name == 7);

// Checks the whole chain from request to handle, member, attributes and shell, and answers null at
// the first missing link. Callers depend on this: after a non-null answer they follow
// member->attributes->shell without testing it again.
member_record* request_member(const observation_request* request) {
  if (!request || !request->handle) return nullptr;
  member_record* member = request->handle->member;
  return member && member->attributes && member->attributes->shell ? member : nullptr;
}

// Passes the code through unchanged, so it can wrap a return; text is logged only for
// status_engine_message.
std::int32_t with_fallback(member_record* member, std::int32_t code) {
  if (code == status_engine_message) engine_message_fallback(member);
  return code;
}

// Positions the member as the request's mode says; the write entry takes mode 0 as "none".
std::int32_t position_by_mode(shell_record* shell, member_record* member, observation_request* request,
                              bool write_entry) {
  const routine_table& r = shell->routines;
  switch (request->mode) {
    case 0: return write_entry ? status_ok : status_bad_mode;
    case mode_first: return r.engpnt(member, &request_first);
    // A null position is accepted and leaves the member where it is.
    case mode_point: return request->position ? r.engpnt(member, request->position) : status_ok;
    case mode_refused_3: return status_unsupported;
    case mode_key: {
      // Both the flag and the routine are needed, since the pointer is called directly below.
      if (!shell->extension_flag || !r.extension_a) return status_unsupported;
      // Extension routine A gets the key and the member's note area, and that same area is then
      // the point request for ENGPNT. If A fails, ENGPNT must not run on whatever the area holds.
      const std::int32_t code = r.extension_a(member, request->key, member->note_area);
      return code != status_ok ? code : r.engpnt(member, member->note_area);
    }
    case mode_previous: return r.engpnt(member, &request_previous);
    case mode_current: return r.engpnt(member, &request_current);
    case mode_next:
    // No engine call is made: the transfer that follows works from where the member already
    // stands.
    case mode_next_11: return status_ok;
    default: return status_bad_mode;
  }
}

// The common tail of read observation (and of observation write): the record pointer, the
// note and the answer.
std::int32_t note_after_transfer(shell_record* shell, member_record* member, observation_request* request) {
  // Cleared first, so that a request reused by the host does not keep an old note when the shell
  // takes none. The note area also holds the target in mode 4, so it may be overwritten only after
  // positioning and transfer are done.
  request->note = nullptr;
  if (!shell->note_flag) return status_ok;
  request->note = member->note_area;
  return note_member(shell, member, request);
}

}  // namespace

std::int32_t note_member(shell_record* shell, member_record* member, observation_request* request) {
  const routine_table& r = shell->routines;
  if (!r.engnot) {
    write_log_message(2, note_routine_name, sizeof note_routine_name, shell->engine_name, engine_name_length + 1);
    return status_unsupported;
  }
  const std::int32_t code = r.engnot(member, request->note);
  // B gets the address of the request's key, whereas A gets the key itself, so B can replace it.
  if (shell->extension_flag && r.extension_b) return r.extension_b(member, request->note, &request->key);
  return code;
}

// Positions, reads, then notes, stopping at the first failure. Mode 5, for example, calls ENGPNT
// with request_previous, then ENGRED, then the note step; mode 9 goes straight to ENGRED.
std::int32_t shell_read_observation(observation_request* request) {
  member_record* member = request_member(request);
  if (!member) return status_library_unassigned;
  shell_record* shell = member->attributes->shell;
  std::int32_t code = position_by_mode(shell, member, request, false);
  if (code != status_ok) return with_fallback(member, code);
  // The engine receives the address of the record field and so supplies a pointer.
  code = shell->routines.engred(member, &request->record);
  if (code != status_ok) return with_fallback(member, code);
  return with_fallback(member, note_after_transfer(shell, member, request));
}

// Moves without reading or noting. Mode 0 is refused here, as it is for a read.
std::int32_t shell_position_member(observation_request* request) {
  member_record* member = request_member(request);
  if (!member) return status_library_unassigned;
  return position_by_mode(member->attributes->shell, member, request, false);
}

std::int32_t shell_note_position(observation_request* request) {
  member_record* member = request_member(request);
  if (!member) return status_library_unassigned;
  shell_record* shell = member->attributes->shell;
  if (!shell->note_flag) {
    write_log_message(2, note_routine_name, sizeof note_routine_name, shell->engine_name, engine_name_length + 1);
    return status_unsupported;
  }
  // A note area supplied by the caller is kept; the member's own is only the default. After a read
  // or write, note_after_transfer uses the member's area regardless.
  if (!request->note) request->note = member->note_area;
  return note_member(shell, member, request);
}

// A handle without a complete member is not an error here: the answer is status_ok and the
// caller's record_length stays untouched.
std::int32_t shell_rewind_member(host_member_handle* handle, std::int32_t* record_length) {
  member_record* member = handle ? handle->member : nullptr;
  if (!member || !member->attributes || !member->attributes->shell) return status_ok;
  if (record_length) *record_length = member->attributes->record_length;
  member->attributes->shell->routines.engpnt(member, &request_first);
  return status_ok;
}

// Publishes the attribute record's buffer pointer in the host's handle. The write entry takes its
// data from that handle field, so the handle must be refreshed whenever the member's buffer is
// replaced.
std::int32_t shell_record_buffer(host_member_handle* handle) {
  member_record* member = handle ? handle->member : nullptr;
  if (!member || !member->attributes) return status_ok;
  handle->record_buffer = member->attributes->record_buffer;
  return status_ok;
}

// An engine without ENGWRT (this one) cannot write: the request is refused before anything
// moves.
std::int32_t shell_observation_write(observation_request* request) {
  member_record* member = request_member(request);
  if (!member) return status_library_unassigned;
  shell_record* shell = member->attributes->shell;
  if (!shell->routines.engwrt) return status_unsupported;
  // With true, mode 0 passes without moving the member; the other modes act as they do for a read.
  std::int32_t code = position_by_mode(shell, member, request, true);
  if (code != status_ok) return with_fallback(member, code);
  // The data comes from the handle's record buffer, not from request->record, which ENGRED sets on
  // a read.
  code = shell->routines.engwrt(member, request->handle->record_buffer, nullptr);
  if (code != status_ok) return with_fallback(member, code);
  return with_fallback(member, note_after_transfer(shell, member, request));
}

}  // namespace tsdlx
