// The description layout of OUTSELECT=ON members: one 112-byte character record per selected
// series (after a heading record), holding the series name, source, geography codes and
// sources, and the variables that describe those fields.
#pragma once
// The record layouts keep their offset comments in one aligned column: not reformatted.
// clang-format off

#include <cstddef>
#include <cstdint>

#include "dlx/dlxapi.h"
#include "engine/member_record.h"

namespace tsdlx {

// One observation of the description layout: character data, blank-padded, no NULs.
struct description_record {
  char name[10];           //   0 NAME     series name
  char source[6];          //  10 SOURCE   source code
  char geography1[8];      //  16 GEOG1    first geography code
  char geography2[8];      //  24 GEOG2    second geography code
  char short_source[10];   //  32 SHORTSRC short source
  char long_source[70];    //  42 LONGSRC  long source, upper case
};
static_assert(sizeof(description_record) == 112);
static_assert(offsetof(description_record, source) == 10);
static_assert(offsetof(description_record, geography1) == 16);
static_assert(offsetof(description_record, geography2) == 24);
static_assert(offsetof(description_record, short_source) == 32);
static_assert(offsetof(description_record, long_source) == 42);

constexpr std::int32_t description_record_length = 112;
constexpr std::int32_t description_fixed_variables = 6;
constexpr std::int32_t description_name_block_per_variable = 672;   // bytes of the name block per variable
constexpr std::int32_t description_label_block_per_variable = 492;  // bytes of the label block per variable
constexpr std::int32_t description_series_names_start = 112;        // first series name slot
constexpr std::int32_t description_series_labels_start = 492;       // first series label slot
constexpr std::int32_t description_name_slot = 10;
constexpr std::int32_t description_label_slot = 82;

// Defines variable `index` (0-based) as a character variable named by `text`'s name field
// (VarName), labelled by its description field (offset 82); the length is that of the fixed
// variable of the name (NAME 10, SOURCE 6, GEOG1 8, GEOG2 8, SHORTSRC 10, LONGSRC 70) for the
// six fixed variables and 0 for every series variable. `name_list` is ENGNAM's second
// argument; `name_slot` (10 bytes) and `label_slot` (82 bytes) receive the texts. Answers 0.
std::int32_t define_character_variable(const DLXRECORD* text, std::int32_t index, member_record* member,
                                       void* name_list, char* name_slot, char* label_slot, std::int32_t offset);

// Builds the description record of `record` at byte `offset` of `area` (whose first 112 bytes
// it blanks) and appends it to the member's column file. `field_width` is the record length
// (112). Answers 0, or 0x80000805 with "Error in xcwrite routine" in the message area.
std::int32_t write_description(const DLXRECORD* record, char* area, member_record* member, std::int32_t field_width,
                               std::int32_t offset);

// The description layout part of ENGNAM, once the scratch files exist.
std::int32_t describe_series_attributes(member_record* member, void* name_list);

}  // namespace tsdlx
// clang-format on
