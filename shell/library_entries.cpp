// The shell's library entries: LIBNAME options, assign and deassign, the directory listing,
// member existence and terminate. All their memory is from the shell pool.
#include <cstring>

#include "host/services.h"
#include "shell/shell_entries.h"
#include "text/string_kit.h"
#include "engine/close_modes.h"
#include "engine/engine_messages.h"

namespace tsdlx {
namespace {

// Keeps a linked list of library entries in the shell, one for each libref and handle, and drives
// the engine's routines through it. LIBNAME options collect on an entry first. The assign then
// hands them to engasg together with a copy of the path, and a failure at either stage removes the
// entry and what it owns. Directory listing borrows the entry for one member record at a time, so
// starting a listing, deassigning or releasing first ends the listing under way. Deassigning calls
// engdas at once, or leaves the entry detached while members are open, and terminate destroys the
// pool that holds all of this.
constexpr char missing_equals_format[] =
    "%1zThe '=' character was expected in the LIBNAME statement after '%*s' but was not found. "
    "Execution cannot proceed.";
// The limit itself is accepted: a character value of 256 characters passes and one of 257 is
// rejected.
constexpr std::int32_t option_value_limit = 256;

// The libref is the first 8 bytes of the record copy and has no terminator of its own, so compare
// and copy it by length, not as a C string.
const char* entry_libref(const library_entry* entry) { return entry->library_record_copy; }

// Fills only the two fields that find_exact compares. The rest of the copy stays zero until
// shell_assign_library stores the whole host record.
void set_entry_key(library_entry* entry, const char* libref, void* handle) {
  std::memcpy(entry->library_record_copy, libref, 8);
  std::memcpy(entry->library_record_copy + offsetof(host_library_record, handle), &handle, sizeof handle);
}

library_entry* find_exact(shell_record* shell, const char* libref, void* handle) {
  // A library deassigned while members were open stays only for those members: no request
  // that names a library finds it.
  for (library_entry* e = shell->entries; e; e = e->next)
    if (!e->detached && std::memcmp(entry_libref(e), libref, 8) == 0 && entry_library_handle(e) == handle) return e;
  return nullptr;
}

// Takes a null list as empty. It leaves the entry's head and tail pointers as they were, so the
// entry must be freed right after.
void free_option_list(memory_pool* pool, option_node* node) {
  while (node) {
    // The link is read before the node is freed, because the node's memory may not be touched
    // afterwards.
    option_node* next = node->next;
    // A node rejected half-way may still have no name (or no value): free only what is there.
    if (node->name) pool_free(pool, node->name, -1, pool_flags_unsized);
    // The kind must be tested first: a numeric node holds a double in its value, which must not be
    // taken for a text pointer.
    if (node->kind == option_kind_character && node->value.text)
      pool_free(pool, node->value.text, -1, pool_flags_unsized);
    pool_free(pool, node, -1, pool_flags_unsized);
    node = next;
  }
}

// The tail points at the link to fill next: the list head at first, then the last node's next
// field. It is held by reference so that moving it updates the entry. The node's next must already
// be null, and each kind keeps the order of the statement.
void append_option(library_entry* entry, option_node* node) {
  option_node**& tail = node->kind == option_kind_numeric ? entry->numeric_tail : entry->character_tail;
  *tail = node;
  tail = &node->next;
}

// Copies `length` characters and a NUL into a new block (flags 4).
char* copy_text(memory_pool* pool, const char* text, std::int32_t length) {
  auto* block = static_cast<char*>(pool_allocate(pool, length + 1, pool_flags_unsized));
  if (!block) return nullptr;
  // Length 0 still yields a block holding just the NUL, so a null result means only that memory
  // ran out. A negative length must be clamped by the caller.
  if (length > 0) std::memcpy(block, text, static_cast<std::size_t>(length));
  block[length] = '\0';
  return block;
}

// Fails an option: the entry and all options collected before go.
std::int32_t reject_option(shell_record* shell, library_entry* entry, library_entry** entry_out, std::int32_t code) {
  // This also frees the option being built, provided append_option has already linked it. That is
  // why shell_library_option links a node before filling it.
  remove_library_entry(shell, entry);
  // The caller received this pointer earlier in the same call, and it would now point at freed
  // memory.
  if (entry_out) *entry_out = nullptr;
  return code;
}

}  // namespace

// Can be called at any time and more than once: the member is unhooked from the entry first, so a
// second call finds null and only resets the state. The record goes back to the shell pool, where
// shell_begin_directory got it.
void finish_listing(shell_record* shell, library_entry* entry) {
  member_record* member = entry->listing_member;
  entry->listing_member = nullptr;
  entry->listing_state = listing_idle;
  if (!member) return;
  // The engine must close the member before its record is freed, since engcls works on that
  // record.
  shell->routines.engcls(member, listing_close_code, close_listing, nullptr);
  free_member_record(member, shell->pool);
}

// The handle is copied out bytewise because the record copy is a character buffer, which promises
// no alignment for a pointer.
void* entry_library_handle(const library_entry* entry) {
  void* handle;
  std::memcpy(&handle, entry->library_record_copy + offsetof(host_library_record, handle), sizeof handle);
  return handle;
}

// Tries the exact key first, then lets the host resolve the libref and searches again by the
// resolved handle. The second search ignores the libref, so the entry returned may carry a
// different one from that asked for.
library_entry* find_library_entry(shell_record* shell, const char* libref, void* handle) {
  if (library_entry* e = find_exact(shell, libref, handle)) return e;
  char key[sizeof(host_library_record)] = {};
  std::memcpy(key, libref, 8);
  std::memcpy(key + offsetof(host_library_record, handle), &handle, sizeof handle);
  const auto* found = static_cast<const host_library_record*>(find_library(handle, key, 1));
  if (!found) return nullptr;
  for (library_entry* e = shell->entries; e; e = e->next)
    if (!e->detached && entry_library_handle(e) == found->resolved_handle) return e;
  return nullptr;
}

// The listing must end first: its member record points at the library state that engdas is about
// to receive. The entry is freed here, so callers must drop their pointer to it.
void release_library(shell_record* shell, library_entry* entry) {
  finish_listing(shell, entry);
  if (shell->routines.engdas) shell->routines.engdas(shell->user_area, entry->library_state);
  entry->library_state = nullptr;
  remove_library_entry(shell, entry);
}

// A library that is still assigned is kept even with no open members; only a detached one whose
// count has reached zero is released.
void release_detached_library(shell_record* shell, library_entry* entry) {
  if (entry && entry->detached && entry->open_members <= 0) release_library(shell, entry);
}

// Uses the exact key only, so a libref that the host resolves to another entry's handle still gets
// an entry of its own. A new entry goes to the end of the list.
library_entry* find_or_create_library_entry(shell_record* shell, const char* libref, void* handle) {
  if (library_entry* e = find_exact(shell, libref, handle)) return e;
  auto* entry = static_cast<library_entry*>(pool_allocate(shell->pool, sizeof(library_entry), pool_flags_zero));
  if (!entry) return nullptr;
  // Both tails point into the entry itself, so an entry must stay at its address and cannot be
  // copied or moved.
  entry->numeric_tail = &entry->numeric_head;
  entry->character_tail = &entry->character_head;
  set_entry_key(entry, libref, handle);
  *shell->entries_tail = entry;
  shell->entries_tail = &entry->next;
  return entry;
}

// Accepts null and does nothing for a pointer that is not in the list. It calls no engine routine,
// so a library with engine state should go through release_library.
void remove_library_entry(shell_record* shell, library_entry* entry) {
  if (!entry) return;
  library_entry** link = &shell->entries;
  library_entry* previous = nullptr;
  while (*link && *link != entry) {
    previous = *link;
    link = &(*link)->next;
  }
  if (!*link) return;  // not in the list
  *link = entry->next;
  // When the last entry goes, the tail must step back, or the next new entry would be linked
  // through freed memory. With A and B listed, removing B moves the tail to A's next field;
  // removing a lone A moves it to the list head.
  if (shell->entries_tail == &entry->next) shell->entries_tail = previous ? &previous->next : &shell->entries;
  memory_pool* pool = shell->pool;
  // Only a path block the shell allocated is freed here; a path that engasg put in its place has
  // path_owned 0.
  if (entry->path_owned && entry->path)
    pool_free(pool, entry->path, entry->path_block_size,
              entry->path_length < -2 ? pool_flags_unsized : pool_flags_plain);
  free_option_list(pool, entry->numeric_head);
  free_option_list(pool, entry->character_head);
  pool_free(pool, entry, sizeof(library_entry), pool_flags_plain);
}

// Matches the exact key without asking the host, so it cannot remove an entry that is merely
// reached through another libref. No match is harmless.
void remove_library_entry_by_key(shell_record* shell, const char* libref, void* handle) {
  remove_library_entry(shell, find_exact(shell, libref, handle));
}

// ---- library option ----------------------------------------------------------------------
std::int32_t shell_library_option(shell_record* shell, host_library_record* library, void* statement,
                                  std::int32_t* count, library_entry** entry_out) {
  // Without a statement or an engasg routine the option is accepted unread, and count and
  // entry_out keep the caller's values.
  if (!statement || !shell->routines.engasg) return status_ok;
  library_entry* entry = find_library_entry(shell, library->libref, library->handle);
  if (!entry) entry = find_or_create_library_entry(shell, library->libref, library->handle);
  if (!entry) return status_no_memory;
  // Handed out before the option is checked; reject_option sets it back to null if the option
  // fails.
  if (entry_out) *entry_out = entry;

  // Tokens come from the statement one after another, so each is fetched only when the one before
  // it exists. A statement that ends early leaves the later ones null.
  const statement_token* name = first_token(statement);
  const statement_token* separator = name ? next_token(statement) : nullptr;
  const statement_token* value = separator ? next_token(statement) : nullptr;
  const char* name_text = name ? name->text : "";
  const std::int32_t name_length = name && name->text ? max_int(name->length, 0) : 0;

  // The separator has to be a single "=" character; a token of length 2 fails even if it starts
  // with "=".
  if (!separator || separator->kind != token_kind_equals || separator->length != 1 || !separator->text ||
      separator->text[0] != '=') {
    log_formatted_text(missing_equals_format, arg_text(name_text, name_length));
    issue_message(libname_message_table, libname_message_missing_equals, arg_text(name_text, name_length));
    return reject_option(shell, entry, entry_out, status_option_syntax);
  }

  // An option that ends at the "=" has an empty character value; ENGASG judges it.
  char buffer[format_buffer_size];
  const char* value_text = "";
  std::int32_t value_length = 0;
  // A quoted value is unpacked into the local buffer, while other values are used where the token
  // holds them. Both are copied into the pool before this call returns.
  if (value && value->kind == token_kind_quoted) {
    value_length = max_int(token_text(value, buffer, format_buffer_size), 0);
    value_text = buffer;
  } else if (value) {
    value_text = value->text ? value->text : "";
    value_length = value->text ? max_int(value->length, 0) : 0;
  }

  auto* node = static_cast<option_node*>(pool_allocate(shell->pool, sizeof(option_node), pool_flags_unsized));
  if (!node) return reject_option(shell, entry, entry_out, status_no_memory);
  // The block does not come zeroed, and free_option_list reads these fields, so they must be set
  // before the node is linked.
  node->next = nullptr;
  node->name = nullptr;
  if (value && token_kind_numeric(value->kind)) {
    node->kind = option_kind_numeric;
    node->value.number = 0.0;
    token_value(value, &node->value.number);
    append_option(entry, node);
    entry->numeric_count += 1;
  } else {
    node->kind = option_kind_character;
    // Null until the text block exists, so that a failed allocation below leaves nothing for
    // free_option_list to free wrongly.
    node->value.text = nullptr;
    append_option(entry, node);
    node->value.text = static_cast<char*>(pool_allocate(shell->pool, value_length + 1, pool_flags_unsized));
    if (!node->value.text) return reject_option(shell, entry, entry_out, status_no_memory);
    // Tested after the block is allocated and linked; the rejection frees it with the entry.
    if (value_length > option_value_limit) {
      issue_message(libname_value_message_table, libname_value_message_too_long, arg_text(name_text, name_length));
      return reject_option(shell, entry, entry_out, status_option_syntax);
    }
    std::memcpy(node->value.text, value_text, static_cast<std::size_t>(value_length));
    node->value.text[value_length] = '\0';
    entry->character_count += 1;
  }
  node->name = copy_text(shell->pool, name_text, name_length);
  if (!node->name) return reject_option(shell, entry, entry_out, status_no_memory);
  // Reports the tokens used: 3 for "name = value", 2 for "name =" with nothing after it.
  if (count) *count = value ? 3 : 2;
  return status_ok;
}

// ---- assign and deassign -----------------------------------------------------------------
std::int32_t shell_assign_library(shell_record* shell, host_library_record* library, void* ignored, char** path,
                                  std::int32_t* path_length, library_entry* entry, std::int32_t* assign_flags) {
  (void)ignored;
  const char* given_path = path ? *path : nullptr;
  std::int32_t given_length = path_length ? *path_length : 0;
  if (!given_path || given_length <= 0) {
    // An entry that only gathered options for this assign is dropped too, unless the shell's flag
    // asks to keep it.
    if (!shell->keep_entry_flag) remove_library_entry_by_key(shell, library->libref, library->handle);
    return status_empty_path;
  }
  std::int32_t flags = assign_flags ? *assign_flags : 0;
  // Adds one of two bits and keeps the caller's others: 0x100 becomes 0x120 with the positioning
  // flag set and 0x110 without. The result is written back even if the assign is refused later.
  flags |= shell->positioning_flag ? 0x20 : 0x10;
  if (assign_flags) *assign_flags = flags;

  if (library->libref[0] == '#') {
    issue_message(libname_message_table, libname_message_reserved_libref);
    remove_library_entry_by_key(shell, library->libref, library->handle);
    return status_assign_refused;
  }
  if (!entry) entry = find_or_create_library_entry(shell, library->libref, library->handle);
  if (!entry) return status_no_memory;
  // The engine is given this copy rather than the host's own record.
  std::memcpy(entry->library_record_copy, library, library_record_copy_size);

  // With this bit the given path is really the libref of another library, whose path is used
  // instead. It is padded to 8 characters because librefs are compared over all 8 bytes.
  if (flags & 0x100) {
    char key[8];
    copy_padded(given_path, given_length, key, 8);
    const library_entry* other = find_library_entry(shell, key, library->handle);
    if (!other) return status_path_library_unknown;
    given_path = other->path;
    given_length = other->path_length;
    if (!given_path) return status_path_library_unknown;
  }

  // Widened to 64 bits before adding, so a length near the 32-bit maximum cannot overflow. A path
  // of 10 characters takes 12 bytes, with NULs at positions 10 and 11.
  const std::int64_t block_size = static_cast<std::int64_t>(given_length) + 2;
  auto* copy = static_cast<char*>(pool_allocate(shell->pool, block_size, pool_flags_plain));
  if (!copy) {
    remove_library_entry(shell, entry);
    return status_no_memory;
  }
  // The copy must be made before the earlier path is freed, because with bit 0x100 the given path
  // can be this entry's own.
  std::memcpy(copy, given_path, static_cast<std::size_t>(given_length));
  copy[given_length] = '\0';
  copy[given_length + 1] = '\0';
  // A second assign of the same entry replaces its earlier path copy.
  if (entry->path_owned && entry->path) pool_free(shell->pool, entry->path, entry->path_block_size, pool_flags_plain);
  entry->path = copy;
  entry->path_owned = 1;
  entry->path_length = given_length;
  // Kept apart from path_length, which engasg may change; freeing the block needs the size it was
  // allocated with.
  entry->path_block_size = block_size;

  if (engasg_routine engasg = shell->routines.engasg) {
    const std::int32_t numeric = entry->numeric_count;
    const std::int32_t character = entry->character_count;
    char** block = nullptr;
    if (numeric + character > 0) {
      // One block holds four pointer arrays, 16 bytes per option for a name and a value pointer.
      // With 2 character options and 1 numeric it has 48 bytes: character names in slots 0 and 1,
      // their values in 2 and 3, the numeric name in 4 and its value in 5.
      block = static_cast<char**>(
          pool_allocate(shell->pool, static_cast<std::int64_t>(numeric + character) * 16, pool_flags_unsized));
      if (!block) {
        remove_library_entry(shell, entry);
        return status_no_memory;
      }
    }
    char** character_names = character ? block : nullptr;
    char** character_values = character ? block + character : nullptr;
    char** numeric_names = numeric ? block + 2 * character : nullptr;
    double** numeric_values = numeric ? reinterpret_cast<double**>(block + 2 * character + numeric) : nullptr;
    std::int32_t i = 0;
    for (option_node* n = entry->character_head; n && i < character; n = n->next, ++i) {
      character_names[i] = n->name;
      character_values[i] = n->value.text;
    }
    i = 0;
    for (option_node* n = entry->numeric_head; n && i < numeric; n = n->next, ++i) {
      numeric_names[i] = n->name;
      numeric_values[i] = &n->value.number;
    }
    // Remembered so that a path replaced by engasg can be told from the shell's copy by comparing
    // pointers.
    char* const path_before = entry->path;
    const std::int32_t code =
        engasg(shell->user_area, &entry->library_state, entry->library_record_copy, &entry->path, &entry->path_length,
               numeric, numeric_names, numeric_values, character, character_names, character_values);
    if (entry->path != path_before) entry->path_owned = 0;
    // Only the pointer arrays go; the names and values they pointed to belong to the option nodes
    // and stay with the entry.
    if (block) pool_free(shell->pool, block, -1, pool_flags_unsized);
    if (code != status_ok) {
      // The engine's own path block (if it replaced ours) is the engine's to keep; ours goes
      // with the entry.
      if (!entry->path_owned) {
        pool_free(shell->pool, path_before, entry->path_block_size, pool_flags_plain);
        entry->path = nullptr;
      }
      remove_library_entry(shell, entry);
      return status_assign_refused;
    }
  }
  // The caller gets the entry's own path, not a copy, so it lasts only until the entry is assigned
  // again or removed.
  if (path) *path = entry->path;
  if (path_length) *path_length = entry->path_length;
  return status_ok;
}

std::int32_t shell_deassign_library(shell_record* shell, host_library_record* library) {
  library_entry* entry = find_library_entry(shell, library->libref, library->handle);
  if (!entry) return status_assign_refused;
  // An open member still reads the library state and the entry's path: with members open the
  // library is detached (no later request finds it, and the libref may be assigned again at
  // once) and released when its last open member closes.
  if (entry->open_members > 0) {
    // The listing does not count as an open member, so it ends now even though the entry itself
    // stays.
    finish_listing(shell, entry);
    entry->detached = 1;
    return status_ok;
  }
  release_library(shell, entry);
  return status_ok;
}

// ---- directory listing -------------------------------------------------------------------
std::int32_t shell_begin_directory(shell_record* shell, directory_request* request) {
  if (!request || !request->library) return status_unusable_path;
  library_entry* entry = find_library_entry(shell, request->library->libref, request->library->handle);
  if (!entry) return status_unusable_path;
  // This block is not zeroed either, so each field read later has to be set below.
  auto* handle = static_cast<directory_handle*>(pool_allocate(shell->pool, sizeof(directory_handle), pool_flags_plain));
  if (!handle) return status_no_memory;
  // A listing that is still under way (ended without end directory) gives way to this one.
  finish_listing(shell, entry);
  // The listing's own member record: it serves the listing only, and the host's opens of
  // listed members get records of their own.
  member_record* member = make_member_record(shell, entry, shell->pool);
  if (!member) {
    pool_free(shell->pool, handle, sizeof(directory_handle), pool_flags_plain);
    return status_no_memory;
  }
  handle->entry = entry;
  // Entry and handle both point at the member. The next and end calls compare the two pointers to
  // tell whether this handle's listing is still the current one.
  entry->listing_member = member;
  std::memcpy(handle->libref, entry_libref(entry), 8);
  handle->shell = shell;
  handle->member = member;
  handle->pool = shell->pool;
  entry->listing_state = listing_begun;
  if (request->handle_out) *request->handle_out = handle;
  return status_directory_begun;
}

std::int32_t shell_next_directory_member(directory_handle* handle, member_name_field* name, char* type) {
  if (!handle || !handle->entry) return status_no_more;
  library_entry* entry = handle->entry;
  member_record* member = handle->member;
  // A listing that is already finished has given back its member: nothing more to list.
  if (!member || entry->listing_member != member ||
      (entry->listing_state != listing_begun && entry->listing_state != listing_under_way))
    return status_no_more;
  shell_record* shell = handle->shell;
  member->open_mode = 1;
  member->attributes->open_mode = 1;
  member->library = entry->library_state;

  // The listing state tells the engine which step this is: listing_begun on the first call,
  // listing_under_way after a member has been found.
  const std::int32_t code = shell->routines.engopn(member, entry->listing_state, nullptr, nullptr);
  if (code == status_ok) {
    member_attribute_record* attributes = member->attributes;
    const auto length = static_cast<std::int16_t>(trimmed_length(member->name_storage, 8));
    attributes->name.length = length;
    copy_padded(member->name_storage, length, attributes->name.text, 32);
    std::memcpy(attributes->member_type, "DATA    ", 8);
    // Both outputs are optional. The type needs room for 8 characters and gets no terminator.
    if (name) *name = attributes->name;
    if (type) std::memcpy(type, attributes->member_type, 8);
    if (entry->listing_state == listing_begun) entry->listing_state = listing_under_way;
    attributes->note_length = shell->note_length;
    return status_ok;
  }
  // No further member, or a failure of the library itself: the listing is over either way.
  if (code == status_engine_message) engine_message_fallback(member);
  entry->listing_state = listing_exhausted;
  finish_listing(shell, entry);
  // finish_listing has just freed the record. The handle itself lives on until
  // shell_end_directory, and further next calls answer status_no_more.
  handle->member = nullptr;
  return code;
}

// Needed even after the listing has run out, since this is where the handle is freed. If a newer
// listing has taken over the entry, the pointers differ and that listing is left alone.
std::int32_t shell_end_directory(directory_handle* handle, std::int32_t close_code) {
  (void)close_code;
  if (!handle) return status_ok;
  // Whatever state the listing is in, it ends here: a listing ended early must not leave its
  // member attached for later opens, which then open what they name.
  if (handle->entry && handle->entry->listing_member == handle->member) finish_listing(handle->shell, handle->entry);
  pool_free(handle->pool, handle, sizeof(directory_handle), pool_flags_plain);
  return status_ok;
}

// ---- member exists and terminate ---------------------------------------------------------
std::int32_t shell_member_exists(shell_record* shell, member_query* query) {
  if (!query) return status_unusable_path;
  library_entry* entry = find_library_entry(shell, query->libref, query->library_handle);
  if (!entry) return status_unusable_path;
  // The routine is optional, and its absence is reported apart from an unknown library. When
  // present, its code is returned unchanged.
  if (!shell->routines.member_exists) return status_unsupported;
  return shell->routines.member_exists(entry->library_state, query);
}

std::int32_t shell_terminate(shell_record* shell, void* a, void* b) {
  if (!shell) return status_ok;
  // Read before engtrm is handed the shell, so destroying the pool does not depend on what the
  // shell holds afterwards.
  memory_pool* pool = shell->pool;
  if (shell->routines.engtrm) shell->routines.engtrm(shell, a, b);
  // Entries, options, paths and directory handles all live in this pool, so pointers to them are
  // invalid from here on.
  destroy_pool(pool);
  return status_ok;
}

}  // namespace tsdlx
