// The shell's member entries: open, reopen, close, describe variables and member attributes.
// A member's records come from the member's pool and stay there; close only calls ENGCLS.
#include <cstring>

#include "engine/close_modes.h"
#include "host/services.h"
#include "shell/shell_entries.h"
#include "text/string_kit.h"

namespace tsdlx {
namespace {

constexpr std::int32_t label_published_width = 40;
constexpr std::uint32_t reopen_free_mask = 0x10000009u;

shell_record* member_shell(const member_record* member) {
  return member && member->attributes ? member->attributes->shell : nullptr;
}

std::int32_t listing_close_mode(const member_record* member) {
  const library_entry* entry = member->attributes ? member->attributes->entry : nullptr;
  return entry && entry->listing_member ? close_during_listing : close_member;
}

// Counts a member as closed in its library entry (once, however often it is closed).
void mark_closed(member_record* member) {
  member_attribute_record* a = member->attributes;
  if (!a->is_open) return;
  a->is_open = 0;
  if (a->entry && a->entry->open_members > 0) --a->entry->open_members;
  // The last open member of a library deassigned meanwhile takes the library with it.
  if (a->entry && a->entry->detached && a->entry->open_members == 0) {
    library_entry* entry = a->entry;
    a->entry = nullptr;
    member->library = nullptr;
    member->database_directory = nullptr;
    release_detached_library(a->shell, entry);
  }
}

void free_position_list_for_reopen(member_record* member) {
  const auto mode = static_cast<std::uint32_t>(member->attributes->open_mode);
  if ((mode & reopen_free_mask) != 0 && member->position_list) {
    pool_free(member->pool, member->position_list, -1, pool_flags_unsized);
    member->position_list = nullptr;
  }
}

// The label area: its 16-bit length and its 256 characters, 258 bytes in all.
constexpr std::size_t label_area_size = 258;
char* label_area(member_attribute_record* a) {
  return reinterpret_cast<char*>(a) + offsetof(member_attribute_record, label_length);
}

bool all_nul(const char* bytes, std::int32_t length) { return all_bytes_equal(0, bytes, length) != 0; }

// Publishes the opened member to the attribute record, the request
// and the host member handle.
std::int32_t publish_member(shell_record* shell, member_record* member, host_member_handle* handle,
                            open_request* request) {
  member_attribute_record* a = member->attributes;
  const auto name_length = static_cast<std::int16_t>(trimmed_length(member->name_storage, 8));
  a->name.length = name_length;
  copy_padded(member->name_storage, name_length, a->name.text, 32);
  a->observation_count = member->nobs;
  a->second_count = member->nobs_copy;
  if (member->open_mode & 2) member->nvars = 0;
  a->variable_count = member->nvars;
  a->engopn_word = member->cleared;
  if (shell->note_length > 0) {
    // A reopened member had a note area from its first open: it is replaced, not piled up.
    if (member->note_area) pool_free(member->pool, member->note_area, shell->note_length, pool_flags_plain);
    member->note_area = pool_allocate(member->pool, shell->note_length, pool_flags_plain);
    if (!member->note_area) return status_no_memory;
  }
  if (member->label && member->label_length >= 1) {
    const std::int32_t shown = min_int(member->label_length, label_published_width);
    copy_padded(member->label, shown, a->label, label_published_width);
    a->label_length = static_cast<std::int16_t>(shown);
  } else {
    a->label_length = 0;
  }
  if (all_nul(member->series_stamp, 8))
    std::memset(a->series_stamp, ' ', 8);
  else
    std::memcpy(a->series_stamp, member->series_stamp, 8);
  a->creation_stamp = member->creation_stamp;
  a->modification_stamp = member->modification_stamp;
  a->open_mode = member->open_mode;
  // The frequency the member was opened with, for the host to read as an item rather than
  // infer from the DATE format, the dates or the log.
  a->member_frequency = member->state ? member->state->frequency : 0;

  std::memcpy(request->libref, a->libref, 8);
  std::memset(request->member_name.text, ' ', sizeof request->member_name.text);
  std::memcpy(request->member_name.text, a->name.text, static_cast<std::size_t>(name_length));
  request->member_name.length = name_length;
  std::memcpy(request->member_type, "DATA    ", 8);
  request->pool = member->pool;
  if (request->label_length == 0 && a->label_length > 0) {
    std::memcpy(request->label, a->label, sizeof request->label);
    request->label_length = a->label_length;
  }
  (void)handle;
  return status_ok;
}

void publish_handle(shell_record* shell, member_record* member, host_member_handle* handle, open_request* request) {
  member_attribute_record* a = member->attributes;
  handle->member = member;
  handle->observation_count = &a->observation_count;
  handle->host_word = &a->host_word;
  handle->variable_count = member->nvars;
  handle->note_length = shell->note_length;
  if (all_nul(handle->word_1c4, 8)) std::memset(handle->word_1c4, ' ', 8);
  if (&a->request_copy != request) std::memcpy(&a->request_copy, request, sizeof(open_request));
}

// Whether the request names a member by a plain name: one that cannot reach outside the
// library directory (no separator, no "..", no control character) and fits the host's 32.
bool request_names_plain_member(const open_request* request) {
  const std::int32_t given = request->member_name.length;
  if (given < 1 || given > static_cast<std::int32_t>(sizeof request->member_name.text)) return false;
  const auto length = static_cast<std::int32_t>(trimmed_length(request->member_name.text, given));
  return plain_member_name(request->member_name.text, length);
}

// Logs the refusal of a member name that is not a plain name.
void refuse_member_name(const open_request* request) {
  const std::int32_t given =
      min_int(max_int(request->member_name.length, 0), static_cast<std::int32_t>(sizeof request->member_name.text));
  // The name is shown up to its first control character, so the log line stays one line.
  std::int32_t shown = 0;
  while (shown < given && static_cast<unsigned char>(request->member_name.text[shown]) >= 0x20) ++shown;
  log_formatted_text(refused_name_format, arg_text(request->member_name.text, shown));
}

// Opens a member: every open, during a listing or not, opens the member the request names
// with a member state of its own, exactly as an open by name does. (The listing's own member
// record serves the listing only; handing it to the host would let the next listing step
// change a member the host is still reading.)
std::int32_t open_member_steps(shell_record* shell, host_member_handle* handle, open_request* request) {
  library_entry* entry = find_library_entry(shell, request->libref, request->library_handle);
  if (!entry) return status_library_unassigned;
  if (!request_names_plain_member(request)) {
    refuse_member_name(request);
    return status_unusable_path;
  }
  member_record* member = shell->reopen_member_record;
  if (member) {
    member->attributes->shell = shell;
    member->attributes->entry = entry;
    std::memcpy(member->member_reference, entry->library_record_copy, 8);
    std::memcpy(member->attributes->libref, entry->library_record_copy, 8);
    member->member_name = member->name_storage;
    member->database_directory = entry->path;
  } else {
    if (!request->pool) return status_no_memory;
    member = make_member_record(shell, entry, request->pool);
    if (!member) return status_no_memory;
  }
  member_attribute_record* a = member->attributes;
  std::memcpy(a->libref, request->libref, 8);
  a->name = request->member_name;
  const std::int32_t given = min_int(max_int(request->member_name.length, 0), 32);
  copy_padded(request->member_name.text, given, member->name_storage, 8);
  const auto length = static_cast<std::int16_t>(trimmed_length(member->name_storage, 8));
  member->name_storage_length = length;
  member->member_name_length = length;
  std::memcpy(a->member_type, "DATA    ", 8);
  a->open_mode = request->open_mode;
  member->open_mode = request->open_mode;
  member->library = entry->library_state;
  std::memcpy(&a->host_value, request->host_value, 8);
  std::memset(a->series_stamp, ' ', 8);
  a->extension_flag = shell->extension_flag;
  a->note_length = shell->note_length;
  std::int32_t code = shell->routines.engopn(member, open_by_name, nullptr, nullptr);
  if (code == status_ok) code = publish_member(shell, member, handle, request);
  if (code == status_engine_message) engine_message_fallback(member);
  if (code == status_ok) {
    publish_handle(shell, member, handle, request);
    if (!a->is_open) ++entry->open_members;
    a->is_open = 1;
  }
  return code;
}

// Frees the descriptor storage of the member and the format blocks of its descriptors.
void release_descriptors(member_record* member) {
  member_attribute_record* a = member->attributes;
  if (!member->descriptor_storage) return;
  for (std::int32_t i = 0; i < a->descriptor_capacity; ++i) {
    variable_descriptor* d = &member->descriptor_storage[i];
    if (d->format_name) pool_free(member->pool, d->format_name, -1, pool_flags_unsized);
    if (d->informat_name) pool_free(member->pool, d->informat_name, -1, pool_flags_unsized);
  }
  pool_free(member->pool, member->descriptor_storage, -1, pool_flags_unsized);
  member->descriptor_storage = nullptr;
  a->descriptor_capacity = 0;
}

// Makes the descriptor storage, the variable table and the position list fit `nvars`
// variables. Storage that is large enough is reused with its descriptors cleared (their
// format blocks kept); storage that is too small is replaced, so a member that gained
// variables since it was last described is never described past the end of its blocks.
std::int32_t prepare_descriptors(member_record* member, host_member_handle* handle, std::int32_t nvars,
                                 std::int32_t host_count) {
  member_attribute_record* a = member->attributes;
  memory_pool* pool = member->pool;
  const std::int32_t needed = max_int(nvars, 1);
  if (!member->descriptor_storage || needed > a->descriptor_capacity) {
    // The first descriptor's name and label are where ENGNAM finds the texts of its last
    // description to give them back; they move to the new storage.
    char* first_name = member->descriptor_storage ? member->descriptor_storage[0].name : nullptr;
    char* first_label = member->descriptor_storage ? member->descriptor_storage[0].label : nullptr;
    release_descriptors(member);
    if (member->position_list) pool_free(pool, member->position_list, -1, pool_flags_unsized);
    member->position_list = nullptr;
    // A table the shell made for an earlier description is too small as well.
    if (a->own_table) {
      if (handle->variable_table == a->own_table) handle->variable_table = nullptr;
      pool_free(pool, a->own_table, -1, pool_flags_unsized);
      a->own_table = nullptr;
    }
    member->descriptor_storage = static_cast<variable_descriptor*>(
        pool_allocate(pool, static_cast<std::int64_t>(needed) * sizeof(variable_descriptor), pool_flags_zero_unsized));
    if (!member->descriptor_storage) return status_no_memory;
    a->descriptor_capacity = needed;
    member->descriptor_storage[0].name = first_name;
    member->descriptor_storage[0].label = first_label;
  }
  // A table of the host's own was sized for the count the host last saw: a member that has
  // more variables now (a reopen after the database grew) gets a table of the shell's.
  if (handle->variable_table && handle->variable_table != a->own_table && nvars > host_count)
    handle->variable_table = nullptr;
  if (!handle->variable_table) {
    if (a->own_table) pool_free(pool, a->own_table, -1, pool_flags_unsized);
    a->own_table = static_cast<variable_descriptor**>(pool_allocate(
        pool, static_cast<std::int64_t>(a->descriptor_capacity) * sizeof(void*), pool_flags_zero_unsized));
    if (!a->own_table) return status_no_memory;
    handle->variable_table = a->own_table;
  }
  member->descriptors = handle->variable_table;
  for (std::int32_t i = 0; i < nvars; ++i) {
    variable_descriptor* d = &member->descriptor_storage[i];
    // Cleared for the new description, but for the blocks it points at: the format names
    // stay the shell's, the name and label texts stay for ENGNAM to give back.
    char* format_name = d->format_name;
    char* informat_name = d->informat_name;
    char* name = d->name;
    char* label = d->label;
    std::memset(d, 0, sizeof *d);
    d->name = name;
    d->label = label;
    if (!format_name)
      format_name = static_cast<char*>(pool_allocate(pool, variable_format_buffer_size, pool_flags_zero_unsized));
    if (!format_name) return status_no_memory;
    d->format_name = format_name;
    if (!informat_name)
      informat_name = static_cast<char*>(pool_allocate(pool, variable_format_buffer_size, pool_flags_zero_unsized));
    if (!informat_name) return status_no_memory;
    d->informat_name = informat_name;
    std::memset(d->format_name, 0, variable_format_buffer_size);
    std::memset(d->informat_name, 0, variable_format_buffer_size);
    handle->variable_table[i] = d;
  }
  if (!member->position_list) {
    member->position_list =
        pool_allocate(pool, static_cast<std::int64_t>(a->descriptor_capacity) * 8, pool_flags_zero_unsized);
    if (!member->position_list) return status_no_memory;
  }
  return status_ok;
}

// Describe variables: prepares the descriptors, calls ENGNAM, applies the filter (when given)
// and fills the host's variable entries. Answers 0x1F877, 0x80000803 or the ENGNAM code.
//
// `host_count` is the number of variables the host sized its variable entries (and a variable
// table of its own) for: no more entries than that are written.
std::int32_t describe_member(host_member_handle* handle, variable_filter filter, void* context,
                             std::int32_t host_count) {
  member_record* member = handle->member;
  shell_record* shell = member_shell(member);
  member_attribute_record* a = member->attributes;
  memory_pool* pool = member->pool;
  const std::int32_t nvars = max_int(member->nvars, 0);
  const std::int32_t code = prepare_descriptors(member, handle, nvars, host_count);
  if (code != status_ok) return code;
  // The name list is ENGNAM's output for this call only.
  void* name_list = pool_allocate(pool, static_cast<std::int64_t>(max_int(nvars, 1)) * 16, pool_flags_zero_unsized);
  if (!name_list) return status_no_memory;
  const std::int32_t described = shell->routines.engnam(member, name_list);
  pool_free(pool, name_list, -1, pool_flags_unsized);
  if (described == status_engine_message) engine_message_fallback(member);
  if (described != status_ok) return described;

  for (std::int32_t i = 0; i < nvars; ++i) {
    variable_descriptor* d = &member->descriptor_storage[i];
    std::memcpy(d->marker, "NAME", 4);
    if (filter && filter(context, d->name, d->name_length, handle->variable_entries, i + 1) != 0)
      handle->variable_table[i] = nullptr;
  }
  a->record_length = member->record_length;
  // The record buffer is kept while it is large enough, so that a buffer the host already
  // holds stays valid across a re-description.
  const std::int32_t record_length = max_int(member->record_length, 0);
  if (!member->record_buffer || record_length > a->record_buffer_capacity) {
    void* buffer = pool_allocate(pool, max_int(record_length, 1), pool_flags_zero_unsized);
    if (!buffer) return status_no_memory;
    if (member->record_buffer) pool_free(pool, member->record_buffer, -1, pool_flags_unsized);
    member->record_buffer = buffer;
    a->record_buffer_capacity = max_int(record_length, 1);
  } else {
    std::memset(member->record_buffer, 0, static_cast<std::size_t>(a->record_buffer_capacity));
  }
  a->record_buffer = member->record_buffer;
  if (handle->variable_entries) {
    for (std::int32_t i = 0; i < min_int(nvars, host_count); ++i) {
      const variable_descriptor* d = handle->variable_table[i];
      if (!d) continue;
      variable_entry& e = handle->variable_entries[i];
      e.offset = d->offset;
      e.length = d->length;
      e.type = d->type;
      e.flags |= variable_entry_described;
    }
  }
  return status_described;
}

}  // namespace

member_record* make_member_record(shell_record* shell, library_entry* entry, memory_pool* pool) {
  auto* member = static_cast<member_record*>(pool_allocate(pool, sizeof(member_record), pool_flags_zero));
  if (!member) return nullptr;
  auto* attributes =
      static_cast<member_attribute_record*>(pool_allocate(pool, sizeof(member_attribute_record), pool_flags_zero));
  if (!attributes) {
    pool_free(pool, member, sizeof(member_record), pool_flags_plain);
    return nullptr;
  }
  auto* message = static_cast<char*>(pool_allocate(pool, member_message_area_size, pool_flags_zero));
  if (!message) {
    pool_free(pool, attributes, sizeof(member_attribute_record), pool_flags_plain);
    pool_free(pool, member, sizeof(member_record), pool_flags_plain);
    return nullptr;
  }
  member->attributes = attributes;
  member->pool = pool;
  member->message_area = message;
  member->message_length = 0;
  attributes->shell = shell;
  attributes->entry = entry;
  std::memcpy(member->member_reference, entry->library_record_copy, 8);
  std::memcpy(attributes->libref, entry->library_record_copy, 8);
  member->member_name = member->name_storage;
  member->database_directory = entry->path;
  return member;
}

void free_member_record(member_record* member, memory_pool* pool) {
  pool_free(pool, member->attributes, sizeof(member_attribute_record), pool_flags_plain);
  pool_free(pool, member->message_area, member_message_area_size, pool_flags_plain);
  pool_free(pool, member, sizeof(member_record), pool_flags_plain);
}

std::int32_t shell_open_member(shell_record* shell, host_member_handle* handle, open_request* request) {
  if (!shell || !handle || !request) return status_library_unassigned;
  return open_member_steps(shell, handle, request);
}

// Closes a member for the host: its position list goes where the open mode asks, ENGCLS closes
// it (in the listing close mode while its library is listed), and it counts as closed.
static void close_for_host(shell_record* shell, member_record* member, std::int32_t close_code) {
  free_position_list_for_reopen(member);
  shell->routines.engcls(member, close_code, listing_close_mode(member), nullptr);
  mark_closed(member);
}

std::int32_t shell_reopen_member(host_member_handle* handle, std::int32_t open_mode) {
  member_record* member = handle ? handle->member : nullptr;
  shell_record* shell = member_shell(member);
  if (!shell) return status_library_unassigned;
  // A member of a library deassigned meanwhile is read to its close, not opened again.
  const library_entry* entry = member->attributes->entry;
  if (!entry || entry->detached) return status_library_unassigned;
  const std::int32_t host_count = handle->variable_count;  // what the host's entries were sized for
  close_for_host(shell, member, reopen_close_code);
  open_request* request = &member->attributes->request_copy;
  request->open_mode = open_mode;
  shell->reopen_member_record = member;
  const std::int32_t code = open_member_steps(shell, handle, request);
  shell->reopen_member_record = nullptr;
  if (code != status_ok) return code;
  // A reopened member is only usable when described again: a failed re-description is the
  // reopen's failure (the engine message, if any, is already in the log), and the member is
  // closed so that nothing reads the half-built member.
  const std::int32_t described = describe_member(handle, nullptr, nullptr, host_count);
  if (described == status_described) return status_ok;
  close_for_host(shell, member, failed_reopen_close_code);
  return described;
}

std::int32_t shell_close_member(host_member_handle* handle, std::int32_t close_code) {
  member_record* member = handle ? handle->member : nullptr;
  shell_record* shell = member_shell(member);
  if (!shell) return status_ok;
  close_for_host(shell, member, close_code);
  return status_ok;
}

std::int32_t shell_describe_variables(host_member_handle* handle, variable_filter filter, void* context) {
  if (!handle || !member_shell(handle->member)) return status_library_unassigned;
  return describe_member(handle, filter, context, handle->variable_count);
}

std::int32_t shell_member_attribute(host_member_handle* handle, std::int32_t item, void* value) {
  member_record* member = handle ? handle->member : nullptr;
  if (!member || !member->attributes || !value) return status_ok;
  member_attribute_record* a = member->attributes;
  auto out = static_cast<char*>(value);
  switch (item) {
    case item_descriptor:
      std::memcpy(out, reinterpret_cast<const char*>(a) + member_descriptor_offset, member_descriptor_size);
      break;
    case item_observations:
    case item_observations_again: std::memcpy(out, &a->observation_count, 8); break;
    case item_zero: {
      const std::int32_t zero = 0;
      std::memcpy(out, &zero, 4);
      break;
    }
    case item_creation: std::memcpy(out, &a->creation_stamp, 8); break;
    case item_modification: std::memcpy(out, &a->modification_stamp, 8); break;
    case item_record_length: std::memcpy(out, &a->record_length, 4); break;
    case item_note_length: std::memcpy(out, &a->note_length, 4); break;
    case item_libref: std::memcpy(out, a->libref, 8); break;
    case item_member_name: std::memcpy(out, &a->name, sizeof a->name); break;
    case item_series_stamp: std::memcpy(out, a->series_stamp, 8); break;
    case item_label: std::memcpy(out, label_area(a), label_area_size); break;
    case item_open_mode: std::memcpy(out, &a->open_mode, 4); break;
    case item_member_frequency: std::memcpy(out, &a->member_frequency, 8); break;
    case item_extension_flag: std::memcpy(out, &a->extension_flag, 4); break;
    case item_write_descriptor: {
      // The host gives a whole host member descriptor; take its series stamp and label.
      const char* descriptor = static_cast<const char*>(value);
      std::memcpy(a->series_stamp,
                  descriptor + (offsetof(member_attribute_record, series_stamp) - member_descriptor_offset), 8);
      std::memcpy(label_area(a),
                  descriptor + (offsetof(member_attribute_record, label_length) - member_descriptor_offset),
                  label_area_size);
      break;
    }
    case item_write_series_stamp: std::memcpy(a->series_stamp, out, 8); break;
    case item_write_label: std::memcpy(label_area(a), out, label_area_size); break;
    case item_read_host_value: std::memcpy(out, &a->host_value, 8); break;
    case item_write_host_value: std::memcpy(&a->host_value, out, 8); break;
    case item_record_buffer: std::memcpy(out, &a->record_buffer, sizeof(void*)); break;
    case item_variable_count: std::memcpy(out, &a->variable_count, 4); break;
    default: break;
  }
  return status_ok;
}

}  // namespace tsdlx
