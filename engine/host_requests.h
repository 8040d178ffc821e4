// The records the host hands to engine routines as well as to the shell: a member name as the
// host writes it, the member query of the member-existence check and the point request of
// ENGPNT. The shell's own records (shell/shell_records.h) and the engine routines both use
// them, so they live here, below both.
#pragma once
// The record layouts keep their offset comments in one aligned column: not reformatted.
// clang-format off

#include <cstddef>
#include <cstdint>

namespace tsdlx {

// A member name as the host passes it: 16-bit length, then 32 characters.
struct member_name_field {
  std::int16_t length;
  char text[32];
};
static_assert(sizeof(member_name_field) == 34);

// ---- Member query (member exists): the host's record ------------------------------------
struct member_query {
  char libref[8];                  // 0x00
  std::uint8_t reserved_08[0x10];
  void* library_handle;            // 0x18
  std::uint8_t reserved_20[0x10];
  member_name_field name;          // 0x30 length, 0x32 characters
  char member_type[8];             // 0x52
  std::uint8_t reserved_5a[6];
};
static_assert(sizeof(member_query) == 0x60);
static_assert(offsetof(member_query, library_handle) == 0x18);
static_assert(offsetof(member_query, name) == 0x30);
static_assert(offsetof(member_query, name.text) == 0x32);
static_assert(offsetof(member_query, member_type) == 0x52);

// ---- Point request (ENGPNT): a code byte, three bytes not examined, a position ----------
// The request codes (the request's first byte).
constexpr std::uint8_t point_rewind = 'd';    // back to the first record
constexpr std::uint8_t point_nothing = 'n';   // no change
constexpr std::uint8_t point_current = 'c';   // the record read last is delivered again
constexpr std::uint8_t point_previous = 'p';  // the record before the one read last
constexpr std::uint8_t point_to_note = 0;     // to the position of a note made by ENGNOT

struct point_request {
  std::uint8_t code;               // 0 one of the request codes above
  std::uint8_t reserved[3];
  std::int32_t position;           // 4 used by code 0
};
static_assert(sizeof(point_request) == 8);
static_assert(offsetof(point_request, position) == 4);

}  // namespace tsdlx
// clang-format on
