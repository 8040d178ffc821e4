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
#include "library/member_list.h"
#include "member/series_filter.h"
#include "text/string_kit.h"

namespace tsdlx {
namespace {

constexpr std::int32_t message_table = 736;

constexpr char member_label[] = "DLX Time Series Data Library";
constexpr std::int32_t member_label_length = sizeof member_label - 1;  // 28
static_assert(member_label_length == 28);

constexpr char index_fileref[] = "DLXIDX  ";
constexpr char disk_access[] = "DISK    ";
constexpr char index_extension[] = ".idx";
constexpr std::int32_t index_extension_length = sizeof index_extension - 1;
constexpr char database_extension[] = "DAT";
constexpr std::int32_t database_extension_length = sizeof database_extension - 1;

constexpr std::int32_t listing_name_size = 260;
constexpr std::int32_t member_name_width = 8;
constexpr std::int32_t directory_entry_mode = 2;

// The member name of the record: the first min(8, length) characters of `name`, blank-padded
// to 8, upper-cased, with a NUL after the eighth byte.
void set_member_name(member_record* member, const char* name, std::int32_t length) {
  const std::int32_t n = min_int(member_name_width, max_int(length, 0));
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

// True when the directory entry's extension is exactly DAT.
bool is_database_extension(const char* extension) {
  return compare_text(extension, database_extension, database_extension_length) == 0 &&
         extension[database_extension_length] == '\0';
}

// Whether the host confirms the index file of a directory entry. Answers 0 with *found, or
// 0x80000803 when the path block cannot be had.
std::int32_t index_file_exists(library_state* state, const char* directory, std::size_t directory_length,
                               const char* name, std::int32_t name_length, bool* found) {
  *found = false;
  // Directory, a separator when it has none, the name, ".idx" and a NUL.
  const std::int64_t size =
      static_cast<std::int64_t>(directory_length) + name_length + 1 + index_extension_length + 1;
  auto* path = static_cast<char*>(pool_allocate(work_pool(), size, pool_flags_plain));
  if (!path) return status_no_memory;
  std::size_t at = directory_length;
  std::memcpy(path, directory, directory_length);
  if (!ends_with_separator(directory, directory_length)) path[at++] = '\\';
  std::memcpy(path + at, name, static_cast<std::size_t>(name_length));
  at += static_cast<std::size_t>(name_length);
  std::memcpy(path + at, index_extension, index_extension_length);
  at += index_extension_length;
  path[at] = '\0';

  void* host_handle = library_host_handle(state);
  char fileref[library_fileref_width + 1];
  std::memcpy(fileref, index_fileref, sizeof fileref);
  assign_fileref(fileref, host_handle, disk_access, path, static_cast<std::int32_t>(at), 0);
  *found = test_fileref(fileref, host_handle) == 0;
  pool_free(work_pool(), path, -1, pool_flags_unsized);
  return status_ok;
}

// Appends a node for a member found by the listing; the first node of the list becomes both
// head and cursor.
std::int32_t append_member(library_state* state, member_list_node** tail, const char* name, std::int32_t length) {
  auto* node = static_cast<member_list_node*>(pool_allocate(engine_pool(), sizeof(member_list_node), pool_flags_task_zero));
  if (!node) return status_no_memory;
  auto* copy = static_cast<char*>(pool_allocate(engine_pool(), length + 1, pool_flags_task_zero));
  if (!copy) {
    pool_free(engine_pool(), node, 0, pool_flags_unsized);
    return status_no_memory;
  }
  std::memcpy(copy, name, static_cast<std::size_t>(length));
  copy[length] = '\0';
  node->next = nullptr;
  node->name = copy;
  if (*tail) {
    (*tail)->next = node;
  } else {
    state->member_list = node;
    state->member_cursor = node;
  }
  *tail = node;
  return status_ok;
}

// Step B: lists the library directory's databases into a fresh member list. The member record
// takes the name of the first one unless it already has a name.
std::int32_t list_members(member_record* member, library_state* state) {
  const char* directory = member->database_directory;
  if (!directory || directory[0] == '\0') {
    issue_message(message_table, 8);
    return status_unusable_path;
  }
  const std::size_t directory_length = std::strlen(directory);

  // A listing starts a fresh list: appending to an earlier one would list its first member
  // twice and strand the rest of its nodes.
  member_list_release(state);
  member_list_node* tail = nullptr;

  void* listing = nullptr;
  if (open_directory(&listing, state->library_fileref, library_host_handle(state)) != 0) {
    issue_message(message_table, 8);
    return status_unusable_path;
  }
  alignas(8) unsigned char iteration[directory_iteration_state_size] = {};
  char name[listing_name_size];
  char extension[directory_extension_size];
  file_info_block info{};
  std::int32_t code = status_ok;
  for (;;) {
    std::int32_t name_length = 0;
    std::memset(extension, 0, sizeof extension);
    // The end of the listing is 0x802; any other answer but 0 ends it as well.
    if (next_directory_entry(iteration, listing, name, &name_length, extension, directory_entry_mode, &info) != 0)
      break;
    if (!is_database_extension(extension)) continue;
    name_length = min_int(max_int(name_length, 0), listing_name_size - 1);

    bool found = false;
    code = index_file_exists(state, directory, directory_length, name, name_length, &found);
    if (code != status_ok) break;
    if (!found) continue;
    code = append_member(state, &tail, name, name_length);
    if (code != status_ok) break;
    if (member->name_storage[0] == '\0') set_member_name(member, name, name_length);
  }
  close_directory(listing);
  if (code == status_no_memory) issue_message(message_table, 50);
  return code;
}

// Step C: the next member of the list. Answers 0x801 when there is none (also when no listing
// is under way).
std::int32_t next_member(member_record* member, library_state* state) {
  member_list_node* cursor = state->member_cursor;
  if (!cursor || !cursor->next) return status_no_more;
  state->member_cursor = cursor->next;
  const char* name = cursor->next->name;
  set_member_name(member, name, length_or_zero(name));
  return status_ok;
}

// Step D3: the database path in the member pool, the directory followed by the member name,
// or by the file name as listed when the member comes from the listing: a name longer than
// eight characters is cut in the member name, and only the listed name finds the database.
char* make_database_path(member_record* member, const char* directory, const char* listed_name) {
  const std::size_t directory_length = std::strlen(directory);
  const char* name = member->member_name ? member->member_name : member->name_storage;
  std::int32_t name_length = max_int(member->member_name_length, 0);
  if (listed_name) {
    name = listed_name;
    name_length = length_or_zero(listed_name);
  }
  auto* path = static_cast<char*>(
      pool_allocate(member->pool, static_cast<std::int64_t>(directory_length) + name_length + 2, pool_flags_plain));
  if (!path) return nullptr;
  std::size_t at = directory_length;
  std::memcpy(path, directory, directory_length);
  if (!ends_with_separator(directory, directory_length)) path[at++] = '\\';
  std::memcpy(path + at, name, static_cast<std::size_t>(name_length));
  path[at + static_cast<std::size_t>(name_length)] = '\0';
  return path;
}

// Step E5: no series passed the filter; the reason by the DLX API's answer.
std::int32_t no_usable_series(library_state* state, const char* path, std::int32_t answer, std::int32_t mode) {
  switch (answer) {
    case dlx_end_of_series: issue_message(message_table, 43, arg_cstr(path)); break;
    case dlx_not_found: issue_message(message_table, 42, arg_cstr(path)); break;
    case dlx_damaged:
      // The database reference is never set: the message then names no database.
      issue_message(message_table, 422, arg_cstr(state->database_ref ? state->database_ref : ""));
      break;
    default: issue_message(message_table, 40, arg_cstr(path)); break;  // 1, and any failure code
  }
  if (mode == open_listing || mode == open_next) return status_ok;
  if (answer == dlx_end_of_series || answer == dlx_not_found || answer == dlx_damaged) return status_no_usable_series;
  return status_no_series;
}

// Steps D to H for an open member record. *path receives the database path block, which the
// caller frees.
std::int32_t open_member(member_record* member, library_state* state, std::int32_t mode, const char* listed_name,
                         char** path_out) {
  DLXRECORD record{};
  std::int32_t frequency = state->target_frequency;
  const bool reads_series = mode == open_named || mode == open_listing || mode == open_next;

  if (reads_series) {
    // D. The member state, the database path, the database.
    if (!member->state) {
      if (!member->pool) return status_no_memory;
      member->state = static_cast<member_state*>(pool_allocate(member->pool, sizeof(member_state), pool_flags_task_zero));
      if (!member->state) return status_no_memory;
    }
    const char* directory = member->database_directory;
    if (!directory || directory[0] == '\0') {
      issue_message(message_table, 8);
      return status_unusable_path;
    }
    char* path = make_database_path(member, directory, listed_name);
    if (!path) {
      issue_message(message_table, 50);
      return status_no_memory;
    }
    *path_out = path;
    if (DLXOpenDatabase(path) != dlx_ok) {
      issue_message(message_table, 40, arg_cstr(path));
      return status_unusable_path;
    }
    DLXSetAggregation(state->aggregation_mode);
    if (DLXGetAggregation() != state->aggregation_mode) issue_message(message_table, 127);

    // E. The first series that passes the filter.
    std::memset(record.VarName, ' ', dlx_name_length);
    std::int32_t answer = DLXGetNextVar(path, &record, &record);
    if (state->target_frequency != 0) member->state->frequency = state->target_frequency;
    while (answer == dlx_ok && !series_filter(&record, state)) answer = DLXGetNextVar(path, &record, &record);
    if (answer != dlx_ok) return no_usable_series(state, path, answer, mode);

    if (state->adopted_frequency != 0) {
      // No FREQ= option: the first selected series' frequency is the member's.
      frequency = record.Frequency;
      member->state->frequency = frequency;
      const std::int32_t code = GetFreqName(frequency, state->frequency_name, member);
      if (code != status_ok) return code;
      issue_message(message_table, 12, arg_cstr(state->frequency_name));
      if (state->item_cut == 1 && state->item_cut_noted == 0) {
        issue_message(message_table, 450);
        issue_message(message_table, 440);
        state->item_cut_noted = 1;
      }
    }

    // F. Range and count; the scan reuses the record, so keep what the stamps need.
    const std::int32_t first_modified = record.ModifiedTime;
    const std::int32_t code = settle_member_range(member, state, &record, path, &frequency);
    if (code != status_ok) return code;
    record.ModifiedTime = first_modified;
  }

  // G. Stamps: today, and the first selected series' modification time.
  member->cleared = 0;
  member->creation_stamp = date_today();
  std::int32_t modified[6] = {};  // seconds, minutes, hours, day, month, years since 1900
  ConvertModifiedDate(record.ModifiedTime, modified);
  member->modification_stamp =
      datetime_dhms(date_mdy(modified[4], modified[3], modified[5] + 1900), modified[2], modified[1], modified[0]);

  // H. Label and the description layout's size. A member record opened again keeps the label
  // block it was given the first time.
  if (!member->label) {
    auto* label = member->pool ? static_cast<char*>(pool_allocate(member->pool, member_label_length, pool_flags_plain))
                               : nullptr;
    if (!label) {
      issue_message(message_table, 50);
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

}  // namespace

std::int32_t ENGOPN(member_record* member, std::int32_t mode, void* unused1, void* unused2) {
  (void)unused1;
  (void)unused2;
  // A. Dispatch.
  if (mode == open_nothing) return status_ok;
  if (!member) return status_unusable_path;
  if ((static_cast<std::uint32_t>(member->open_mode) & static_cast<std::uint32_t>(open_mode_refused_mask)) != 0) {
    issue_message(message_table, 5);
    return status_output_refused;
  }
  auto* state = static_cast<library_state*>(member->library);
  if (!state) {
    issue_message(message_table, 8);
    return status_unusable_path;
  }

  const char* listed_name = nullptr;  // the file name of a member named by the listing
  if (mode == open_listing) {
    const bool named = member->name_storage[0] != '\0';
    const std::int32_t code = list_members(member, state);
    if (code != status_ok) return code;
    // An empty directory lists nothing, unless the record names a member of its own.
    if (member->name_storage[0] == '\0') return status_no_more;
    if (!named) listed_name = state->member_list->name;
  } else if (mode == open_next) {
    const std::int32_t code = next_member(member, state);
    if (code != status_ok) return code;
    listed_name = state->member_cursor->name;
  }

  char* path = nullptr;
  const std::int32_t code = open_member(member, state, mode, listed_name, &path);
  // The frequency taken over from the first series belongs to this member only, whatever the
  // outcome; the path served the open alone.
  state->adopted_frequency = 0;
  if (path) pool_free(member->pool, path, -1, pool_flags_unsized);
  return code;
}

}  // namespace tsdlx
