// ENGASG: assigning a library. Checks the library path, creates the library state and parses
// the LIBNAME options into it, in passes: values, lists, frequency, store, numeric; then the
// defaults, the date range and FORCE without a frequency.
#include <cstring>
#include <string_view>

#include "dlx/frequency.h"
#include "host/services.h"
#include "host/status.h"
#include "library/library.h"
#include "text/string_kit.h"
#include "engine/engine_messages.h"

namespace tsdlx {
namespace {

// ---- Keyword tables ------------------------------------------------------------------------

enum class option_kind : std::int32_t { frequency, keep, drop, force, aggmode, outselect, start_date, end_date };

struct option_keyword {
  std::string_view name;
  option_kind kind;
  std::int32_t list;  // keep and drop lists: the list index
};

// Character-valued options. The frequency family also fills keep list 7 (unless FORCE=FREQ).
constexpr option_keyword character_keywords[] = {
    {"FREQ", option_kind::frequency, list_frequency},
    {"TYPE", option_kind::frequency, list_frequency},
    {"FREQUENCY", option_kind::frequency, list_frequency},
    {"INT", option_kind::frequency, list_frequency},
    {"INTERVAL", option_kind::frequency, list_frequency},
    {"KEEP", option_kind::keep, list_series_name},
    {"GROUP", option_kind::keep, list_group},
    {"KEEPGROUP", option_kind::keep, list_group},
    {"SOURCE", option_kind::keep, list_source},
    {"KEEPSOURCE", option_kind::keep, list_source},
    {"GEOG1", option_kind::keep, list_geography1},
    {"GEOGCODE1", option_kind::keep, list_geography1},
    {"KEEPGEOG1", option_kind::keep, list_geography1},
    {"KEEPGEOGCODE1", option_kind::keep, list_geography1},
    {"GEOG2", option_kind::keep, list_geography2},
    {"GEOGCODE2", option_kind::keep, list_geography2},
    {"KEEPGEOG2", option_kind::keep, list_geography2},
    {"KEEPGEOGCODE2", option_kind::keep, list_geography2},
    {"SHORTSOURCE", option_kind::keep, list_short_source},
    {"SHORT", option_kind::keep, list_short_source},
    {"KEEPSHORT", option_kind::keep, list_short_source},
    {"KEEPSHORTSOURCE", option_kind::keep, list_short_source},
    {"LONGSOURCE", option_kind::keep, list_long_source},
    {"LONG", option_kind::keep, list_long_source},
    {"KEEPLONG", option_kind::keep, list_long_source},
    {"KEEPLONGSOURCE", option_kind::keep, list_long_source},
    {"KEEPFREQ", option_kind::keep, list_frequency},
    {"DROP", option_kind::drop, list_series_name},
    {"DROPGROUP", option_kind::drop, list_group},
    {"DROPSOURCE", option_kind::drop, list_source},
    {"DROPGEOG1", option_kind::drop, list_geography1},
    {"DROPGEOGCODE1", option_kind::drop, list_geography1},
    {"DROPGEOG2", option_kind::drop, list_geography2},
    {"DROPGEOGCODE2", option_kind::drop, list_geography2},
    {"DROPSHORTSOURCE", option_kind::drop, list_short_source},
    {"DROPSHORT", option_kind::drop, list_short_source},
    {"DROPLONGSOURCE", option_kind::drop, list_long_source},
    {"DROPLONG", option_kind::drop, list_long_source},
    {"DROPFREQ", option_kind::drop, list_frequency},
    {"FORCE", option_kind::force, 0},
    {"AGGMODE", option_kind::aggmode, 0},
    {"OUTSELECT", option_kind::outselect, 0},
    {"START", option_kind::start_date, 0},
    {"STARTDATE", option_kind::start_date, 0},
    {"STDATE", option_kind::start_date, 0},
    {"BEGIN", option_kind::start_date, 0},
    {"END", option_kind::end_date, 0},
    {"ENDDATE", option_kind::end_date, 0},
    {"ENDATE", option_kind::end_date, 0},
};

struct frequency_value {
  std::string_view name;
  std::int32_t code;
};

constexpr frequency_value frequency_values[] = {
    {"ANNUAL", dlx_annual},
    {"YEAR", dlx_annual},
    {"YEARLY", dlx_annual},
    {"QTR", dlx_quarterly},
    {"QTRLY", dlx_quarterly},
    {"QUARTER", dlx_quarterly},
    {"QUARTERLY", dlx_quarterly},
    {"MON", dlx_monthly},
    {"MONTH", dlx_monthly},
    {"MONTHLY", dlx_monthly},
    {"WEEK", dlx_weekly_first},
    {"WEEKLY", dlx_weekly_first},
    {"WEEK.1", dlx_weekly_last},
    {"WEEK.2", dlx_weekly_first + 1},
    {"WEEK.3", dlx_weekly_first + 2},
    {"WEEK.4", dlx_weekly_first + 3},
    {"WEEK.5", dlx_weekly_first + 4},
    {"WEEK.6", dlx_weekly_first + 5},
    {"WEEK.7", dlx_weekly_first + 6},
    {"DAY", dlx_daily},
    {"DAILY", dlx_daily},
    {"WEEKDAY", dlx_daily},
};

constexpr std::string_view force_values[] = {"FREQ", "FREQUENCY", "INT", "INTERVAL"};

bool text_is(const char* text, std::int64_t length, std::string_view keyword) {
  return blank_compare(keyword.data(), static_cast<std::int64_t>(keyword.size()), text, length) == 0;
}

const option_keyword* find_character_keyword(const char* name, std::int64_t length) {
  for (const auto& keyword : character_keywords)
    if (text_is(name, length, keyword.name)) return &keyword;
  return nullptr;
}

// ---- One assignment's working data --------------------------------------------------------

// A counted view of one option: its name and (for character options) its working value.
struct option_text {
  const char* text;
  std::int32_t length;
};

option_text counted(const char* text) { return {text ? text : "", length_or_zero(text)}; }

struct assignment {
  library_state* state = nullptr;
  std::int32_t character_count = 0;
  char** names = nullptr;
  char** caller_values = nullptr;
  // The working values: the caller's texts, or ENGASG's blank-free copies of them (work pool).
  // Allocated only when a first copy is made; the copies and the array go when ENGASG returns.
  char** values = nullptr;
  bool aggmode_seen = false;
  bool outselect_seen = false;
  std::int32_t frequency_options = 0;

