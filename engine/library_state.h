// The library state: everything one assigned library knows, from ENGASG to ENGDAS.
//
// Owner: the engine. ENGASG allocates the record from the engine pool (zero-filled, flags
// 0x2006) and returns it to the shell, which hands it back to every engine routine of the
// library and finally to ENGDAS, which frees it and the list texts it owns. The record is
// reached by the shell only through that pointer; its layout is checked below because the
// member routines, the series filter and the shell all read it.
#pragma once
// The record layouts keep their offset comments in one aligned column: not reformatted.
// clang-format off

#include <cstddef>
#include <cstdint>

namespace tsdlx {

struct member_list_node;   // one member found by a listing; the member listing owns its layout
struct member_file_index;  // what the last walk of the directory found; the member files own its layout

// Attribute index of the keep and drop lists.
constexpr int list_series_name = 0;
constexpr int list_group = 1;
constexpr int list_source = 2;
constexpr int list_geography1 = 3;
constexpr int list_geography2 = 4;
constexpr int list_short_source = 5;
constexpr int list_long_source = 6;
constexpr int list_frequency = 7;
constexpr int list_count = 8;

constexpr std::int32_t library_fileref_width = 8;
constexpr std::int32_t unclosed_file_slots = 4;
constexpr std::int32_t frequency_name_size = 16;

struct library_state {
  void* host_context;                   //   0 ENGASG's first argument; its first word is the host handle
  member_list_node* member_list;        //   8 members found in the directory; null until the first listing
  member_list_node* member_cursor;      //  16 node of the member being listed
  char library_fileref[library_fileref_width];  //  24 fileref of the library directory, blank-padded, no NUL
  char frequency_name[frequency_name_size];     //  32 NUL-terminated name of target_frequency; empty when none
  char* keep_list[list_count];          //  48 NUL-terminated keep-list texts (engine pool), null where not given
  char* drop_list[list_count];          // 112 the same for the drop lists
  char* database_ref;                   // 176 database reference for the DLX calls; never set, freed to the work pool
  std::int32_t start_date;              // 184 START= as YYYYMMDD; 0 not given; -1 not in effect
  std::int32_t end_date;                // 188 END=, the same convention
  std::int32_t keep_length[list_count]; // 192 length of each keep text; nonzero marks a list as present
  std::int32_t drop_length[list_count]; // 224 the same for the drop lists
  std::int32_t target_frequency;        // 256 DLX frequency code from FREQ=; 0 when none
  std::int32_t adopted_frequency;       // 260 frequency taken from the first passing series (series filter)
  std::int32_t item_cut;                // 264 1 once the filter cut a list item to 32 characters
  std::int32_t item_cut_noted;          // 268 1 once the member open reported cut items
  std::int32_t force_frequency;         // 272 1: FORCE=FREQ, every series is converted to the frequency
  std::int32_t aggregation_mode;        // 276 0 STRICT, 1 RELAXED (handed to the DLX API)
  std::int32_t outselect;               // 280 1: members show series attributes instead of data
  // The options as ENGASG left them. A member open may drop START= or END= (-1) or lower the
  // frequency for the member it opens; every open starts again from these, so what a member
  // holds never depends on which members were opened before it.
  std::int32_t assigned_start_date;     // 284
  std::int32_t assigned_end_date;       // 288
  std::int32_t assigned_target_frequency;            // 292
  char assigned_frequency_name[frequency_name_size];  // 296
  void* unclosed_files[unclosed_file_slots];  // 312 scratch files whose close failed; closed again
                                              //     at the next member close and at deassign
  member_file_index* member_files;      // 344 the databases the last walk of the directory found
                                        //     (engine pool); null until then, freed at deassign
};
static_assert(offsetof(library_state, host_context) == 0);
static_assert(offsetof(library_state, member_list) == 8);
static_assert(offsetof(library_state, member_cursor) == 16);
static_assert(offsetof(library_state, library_fileref) == 24);
static_assert(offsetof(library_state, frequency_name) == 32);
static_assert(offsetof(library_state, keep_list) == 48);
static_assert(offsetof(library_state, drop_list) == 112);
static_assert(offsetof(library_state, database_ref) == 176);
static_assert(offsetof(library_state, start_date) == 184);
static_assert(offsetof(library_state, end_date) == 188);
static_assert(offsetof(library_state, keep_length) == 192);
static_assert(offsetof(library_state, drop_length) == 224);
static_assert(offsetof(library_state, target_frequency) == 256);
static_assert(offsetof(library_state, adopted_frequency) == 260);
static_assert(offsetof(library_state, item_cut) == 264);
static_assert(offsetof(library_state, item_cut_noted) == 268);
static_assert(offsetof(library_state, force_frequency) == 272);
static_assert(offsetof(library_state, aggregation_mode) == 276);
static_assert(offsetof(library_state, outselect) == 280);
static_assert(offsetof(library_state, assigned_start_date) == 284);
static_assert(offsetof(library_state, assigned_frequency_name) == 296);
static_assert(offsetof(library_state, unclosed_files) == 312);
static_assert(offsetof(library_state, member_files) == 344);
static_assert(sizeof(library_state) == 352);

// Puts back the options a member open may change, from what the assignment left.
inline void library_options_restore(library_state* state) {
  state->start_date = state->assigned_start_date;
  state->end_date = state->assigned_end_date;
  state->target_frequency = state->assigned_target_frequency;
  for (int i = 0; i < frequency_name_size; ++i) state->frequency_name[i] = state->assigned_frequency_name[i];
}

// Keeps the options as assigned (the end of the assignment).
inline void library_options_keep(library_state* state) {
  state->assigned_start_date = state->start_date;
  state->assigned_end_date = state->end_date;
  state->assigned_target_frequency = state->target_frequency;
  for (int i = 0; i < frequency_name_size; ++i) state->assigned_frequency_name[i] = state->frequency_name[i];
}

// The host handle that the file-reference and directory services take: the first word of
// the library's host context.
inline void* library_host_handle(const library_state* state) {
  return state && state->host_context ? *static_cast<void* const*>(state->host_context) : nullptr;
}

}  // namespace tsdlx
// clang-format on
