// The databases of a library directory: listing them as members, finding the file of a member
// by its name, and the member-existence check.
#include "library/member_files.h"

#include <cstring>

#include "host/services.h"
#include "engine/member_list.h"
#include "engine/member_message.h"
#include "engine/host_requests.h"
#include "text/string_kit.h"
#include "engine/engine_messages.h"

namespace tsdlx {
namespace {

constexpr char database_extension[] = "DAT";
constexpr std::int32_t database_extension_length = sizeof database_extension - 1;
constexpr std::int32_t entry_name_size = 260;
constexpr std::int32_t directory_entry_mode = 2;

// Whether the file name `file` (NUL-terminated) goes by the member name `name` (length
// characters, at most 8): the bytes of its member name, compared without regard to case.
bool file_goes_by(const char* file, const char* name, std::int32_t length) {
  const std::int32_t file_length = member_name_length_of(file);
  if (file_length != length) return false;
  for (std::int32_t i = 0; i < length; ++i)
    if (ascii_upper(file[i]) != ascii_upper(name[i])) return false;
  return true;
}

// Whether two file names go by the same member name.
bool same_member_name(const char* a, const char* b) { return file_goes_by(b, a, member_name_length_of(a)); }

// Byte order of two NUL-terminated file names.
int byte_order(const char* a, const char* b) { return std::strcmp(a, b); }

// One walk of the library directory, entry by entry.
struct directory_walk {
  void* listing = nullptr;
  alignas(8) unsigned char iteration[directory_iteration_state_size] = {};
  char name[entry_name_size + 1];
  char extension[directory_extension_size];
  file_info_block info{};
  std::int32_t name_length = 0;

