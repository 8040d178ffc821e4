// Describing an open member's variables (ENGNAM) and the records it hands back to the shell:
// the name list (its second argument) and the position list of the member record. ENGNAM also
// produces the member's whole observation file before it returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dlx/dlxapi.h"
#include "library/library_state.h"
#include "member/member_record.h"

namespace tsdlx {

// One entry of the name list, the shell's block of nvars x 16 bytes (zero-filled, member
// pool): the first 8 bytes of the variable's blank-padded name and its type byte.
struct name_list_entry {
  char name[8];           // 0 blank-padded, no NUL
  std::uint8_t type;      // 8 1 numeric, 2 character
  std::uint8_t unused[7]; // 9 left as allocated
};
static_assert(sizeof(name_list_entry) == 16);
static_assert(offsetof(name_list_entry, type) == 8);

// One entry of the member record's position list (nvars x 8 bytes, the shell's): where the
// variable lies in the observation record.
struct position_list_entry {
  std::int32_t offset;    // 0 byte offset in the observation record
  std::int16_t length;    // 4 bytes of the value
  std::int16_t unused;    // 6 left as allocated
};
static_assert(sizeof(position_list_entry) == 8);
static_assert(offsetof(position_list_entry, length) == 4);

// Variable type codes of the descriptors and the name list.
constexpr std::uint8_t variable_type_numeric = 1;
constexpr std::uint8_t variable_type_character = 2;

// Describes the variables of an open member and builds its observation file: the data layout
// (DATE and one numeric variable per selected series) or, with OUTSELECT=ON, the description
// layout. Answers 0; 2 when a scratch file cannot be created; 0x80000803 when memory is short
// (messages 80, 120, 121); 0x80403809 when no selected series is found; 0x80000805 with a text
// in the member's message area when a column cannot be loaded or a record not written; or the
// failure value of the step that produces the observation file (2, 3 or 4).
std::int32_t ENGNAM(member_record* member, void* name_list);

// ---- Shared by the data and description layouts ------------------------------------------

// Finds the first series of the open database that the series filter selects, starting the
// scan from the database's first series; `record` receives it. Answers 0, or 0x80403809 after
// message 40, 41, 42 or 422 (for the DLX results 1 to 4; none for another result).
std::int32_t find_first_series(DLXRECORD* record, library_state* library);


}  // namespace tsdlx
