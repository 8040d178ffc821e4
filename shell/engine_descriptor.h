// The engine descriptor, the engine routine table and the engine initialisation request: how
// an engine describes itself to the shell, and the record through which the host receives the
// shell. The routine signatures below are the one declaration every engine routine follows.
#pragma once
// The record layouts keep their offset comments in one aligned column: not reformatted.
// clang-format off

#include <cstddef>
#include <cstdint>

#include "engine/member_record.h"

namespace tsdlx {

struct shell_record;
struct capability_record;

// ---- Engine routine signatures -----------------------------------------------------------
using engopn_routine = std::int32_t (*)(member_record* member, std::int32_t mode, void* unused1, void* unused2);
using engcls_routine = std::int32_t (*)(member_record* member, std::int32_t w, std::int32_t close_mode, void* unused);
using engnam_routine = std::int32_t (*)(member_record* member, void* name_list);
using engdfv_routine = std::int32_t (*)(member_record* member, void* variables);
using engred_routine = std::int32_t (*)(member_record* member, void** record_pointer);
using engwrt_routine = std::int32_t (*)(member_record* member, void* record, void* unused);
using member_exists_routine = std::int32_t (*)(void* library_state, void* member_query);
using engnot_routine = std::int32_t (*)(member_record* member, void* note_area);
using engpnt_routine = std::int32_t (*)(member_record* member, const void* point_request);
using engasg_routine = std::int32_t (*)(void* engine_user_area, void** library_state_out, void* library_record_copy,
                                        char** path, std::int32_t* path_length, std::int32_t numeric_count,
                                        char** numeric_names, double** numeric_values, std::int32_t character_count,
                                        char** character_names, char** character_values);
using engdas_routine = std::int32_t (*)(void* unused, void* library_state);
// Extension routine A positions by a host key; B runs after a note.
using extension_a_routine = std::int32_t (*)(member_record* member, void* key, void* note_area);
using extension_b_routine = std::int32_t (*)(member_record* member, void* note, void** key_address);
using engtrm_routine = std::int32_t (*)(void* shell_record, void* a, void* b);

// ---- Routine table: 17 slots in a fixed order; a null slot is a routine the engine lacks ---
struct routine_table {
  void* reserved_0;                     // 0
  engopn_routine engopn;                // 1  open a member
  engcls_routine engcls;                // 2  close a member
  engnam_routine engnam;                // 3  describe the variables of an open member
  engdfv_routine engdfv;                // 4  define the variables of an output member
  void* reserved_5;                     // 5
  engred_routine engred;                // 6  read the next observation
  engwrt_routine engwrt;                // 7  write an observation
  member_exists_routine member_exists;  // 8  member-existence check
  engnot_routine engnot;                // 9  note the current position
  engpnt_routine engpnt;                // 10 return to a position
  engasg_routine engasg;                // 11 assign a library
  engdas_routine engdas;                // 12 deassign a library
  extension_a_routine extension_a;      // 13 positioning by a host key
  extension_b_routine extension_b;      // 14 after a note
  engtrm_routine engtrm;                // 15 terminate the engine
  void* reserved_16;                    // 16
};
static_assert(sizeof(routine_table) == 17 * sizeof(void*));
static_assert(offsetof(routine_table, engopn) == 1 * 8);
static_assert(offsetof(routine_table, engcls) == 2 * 8);
static_assert(offsetof(routine_table, engnam) == 3 * 8);
static_assert(offsetof(routine_table, engdfv) == 4 * 8);
static_assert(offsetof(routine_table, engred) == 6 * 8);
static_assert(offsetof(routine_table, engwrt) == 7 * 8);
static_assert(offsetof(routine_table, member_exists) == 8 * 8);
static_assert(offsetof(routine_table, engnot) == 9 * 8);
static_assert(offsetof(routine_table, engpnt) == 10 * 8);
static_assert(offsetof(routine_table, engasg) == 11 * 8);
static_assert(offsetof(routine_table, engdas) == 12 * 8);
static_assert(offsetof(routine_table, extension_a) == 13 * 8);
static_assert(offsetof(routine_table, extension_b) == 14 * 8);
static_assert(offsetof(routine_table, engtrm) == 15 * 8);
static_assert(offsetof(routine_table, reserved_16) == 16 * 8);

// ---- Engine descriptor: built by an engine's initialisation routine in its own frame and
// read once by the shell construction. 16-bit fields are signed; the shell widens them.
struct engine_descriptor {
  routine_table* routines;          // 0
  char version_tag[2];              // 8   "V8" selects the long-name limits
  std::int16_t one;                 // 10  set to 1; not read by the shell
  std::int16_t read_flag;           // 12  the engine has ENGNAM and ENGRED
  std::int16_t write_flag;          // 14  the engine has ENGDFV and ENGWRT
  std::int16_t update_flag;         // 16  install observation write at two further places
  std::int16_t positioning_flag;    // 18
  std::int16_t zero_1;              // 20
  std::int16_t library_flag;        // 22  the engine has ENGASG and ENGDAS
  std::int16_t note_flag;           // 24  the engine has ENGNOT
  std::int16_t note_length;         // 26  bytes of one noted position
  std::int16_t extension_flag;      // 28  the engine has the two extension routines
  std::int16_t keep_entry_flag;     // 30  keep the library entry on an empty path
  std::int16_t member_name_limit;   // 32  0: default
  std::int16_t name_limit;          // 34  0: default
  std::int16_t label_limit;         // 36  0: default
  std::int16_t length_limit;        // 38  0: default
  std::int16_t zero_2;              // 40
  char engine_name[8];              // 42  blank-padded, no NUL
};
static_assert(sizeof(engine_descriptor) == 56);
static_assert(offsetof(engine_descriptor, version_tag) == 8);
static_assert(offsetof(engine_descriptor, one) == 10);
static_assert(offsetof(engine_descriptor, read_flag) == 12);
static_assert(offsetof(engine_descriptor, write_flag) == 14);
static_assert(offsetof(engine_descriptor, update_flag) == 16);
static_assert(offsetof(engine_descriptor, positioning_flag) == 18);
static_assert(offsetof(engine_descriptor, library_flag) == 22);
static_assert(offsetof(engine_descriptor, note_flag) == 24);
static_assert(offsetof(engine_descriptor, note_length) == 26);
static_assert(offsetof(engine_descriptor, extension_flag) == 28);
static_assert(offsetof(engine_descriptor, keep_entry_flag) == 30);
static_assert(offsetof(engine_descriptor, member_name_limit) == 32);
static_assert(offsetof(engine_descriptor, name_limit) == 34);
static_assert(offsetof(engine_descriptor, label_limit) == 36);
static_assert(offsetof(engine_descriptor, length_limit) == 38);
static_assert(offsetof(engine_descriptor, engine_name) == 42);

// ---- Engine initialisation request: the host's record handed to the initialisation routine.
struct engine_init_request {
  shell_record* shell;                 // 0  out: the shell record, once it is complete
  capability_record* capabilities;     // 8  out: the engine capability record
  shell_record* shell_early;           // 16 out: the shell record as soon as it exists
  std::int32_t* result;                // 24 out: where the result code goes
};
static_assert(sizeof(engine_init_request) == 32);
static_assert(offsetof(engine_init_request, capabilities) == 8);
static_assert(offsetof(engine_init_request, shell_early) == 16);
static_assert(offsetof(engine_init_request, result) == 24);

// Builds a shell from any descriptor and routine table; writes the request's outputs (the
// result code on every path).
void construct_shell(engine_init_request* request, const routine_table* routines,
                     const engine_descriptor* descriptor);

}  // namespace tsdlx
// clang-format on
