// The per-member records shared by the shell and the member routines: the member record, which
// every member routine receives, the engine's own member state, and the variable descriptor the
// host reads for each variable. All three live in the member's pool (the open request's pool,
// or the shell pool for a listing) and go with it; close member frees none of them.
#pragma once
// The record layouts keep their offset comments in one aligned column: not reformatted.
// clang-format off

#include <cstddef>
#include <cstdint>

#include "host/host_context.h"

namespace tsdlx {

struct member_attribute_record;
struct member_state;
struct record_build;
struct variable_descriptor;

// One per open (or listed) member. Allocated zero-filled by the shell (272 bytes, flags 2);
// ENGOPN fills most of it, ENGNAM, ENGRED, ENGNOT and ENGPNT read it.
struct member_record {
  double creation_stamp;                    // 0x000 set by ENGOPN
  double modification_stamp;                // 0x008 set by ENGOPN
  member_attribute_record* attributes;      // 0x010 the shell's attribute record
  void* library;                            // 0x018 library state of the member's library
  variable_descriptor** descriptors;        // 0x020 nvars pointers, in variable order
  variable_descriptor* descriptor_storage;  // 0x028 the shell's block of nvars descriptors
  void* position_list;                      // 0x030 nvars x (32-bit offset, 16-bit length)
  const char* database_directory;           // 0x038 NUL-terminated library directory (the entry's path)
  member_state* state;                      // 0x040 the engine's member state, made by ENGOPN
  memory_pool* pool;                        // 0x048 the member's pool
  char* message_area;                       // 0x050 1000 bytes for an engine error text
  std::int16_t message_length;              // 0x058 text length including its NUL; 0 = no text
  const char* label;                        // 0x060 data set label text
  void* record_buffer;                      // 0x068 observation buffer, record length bytes
  std::int32_t nobs;                        // 0x070 number of observations
  std::int32_t nobs_copy;                   // 0x074 second copy kept by ENGOPN
  std::int32_t nvars;                       // 0x078 number of variables
  std::int32_t cleared;                     // 0x07C cleared by ENGOPN
  std::int32_t record_length;               // 0x080 bytes per observation record (ENGNAM)
  std::int32_t open_mode;                   // 0x084 the host's open mode
  std::int16_t label_length;                // 0x088 characters of the label
  char member_reference[8];                 // 0x08A the libref, from the host's request
  char* member_name;                        // 0x098 points at name_storage
  std::int32_t member_name_length;          // 0x0A0
  char series_stamp[8];                     // 0x0A4 from the first selected series (ENGOPN)
  std::int16_t name_storage_length;         // 0x0AC 16-bit copy of the name length
  char name_storage[90];                    // 0x0AE the name, blank-padded to 8, room for a NUL
  void* note_area;                          // 0x108 shell's: note-length block made at open
};
static_assert(sizeof(member_record) == 272);
static_assert(offsetof(member_record, attributes) == 0x10);
static_assert(offsetof(member_record, library) == 0x18);
static_assert(offsetof(member_record, descriptors) == 0x20);
static_assert(offsetof(member_record, position_list) == 0x30);
static_assert(offsetof(member_record, database_directory) == 0x38);
static_assert(offsetof(member_record, state) == 0x40);
static_assert(offsetof(member_record, pool) == 0x48);
static_assert(offsetof(member_record, message_area) == 0x50);
static_assert(offsetof(member_record, message_length) == 0x58);
static_assert(offsetof(member_record, label) == 0x60);
static_assert(offsetof(member_record, record_buffer) == 0x68);
static_assert(offsetof(member_record, nobs) == 0x70);
static_assert(offsetof(member_record, nvars) == 0x78);
static_assert(offsetof(member_record, record_length) == 0x80);
static_assert(offsetof(member_record, open_mode) == 0x84);
static_assert(offsetof(member_record, label_length) == 0x88);
static_assert(offsetof(member_record, member_reference) == 0x8A);
static_assert(offsetof(member_record, member_name) == 0x98);
static_assert(offsetof(member_record, member_name_length) == 0xA0);
static_assert(offsetof(member_record, series_stamp) == 0xA4);
static_assert(offsetof(member_record, name_storage_length) == 0xAC);
static_assert(offsetof(member_record, name_storage) == 0xAE);
static_assert(offsetof(member_record, note_area) == 0x108);

constexpr std::int32_t member_message_area_size = 1000;

// The engine's own per-member state, allocated zero-filled from the member pool by ENGOPN.
struct member_state {
  std::int32_t note_code;         // 0  always 0; with current_position the 8-byte note
  std::int32_t current_position;  // 4  start of the record read last
  std::int32_t saved_word;        // 8  copied with next_position into the stop pair
  std::int32_t next_position;     // 12 position after the record read last
  std::int32_t stop_pair[2];      // 16 second word: position at which reading stops (0 = none)
  void* column_file;              // 24 scratch file of one column per variable
  void* observation_file;         // 32 scratch file of finished observation records
  double first_date_value;        // 40 DATE of the first observation
  double second_date_value;       // 48 DATE of the second observation, or missing
  double last_date_value;         // 56 DATE of the last observation
  double first_date;              // 64 host date of the requested START
  double last_date;               // 72 host date of the requested END
  std::int32_t first_period;      // 80 DLX period number, or -1
  std::int32_t last_period;       // 84
  std::int32_t alignment_flag;    // 88 -1 or 0
  std::int32_t frequency;         // 92 DLX frequency code
  std::int32_t exchanged_flag;    // 96 1 when first and last period were exchanged
  std::int32_t pointed_flag;      // 100 1 after a point to an explicit position
  std::int32_t remaining;         // 104 observations left to read
  std::int32_t position_lost;     // 108 1 after a failed reposition: nothing is read until one succeeds
  // Kept by the loading and reading routines for themselves:
  record_build* build;            // 112 the records ENGNAM is building, while it loads columns
  void* read_area;                // 120 ENGRED's work area, from the member pool, or null
  std::int32_t read_area_length;  // 128 its bytes
  std::int32_t unused;            // 132
};
static_assert(sizeof(member_state) == 136);
static_assert(offsetof(member_state, current_position) == 4);
static_assert(offsetof(member_state, stop_pair) == 16);
static_assert(offsetof(member_state, column_file) == 24);
static_assert(offsetof(member_state, observation_file) == 32);
static_assert(offsetof(member_state, first_date_value) == 40);
static_assert(offsetof(member_state, first_date) == 64);
static_assert(offsetof(member_state, first_period) == 80);
static_assert(offsetof(member_state, frequency) == 92);
static_assert(offsetof(member_state, remaining) == 104);
static_assert(offsetof(member_state, position_lost) == 108);
static_assert(offsetof(member_state, build) == 112);
static_assert(offsetof(member_state, read_area) == 120);

// The host's record for one variable (192 bytes), allocated zero-filled by the shell's
// describe variables entry; ENGNAM fills the named fields, the rest stays as allocated.
struct variable_descriptor {
  char marker[4];                    // 0   "NAME", written by the shell after ENGNAM
  std::int16_t format_width;         // 4   DATE only
  std::int32_t offset;               // 8   byte offset of the value in the observation record
  std::int32_t length;               // 12  bytes of the value (8 for numeric variables)
  std::int16_t name_length;          // 16
  std::int16_t label_length;         // 18
  std::uint8_t type;                 // 20  1 numeric, 2 character
  std::uint8_t cleared;              // 21  0
  void* format_handle;               // 24  DATE only: from lookup_format
  char* name;                        // 32  blank-padded to its slot
  char* label;                       // 40  blank-padded to 82
  std::int32_t number;               // 48  1-based variable number
  std::int32_t series_attribute;     // 52  DLXRECORD attribute word, or 0
  char* format_name;                 // 56  32-byte buffer from the shell
  char* informat_name;               // 64  32-byte buffer from the shell
  std::int16_t format_name_length;   // 72  DATE only
  std::uint8_t variable_flags;       // 74  DATE 15, character 2
  std::uint8_t host_reserved[117];   // 75  the host's; left as allocated
};
static_assert(sizeof(variable_descriptor) == 192);
static_assert(offsetof(variable_descriptor, format_width) == 4);
static_assert(offsetof(variable_descriptor, offset) == 8);
static_assert(offsetof(variable_descriptor, length) == 12);
static_assert(offsetof(variable_descriptor, name_length) == 16);
static_assert(offsetof(variable_descriptor, label_length) == 18);
static_assert(offsetof(variable_descriptor, type) == 20);
static_assert(offsetof(variable_descriptor, cleared) == 21);
static_assert(offsetof(variable_descriptor, format_handle) == 24);
static_assert(offsetof(variable_descriptor, name) == 32);
static_assert(offsetof(variable_descriptor, label) == 40);
static_assert(offsetof(variable_descriptor, number) == 48);
static_assert(offsetof(variable_descriptor, series_attribute) == 52);
static_assert(offsetof(variable_descriptor, format_name) == 56);
static_assert(offsetof(variable_descriptor, informat_name) == 64);
static_assert(offsetof(variable_descriptor, format_name_length) == 72);
static_assert(offsetof(variable_descriptor, variable_flags) == 74);

constexpr std::int32_t variable_format_buffer_size = 32;

// ---- Records ENGNAM fills for the shell -------------------------------------------------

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

}  // namespace tsdlx
// clang-format on
