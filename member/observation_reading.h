// Reading and positioning an open member: ENGRED hands out the next record of the member's
// observation file, ENGNOT notes the record read last and ENGPNT repositions. None of them calls the
// DLX API; they work on the observation file through the host's utility-file services and on
// the member state.
#pragma once

#include <cstdint>

#include "host/status.h"
#include "engine/host_requests.h"
#include "engine/member_record.h"

namespace tsdlx {

// Delivers the next record: copies it from the observation file into the member record's
// record buffer and stores the buffer's address into *record_pointer. Answers 0; 0x801 at the
// end of the member; 0x80000803 when no work area could be had (message 81); 0x80000805 when
// the observation file could not be read (the host's reason reported, a text in the member's
// message area, nothing delivered).
std::int32_t ENGRED(member_record* member, void** record_pointer);

// Writes the 8-byte note of the record read last (code 0, then its position). Answers 0.
std::int32_t ENGNOT(member_record* member, void* note_area);

// Repositions by a point request (a code byte, 3 bytes not examined, a 32-bit position used by
// code 0). Answers the file_seek result; 0x1C801 when 'p' finds no previous record;
// 0x8041F80B for an unknown code (message 100).
std::int32_t ENGPNT(member_record* member, const void* point_request);

// Gives ENGRED's work area, kept in the member state, back to the member pool; for whatever
// clears or frees a member state (a new open of the record, the close of a listed member).
void release_read_area(member_record* member);

}  // namespace tsdlx
