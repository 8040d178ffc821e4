// The records of the host's engine interface that the shell builds or reads: the shell record
// with its host entries, the engine capability record, the engine user area, the library entry
// and its option nodes, the directory handle, and the host's records the entries receive
// (host library record, member query, open request, host member handle, variable entries,
// member attribute record, observation and point requests). Each offset is a promise to the
// host; the host stand-in includes this same header.
#pragma once
// The record layouts keep their offset comments in one aligned column: not reformatted.
// clang-format off

#include <cstddef>
#include <cstdint>

#include "host/host_context.h"
#include "engine/host_requests.h"
#include "engine/member_record.h"
#include "shell/engine_descriptor.h"

namespace tsdlx {

struct library_entry;
struct directory_handle;
struct host_member_handle;
struct observation_request;

// ---- Host library record (the host's; the shell copies its first 48 bytes) ---------------
struct host_library_record {
  char libref[8];                  // 0x00 compared byte for byte
  std::uint8_t reserved_08[0x10];
  void* handle;                    // 0x18 the host's library handle
  std::uint8_t reserved_20[0x10];
  void* resolved_handle;           // 0x30 find_library's answer: the handle the library is known by
  std::uint8_t reserved_38[8];
};
static_assert(sizeof(host_library_record) == 64);
static_assert(offsetof(host_library_record, handle) == 0x18);
static_assert(offsetof(host_library_record, resolved_handle) == 0x30);
constexpr std::int32_t library_record_copy_size = 48;

// ---- Begin directory request ---------------------------------------------------------------
struct directory_request {
  host_library_record* library;    // 0 word 0
  directory_handle** handle_out;   // 8 word 1: where the directory handle goes
};
static_assert(sizeof(directory_request) == 16);

// ---- Option node (32 bytes, zero-filled from the shell pool) ----------------------------
constexpr std::int32_t option_kind_numeric = 1;
constexpr std::int32_t option_kind_character = 2;
struct option_node {
  option_node* next;               // 0
  std::int32_t kind;               // 8  1 numeric, 2 character
  char* name;                      // 16 NUL-terminated copy; null until copied
  union {
    double number;                 // 24 numeric option: the value itself
    char* text;                    // 24 character option: NUL-terminated value copy
  } value;
};
static_assert(sizeof(option_node) == 32);
static_assert(offsetof(option_node, kind) == 8);
static_assert(offsetof(option_node, name) == 16);
static_assert(offsetof(option_node, value) == 24);

// ---- Library entry (160 bytes, zero-filled from the shell pool) -------------------------
constexpr std::int32_t listing_idle = 0;
constexpr std::int32_t listing_begun = 1;
constexpr std::int32_t listing_under_way = 2;
constexpr std::int32_t listing_exhausted = 999;

struct library_entry {
  library_entry* next;                            // 0
  char library_record_copy[library_record_copy_size];  // 8  libref at 8, handle at 8+0x18
  char* path;                                     // 56 NUL-terminated path text
  std::int32_t path_owned;                        // 64 1: the path block is the shell's copy
  std::int32_t path_length;                       // 68
  member_record* listing_member;                  // 72 kept between directory calls
  std::int32_t listing_state;                     // 80 0, 1, 2, 999
  std::int32_t numeric_count;                     // 84
  std::int32_t character_count;                   // 88
  option_node* numeric_head;                      // 96
  option_node** numeric_tail;                     // 104 points at numeric_head while empty
  option_node* character_head;                    // 112
  option_node** character_tail;                   // 120
  void* library_state;                            // 128 what ENGASG returned
  std::int64_t path_block_size;                   // 136 shell's: bytes of the owned path block
  std::int32_t open_members;                      // 144 shell's: members opened and not yet closed
  std::int32_t detached;                          // 148 shell's: 1 once deassigned with members open
  std::uint8_t reserved[8];                       // 152
};
static_assert(sizeof(library_entry) == 160);
static_assert(offsetof(library_entry, library_record_copy) == 8);
static_assert(offsetof(library_entry, path) == 56);
static_assert(offsetof(library_entry, path_owned) == 64);
static_assert(offsetof(library_entry, path_length) == 68);
static_assert(offsetof(library_entry, listing_member) == 72);
static_assert(offsetof(library_entry, listing_state) == 80);
static_assert(offsetof(library_entry, numeric_count) == 84);
static_assert(offsetof(library_entry, character_count) == 88);
static_assert(offsetof(library_entry, numeric_head) == 96);
static_assert(offsetof(library_entry, numeric_tail) == 104);
static_assert(offsetof(library_entry, character_head) == 112);
static_assert(offsetof(library_entry, character_tail) == 120);
static_assert(offsetof(library_entry, library_state) == 128);
static_assert(offsetof(library_entry, open_members) == 144);
static_assert(offsetof(library_entry, detached) == 148);

// ---- Directory handle (40 bytes, not cleared; every field written) ----------------------
struct directory_handle {
  library_entry* entry;            // 0
  char libref[8];                  // 8
  shell_record* shell;             // 16
  member_record* member;           // 24 null once the listing is finished
  memory_pool* pool;               // 32 the shell pool
};
static_assert(sizeof(directory_handle) == 40);
static_assert(offsetof(directory_handle, libref) == 8);
static_assert(offsetof(directory_handle, shell) == 16);
static_assert(offsetof(directory_handle, member) == 24);
static_assert(offsetof(directory_handle, pool) == 32);

// ---- Engine capability record (88 bytes from the shell pool) ----------------------------
struct capability_record {
  std::uint16_t write_bits;        // 0  bit 0: write flag
  std::uint16_t update_bits;       // 2  5 with the update flag
  std::uint16_t word_4;            // 4
  std::uint16_t word_6;            // 6
  std::uint16_t positioning;       // 8  2, plus 1 with the positioning flag
  std::uint16_t word_10;           // 10 5
  std::uint16_t word_12;           // 12 7
  std::uint16_t word_14;           // 14 3
  std::uint8_t bytes_16[10];       // 16..25
  std::uint8_t byte_26;            // 26 4
  std::uint8_t byte_27;            // 27 1
  std::uint8_t bytes_28[6];        // 28..33
  std::uint16_t word_34;           // 34 bit 0 always
  std::uint16_t word_36;           // 36
  std::int16_t member_name_limit;  // 38
  std::int16_t label_limit;        // 40
  std::int16_t name_limit;         // 42
  std::int16_t name_limit_again;   // 44
  std::int16_t length_limit;       // 46
  std::int32_t dword_48;           // 48 0
  std::int32_t dword_52;           // 52 32
  std::int32_t dword_56;           // 56 0x7FFFFFFF
  std::int32_t dword_60;           // 60 0
  std::int64_t qword_64;           // 64 0x7FFFFFFFFFFFFFFF
  std::int64_t qword_72;           // 72 0
  std::int64_t qword_80;           // 80 0
};
static_assert(sizeof(capability_record) == 88);
static_assert(offsetof(capability_record, update_bits) == 2);
static_assert(offsetof(capability_record, positioning) == 8);
static_assert(offsetof(capability_record, word_10) == 10);
static_assert(offsetof(capability_record, word_14) == 14);
static_assert(offsetof(capability_record, byte_26) == 26);
static_assert(offsetof(capability_record, byte_27) == 27);
static_assert(offsetof(capability_record, word_34) == 34);
static_assert(offsetof(capability_record, member_name_limit) == 38);
static_assert(offsetof(capability_record, label_limit) == 40);
static_assert(offsetof(capability_record, name_limit) == 42);
static_assert(offsetof(capability_record, name_limit_again) == 44);
static_assert(offsetof(capability_record, length_limit) == 46);
static_assert(offsetof(capability_record, dword_48) == 48);
static_assert(offsetof(capability_record, dword_52) == 52);
static_assert(offsetof(capability_record, dword_56) == 56);
static_assert(offsetof(capability_record, dword_60) == 60);
static_assert(offsetof(capability_record, qword_64) == 64);
static_assert(offsetof(capability_record, qword_72) == 72);
static_assert(offsetof(capability_record, qword_80) == 80);

// The fixed image the capability record starts from.
constexpr capability_record capability_image = {
    0, 0, 0, 0, 0, 5, 7, 3, {}, 4, 1, {}, 0, 0, 0, 0, 0, 0, 0x7FFF, 0, 32, 0x7FFFFFFF, 0,
    0x7FFFFFFFFFFFFFFF, 0, 0};

// ---- Engine user area (1776 bytes from the shell pool, not cleared) ---------------------
struct engine_user_area {
  void* file_services_handle;      // 0 the host's, taken from the host context
  std::uint8_t engine_owned[1768]; // 8 the engine's
};
static_assert(sizeof(engine_user_area) == 1776);

// ---- Open request (the host's, 896 bytes) -------------------------------------------------
struct open_request {
  char libref[8];                  // 0x000
  std::uint8_t reserved_008[0x10];
  void* library_handle;            // 0x018
  std::uint8_t reserved_020[0x10];
  member_name_field member_name;   // 0x030
  char member_type[8];             // 0x052 written by the shell
  std::uint8_t reserved_05a[0x1E];
  std::int32_t open_mode;          // 0x078
  std::uint8_t reserved_07c[0x94];
  std::int16_t label_length;       // 0x110
  char label[256];                 // 0x112
  std::uint8_t reserved_212[2];
  std::uint8_t host_value[8];      // 0x214 kept for the host (not 8-aligned: copy bytewise)
  std::uint8_t reserved_21c[0xDC];
  memory_pool* pool;               // 0x2F8 the member's pool
  std::uint8_t reserved_300[0x80];
};
static_assert(sizeof(open_request) == 896);
static_assert(offsetof(open_request, library_handle) == 0x018);
static_assert(offsetof(open_request, member_name) == 0x030);
static_assert(offsetof(open_request, member_type) == 0x052);
static_assert(offsetof(open_request, open_mode) == 0x078);
static_assert(offsetof(open_request, label_length) == 0x110);
static_assert(offsetof(open_request, label) == 0x112);
static_assert(offsetof(open_request, host_value) == 0x214);
static_assert(offsetof(open_request, pool) == 0x2F8);

// ---- Host's variable entry (12 bytes per variable) ---------------------------------------
constexpr std::uint8_t variable_entry_described = 8;
struct variable_entry {
  std::int32_t offset;             // 0 in the observation record
  std::int32_t length;             // 4
  std::uint8_t reserved[2];        // 8
  std::uint8_t type;               // 10
  std::uint8_t flags;              // 11 bit 3: described by the shell
};
static_assert(sizeof(variable_entry) == 12);
static_assert(offsetof(variable_entry, type) == 10);
static_assert(offsetof(variable_entry, flags) == 11);

// ---- Host member handle (the host's record for an open member) --------------------------
struct host_member_handle {
  std::uint8_t reserved_000[0x20];
  void* record_buffer;                      // 0x020 written by the record buffer entry
  std::uint8_t reserved_028[0x40];
  variable_entry* variable_entries;         // 0x068 the host's, 12 bytes per variable
  variable_descriptor** variable_table;     // 0x070 may be null: the shell allocates it
  std::uint8_t reserved_078[0xF0];
  member_record* member;                    // 0x168 written by the shell
  std::uint8_t reserved_170[0x40];
  std::int32_t variable_count;              // 0x1B0
  std::uint8_t reserved_1b4[4];
  std::int32_t note_length;                 // 0x1B8
  std::uint8_t reserved_1bc[8];
  char word_1c4[8];                         // 0x1C4 blanks when all NUL
  std::uint8_t reserved_1cc[0x10C];
  std::int64_t* observation_count;          // 0x2D8 -> attribute record's observation count
  std::uint64_t* host_word;                 // 0x2E0 -> attribute record's word 0x1B8
  std::uint8_t reserved_2e8[0x18];
};
static_assert(sizeof(host_member_handle) == 0x300);
static_assert(offsetof(host_member_handle, record_buffer) == 0x020);
static_assert(offsetof(host_member_handle, variable_entries) == 0x068);
static_assert(offsetof(host_member_handle, variable_table) == 0x070);
static_assert(offsetof(host_member_handle, member) == 0x168);
static_assert(offsetof(host_member_handle, variable_count) == 0x1B0);
static_assert(offsetof(host_member_handle, note_length) == 0x1B8);
static_assert(offsetof(host_member_handle, word_1c4) == 0x1C4);
static_assert(offsetof(host_member_handle, observation_count) == 0x2D8);
static_assert(offsetof(host_member_handle, host_word) == 0x2E0);

// ---- Member attribute record (1640 bytes, zero-filled, from the member pool) ------------
// Offsets 0x008 to 0x2C7 are the host member descriptor that item 1 copies out.
constexpr std::int32_t member_descriptor_offset = 0x008;
constexpr std::int32_t member_descriptor_size = 704;
struct member_attribute_record {
  shell_record* shell;                      // 0x000
  char libref[8];                           // 0x008 item 11
  member_name_field name;                   // 0x010 item 12
  std::uint8_t reserved_032[0x16];
  char member_type[8];                      // 0x048 "DATA    "
  std::int32_t engopn_word;                 // 0x050 the member record's word ENGOPN clears
  std::uint8_t reserved_054[4];
  std::int64_t second_count;                // 0x058
  void* record_buffer;                      // 0x060 item 44
  std::int32_t open_mode;                   // 0x068 item 15
  std::uint8_t reserved_06c[4];
  std::int64_t member_frequency;            // 0x070 item 16: the member's DLX frequency code, 0 unknown
  double creation_stamp;                    // 0x078 item 6
  double modification_stamp;                // 0x080 item 7
  std::int32_t variable_count;              // 0x088 item 95
  std::uint8_t reserved_08c[8];
  std::int32_t note_length;                 // 0x094 item 9
  std::int32_t extension_flag;              // 0x098 item 17
  std::uint8_t reserved_09c[4];
  char series_stamp[8];                     // 0x0A0 items 13, 21
  std::int16_t label_length;                // 0x0A8 items 14, 22 (258 bytes with the text)
  char label[256];                          // 0x0AA
  std::uint8_t reserved_1aa[2];
  std::int32_t record_length;               // 0x1AC item 8
  std::int64_t observation_count;           // 0x1B0 items 2, 3
  std::uint64_t host_word;                  // 0x1B8 the host's
  std::uint64_t host_value;                 // 0x1C0 items 26, 27: the open request's 0x214
  std::uint8_t reserved_1c8[0x100];
  open_request request_copy;                // 0x2C8
  library_entry* entry;                     // 0x648 shell's: the member's library entry
  // The shell's bookkeeping of what describe variables allocated, so that a member described
  // again (after a reopen) gets storage that fits it and nothing piles up.
  std::int32_t descriptor_capacity;         // 0x650 descriptors (and position list entries) the storage holds
  std::int32_t record_buffer_capacity;      // 0x654 bytes of the record buffer
  variable_descriptor** own_table;          // 0x658 the variable table the shell made for the host, or null
  std::int32_t is_open;                     // 0x660 1 from a successful open to its close
  std::uint8_t reserved_664[4];
};
static_assert(sizeof(member_attribute_record) == 1640);
static_assert(offsetof(member_attribute_record, libref) == 0x008);
static_assert(offsetof(member_attribute_record, name) == 0x010);
static_assert(offsetof(member_attribute_record, member_type) == 0x048);
static_assert(offsetof(member_attribute_record, engopn_word) == 0x050);
static_assert(offsetof(member_attribute_record, second_count) == 0x058);
static_assert(offsetof(member_attribute_record, record_buffer) == 0x060);
static_assert(offsetof(member_attribute_record, open_mode) == 0x068);
static_assert(offsetof(member_attribute_record, member_frequency) == 0x070);
static_assert(offsetof(member_attribute_record, creation_stamp) == 0x078);
static_assert(offsetof(member_attribute_record, modification_stamp) == 0x080);
static_assert(offsetof(member_attribute_record, variable_count) == 0x088);
static_assert(offsetof(member_attribute_record, note_length) == 0x094);
static_assert(offsetof(member_attribute_record, extension_flag) == 0x098);
static_assert(offsetof(member_attribute_record, series_stamp) == 0x0A0);
static_assert(offsetof(member_attribute_record, label_length) == 0x0A8);
static_assert(offsetof(member_attribute_record, label) == 0x0AA);
static_assert(offsetof(member_attribute_record, record_length) == 0x1AC);
static_assert(offsetof(member_attribute_record, observation_count) == 0x1B0);
static_assert(offsetof(member_attribute_record, host_word) == 0x1B8);
static_assert(offsetof(member_attribute_record, host_value) == 0x1C0);
static_assert(offsetof(member_attribute_record, request_copy) == 0x2C8);
static_assert(offsetof(member_attribute_record, entry) == 0x648);
static_assert(offsetof(member_attribute_record, descriptor_capacity) == 0x650);
static_assert(offsetof(member_attribute_record, own_table) == 0x658);
static_assert(member_descriptor_offset + member_descriptor_size == 0x2C8);

// Member attribute item codes.
constexpr std::int32_t item_descriptor = 1;
constexpr std::int32_t item_observations = 2;
constexpr std::int32_t item_observations_again = 3;
constexpr std::int32_t item_zero = 5;
constexpr std::int32_t item_creation = 6;
constexpr std::int32_t item_modification = 7;
constexpr std::int32_t item_record_length = 8;
constexpr std::int32_t item_note_length = 9;
constexpr std::int32_t item_libref = 11;
constexpr std::int32_t item_member_name = 12;
constexpr std::int32_t item_series_stamp = 13;
constexpr std::int32_t item_label = 14;
constexpr std::int32_t item_open_mode = 15;
constexpr std::int32_t item_member_frequency = 16;
constexpr std::int32_t item_extension_flag = 17;
constexpr std::int32_t item_write_descriptor = 19;
constexpr std::int32_t item_write_series_stamp = 21;
constexpr std::int32_t item_write_label = 22;
constexpr std::int32_t item_read_host_value = 26;
constexpr std::int32_t item_write_host_value = 27;
constexpr std::int32_t item_record_buffer = 44;
constexpr std::int32_t item_variable_count = 95;

// ---- Observation request (the point request is in engine/host_requests.h) ------------------------------------------------

struct observation_request {
  host_member_handle* handle;      // 0x00
  const point_request* position;   // 0x08 mode 2: where to position
  void* note;                      // 0x10 set by the shell: the note of the current position
  void* record;                    // 0x18 set by ENGRED: the current observation record
  void* key;                       // 0x20 extension routines' key
  std::uint8_t reserved_28[8];
  std::int32_t mode;               // 0x30
  std::uint8_t reserved_34[4];
};
static_assert(sizeof(observation_request) == 0x38);
static_assert(offsetof(observation_request, position) == 0x08);
static_assert(offsetof(observation_request, note) == 0x10);
static_assert(offsetof(observation_request, record) == 0x18);
static_assert(offsetof(observation_request, key) == 0x20);
static_assert(offsetof(observation_request, mode) == 0x30);

// Observation modes.
constexpr std::int32_t mode_first = 1;
constexpr std::int32_t mode_point = 2;
constexpr std::int32_t mode_refused_3 = 3;
constexpr std::int32_t mode_key = 4;
constexpr std::int32_t mode_previous = 5;
constexpr std::int32_t mode_current = 7;
constexpr std::int32_t mode_next = 9;
constexpr std::int32_t mode_next_11 = 11;

// ---- Host entry signatures -------------------------------------------------------------------
using variable_filter = std::int32_t (*)(void* context, const char* name, std::int16_t length,
                                         variable_entry* entries, std::int32_t number);

using terminate_entry = std::int32_t (*)(shell_record* shell, void* a, void* b);
using assign_library_entry = std::int32_t (*)(shell_record* shell, host_library_record* library, void* ignored,
                                              char** path, std::int32_t* path_length, library_entry* entry,
                                              std::int32_t* assign_flags);
using deassign_library_entry = std::int32_t (*)(shell_record* shell, host_library_record* library);
using library_option_entry = std::int32_t (*)(shell_record* shell, host_library_record* library, void* statement,
                                              std::int32_t* count, library_entry** entry_out);
using end_directory_entry = std::int32_t (*)(directory_handle* handle, std::int32_t close_code);
using begin_directory_entry = std::int32_t (*)(shell_record* shell, directory_request* request);
using next_directory_entry_fn = std::int32_t (*)(directory_handle* handle, member_name_field* name, char* type);
using member_exists_entry = std::int32_t (*)(shell_record* shell, member_query* query);
using close_member_entry = std::int32_t (*)(host_member_handle* handle, std::int32_t close_code);
using open_member_entry = std::int32_t (*)(shell_record* shell, host_member_handle* handle, open_request* request);
using reopen_member_entry = std::int32_t (*)(host_member_handle* handle, std::int32_t open_mode);
using describe_variables_entry = std::int32_t (*)(host_member_handle* handle, variable_filter filter, void* context);
using noop_entry = std::int32_t (*)(void* a, void* b, void* c);
using rewind_member_entry = std::int32_t (*)(host_member_handle* handle, std::int32_t* record_length);
using observation_entry = std::int32_t (*)(observation_request* request);
using member_attribute_entry = std::int32_t (*)(host_member_handle* handle, std::int32_t item, void* value);
using record_buffer_entry = std::int32_t (*)(host_member_handle* handle);
using zero_answer_entry = std::int32_t (*)(void* a, std::int64_t* out);

// ---- Shell record (1896 bytes from the shell pool, zero-filled) ---------------------------
// The host's engine interface comes first: host entries at fixed offsets, every other word
// zero. The shell's own fields follow.
constexpr std::int32_t shell_interface_size = 0x438;
constexpr std::int32_t engine_name_length = 8;

struct shell_record {
  std::uint8_t reserved_000[0x10];
  terminate_entry terminate;                          // 0x010
  std::uint8_t reserved_018[0x18];
  assign_library_entry assign_library;                // 0x030
  deassign_library_entry deassign_library;            // 0x038
  std::uint8_t reserved_040[0x10];
  library_option_entry library_option;                // 0x050
  std::uint8_t reserved_058[0x38];
  end_directory_entry end_directory;                  // 0x090
  std::uint8_t reserved_098[8];
  begin_directory_entry begin_directory;              // 0x0A0
  next_directory_entry_fn next_directory_member;      // 0x0A8
  std::uint8_t reserved_0b0[8];
  member_exists_entry member_exists;                  // 0x0B8
  std::uint8_t reserved_0c0[0x18];
  close_member_entry close_member;                    // 0x0D8
  std::uint8_t reserved_0e0[0x10];
  open_member_entry open_member;                      // 0x0F0
  std::uint8_t reserved_0f8[0x10];
  reopen_member_entry reopen_member;                  // 0x108
  std::uint8_t reserved_110[0x20];
  void* output_variables[3];                          // 0x130, 0x138, 0x140 (write flag)
  std::uint8_t reserved_148[0x10];
  describe_variables_entry describe_variables;        // 0x158
  noop_entry noop_160;                                // 0x160
  rewind_member_entry rewind_member;                  // 0x168
  noop_entry noop_170;                                // 0x170
  std::uint8_t reserved_178[0x10];
  observation_entry observation_write_188;            // 0x188 (update flag)
  observation_entry observation_write;                // 0x190
  std::uint8_t reserved_198[0x10];
  observation_entry read_observation;                 // 0x1A8
  member_attribute_entry member_attribute;            // 0x1B0
  record_buffer_entry record_buffer;                  // 0x1B8
  std::uint8_t reserved_1c0[8];
  observation_entry note_position;                    // 0x1C8
  std::uint8_t reserved_1d0[8];
  observation_entry position_member;                  // 0x1D8
  std::uint8_t reserved_1e0[0x10];
  observation_entry observation_write_1f0;            // 0x1F0 (update flag)
  std::uint8_t reserved_1f8[0x428 - 0x1F8];
  zero_answer_entry zero_answer;                      // 0x428
  noop_entry noop_430;                                // 0x430
  // ---- the shell's own fields ----
  routine_table routines;                             // 0x438 copy of the descriptor's table
  memory_pool* pool;                                  // 0x4C0 the shell pool
  library_entry* entries;                             // 0x4C8 library-entry list head
  library_entry** entries_tail;                       // 0x4D0 points at `entries` while empty
  engine_user_area* user_area;                        // 0x4D8
  std::int32_t routine_flags;                         // 0x4E0 bit 0 read, bit 1 write routines
  std::int32_t note_length;                           // 0x4E4
  std::int32_t keep_entry_flag;                       // 0x4E8
  std::int32_t positioning_flag;                      // 0x4EC
  std::int32_t note_flag;                             // 0x4F0
  std::uint8_t reserved_4f4[4];
  member_record* reopen_member_record;                // 0x4F8 null outside a reopen
  char engine_name[engine_name_length + 1];           // 0x500 with a NUL
  std::uint8_t reserved_509[3];
  std::int32_t extension_flag;                        // 0x50C 0 or 1
  std::int32_t long_names;                            // 0x510 1 for a "V8" descriptor
  std::uint8_t reserved_514[1896 - 0x514];
};
static_assert(sizeof(shell_record) == 1896);
static_assert(offsetof(shell_record, terminate) == 0x010);
static_assert(offsetof(shell_record, assign_library) == 0x030);
static_assert(offsetof(shell_record, deassign_library) == 0x038);
static_assert(offsetof(shell_record, library_option) == 0x050);
static_assert(offsetof(shell_record, end_directory) == 0x090);
static_assert(offsetof(shell_record, begin_directory) == 0x0A0);
static_assert(offsetof(shell_record, next_directory_member) == 0x0A8);
static_assert(offsetof(shell_record, member_exists) == 0x0B8);
static_assert(offsetof(shell_record, close_member) == 0x0D8);
static_assert(offsetof(shell_record, open_member) == 0x0F0);
static_assert(offsetof(shell_record, reopen_member) == 0x108);
static_assert(offsetof(shell_record, output_variables) == 0x130);
static_assert(offsetof(shell_record, describe_variables) == 0x158);
static_assert(offsetof(shell_record, noop_160) == 0x160);
static_assert(offsetof(shell_record, rewind_member) == 0x168);
static_assert(offsetof(shell_record, noop_170) == 0x170);
static_assert(offsetof(shell_record, observation_write_188) == 0x188);
static_assert(offsetof(shell_record, observation_write) == 0x190);
static_assert(offsetof(shell_record, read_observation) == 0x1A8);
static_assert(offsetof(shell_record, member_attribute) == 0x1B0);
static_assert(offsetof(shell_record, record_buffer) == 0x1B8);
static_assert(offsetof(shell_record, note_position) == 0x1C8);
static_assert(offsetof(shell_record, position_member) == 0x1D8);
static_assert(offsetof(shell_record, observation_write_1f0) == 0x1F0);
static_assert(offsetof(shell_record, zero_answer) == 0x428);
static_assert(offsetof(shell_record, noop_430) == 0x430);
static_assert(offsetof(shell_record, routines) == shell_interface_size);
static_assert(offsetof(shell_record, pool) == 0x4C0);
static_assert(offsetof(shell_record, reopen_member_record) == 0x4F8);
static_assert(offsetof(shell_record, engine_name) == 0x500);
static_assert(offsetof(shell_record, extension_flag) == 0x50C);
static_assert(offsetof(shell_record, long_names) == 0x510);

// Offsets of the host entries, for the host's layout check: those installed always, and those
// installed under a descriptor flag.
constexpr std::int32_t shell_entries_always[] = {0x010, 0x030, 0x038, 0x050, 0x090, 0x0A0, 0x0A8, 0x0B8, 0x0D8,
                                                 0x0F0, 0x108, 0x170, 0x1B0, 0x1B8, 0x1D8, 0x428, 0x430};
constexpr std::int32_t shell_entries_read[] = {0x158, 0x160, 0x168, 0x190, 0x1A8};
constexpr std::int32_t shell_entries_write[] = {0x130, 0x138, 0x140};
constexpr std::int32_t shell_entries_update[] = {0x188, 0x1F0};
constexpr std::int32_t shell_entry_note = 0x1C8;

// Sizes and flags of the shell's allocations.
constexpr std::int32_t shell_pool_initial_size = 1024;
constexpr std::uint32_t shell_pool_kind = 0x8002;

}  // namespace tsdlx
// clang-format on
