// The databases of a library directory: listing them as members, finding the file of a member
// by its name, and the member-existence check, all from one walk of the directory that the
// library keeps (the member file index) until the directory changes.
//
// Every step costs time in proportion to the directory's entries, or to that times its
// logarithm: the walk collects the entries once, the index files are matched to the databases
// by a sorted table, the member names by sorting, and a member name is found in the index by
// binary search.
#include "library/member_files.h"

#include <algorithm>
#include <cstring>

#include "host/services.h"
#include "engine/member_list.h"
#include "engine/member_message.h"
#include "engine/host_requests.h"
#include "text/string_kit.h"
#include "engine/engine_messages.h"

namespace tsdlx {

// What one walk of the library directory found: one entry per member name, in the order of
// the member names, each with the file names of its database and index file as the walk gave
// them. One engine-pool block: this header, the entries, then the texts they point into.
struct member_file_entry {
  char key[member_name_width];  // the member name: upper-cased, NUL-padded
  std::int32_t file;            // offset in the texts of the file name without extension
  std::int32_t data_file;       // offset of the database's file name, with its extension
  std::int32_t index_file;      // offset of the index file's file name, with its extension
};

struct member_file_index {
  std::int64_t directory_modified;  // the directory's modification time before the walk
  std::int32_t count;               // entries
  std::int32_t absence_trusted;     // 1: the directory's last change was long enough before the walk
                                    //    that a change after the walk would show in its time
  std::int32_t directory;           // offset of the directory's path in the texts; -1 when not known
  std::int32_t timed;               // 1: directory_modified is known; 0: every question walks again
  member_file_entry* entries;
  char* texts;
};

namespace {

constexpr char database_extension[] = "DAT";
constexpr std::int32_t database_extension_length = sizeof database_extension - 1;
constexpr char index_extension[] = "idx";
constexpr std::int32_t entry_name_size = 260;
constexpr std::int32_t directory_entry_mode = 2;  // the entry's kind is all the walk needs
constexpr char file_check_fileref[] = "DLXIDX  ";
constexpr std::int32_t no_text = -1;
// Days from 1 January 1960 (the host's dates) to 1 January 1970 (file times).
constexpr std::int64_t days_1960_to_1970 = 3653;
constexpr std::int64_t seconds_per_day = 86400;
// A change after the walk shows in the directory's time when the walk came at least a second
// after the directory's last change. The host gives the date only, so the walk must be two
// days later than that change (one day of margin for the host's time zone and clock).
constexpr std::int64_t days_until_absence_trusted = 2;

// Whether the file name `file` (NUL-terminated) goes by the member name `name` (length
// characters, at most 8): the bytes of its member name, compared without regard to case.
bool file_goes_by(const char* file, const char* name, std::int32_t length) {
  const std::int32_t file_length = member_name_length_of(file);
  if (file_length != length) return false;
  for (std::int32_t i = 0; i < length; ++i)
    if (ascii_upper(file[i]) != ascii_upper(name[i])) return false;
  return true;
}

// The member-name key of a name's first `length` bytes: upper-cased, NUL-padded to 8 (a NUL
// is in no file name, so names of different lengths never share a key).
void make_key(const char* name, std::int32_t length, char* key) {
  for (std::int32_t i = 0; i < member_name_width; ++i) key[i] = i < length ? ascii_upper(name[i]) : '\0';
}

// Byte order of two NUL-terminated file names.
int byte_order(const char* a, const char* b) { return std::strcmp(a, b); }

// Order of two NUL-terminated names without regard to case.
int compare_any_case(const char* a, const char* b) {
  for (std::size_t i = 0;; ++i) {
    const auto x = static_cast<unsigned char>(ascii_upper(a[i]));
    const auto y = static_cast<unsigned char>(ascii_upper(b[i]));
    if (x != y) return x < y ? -1 : 1;
    if (x == '\0') return 0;
  }
}

// Order without regard to case, then in byte order: names equal without regard to case are
// neighbours, and the first of them in byte order leads.
int order_any_case(const char* a, const char* b) {
  const int order = compare_any_case(a, b);
  return order != 0 ? order : byte_order(a, b);
}

bool same_name_any_case(const char* a, const char* b) {
  return same_text_any_case(a, static_cast<std::int64_t>(std::strlen(a)), b, static_cast<std::int64_t>(std::strlen(b)));
}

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

// The entries of one walk that matter: database files and index files, each a regular file
// (anything else, a pipe say, could hang the DLX API). Kept in the work pool, one block each:
// the node, then its name and extension.
struct entry_node {
  entry_node* next;
  const entry_node* index;  // a database's index file, once matched
  char* name;
  char* extension;
  bool is_index;
};

void free_entries(entry_node* node) {
  while (node) {
    entry_node* next = node->next;
    pool_free(work_pool(), node, -1, pool_flags_unsized);
    node = next;
  }
}

// Walks the library directory once and collects its regular DAT and idx files, counting each
// kind. In a listing a DAT entry that is not a regular file, or whose extension is DAT in
// another case, is noted. Answers 0, 0x80000803 or 0x80403808.
std::int32_t collect_entries(library_state* state, bool listing, entry_node** out, std::int32_t* databases,
                             std::int32_t* indexes) {
  *out = nullptr;
  *databases = 0;
  *indexes = 0;
  directory_walk walk;
  if (!walk.open(state)) return status_unusable_path;
  std::int32_t code = status_ok;
  while (walk.next()) {
    const bool database = walk.is_database_entry();
    const bool index = !database && walk.name_length > 0 && same_name_any_case(walk.extension, index_extension);
    if (!database && !index) {
      if (listing && walk.name_length > 0 && same_name_any_case(walk.extension, database_extension))
        log_formatted_text("NOTE: %s.%s in the library is not a member: a database's extension is DAT.",
                           arg_cstr(walk.name), arg_cstr(walk.extension));
      continue;
    }
    if (!walk.is_regular_file()) {
      if (database && listing)
        log_formatted_text("NOTE: %s.DAT in the library is not a regular file and is not a member.",
                           arg_cstr(walk.name));
      continue;
    }
    const std::size_t extension_length = std::strlen(walk.extension);
    const std::int64_t size = static_cast<std::int64_t>(sizeof(entry_node)) + walk.name_length + 1 +
                              static_cast<std::int64_t>(extension_length) + 1;
    auto* node = static_cast<entry_node*>(pool_allocate(work_pool(), size, pool_flags_task_zero));
    if (!node) {
      code = status_no_memory;
      break;
    }
    node->name = reinterpret_cast<char*>(node + 1);
    std::memcpy(node->name, walk.name, static_cast<std::size_t>(walk.name_length) + 1);
    node->extension = node->name + walk.name_length + 1;
    std::memcpy(node->extension, walk.extension, extension_length + 1);
    node->is_index = index;
    node->next = *out;
    *out = node;
    ++*(index ? indexes : databases);
  }
  walk.close();
  if (code != status_ok) {
    free_entries(*out);
    *out = nullptr;
  }
  return code;
}

// A copy of a text in a pool (flags 0x2006).
char* copy_name(memory_pool* pool, const char* text) {
  const std::size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(pool_allocate(pool, static_cast<std::int64_t>(length) + 1, pool_flags_task_zero));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

// The modification time of the library directory; false when the host cannot tell it.
bool directory_time(library_state* state, std::int64_t* modified) {
  file_info_block info{};
  if (query_file_info(0, state->library_fileref, library_host_handle(state), static_cast<std::int32_t>(sizeof info), 0,
                      &info) != 0 ||
      (info.attributes & file_attribute_directory) == 0)
    return false;
  *modified = info.modified;
  return true;
}

// Whether a directory last changed at `modified` (seconds since 1970) changed long enough
// before today that a later change shows in its time.
bool changed_long_ago(std::int64_t modified) {
  const double today = date_today();
  const double changed = static_cast<double>(modified / seconds_per_day - (modified % seconds_per_day < 0 ? 1 : 0) +
                                             days_1960_to_1970);
  return today >= changed + static_cast<double>(days_until_absence_trusted);
}

std::int32_t text_size(const char* text) { return static_cast<std::int32_t>(std::strlen(text)) + 1; }

// Copies "name.extension" into the texts at *at; answers its offset.
std::int32_t put_file_name(char* texts, std::int32_t* at, const char* name, const char* extension) {
  const std::int32_t start = *at;
  const std::size_t name_length = std::strlen(name);
  const std::size_t extension_length = std::strlen(extension);
  std::memcpy(texts + *at, name, name_length);
  texts[*at + static_cast<std::int32_t>(name_length)] = '.';
  std::memcpy(texts + *at + static_cast<std::int32_t>(name_length) + 1, extension, extension_length + 1);
  *at += static_cast<std::int32_t>(name_length + extension_length) + 2;
  return start;
}

// Writes the warning for a database passed over because an earlier one has its member name.
void warn_same_member_name(const char* kept, const char* passed) {
  char member_name[member_name_width + 1] = {};
  const std::int32_t length = member_name_length_of(kept);
  for (std::int32_t i = 0; i < length; ++i) member_name[i] = ascii_upper(kept[i]);
  log_formatted_text(
      "WARNING: The databases %s.DAT and %s.DAT of the library both go by the member name %s; "
      "only %s.DAT is listed.",
      arg_cstr(kept), arg_cstr(passed), arg_cstr(member_name), arg_cstr(kept));
}

// Appends one node per indexed member to the library's member list, in byte order of the file
// names. Answers 0 or 0x80000803 (the nodes made so far stay in the list).
std::int32_t make_member_list(library_state* state, const member_file_index* index, const member_file_entry** order) {
  for (std::int32_t i = 0; i < index->count; ++i) order[i] = &index->entries[i];
  const char* texts = index->texts;
  std::sort(order, order + index->count, [texts](const member_file_entry* a, const member_file_entry* b) {
    return byte_order(texts + a->file, texts + b->file) < 0;
  });
  member_list_node** tail = &state->member_list;
  for (std::int32_t i = 0; i < index->count; ++i) {
    auto* node =
        static_cast<member_list_node*>(pool_allocate(engine_pool(), sizeof(member_list_node), pool_flags_task_zero));
    if (!node) return status_no_memory;
    node->name = copy_name(engine_pool(), texts + order[i]->file);
    if (!node->name) {
      pool_free(engine_pool(), node, 0, pool_flags_unsized);
      return status_no_memory;
    }
    *tail = node;
    tail = &node->next;
  }
  return status_ok;
}

// Walks the library directory and makes a fresh member file index of it, which replaces the
// library's; in a listing also the member list, and the notes and warnings about what is not
// a member. `directory` is the directory's path for confirming a member's files later (the
// old index's is kept when null). Answers 0, 0x80000803 or 0x80403808; on failure the
// library has no index.
std::int32_t walk_directory(library_state* state, const char* directory, bool listing) {
  // The directory's time comes first: a change during the walk then shows at the next question.
  std::int64_t modified = 0;
  const bool timed = directory_time(state, &modified);
  const bool trusted = timed && changed_long_ago(modified);

  entry_node* entries = nullptr;
  std::int32_t databases = 0, indexes = 0;
  std::int32_t code = collect_entries(state, listing, &entries, &databases, &indexes);
  const entry_node** table = nullptr;
  member_file_index* index = nullptr;
  if (code == status_ok) {
    const std::int64_t slots = static_cast<std::int64_t>(databases) + indexes;
    table = static_cast<const entry_node**>(
        pool_allocate(work_pool(), max_int(1, static_cast<std::int32_t>(slots)) * static_cast<std::int64_t>(sizeof(void*)),
                      pool_flags_task_zero));
    if (!table) code = status_no_memory;
  }
  if (code == status_ok) {
    // The index files in order without regard to case, the databases after them.
    const entry_node** index_files = table;
    const entry_node** data_files = table + indexes;
    std::int32_t n_index = 0, n_data = 0;
    for (const entry_node* e = entries; e; e = e->next)
      if (e->is_index)
        index_files[n_index++] = e;
      else
        data_files[n_data++] = e;
    std::sort(index_files, index_files + n_index,
              [](const entry_node* a, const entry_node* b) { return order_any_case(a->name, b->name) < 0; });
    // Each database with its index file (the first in byte order of those that match it
    // without regard to case, as the host finds files); the others are noted.
    std::int32_t members = 0;
    for (std::int32_t i = 0; i < n_data; ++i) {
      entry_node* data = const_cast<entry_node*>(data_files[i]);
      const entry_node** found =
          std::lower_bound(index_files, index_files + n_index, data, [](const entry_node* a, const entry_node* b) {
            return compare_any_case(a->name, b->name) < 0;
          });
      if (found != index_files + n_index && compare_any_case((*found)->name, data->name) == 0) {
        data->index = *found;
        data_files[members++] = data;
      } else if (listing) {
        log_formatted_text("NOTE: %s.DAT in the library has no index file %s.idx and is not a member.",
                           arg_cstr(data->name), arg_cstr(data->name));
      }
    }
    // By member name, and within one member name in byte order: the first of each is kept.
    std::sort(data_files, data_files + members, [](const entry_node* a, const entry_node* b) {
      char key_a[member_name_width], key_b[member_name_width];
      make_key(a->name, member_name_length_of(a->name), key_a);
      make_key(b->name, member_name_length_of(b->name), key_b);
      const int by_key = std::memcmp(key_a, key_b, member_name_width);
      return by_key != 0 ? by_key < 0 : byte_order(a->name, b->name) < 0;
    });
    std::int32_t kept = 0;
    std::int64_t texts_size = directory ? text_size(directory)
                                        : (state->member_files && state->member_files->directory != no_text
                                               ? text_size(state->member_files->texts + state->member_files->directory)
                                               : 0);
    for (std::int32_t i = 0; i < members; ++i) {
      const entry_node* e = data_files[i];
      if (kept > 0) {
        const entry_node* first = data_files[kept - 1];
        if (file_goes_by(e->name, first->name, member_name_length_of(first->name))) {
          if (listing) warn_same_member_name(first->name, e->name);
          continue;
        }
      }
      data_files[kept++] = e;
      texts_size += 2 * text_size(e->name) + text_size(e->extension) + text_size(e->index->name) +
                    text_size(e->index->extension) + 1;
    }
    // The index: header, entries, texts.
    const std::int64_t entries_size = static_cast<std::int64_t>(kept) * static_cast<std::int64_t>(sizeof(member_file_entry));
    index = static_cast<member_file_index*>(pool_allocate(
        engine_pool(), static_cast<std::int64_t>(sizeof(member_file_index)) + entries_size + texts_size + 1,
        pool_flags_task_zero));
    if (!index) {
      code = status_no_memory;
    } else {
      index->directory_modified = modified;
      index->count = kept;
      index->absence_trusted = trusted ? 1 : 0;
      index->entries = reinterpret_cast<member_file_entry*>(index + 1);
      index->texts = reinterpret_cast<char*>(index->entries + kept);
      std::int32_t at = 0;
      const char* path = directory ? directory
                                   : (state->member_files && state->member_files->directory != no_text
                                          ? state->member_files->texts + state->member_files->directory
                                          : nullptr);
      index->directory = no_text;
      if (path) {
        index->directory = at;
        std::memcpy(index->texts, path, static_cast<std::size_t>(text_size(path)));
        at += text_size(path);
      }
      for (std::int32_t i = 0; i < kept; ++i) {
        const entry_node* e = data_files[i];
        member_file_entry& entry = index->entries[i];
        make_key(e->name, member_name_length_of(e->name), entry.key);
        entry.file = at;
        std::memcpy(index->texts + at, e->name, static_cast<std::size_t>(text_size(e->name)));
        at += text_size(e->name);
        entry.data_file = put_file_name(index->texts, &at, e->name, e->extension);
        entry.index_file = put_file_name(index->texts, &at, e->index->name, e->index->extension);
      }
      // Without the directory's time no later question can tell whether the index still holds:
      // each one walks again.
      index->timed = timed ? 1 : 0;
    }
  }
  member_file_index_release(state);
  if (code == status_ok) {
    state->member_files = index;
    if (listing) code = make_member_list(state, index, reinterpret_cast<const member_file_entry**>(table));
  }
  if (table) pool_free(work_pool(), table, -1, pool_flags_unsized);
  free_entries(entries);
  return code;
}

// The index entry of the member-name key, or null.
const member_file_entry* search_index(const member_file_index* index, const char* key) {
  std::int32_t low = 0, high = index->count;
  while (low < high) {
    const std::int32_t middle = low + (high - low) / 2;
    const int order = std::memcmp(index->entries[middle].key, key, member_name_width);
    if (order == 0) return &index->entries[middle];
    if (order < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return nullptr;
}

// Whether the file `name` of the directory `directory` is still a regular file: 0 when it
// is, 0x00403809 when not, 0x80000803 when memory runs out.
std::int32_t check_regular_file(library_state* state, const char* directory, const char* name) {
  const std::size_t directory_length = std::strlen(directory);
  const std::size_t name_length = std::strlen(name);
  auto* path = static_cast<char*>(
      pool_allocate(work_pool(), static_cast<std::int64_t>(directory_length + name_length) + 2, pool_flags_task_zero));
  if (!path) return status_no_memory;
  std::memcpy(path, directory, directory_length);
  std::size_t at = directory_length;
  if (at > 0 && path[at - 1] != '\\' && path[at - 1] != '/')
    path[at++] = path_separator_of(directory, static_cast<std::int64_t>(directory_length));
  std::memcpy(path + at, name, name_length);
  at += name_length;
  char fileref[library_fileref_width];
  std::memcpy(fileref, file_check_fileref, library_fileref_width);
  file_info_block info{};
  const bool regular =
      assign_fileref(fileref, library_host_handle(state), "DISK    ", path, static_cast<std::int32_t>(at), 0) == 0 &&
      query_file_info(0, fileref, library_host_handle(state), static_cast<std::int32_t>(sizeof info), 0, &info) == 0 &&
      (info.attributes & file_attribute_file) != 0;
  pool_free(work_pool(), path, -1, pool_flags_unsized);
  return regular ? status_ok : status_member_absent;
}

// Whether the entry's database and index file are both still there as regular files: 0 when
// they are, 0x00403809 when not or when the index does not know the directory's path,
// 0x80000803 when memory runs out.
std::int32_t check_entry_files(library_state* state, const member_file_index* index, const member_file_entry* entry) {
  if (index->directory == no_text) return status_member_absent;
  const char* directory = index->texts + index->directory;
  const std::int32_t code = check_regular_file(state, directory, index->texts + entry->data_file);
  return code != status_ok ? code : check_regular_file(state, directory, index->texts + entry->index_file);
}

// Finds the member `name` (length characters, at most 8) in the member file index, walking
// the directory again first when it changed since the index was made, and when the index
// cannot vouch for its answer: a member found while the directory's last change is recent
// must still have its two files, and a name not found then is looked for by a fresh walk.
// Answers 0 with *entry set, 0x00403809 when no database goes by the name, 0x80000803 or
// 0x80403808.
std::int32_t find_entry(library_state* state, const char* directory, const char* name, std::int32_t length,
                        const member_file_entry** entry) {
  *entry = nullptr;
  char key[member_name_width];
  make_key(name, length, key);
  bool walked = false;
  std::int64_t modified = 0;
  if (!state->member_files || !state->member_files->timed || !directory_time(state, &modified) ||
      modified != state->member_files->directory_modified) {
    const std::int32_t code = walk_directory(state, directory, false);
    if (code != status_ok) return code;
    walked = true;
  }
  *entry = search_index(state->member_files, key);
  if (!walked && !state->member_files->absence_trusted) {
    const std::int32_t checked = *entry ? check_entry_files(state, state->member_files, *entry) : status_member_absent;
    if (checked == status_no_memory) {
      *entry = nullptr;
      return checked;
    }
    if (checked != status_ok) {
      const std::int32_t code = walk_directory(state, directory, false);
      if (code != status_ok) return code;
      *entry = search_index(state->member_files, key);
    }
  }
  return *entry ? status_ok : status_member_absent;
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

std::int32_t list_member_files(library_state* state, const char* directory) {
  member_list_release(state);
  std::int32_t code = walk_directory(state, directory, true);
  if (code == status_unusable_path) {
    // The directory was given and is one (the assignment checked it), but its entries cannot
    // be read: say that, rather than that no directory was given.
    log_formatted_text("ERROR: The library directory cannot be read, so its members cannot be listed.");
    return code;
  }
  if (code == status_no_memory) {
    issue_message(engine_message_table, message_no_memory_for_open);
    member_list_release(state);
  }
  state->member_cursor = nullptr;
  return code;
}

std::int32_t find_member_file(library_state* state, const char* directory, const char* name, std::int32_t length,
                              char** file) {
  *file = nullptr;
  const member_file_entry* entry = nullptr;
  std::int32_t code = find_entry(state, directory, name, length, &entry);
  if (code != status_ok) return code;
  *file = copy_name(work_pool(), state->member_files->texts + entry->file);
  return *file ? status_ok : status_no_memory;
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
  const member_file_entry* entry = nullptr;
  return find_entry(state, nullptr, query->name.text, length, &entry) == status_ok ? status_ok : status_member_absent;
}

void member_file_index_release(library_state* state) {
  if (!state || !state->member_files) return;
  pool_free(engine_pool(), state->member_files, 0, pool_flags_unsized);
  state->member_files = nullptr;
}

}  // namespace tsdlx
