// The open request modes of ENGOPN, shared by the engine, which acts on them, and the shell,
// which passes them (its listing steps pass the listing modes as they are).
#pragma once

#include <cstdint>

namespace tsdlx {

constexpr std::int32_t open_named = 0;    // open the member named in the member record
constexpr std::int32_t open_listing = 1;  // list the library's members, then open the first
constexpr std::int32_t open_next = 2;     // open the next member of the list
constexpr std::int32_t open_nothing = 3;  // do nothing

// Open modes of the host that this read-only engine does not serve (output, update).
constexpr std::int32_t open_mode_refused_mask = 0x1000000A;

}  // namespace tsdlx
