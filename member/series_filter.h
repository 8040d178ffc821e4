// The series filter: whether a series of the database belongs to the member, by the keep and
// drop lists of the library state (series name and six attributes, with wildcards) and then
// by frequency. The member open and the variable description both run it over the same
// series and must arrive at the same selection.
#pragma once

#include <cstdint>

#include "dlx/dlxapi.h"
#include "engine/library_state.h"

namespace tsdlx {

constexpr std::int32_t filter_item_limit = 32;  // list items longer than this are cut

// Nonzero when the series belongs to the member, 0 when not. Side effects: the long source of
// the record is upper-cased when its lists are examined; in the state, keep lengths are
// trimmed, item_cut may be set and adopted_frequency may be taken from the series.
std::int32_t series_filter(DLXRECORD* record, library_state* state);

// 1 when `text` from `text_index` matches `pattern` from `pattern_index`, both NUL-terminated,
// anchored at both ends: "?" any one character, "#" one digit, "*" any run (also empty),
// anything else itself.
std::int32_t pattern_match(const char* text, const char* pattern, std::int32_t text_index, std::int32_t pattern_index);

// Moves `record` on to the next series of `database` that the series filter selects: the
// first such series when the record's name is blank. Answers the DLX result (0 when found).
std::int32_t next_selected_series(const char* database, DLXRECORD* record, library_state* library);
// As next_selected_series from the database's first series: blanks the record's name first.
std::int32_t first_selected_series(const char* database, DLXRECORD* record, library_state* library);

// Finds the first series of the open database that the series filter selects, starting the
// scan from the database's first series; `record` receives it. Answers 0, or 0x80403809 after
// message 40, 41, 42 or 422 (for the DLX results 1 to 4; none for another result).
std::int32_t find_first_series(DLXRECORD* record, library_state* library);

}  // namespace tsdlx
