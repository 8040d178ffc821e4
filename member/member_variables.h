// Describing an open member's variables (ENGNAM) and the records it hands back to the shell:
// the name list (its second argument) and the position list of the member record. ENGNAM also
// produces the member's whole observation file before it returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dlx/dlxapi.h"
#include "engine/library_state.h"
#include "engine/member_record.h"

namespace tsdlx {

// Describes the variables of an open member and builds its observation file: the data layout
// (DATE and one numeric variable per selected series) or, with OUTSELECT=ON, the description
// layout. Answers 0; 0x80000803 when memory is short (messages 80, 120, 121, or the host's
// report); 0x80403809 when no selected series is found; 0x80000805 with a text in the
// member's message area when a scratch file cannot be made, written or read, a column cannot
// be loaded, or another member's open has taken the database. Never a positive code.
std::int32_t ENGNAM(member_record* member, void* name_list);

}  // namespace tsdlx
