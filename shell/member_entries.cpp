// The shell's member entries: open, reopen, close, describe variables and member attributes.
// A member's records come from the member's pool and stay there; close only calls ENGCLS.
#include <cstring>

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
  return entry && entry->listing_member ? 4 : 0;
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

// Steps 6 to 8 of open member: publish the opened member to the attribute record, the request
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

std::int32_t open_member_steps(shell_record* shell, host_member_handle* handle, open_request* request) {
  library_entry* entry = find_library_entry(shell, request->libref, request->library_handle);
  if (!entry) return status_library_unassigned;
  member_record* member = nullptr;
  std::int32_t code = status_ok;
  if (entry->listing_state == listing_under_way && entry->listing_member) {
    member = entry->listing_member;
  } else {
    member = shell->reopen_member_record;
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
    code = shell->routines.engopn(member, entry->listing_state, nullptr, nullptr);
  }
  if (code == status_ok) code = publish_member(shell, member, handle, request);
  if (code == status_engine_message) engine_message_fallback(member);
  if (code == status_ok) publish_handle(shell, member, handle, request);
  return code;
}

// Describe variables: prepares the descriptors, calls ENGNAM, applies the filter (when given)
// and fills the host's variable entries. Answers 0x1F877, 0x80000803 or the ENGNAM code.
std::int32_t describe_member(host_member_handle* handle, variable_filter filter, void* context) {
  member_record* member = handle->member;
  shell_record* shell = member_shell(member);
  memory_pool* pool = member->pool;
  const std::int32_t nvars = max_int(member->nvars, 0);
  if (!member->descriptor_storage) {
    member->descriptor_storage = static_cast<variable_descriptor*>(
        pool_allocate(pool, static_cast<std::int64_t>(nvars) * sizeof(variable_descriptor), pool_flags_zero_6));
    if (!member->descriptor_storage) return status_no_memory;
  }
  if (!handle->variable_table) {
    handle->variable_table = static_cast<variable_descriptor**>(
        pool_allocate(pool, static_cast<std::int64_t>(nvars) * sizeof(void*), pool_flags_zero_6));
    if (!handle->variable_table) return status_no_memory;
  }
  member->descriptors = handle->variable_table;
  for (std::int32_t i = 0; i < nvars; ++i) {
    variable_descriptor* d = &member->descriptor_storage[i];
    if (!d->format_name) {
      d->format_name = static_cast<char*>(pool_allocate(pool, variable_format_buffer_size, pool_flags_zero_6));
      if (!d->format_name) return status_no_memory;
    }
    if (!d->informat_name) {
      d->informat_name = static_cast<char*>(pool_allocate(pool, variable_format_buffer_size, pool_flags_zero_6));
      if (!d->informat_name) return status_no_memory;
    }
    handle->variable_table[i] = d;
  }
  if (!member->position_list) {
    member->position_list = pool_allocate(pool, static_cast<std::int64_t>(nvars) * 8, pool_flags_zero_6);
    if (!member->position_list) return status_no_memory;
  }
  void* name_list = pool_allocate(pool, static_cast<std::int64_t>(nvars) * 16, pool_flags_zero_6);
  if (!name_list) return status_no_memory;

  const std::int32_t code = shell->routines.engnam(member, name_list);
  if (code == status_engine_message) engine_message_fallback(member);
  if (code != status_ok) return code;

  for (std::int32_t i = 0; i < nvars; ++i) {
    variable_descriptor* d = &member->descriptor_storage[i];
    std::memcpy(d->marker, "NAME", 4);
    if (filter && filter(context, d->name, d->name_length, handle->variable_entries, i + 1) != 0)
      handle->variable_table[i] = nullptr;
  }
  member->attributes->record_length = member->record_length;
  void* buffer = pool_allocate(pool, max_int(member->record_length, 0), pool_flags_zero_6);
  if (!buffer) return status_no_memory;
  member->record_buffer = buffer;
  member->attributes->record_buffer = buffer;
  if (handle->variable_entries) {
    for (std::int32_t i = 0; i < nvars; ++i) {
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

std::int32_t shell_reopen_member(host_member_handle* handle, std::int32_t open_mode) {
  member_record* member = handle ? handle->member : nullptr;
  shell_record* shell = member_shell(member);
  if (!shell) return status_library_unassigned;
  free_position_list_for_reopen(member);
  shell->routines.engcls(member, 5, listing_close_mode(member), nullptr);
  open_request* request = &member->attributes->request_copy;
  request->open_mode = open_mode;
  shell->reopen_member_record = member;
  const std::int32_t code = open_member_steps(shell, handle, request);
  shell->reopen_member_record = nullptr;
  if (code != status_ok) return code;
  // The open stands whatever the re-description yields; an engine message is still shown.
  describe_member(handle, nullptr, nullptr);
  return status_ok;
}

std::int32_t shell_close_member(host_member_handle* handle, std::int32_t close_code) {
  member_record* member = handle ? handle->member : nullptr;
  shell_record* shell = member_shell(member);
  if (!shell) return status_ok;
  free_position_list_for_reopen(member);
  shell->routines.engcls(member, close_code, listing_close_mode(member), nullptr);
  return status_ok;
}

std::int32_t shell_describe_variables(host_member_handle* handle, variable_filter filter, void* context) {
  if (!handle || !member_shell(handle->member)) return status_library_unassigned;
  return describe_member(handle, filter, context);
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
    case item_observations_again:
      std::memcpy(out, &a->observation_count, 8);
      break;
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
    case item_word_070: std::memcpy(out, &a->word_070, 8); break;
    case item_extension_flag: std::memcpy(out, &a->extension_flag, 4); break;
    case item_write_descriptor: {
      // The host gives a whole host member descriptor; take its series stamp and label.
      const char* descriptor = static_cast<const char*>(value);
      std::memcpy(a->series_stamp, descriptor + (offsetof(member_attribute_record, series_stamp) - member_descriptor_offset), 8);
      std::memcpy(label_area(a), descriptor + (offsetof(member_attribute_record, label_length) - member_descriptor_offset),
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
