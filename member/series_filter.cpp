// The series filter and its wildcard match.
#include "member/series_filter.h"

#include <cstring>

#include "host/services.h"
#include "text/string_kit.h"
#include "engine/engine_messages.h"

namespace tsdlx {
namespace {

constexpr std::int32_t attribute_count = 7;  // lists 0..6 are matched against record fields
constexpr std::int32_t longest_field = static_cast<std::int32_t>(dlx_long_source_width);

// A text field of the record: where it is and how far it may be read. A text may fill its
// whole field with no NUL, so no field is ever read past its width.
struct record_field {
  char* text;
  std::int32_t width;
  std::int32_t first_item_width;  // the first list item is cut to this when a comma follows it
};

record_field field_of(DLXRECORD* record, std::int32_t attribute) {
  switch (attribute) {
    case list_series_name: return {record->VarName, static_cast<std::int32_t>(dlx_name_length), 10};
    case list_group: return {record->Group, static_cast<std::int32_t>(dlx_group_width), 10};
    case list_source: return {record->Source, static_cast<std::int32_t>(dlx_source_width), 10};
    case list_geography1: return {record->Geography1, static_cast<std::int32_t>(dlx_geography_width), 10};
    case list_geography2: return {record->Geography2, static_cast<std::int32_t>(dlx_geography_width), 10};
    case list_short_source: return {record->ShortSource, static_cast<std::int32_t>(dlx_short_source_width), 10};
    default: return {record->LongSource, static_cast<std::int32_t>(dlx_long_source_width), filter_item_limit};
  }
}

// Length of a field's text: up to its first NUL, at most its width.
std::int32_t field_text_length(const record_field& field) {
  return field_length(field.text, static_cast<std::size_t>(field.width));
}

bool one_character_matches(char pattern, char text) {
  if (pattern == '?') return true;
  if (pattern == '#') return text >= '0' && text <= '9';
  return pattern == text;
}

// Long-source option values keep their inner blanks, every other option value loses its
// blanks when the library is assigned. Fields and items are compared in that same form, in
// upper case, so that "?" in a long-source item matches a blank of the field.
bool keeps_blanks(std::int32_t attribute) { return attribute == list_long_source; }

// Copies `length` characters of a field or item into `out` in the form it is compared in, with
// a NUL; trailing blanks are not significant. `out` has room for length + 1.
std::int32_t copy_for_matching(const char* text, std::int32_t length, std::int32_t attribute, char* out) {
  if (!keeps_blanks(attribute)) return copy_compact_upper(text, length, out);
  const auto kept = static_cast<std::int32_t>(trimmed_length(text, length));
  for (std::int32_t i = 0; i < kept; ++i) out[i] = ascii_upper(text[i]);
  out[kept] = '\0';
  return kept;
}

// How one attribute ended.
enum class attribute_outcome { verdict, reject_series, skip_to_frequency };

struct attribute_result {
  attribute_outcome outcome;
  std::int32_t verdict;
};

// Matches one attribute's list against its field (a NUL-terminated bounded copy).
attribute_result examine_attribute(library_state* state, std::int32_t attribute, const record_field& field,
                                   const char* field_text) {
  bool keep = state->keep_length[attribute] > 0;
  const char* list;
  std::int32_t length;
  if (keep) {
    list = state->keep_list[attribute];
    length = static_cast<std::int32_t>(trimmed_length(list, state->keep_length[attribute]));
    if (length > 0) {
      state->keep_length[attribute] = length;
    } else {
      // A keep list of blanks only: one empty item in drop mode, so the attribute rejects the
      // series whose field is empty. Its length stays, so every later series is treated alike.
      keep = false;
      list = "";
    }
  } else {
    list = state->drop_list[attribute];
    length = static_cast<std::int32_t>(trimmed_length(list, state->drop_length[attribute]));
  }
  if (!list) list = "";

  const std::int32_t settling = keep ? 1 : 0;  // keep: a match keeps; drop: a match drops
  std::int32_t result = keep ? 0 : 1;
  std::int32_t start = 0;
  for (bool first = true;; first = false) {
    const std::int32_t rest = length - start;
    const std::int32_t comma = rest > 0 ? find_byte(list + start, rest, ',') : -1;
    const std::int32_t end = comma >= 0 ? start + comma : length;
    std::int32_t item_length = end - start;
    if (!first && item_length == 0) {
      return keep ? attribute_result{attribute_outcome::reject_series, 0}
                  : attribute_result{attribute_outcome::skip_to_frequency, 1};
    }
    if (first && comma >= 0 && item_length > field.first_item_width) item_length = field.first_item_width;
    if (item_length > filter_item_limit) {
      item_length = filter_item_limit;
      state->item_cut = 1;
      if (!state->item_cut_noted)
        issue_message(engine_message_table, message_list_item_cut, arg_text(list + start, item_length));
    }
    // The item is compared as the field is: in upper case, and without blanks unless the
    // option kept its blanks (the long source).
    char item[filter_item_limit + 1];
    copy_for_matching(list + start, item_length, attribute, item);
    const std::int32_t m = pattern_match(field_text, item, 0, 0);
    result = keep ? m : 1 - m;
    if (result == settling || end >= length) break;
    start = end + 1;
  }
  return {attribute_outcome::verdict, result};
}

}  // namespace

std::int32_t pattern_match(const char* text, const char* pattern, std::int32_t text_index, std::int32_t pattern_index) {
  // Backtracking to the last "*" only is enough, since every other pattern character takes
  // exactly one text character: the work stays proportional to text length times pattern length.
  std::int32_t ti = text_index, pi = pattern_index;
  std::int32_t star = -1, star_text = 0;
  for (;;) {
    const char p = pattern[pi];
    const char t = text[ti];
    if (p == '*') {
      star = pi++;
      star_text = ti;
      continue;
    }
    if (t == '\0') {
      while (pattern[pi] == '*') ++pi;
      return pattern[pi] == '\0' ? 1 : 0;
    }
    if (p != '\0' && one_character_matches(p, t)) {
      ++pi;
      ++ti;
      continue;
    }
    if (star < 0) return 0;
    pi = star + 1;
    ti = ++star_text;
  }
}

std::int32_t series_filter(DLXRECORD* record, library_state* state) {
  std::int32_t verdict = 1;
  for (std::int32_t attribute = 0; attribute < attribute_count; ++attribute) {
    if (state->keep_length[attribute] == 0 && state->drop_length[attribute] == 0) continue;
    const record_field field = field_of(record, attribute);
    if (attribute == list_long_source) upcase_text(field.text, field_text_length(field));
    // The option values were upper-cased (and, but for the long source, stripped of blanks)
    // when the library was assigned; the field is compared the same way, so 'Nino 3' or
    // 'Aswan' can be selected.
    char field_text[longest_field + 1];
    const std::int32_t n = field_text_length(field);
    copy_for_matching(field.text, n, attribute, field_text);
    const attribute_result result = examine_attribute(state, attribute, field, field_text);
    if (result.outcome == attribute_outcome::reject_series) return 0;
    verdict = result.verdict;
    if (result.outcome == attribute_outcome::skip_to_frequency) break;
  }

  if (verdict != 0 && state->force_frequency == 0) {
    std::int32_t frequency = state->target_frequency;
    const bool requested = frequency != 0;
    if (frequency == 0) frequency = state->adopted_frequency;
    if (frequency == 0) {
      frequency = record->Frequency;
      state->adopted_frequency = frequency;
    }
    // FREQ=WEEK (the first weekly code) asks for every code of the fifties. A weekly frequency taken over from a series is
    // that series' own code and is matched exactly, like every other code.
    if (frequency == dlx_weekly_first && requested) {
      verdict = (record->Frequency / 10 == dlx_weekly_first / 10 && state->keep_length[list_frequency] > 0) ? 1 : 0;
    } else {
      verdict = (record->Frequency == frequency && state->keep_length[list_frequency] >= 0) ? 1 : 0;
    }
  }
  return verdict;
}

std::int32_t next_selected_series(const char* database, DLXRECORD* record, library_state* library) {
  std::int32_t dlx = DLXGetNextVar(database, record, record);
  while (dlx == dlx_ok && series_filter(record, library) == 0) dlx = DLXGetNextVar(database, record, record);
  return dlx;
}

std::int32_t first_selected_series(const char* database, DLXRECORD* record, library_state* library) {
  fill_bytes(' ', record->VarName, static_cast<std::int32_t>(dlx_name_length));
  return next_selected_series(database, record, library);
}

std::int32_t find_first_series(DLXRECORD* record, library_state* library) {
  const std::int32_t dlx = first_selected_series(library->database_ref, record, library);
  if (dlx == dlx_ok) return status_ok;
  const message_arg reference = arg_cstr(library->database_ref);
  switch (dlx) {
    case dlx_no_database: issue_message(engine_message_table, message_database_not_opened, reference); break;
    case dlx_end_of_series: issue_message(engine_message_table, message_dlx_routine_failed, reference); break;
    case dlx_not_found: issue_message(engine_message_table, message_database_has_no_series, reference); break;
    case dlx_damaged: issue_message(engine_message_table, message_database_damaged, reference); break;
    default: break;
  }
  return status_no_series;
}

}  // namespace tsdlx