  bool open(library_state* state) {
    return open_directory(&listing, state->library_fileref, library_host_handle(state)) == 0;
  }
  // The next entry, its name NUL-terminated; false at the end of the listing (0x802) or when
  // the host fails to give one.
  bool next() {
    name_length = 0;
    std::memset(extension, 0, sizeof extension);
    info = file_info_block{};
    if (next_directory_entry(iteration, listing, name, &name_length, extension, directory_entry_mode, &info) != 0)
      return false;
    name_length = min_int(max_int(name_length, 0), entry_name_size);
    name[name_length] = '\0';
    extension[directory_extension_size - 1] = '\0';
    return true;
  }
  // The entry has the database extension (exactly DAT).
  bool is_database_entry() const {
    return name_length > 0 && compare_text(extension, database_extension, database_extension_length) == 0 &&
           extension[database_extension_length] == '\0';
  }
  bool is_regular_file() const { return (info.attributes & file_attribute_file) != 0; }
  void close() { close_directory(listing); }
};

// Whether two NUL-terminated texts are equal without regard to case.
bool same_name_any_case(const char* a, const char* b) {
  return same_text_any_case(a, static_cast<std::int64_t>(std::strlen(a)), b, static_cast<std::int64_t>(std::strlen(b)));
}

// The entries of one walk that matter: database files and index files, each a regular file
// (anything else, a pipe say, could hang the DLX API). Kept in the work pool, name after node.
struct entry_node {
  entry_node* next;
  bool is_index;
  char* name;
};

void free_entries(entry_node* node) {
  while (node) {
    entry_node* next = node->next;
    pool_free(work_pool(), node, -1, pool_flags_unsized);
    node = next;
  }
}

// Walks the library directory once and collects its regular DAT and idx files; with a
// member name given, only those that go by it. In a listing (no name) a DAT entry that is not
// a regular file is noted. Answers 0, 0x80000803 or 0x80403808.
std::int32_t collect_entries(library_state* state, const char* name, std::int32_t length, entry_node** out) {
  *out = nullptr;
  directory_walk walk;
  if (!walk.open(state)) return status_unusable_path;
  std::int32_t code = status_ok;
  while (walk.next()) {
    const bool database = walk.is_database_entry();
    const bool index = !database && walk.name_length > 0 && same_name_any_case(walk.extension, "idx");
    if (!database && !index) {
      if (!name && walk.name_length > 0 && same_name_any_case(walk.extension, database_extension))
        log_formatted_text("NOTE: %s.%s in the library is not a member: a database's extension is DAT.",
                           arg_cstr(walk.name), arg_cstr(walk.extension));
      continue;
    }
    if (name && !file_goes_by(walk.name, name, length)) continue;
    if (!walk.is_regular_file()) {
      if (database && !name)
        log_formatted_text("NOTE: %s.DAT in the library is not a regular file and is not a member.",
                           arg_cstr(walk.name));
      continue;
    }
    const std::int64_t size = static_cast<std::int64_t>(sizeof(entry_node)) + walk.name_length + 1;
    auto* node = static_cast<entry_node*>(pool_allocate(work_pool(), size, pool_flags_task_zero));
    if (!node) {
      code = status_no_memory;
      break;
    }
    node->name = reinterpret_cast<char*>(node + 1);
    std::memcpy(node->name, walk.name, static_cast<std::size_t>(walk.name_length) + 1);
    node->is_index = index;
    node->next = *out;
    *out = node;
  }
  walk.close();
  if (code != status_ok) {
    free_entries(*out);
    *out = nullptr;
  }
  return code;
}

// Whether the collected entries hold the index file of the database `file`, found without
// regard to case as the host finds files.
bool has_index(const entry_node* entries, const char* file) {
  for (const entry_node* e = entries; e; e = e->next)
    if (e->is_index && same_name_any_case(e->name, file)) return true;
  return false;
}

// A copy of a text in a pool (flags 0x2006).
char* copy_name(memory_pool* pool, const char* text) {
  const std::size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(pool_allocate(pool, static_cast<std::int64_t>(length) + 1, pool_flags_task_zero));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

// Puts a database into the member list in byte order of file names, unless a file with the
// same member name is there already; of two such files the first in byte order stays and the
// other is named in a warning. Answers 0 or 0x80000803.
std::int32_t insert_member_file(library_state* state, const char* file) {
  member_list_node** link = &state->member_list;
  for (member_list_node* node = state->member_list; node; node = node->next) {
    if (!same_member_name(node->name, file)) continue;
    // The earlier of the two in byte order keeps the member name.
    const bool file_first = byte_order(file, node->name) < 0;
    const char* kept = file_first ? file : node->name;
    const char* passed = file_first ? node->name : file;
    char member_name[member_name_width + 1] = {};
    const std::int32_t length = member_name_length_of(kept);
    for (std::int32_t i = 0; i < length; ++i) member_name[i] = ascii_upper(kept[i]);
    log_formatted_text(
        "WARNING: The databases %s.DAT and %s.DAT of the library both go by the member name %s; "
        "only %s.DAT is listed.",
        arg_cstr(kept), arg_cstr(passed), arg_cstr(member_name), arg_cstr(kept));
    if (!file_first) return status_ok;
    char* copy = copy_name(engine_pool(), file);
    if (!copy) return status_no_memory;
    pool_free(engine_pool(), node->name, 0, pool_flags_unsized);
    node->name = copy;
    // The node's place in byte order may change with its name: take it out and put it back.
    member_list_node** at = &state->member_list;
    while (*at != node) at = &(*at)->next;
    *at = node->next;
    link = &state->member_list;
    while (*link && byte_order((*link)->name, copy) < 0) link = &(*link)->next;
    node->next = *link;
    *link = node;
    return status_ok;
  }
  while (*link && byte_order((*link)->name, file) < 0) link = &(*link)->next;
  auto* node =
      static_cast<member_list_node*>(pool_allocate(engine_pool(), sizeof(member_list_node), pool_flags_task_zero));
  if (!node) return status_no_memory;
  node->name = copy_name(engine_pool(), file);
  if (!node->name) {
    pool_free(engine_pool(), node, 0, pool_flags_unsized);
    return status_no_memory;
  }
  node->next = *link;
  *link = node;
  return status_ok;
}

}  // namespace

std::int32_t member_name_length_of(const char* file) {
  std::int32_t length = 0;
  while (length < member_name_width && file[length] != '\0') ++length;
  // A cut inside a UTF-8 character (the next byte continues it) moves back before it.
  if (length == member_name_width && (static_cast<unsigned char>(file[length]) & 0xC0) == 0x80) {
    while (length > 0 && (static_cast<unsigned char>(file[length]) & 0xC0) == 0x80) --length;
  }
  return length;
}

std::int32_t list_member_files(library_state* state) {
  member_list_release(state);
  entry_node* entries = nullptr;
  std::int32_t code = collect_entries(state, nullptr, 0, &entries);
  if (code == status_unusable_path) {
    // The directory was given and is one (the assignment checked it), but its entries cannot
    // be read: say that, rather than that no directory was given.
    log_formatted_text("ERROR: The library directory cannot be read, so its members cannot be listed.");
    return code;
  }
  for (const entry_node* e = entries; code == status_ok && e; e = e->next) {
    if (e->is_index) continue;
    if (has_index(entries, e->name))
      code = insert_member_file(state, e->name);
    else
      log_formatted_text("NOTE: %s.DAT in the library has no index file %s.idx and is not a member.", arg_cstr(e->name),
                         arg_cstr(e->name));
  }
  free_entries(entries);
  if (code == status_no_memory) {
    issue_message(engine_message_table, message_no_memory_for_open);
    member_list_release(state);
  }
  state->member_cursor = nullptr;
  return code;
}

std::int32_t find_member_file(library_state* state, const char* name, std::int32_t length, char** file) {
  *file = nullptr;
  entry_node* entries = nullptr;
  std::int32_t code = collect_entries(state, name, length, &entries);
  if (code != status_ok) return code;
  const char* best = nullptr;
  for (const entry_node* e = entries; e; e = e->next)
    if (!e->is_index && has_index(entries, e->name) && (!best || byte_order(e->name, best) < 0)) best = e->name;
  if (best) {
    *file = copy_name(work_pool(), best);
    if (!*file) code = status_no_memory;
  } else {
    code = status_member_absent;
  }
  free_entries(entries);
  return code;
}

std::int32_t member_exists(void* library_state_pointer, void* member_query_pointer) {
  auto* state = static_cast<library_state*>(library_state_pointer);
  const auto* query = static_cast<const member_query*>(member_query_pointer);
  if (!state || !query) return status_member_absent;
  if (compare_text(query->member_type, "DATA", 4) != 0 || query->name.length <= 0) return status_member_absent;
  std::int32_t length = min_int(query->name.length, static_cast<std::int32_t>(sizeof query->name.text));
  length = static_cast<std::int32_t>(trimmed_length(query->name.text, length));
  if (!plain_member_name(query->name.text, length)) return status_member_absent;
  length = min_int(length, member_name_width);

  // The listing's nodes are the directory's databases as last listed: a match there needs no
  // walk. Otherwise one walk of the directory answers.
  for (const member_list_node* node = state->member_list; node; node = node->next)
    if (node->name && file_goes_by(node->name, query->name.text, length)) return status_ok;
  char* file = nullptr;
  const std::int32_t code = find_member_file(state, query->name.text, length, &file);
  if (file) pool_free(work_pool(), file, -1, pool_flags_unsized);
  return code == status_ok ? status_ok : status_member_absent;
}

}  // namespace tsdlx