  char* value(std::int32_t i) const { return values ? values[i] : caller_values[i]; }
  option_text value_text(std::int32_t i) const { return counted(value(i)); }
  option_text name_text(std::int32_t i) const { return counted(names ? names[i] : nullptr); }
};

// A value as a message argument: its text without the blanks that blank removal left at the end.
message_arg value_arg(option_text value) { return arg_text(value.text, trimmed_length(value.text, value.length)); }
message_arg name_arg(option_text name) { return arg_text(name.text, name.length); }

void release_working_values(assignment& work) {
  if (!work.values) return;
  for (std::int32_t i = 0; i < work.character_count; ++i)
    if (work.values[i] && work.values[i] != work.caller_values[i]) pool_free(work_pool(), work.values[i], 0, 4);
  pool_free(work_pool(), work.values, 0, 4);
  work.values = nullptr;
}

// Replaces value i by a copy without blanks (counted form: the copy keeps the value's length,
// ending in blanks). Answers false when memory runs out.
bool remove_value_blanks(assignment& work, std::int32_t i) {
  const option_text value = work.value_text(i);
  if (!work.values) {
    const auto bytes = static_cast<std::int64_t>(sizeof(char*)) * work.character_count;
    work.values = static_cast<char**>(pool_allocate(work_pool(), bytes, pool_flags_task_zero));
    if (!work.values) return false;
    for (std::int32_t k = 0; k < work.character_count; ++k) work.values[k] = work.caller_values[k];
  }
  char* copy = static_cast<char*>(pool_allocate(work_pool(), value.length + 1, pool_flags_task_zero));
  if (!copy) return false;
  std::memcpy(copy, value.text, static_cast<std::size_t>(value.length));
  copy[value.length] = '\0';
  remove_chars(copy, value.length, " ", 1);
  work.values[i] = copy;
  return true;
}

// True when two commas of the value have nothing but blanks (or nothing) between them.
// A leading or a trailing comma is not an empty item here.
bool has_empty_item(option_text value) {
  std::int32_t previous_comma = -1;
  for (std::int32_t k = 0; k < value.length; ++k) {
    if (value.text[k] != ',') continue;
    if (previous_comma >= 0 && all_bytes_equal(' ', value.text + previous_comma + 1, k - previous_comma - 1))
      return true;
    previous_comma = k;
  }
  return false;
}

// Stores a NUL-terminated copy of the value as a keep or drop list; the last occurrence wins.
bool store_list(char** list, std::int32_t* length, option_text value) {
  char* copy = static_cast<char*>(pool_allocate(engine_pool(), value.length + 1, pool_flags_task_zero));
  if (!copy) return false;
  std::memcpy(copy, value.text, static_cast<std::size_t>(value.length));
  copy[value.length] = '\0';
  if (*list) pool_free(engine_pool(), *list, 0, 4);
  *list = copy;
  *length = value.length;
  return true;
}

// Truncates a numeric option value toward zero to a 32-bit integer. A value beyond the 32-bit
// range is held at its limit (and so rejected later as a date); a NaN counts as not given.
std::int32_t truncate_date(const double* value) {
  if (!value || *value != *value) return 0;
  if (*value >= 2147483647.0) return 2147483647;
  if (*value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(*value);  // in range: the conversion truncates toward zero
}

// ---- The passes ---------------------------------------------------------------------------

void value_pass(assignment& work) {
  for (std::int32_t i = 0; i < work.character_count; ++i) {
    const option_text value = work.value_text(i);
    if (value.length > 0)
      upcase_text(work.value(i), value.length);
    else
      issue_message(engine_message_table, message_empty_option_value, name_arg(work.name_text(i)));
  }
}

status list_pass(assignment& work) {
  library_state* state = work.state;
  for (std::int32_t i = 0; i < work.character_count; ++i) {
    const option_text name = work.name_text(i);
    const option_keyword* keyword = find_character_keyword(name.text, name.length);
    const bool long_source = keyword && (keyword->kind == option_kind::keep || keyword->kind == option_kind::drop) &&
                             keyword->list == list_long_source;
    if (!long_source && find_byte(work.value_text(i).text, work.value_text(i).length, ' ') >= 0) {
      if (!remove_value_blanks(work, i)) {
        issue_message(engine_message_table, message_no_memory_for_option_value);
        return status_no_memory;
      }
    }
    const option_text value = work.value_text(i);
    if (find_byte(value.text, value.length, ',') >= 0 && has_empty_item(value)) {
      issue_message(engine_message_table, message_empty_list_item, value_arg(value));
      return status_engine_message;
    }
    if (!keyword) continue;
    if (keyword->kind == option_kind::aggmode) {
      work.aggmode_seen = true;
    } else if (keyword->kind == option_kind::outselect) {
      work.outselect_seen = true;
      // Every OUTSELECT option is noted, whatever its value; the note says what ON does.
      issue_message(engine_message_table, message_outselect_on, name_arg(name));
    } else if (keyword->kind == option_kind::force) {
      bool recognised = false;
      for (const auto force : force_values) recognised = recognised || text_is(value.text, value.length, force);
      if (recognised)
        state->force_frequency = 1;
      else
        issue_message(engine_message_table, message_unknown_force_value, value_arg(value));
    }
  }
  return status_ok;
}

status frequency_pass(assignment& work) {
  library_state* state = work.state;
  for (std::int32_t i = 0; i < work.character_count; ++i) {
    const option_text name = work.name_text(i);
    const option_keyword* keyword = find_character_keyword(name.text, name.length);
    if (!keyword || keyword->kind != option_kind::frequency) continue;
    const option_text value = work.value_text(i);
    const frequency_value* found = nullptr;
    for (const auto& candidate : frequency_values)
      if (!found && text_is(value.text, value.length, candidate.name)) found = &candidate;
    if (!found) {
      issue_message(engine_message_table, message_unknown_frequency, value_arg(value));
      return status_engine_message;
    }
    state->target_frequency = found->code;
    ++work.frequency_options;
    GetFreqName(found->code, state->frequency_name);
  }
  return status_ok;
}

status store_pass(assignment& work) {
  library_state* state = work.state;
  for (std::int32_t i = 0; i < work.character_count; ++i) {
    const option_text name = work.name_text(i);
    const option_text value = work.value_text(i);
    const option_keyword* keyword = find_character_keyword(name.text, name.length);
    if (!keyword) {
      issue_message(engine_message_table, message_unknown_option, name_arg(name));
      return status_engine_message;
    }
    bool stored = true;
    switch (keyword->kind) {
      case option_kind::frequency:
        if (state->force_frequency != 1)
          stored = store_list(&state->keep_list[list_frequency], &state->keep_length[list_frequency], value);
        break;
      case option_kind::keep:
        stored = store_list(&state->keep_list[keyword->list], &state->keep_length[keyword->list], value);
        break;
      case option_kind::drop:
        stored = store_list(&state->drop_list[keyword->list], &state->drop_length[keyword->list], value);
        break;
      case option_kind::force: break;
      case option_kind::aggmode:
        if (text_is(value.text, value.length, "STRICT"))
          state->aggregation_mode = 0;
        else if (text_is(value.text, value.length, "RELAXED"))
          state->aggregation_mode = 1;
        else if (state->aggregation_mode == 1)
          issue_message(engine_message_table, message_relaxed_aggregation, value_arg(value));
        break;
      case option_kind::outselect:
        if (text_is(value.text, value.length, "ON"))
          state->outselect = 1;
        else if (text_is(value.text, value.length, "OFF"))
          state->outselect = 0;
        else if (state->outselect == 0)
          issue_message(engine_message_table, message_outselect_off, value_arg(value));
        break;
      case option_kind::start_date:
      case option_kind::end_date:
        issue_message(engine_message_table, message_date_option_given_text, name_arg(name));
        return status_engine_message;
    }
    if (!stored) {
      issue_message(engine_message_table, message_no_memory_for_list);
      return status_no_memory;
    }
  }
  return status_ok;
}

status numeric_pass(library_state* state, std::int32_t count, char** names, double** values) {
  for (std::int32_t i = 0; i < count; ++i) {
    const option_text name = counted(names ? names[i] : nullptr);
    const double* value = values ? values[i] : nullptr;
    if (text_is(name.text, name.length, "START") || text_is(name.text, name.length, "STARTDATE") ||
        text_is(name.text, name.length, "STDATE") || text_is(name.text, name.length, "BEGIN")) {
      state->start_date = truncate_date(value);
      continue;
    }
    if (text_is(name.text, name.length, "END") || text_is(name.text, name.length, "ENDDATE") ||
        text_is(name.text, name.length, "ENDATE")) {
      state->end_date = truncate_date(value);
      continue;
    }
    const option_keyword* keyword = find_character_keyword(name.text, name.length);
    const bool character_option = keyword && !text_is(name.text, name.length, "KEEPFREQ");
    issue_message(engine_message_table,
                  character_option ? message_character_option_given_number : message_not_a_numeric_option,
                  name_arg(name));
    return status_engine_message;
  }
  return status_ok;
}

void finish_options(assignment& work) {
  library_state* state = work.state;
  if (!work.aggmode_seen) {
    issue_message(engine_message_table, message_relaxed_aggregation);
    state->aggregation_mode = 1;
  }
  if (!work.outselect_seen) {
    issue_message(engine_message_table, message_outselect_off);
    state->outselect = 0;
  }
  if (state->start_date != 0) {
    if (state->end_date == 0) state->end_date = -1;
    if (state->start_date > 0 && state->end_date > 0 && state->end_date < state->start_date) {
      issue_message(engine_message_table, message_start_after_end, arg_int(state->start_date),
                    arg_int(state->end_date));
      const std::int32_t start = state->start_date;
      state->start_date = state->end_date;
      state->end_date = start;
    }
  } else if (state->end_date != 0) {
    state->start_date = -1;
  }
  if (state->force_frequency == 1 && work.frequency_options == 0) {
    state->force_frequency = 0;
    issue_message(engine_message_table, message_force_without_frequency);
  }
}

// Checks that the path names a directory, assigning it a file reference on the way.
bool path_is_directory(void* host_handle, const char* path, std::int32_t length, char* fileref) {
  file_info_block info{};
  if (assign_fileref(fileref, host_handle, "DISK    ", path, length, 0) != 0) return false;
  if (query_file_info(0, fileref, host_handle, static_cast<std::int32_t>(sizeof info), 0, &info) != 0) return false;
  return (info.attributes & file_attribute_directory) != 0;
}

}  // namespace

std::int32_t ENGASG(void* engine_user_area, void** library_state_out, void* library_record_copy, char** path,
                    std::int32_t* path_length, std::int32_t numeric_count, char** numeric_names,
                    double** numeric_values, std::int32_t character_count, char** character_names,
                    char** character_values) {
  (void)library_record_copy;
  if (library_state_out) *library_state_out = nullptr;

  // The path: the first one only, which must be a directory. A missing path or length is
  //    refused here, before anything reads them.
  if (!path || !*path || !path_length) {
    issue_message(engine_message_table, message_no_database_directory);
    return status_not_a_directory;
  }
  char* path_text = *path;
  const std::int32_t length = *path_length;
  void* host_handle = engine_user_area ? *static_cast<void**>(engine_user_area) : nullptr;
  char fileref[library_fileref_width];
  std::memset(fileref, ' ', sizeof fileref);
  if (length <= 0 || !path_is_directory(host_handle, path_text, length, fileref)) {
    issue_message(engine_message_table, message_path_not_a_directory, arg_text(path_text, length));
    return status_not_a_directory;
  }

  // The library state.
  auto* state = static_cast<library_state*>(pool_allocate(engine_pool(), sizeof(library_state), pool_flags_task_zero));
  if (!state) {
    issue_message(engine_message_table, message_no_memory_for_library_state);
    return status_no_memory;
  }
  state->host_context = engine_user_area;
  std::memcpy(state->library_fileref, fileref, sizeof fileref);
  state->aggregation_mode = 1;
  state->outselect = 0;

  // The path read as a NUL-terminated text ends with a backslash: the caller's buffer holds
  //    two NULs after the path, the first of which takes it. The counted length stays.
  //    A path written with forward slashes only is ended with one, so that the database paths
  //    the engine builds from it (and shows in messages) keep one kind of separator.
  const char separator = path_separator_of(path_text, length);
  if (path_text[length - 1] != '\\' && path_text[length - 1] != '/') path_text[length] = separator;

  // The options.
  if (numeric_count < 0) numeric_count = 0;
  if (character_count < 0) character_count = 0;
  status result = status_ok;
  if (numeric_count > 0 || character_count > 0) {
    assignment work;
    work.state = state;
    work.character_count = character_values ? character_count : 0;
    work.names = character_names;
    work.caller_values = character_values;
    value_pass(work);
    result = list_pass(work);
    if (result == status_ok) result = frequency_pass(work);
    if (result == status_ok) result = store_pass(work);
    if (result == status_ok) result = numeric_pass(state, numeric_count, numeric_names, numeric_values);
    if (result == status_ok) finish_options(work);
    release_working_values(work);
  }

  // An assignment that fails leaves nothing behind: the shell drops the library without
  // calling ENGDAS, so whatever was built is released here.
  if (result != status_ok) {
    library_state_release(state);
    return result;
  }
  library_options_keep(state);
  if (library_state_out) *library_state_out = state;
  return status_ok;
}

}  // namespace tsdlx
