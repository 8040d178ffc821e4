// ENGOPN: listing the library's members and opening one.
//
// A member is a DLX database of the library directory: a file with the extension DAT whose
// ".idx" file the host confirms. Opening it opens the database through the DLX API, finds the
// first series that passes the series filter, settles the member's frequency, range and size
// (member_range.cpp), and stamps and labels the member. The database stays open until ENGCLS.
#include <cstring>

#include "dlx/dlxapi.h"
#include "dlx/frequency.h"
#include "host/services.h"
#include "library/member.h"
#include "library/member_files.h"
#include "engine/member_list.h"
#include "host/module_state.h"
#include "member/series_filter.h"
#include "text/string_kit.h"
#include "engine/engine_messages.h"

namespace tsdlx {
namespace {

constexpr char member_label[] = "DLX Time Series Data Library";
constexpr std::int32_t member_label_length = sizeof member_label - 1;  // 28
static_assert(member_label_length == 28);

// The member name of the record: the member-name bytes of the file name `name` (at most 8,
// and at most `length`), blank-padded to 8, upper-cased, with a NUL after the eighth byte.
void set_member_name(member_record* member, const char* name, std::int32_t length) {
  const std::int32_t n = min_int(member_name_length_of(name), max_int(length, 0));
  copy_padded(name, n, member->name_storage, member_name_width);
  upcase_text(member->name_storage, member_name_width);
  member->name_storage[member_name_width] = '\0';
  member->member_name = member->name_storage;
  member->member_name_length = n;
  member->name_storage_length = static_cast<std::int16_t>(n);
}

bool ends_with_separator(const char* text, std::size_t length) {
  return length > 0 && (text[length - 1] == '\\' || text[length - 1] == '/');
}

// The database path in the member pool: the directory followed by the database's file name
// (`file_name`, which may be longer than the member name), or by the member name when no file
// goes by it (the path a failure message then shows).
char* make_database_path(member_record* member, const char* directory, const char* file_name) {
  const std::size_t directory_length = std::strlen(directory);
  const char* name = member->member_name ? member->member_name : member->name_storage;
  std::int32_t name_length = max_int(member->member_name_length, 0);
  if (file_name) {
    name = file_name;
    name_length = length_or_zero(file_name);
  }
  auto* path = static_cast<char*>(
      pool_allocate(member->pool, static_cast<std::int64_t>(directory_length) + name_length + 2, pool_flags_plain));
  if (!path) return nullptr;
  std::size_t at = directory_length;
  std::memcpy(path, directory, directory_length);
  if (!ends_with_separator(directory, directory_length))
    path[at++] = path_separator_of(directory, static_cast<std::int64_t>(directory_length));
  std::memcpy(path + at, name, static_cast<std::size_t>(name_length));
  path[at + static_cast<std::size_t>(name_length)] = '\0';
  return path;
}

// No series passed the filter; the reason by the DLX API's answer.
std::int32_t no_usable_series(library_state* state, const char* path, std::int32_t answer) {
  switch (answer) {
    case dlx_end_of_series: issue_message(engine_message_table, message_no_series_selected, arg_cstr(path)); break;
    case dlx_not_found: issue_message(engine_message_table, message_database_has_no_series, arg_cstr(path)); break;
    case dlx_damaged:
      // The database reference is never set: the message then names no database.
      issue_message(engine_message_table, message_database_damaged,
                    arg_cstr(state->database_ref ? state->database_ref : ""));
      break;
    default:
      issue_message(engine_message_table, message_database_not_opened, arg_cstr(path));
      break;  // 1, and any failure code
  }
  if (answer == dlx_end_of_series || answer == dlx_not_found || answer == dlx_damaged) return status_no_usable_series;
  return status_no_series;
}

// Opens the database `file_name` of the library for the member record and settles the member.
// *path receives the database path block, which the caller frees.
std::int32_t open_member(member_record* member, library_state* state, std::int32_t mode, const char* file_name,
                         char** path_out) {
  DLXRECORD record{};
  std::int32_t frequency = state->target_frequency;
  const bool reads_series = mode == open_named || mode == open_listing || mode == open_next;

  if (reads_series) {
    // The member state, the database path, the database.
    if (!member->state) {
      if (!member->pool) return status_no_memory;
      member->state =
          static_cast<member_state*>(pool_allocate(member->pool, sizeof(member_state), pool_flags_task_zero));
      if (!member->state) return status_no_memory;
    }
    const char* directory = member->database_directory;
    if (!directory || directory[0] == '\0') {
      issue_message(engine_message_table, message_no_database_directory);
      return status_unusable_path;
    }
    char* path = make_database_path(member, directory, file_name);
    if (!path) {
      issue_message(engine_message_table, message_no_memory_for_open);
      return status_no_memory;
    }
    *path_out = path;
    // Opening a database closes whichever one the DLX API held: its member can no longer be
    // built from it.
    g_module.database_owner = nullptr;
    const std::int32_t opened = file_name ? DLXOpenDatabase(path) : dlx_not_found;
    if (opened != dlx_ok) {
      // A database whose files are damaged is called so, not merely unopened.
      issue_message(engine_message_table, opened == dlx_damaged ? message_database_damaged : message_database_not_opened,
                    arg_cstr(path));
      return status_unusable_path;
    }
    g_module.database_owner = member;
    DLXSetAggregation(state->aggregation_mode);
    if (DLXGetAggregation() != state->aggregation_mode)
      issue_message(engine_message_table, message_aggregation_not_taken);

    // The first series that passes the filter.
    if (state->target_frequency != 0) member->state->frequency = state->target_frequency;
    const std::int32_t answer = first_selected_series(path, &record, state);
    if (answer != dlx_ok) return no_usable_series(state, path, answer);

    if (state->adopted_frequency != 0) {
      // No FREQ= option: the first selected series' frequency is the member's.
      frequency = record.Frequency;
      member->state->frequency = frequency;
      const std::int32_t code = GetFreqName(frequency, state->frequency_name, member);
      if (code != status_ok) return code;
      issue_message(engine_message_table, message_frequency_from_first_series, arg_cstr(state->frequency_name));
      if (state->item_cut == 1 && state->item_cut_noted == 0) {
        issue_message(engine_message_table, message_selection_may_differ);
        issue_message(engine_message_table, message_list_items_were_cut);
        state->item_cut_noted = 1;
      }
    }

    // Range and count; the scan reuses the record, so keep what the stamps need.
    const std::int32_t first_modified = record.ModifiedTime;
    const std::int32_t code = settle_member_range(member, state, &record, path, &frequency);
    if (code != status_ok) return code;
    record.ModifiedTime = first_modified;
  }

  // Stamps: today, and the first selected series' modification time.
  member->cleared = 0;
  member->creation_stamp = date_today();
  std::int32_t modified[6] = {};  // seconds, minutes, hours, day, month, years since 1900
  ConvertModifiedDate(record.ModifiedTime, modified);
  member->modification_stamp =
      datetime_dhms(date_mdy(modified[4], modified[3], modified[5] + 1900), modified[2], modified[1], modified[0]);

  // Label and the description layout's size. A member record opened again keeps the label
  // block it was given the first time.
  if (!member->label) {
    auto* label =
        member->pool ? static_cast<char*>(pool_allocate(member->pool, member_label_length, pool_flags_plain)) : nullptr;
    if (!label) {
      issue_message(engine_message_table, message_no_memory_for_open);
      return status_no_memory;
    }
    copy_padded(member_label, member_label_length, label, member_label_length);
    member->label = label;
  }
  member->label_length = member_label_length;
  if (state->outselect == 1) {
    member->nobs = member->nvars;  // a heading record and one record per series
    member->nobs_copy = member->nobs;
    member->nvars += 5;
  }
  return status_ok;
}

// Makes a member record ready for a new open: the scratch files it still holds from an
// earlier member are closed, and its state, counts and stamps start again from nothing, so
// that a record reused by a listing opens each member exactly as a fresh record would.
void reset_member(member_record* member) {
  if (member_state* ms = member->state) {
    close_scratch_files(static_cast<library_state*>(member->library), ms);
    // ENGRED's work area is the member's to keep while it is large enough: it survives the
    // reset, so a reopened member does not leave its old area behind in the pool.
    void* read_area = ms->read_area;
    const std::int32_t read_area_length = ms->read_area_length;
    std::memset(ms, 0, sizeof *ms);
    ms->read_area = read_area;
    ms->read_area_length = read_area_length;
  }
  member->nobs = 0;
  member->nobs_copy = 0;
  member->nvars = 0;
  member->record_length = 0;
  member->cleared = 0;
  std::memset(member->series_stamp, 0, sizeof member->series_stamp);
  member->message_length = 0;
}

// Opens `file_name` (or, when null, fails as a database that does not open) with the options
// as the library was assigned: what one member drops or lowers holds for that member only.
std::int32_t open_fresh(member_record* member, library_state* state, std::int32_t mode, const char* file_name) {
  reset_member(member);
  library_options_restore(state);
  char* path = nullptr;
  const std::int32_t code = open_member(member, state, mode, file_name, &path);
  // The frequency taken over from the first series belongs to this member only, whatever the
  // outcome; the path served the open alone.
  state->adopted_frequency = 0;
  if (path) pool_free(member->pool, path, -1, pool_flags_unsized);
  return code;
}

// Opens the member the record names: the name is resolved to its database file first.
std::int32_t open_named_member(member_record* member, library_state* state) {
  if (!member->database_directory || member->database_directory[0] == '\0') {
    issue_message(engine_message_table, message_no_database_directory);
    return status_unusable_path;
  }
  const std::int32_t length = max_int(member->member_name_length, 0);
  if (!plain_member_name(member->name_storage, length)) {
    reset_member(member);
    put_member_text(member,
                    "The member name is not a plain name of the library: it is empty or holds a path "
                    "separator, \"..\" or a control character.");
    return status_engine_message;
  }
  char* file = nullptr;
  const std::int32_t found = find_member_file(state, member->database_directory, member->name_storage,
                                              min_int(length, member_name_width), &file);
  if (found == status_no_memory) {
    issue_message(engine_message_table, message_no_memory_for_open);
    return found;
  }
  // No database goes by the name: the open fails as for a database that does not open.
  const std::int32_t code = open_fresh(member, state, open_named, file);
  if (file) pool_free(work_pool(), file, -1, pool_flags_unsized);
  return code;
}

// Writes the line that says why a listed database is left out of the listing.
void note_passed_over(const member_record* member, const char* file, std::int32_t code) {
  char name[member_name_width + 1] = {};
  std::memcpy(name, member->name_storage, member_name_width);
  for (std::int32_t i = member_name_width; i > 0 && name[i - 1] == ' '; --i) name[i - 1] = '\0';
  if (code == status_ok || code == status_no_usable_series || code == status_no_series) {
    log_formatted_text("NOTE: The database %s.DAT is not listed as member %s: none of its series passes the selection.",
                       arg_cstr(file), arg_cstr(name));
    return;
  }
  const char* reason = "it could not be opened";
  char text[member_message_area_size];
  if (code == status_engine_message && member->message_area && member->message_length > 1) {
    const std::int32_t n = min_int(member->message_length - 1, member_message_area_size - 1);
    std::memcpy(text, member->message_area, static_cast<std::size_t>(n));
    text[n] = '\0';
    reason = text;
  }
  log_formatted_text("WARNING: The database %s.DAT is not listed as member %s: %s.", arg_cstr(file), arg_cstr(name),
                     arg_cstr(reason));
}

// Opens the next listed member that can be opened (the first one for a new listing). A
// database that cannot be opened as a member is passed over with a line that names it; only
// a failure of the library itself (its directory, memory) ends the listing.
std::int32_t open_listed_member(member_record* member, library_state* state, std::int32_t mode) {
  if (mode == open_listing) {
    if (!member->database_directory || member->database_directory[0] == '\0') {
      issue_message(engine_message_table, message_no_database_directory);
      return status_unusable_path;
    }
    const bool named = member->name_storage[0] != '\0';
    const std::int32_t code = list_member_files(state, member->database_directory);
    if (code != status_ok) return code;
    // A record that already names a member opens that one.
    if (named) return open_named_member(member, state);
  } else if (!state->member_cursor) {
    return status_no_more;  // no listing under way, or it is over
  }
  for (;;) {
    member_list_node* node = state->member_cursor ? state->member_cursor->next : state->member_list;
    if (!node) return status_no_more;
    state->member_cursor = node;
    set_member_name(member, node->name, length_or_zero(node->name));
    // The notes about cut list items are held back with the rest: the host's own open is the
    // one that reports them, so the listing does not count them as reported.
    const std::int32_t item_cut_noted = state->item_cut_noted;
    g_module.messages_held = 1;
    const std::int32_t code = open_fresh(member, state, mode, node->name);
    g_module.messages_held = 0;
    state->item_cut_noted = item_cut_noted;
    if (code == status_ok) return code;
    if (code == status_no_memory) return code;
    DLXCloseDatabase();
    g_module.database_owner = nullptr;
    note_passed_over(member, node->name, code);
  }
}

}  // namespace

std::int32_t ENGOPN(member_record* member, std::int32_t mode, void* unused1, void* unused2) {
  (void)unused1;
  (void)unused2;
  if (mode == open_nothing) return status_ok;
  if (!member) return status_unusable_path;
  if ((static_cast<std::uint32_t>(member->open_mode) & static_cast<std::uint32_t>(open_mode_refused_mask)) != 0) {
    issue_message(engine_message_table, message_engine_is_read_only);
    return status_output_refused;
  }
  auto* state = static_cast<library_state*>(member->library);
  if (!state) {
    issue_message(engine_message_table, message_no_database_directory);
    return status_unusable_path;
  }
  if (mode == open_listing || mode == open_next) return open_listed_member(member, state, mode);
  if (mode == open_named) return open_named_member(member, state);
  // Any other mode reads no series: it only stamps and labels the record.
  char* path = nullptr;
  const std::int32_t code = open_member(member, state, mode, nullptr, &path);
  if (path) pool_free(member->pool, path, -1, pool_flags_unsized);
  return code;
}

}  // namespace tsdlx
