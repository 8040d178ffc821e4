// The member routines of the library: opening a member (also listing the library's members)
// and closing it. Both are slots of the engine routine table.
#pragma once

#include <cstdint>

#include "dlx/dlxapi.h"
#include "engine/close_modes.h"
#include "engine/library_state.h"
#include "engine/member_message.h"
#include "engine/member_record.h"
#include "engine/open_modes.h"

namespace tsdlx {

// Opens a member: in a listing first lists the library directory's databases into the member
// list; opens the member's database, scans its series through the series filter and settles
// the member's frequency, range, number of observations and variables, stamps and label.
// Answers 0; 0x801 when a listing has no further member; 0x80000803 when memory runs out;
// 0x80000805 with a text in the member's message area; 0x80403808 when there is no database
// directory or the database does not open; 0x80403809 or 0x8041F828 when a named member has
// no usable series; 0x80403828 for an open mode the engine does not serve. In a listing a
// member without usable series answers 0 with nothing counted, and an empty directory 0x801.
// Modes above 3 only stamp and label the record.
std::int32_t ENGOPN(member_record* member, std::int32_t mode, void* unused1, void* unused2);

// Closes a member: close modes 0, 4 and 5 close the database and the member's scratch files;
// mode 5 with w 15 also frees the member list; other modes do nothing.
// Answers 0.
std::int32_t ENGCLS(member_record* member, std::int32_t w, std::int32_t close_mode, void* unused);

// Closes the member state's two scratch files, each once: the pointers are cleared so that a
// later close does not hand the host a file it has already closed. A close the host fails is
// reported and its file kept among the library's unclosed files (close_scratch_file); the
// answer is then that close's result, else 0. A null state is accepted.
std::int32_t close_scratch_files(library_state* library, member_state* state);

// ---- Shared by the member open and its range computation --------------------------------

// put_member_text (engine/member_message.h) puts the error texts into the message area.

// Settles the member's frequency, first and last period, alignment, number of variables and
// number of observations from `record` (the first series that passed the series filter) and
// the rest of the series scan, which reuses `record`. *frequency is the member's frequency on
// entry and may be lowered by FORCE=FREQ. Answers 0, or the failing status with its text in
// the message area (0x80000805).
std::int32_t settle_member_range(member_record* member, library_state* state, DLXRECORD* record,
                                 const char* database_path, std::int32_t* frequency);

}  // namespace tsdlx
