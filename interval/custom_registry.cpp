// The dictionary of custom interval names: read from the host system option "INTERVALDS",
// kept in the host's shared registry under "_CALSETREG_" together with the host's cache of
// loaded tables, and searched by the parser's custom lookup and by loading.
//
// The option's value is a list of entries, each an interval name and a data set (a libref and
// a member joined by ".", or a member alone); blanks, "(", ")", "," and "=" all separate words:
//     INTERVALDS=(FISCAL=CAL.FISCAL RETAIL=WEEKS445)
// The record of one option value is built once and never changed afterwards, so every user of
// the registry may read it at any time. When the option takes another value, the next call
// builds and publishes a record for it; a replaced record stays in the engine pool (a reader
// may still hold it) and goes with the pool.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "host/services.h"
#include "interval/custom_internal.h"
#include "interval/interval_internal.h"
#include "text/string_kit.h"

namespace tsdlx::interval_detail {
namespace {

constexpr bool is_separator(char c) { return c == ' ' || c == '(' || c == ')' || c == ',' || c == '='; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Options up to this length are read onto the stack; longer ones into a work-pool block.
constexpr std::int32_t option_buffer_size = 4096;

// The host's count of system option changes, read before the option itself. Answers false when
// the host keeps no count (or answers something that is not one): the option is then read and
// compared on every call.
bool read_option_changes(std::uint64_t* changes) {
  char digits[system_option_changes_size];
  std::int32_t n = 0;
  if (get_system_option(system_option_changes_name, digits, system_option_changes_size, &n) != 0 || n <= 0 ||
      n >= system_option_changes_size) {
    return false;
  }
  std::uint64_t count = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (!is_digit(digits[i])) return false;
    const auto digit = static_cast<std::uint64_t>(digits[i] - '0');
    if (count > (UINT64_MAX - digit) / 10) return false;
    count = count * 10 + digit;
  }
  // The record keeps one more than the count, so that 0 means "not known"; the one count that
  // has no such value is taken as no count.
  if (count == UINT64_MAX) return false;
  *changes = count;
  return true;
}

// One more than the count of option changes at which the record was last seen current.
std::atomic_ref<std::uint64_t> current_at_of(const custom_registry* record) {
  return std::atomic_ref<std::uint64_t>(const_cast<custom_registry*>(record)->current_at);
}

// The option's value in `buffer`, or in a work-pool block (`*allocated`) when it is longer.
// Answers false when the option is not set or is empty.
bool read_option(char* buffer, const char** text, std::int32_t* length, char** allocated) {
  *allocated = nullptr;
  std::int32_t n = 0;
  if (get_system_option(custom_option_name, buffer, option_buffer_size, &n) != 0 || n <= 0) return false;
  if (n < option_buffer_size) {
    *text = buffer;
    *length = n;
    return true;
  }
  // The host fills the block whole (the value and a NUL): it needs no zero-filling.
  auto* block = static_cast<char*>(pool_allocate(work_pool(), n + 1, pool_flags_plain));
  if (!block) return false;
  std::int32_t again = 0;
  if (get_system_option(custom_option_name, block, n + 1, &again) != 0 || again != n) {
    pool_free(work_pool(), block, n + 1, pool_flags_plain);
    return false;
  }
  *allocated = block;
  *text = block;
  *length = n;
  return true;
}

// Steps over separators, then answers the word that starts there (its start and length).
bool next_word(const char* text, std::int32_t length, std::int32_t* at, std::int32_t* start, std::int32_t* size) {
  std::int32_t i = *at;
  while (i < length && is_separator(text[i])) ++i;
  if (i >= length) return false;
  const std::int32_t first = i;
  while (i < length && !is_separator(text[i])) ++i;
  *start = first;
  *size = i - first;
  *at = i;
  return true;
}

std::int32_t count_entries(const char* text, std::int32_t length) {
  std::int32_t at = 0, start = 0, size = 0, words = 0;
  while (next_word(text, length, &at, &start, &size)) ++words;
  return words / 2;
}

// A field of at most 32 characters, blank-padded; longer words are cut (no interval name is
// longer than 21 characters, so a cut name never matches).
std::int32_t store_field(const char* text, std::int32_t length, char* field) {
  const std::int32_t n = min_int(length, custom_field_size);
  copy_padded(text, n, field, custom_field_size);
  return n;
}

void parse_entries(const char* text, std::int32_t length, custom_entry* entries, std::int32_t count) {
  std::int32_t at = 0;
  for (std::int32_t e = 0; e < count; ++e) {
    std::int32_t name_start = 0, name_size = 0, set_start = 0, set_size = 0;
    next_word(text, length, &at, &name_start, &name_size);
    next_word(text, length, &at, &set_start, &set_size);
    custom_entry& entry = entries[e];
    entry.name_length = store_field(text + name_start, name_size, entry.name);
    const std::int32_t dot = find_byte(text + set_start, set_size, '.');
    if (dot < 0) {
      entry.libref_length = store_field(nullptr, 0, entry.libref);
      entry.member_length = store_field(text + set_start, set_size, entry.member);
    } else {
      entry.libref_length = store_field(text + set_start, dot, entry.libref);
      entry.member_length = store_field(text + set_start + dot + 1, set_size - dot - 1, entry.member);
    }
  }
}

void* extension_object() {
  return g_module.extension_object ? g_module.extension_object : g_module.host->extension_object;
}

// Builds the record of one option value in one engine-pool block: the record, its entries and
// a copy of the value. Answers the block's size through `bytes`.
status build_record(const char* option, std::int32_t option_length, custom_registry** record, std::int64_t* bytes) {
  const std::int32_t count = count_entries(option, option_length);
  const std::int64_t size =
      static_cast<std::int64_t>(sizeof(custom_registry)) +
      static_cast<std::int64_t>(count) * static_cast<std::int64_t>(sizeof(custom_entry) + sizeof(void*)) +
      option_length;
  auto* block = static_cast<char*>(pool_allocate(engine_pool(), size, pool_flags_zero));
  if (!block) return status_no_memory;
  auto* r = reinterpret_cast<custom_registry*>(block);
  // The table slots first, where pointers are aligned; then the entries and the text.
  r->tables = reinterpret_cast<const calendar_table**>(block + sizeof(custom_registry));
  r->entries = reinterpret_cast<custom_entry*>(block + sizeof(custom_registry) +
                                               static_cast<std::size_t>(count) * sizeof(void*));
  char* copy =
      block + sizeof(custom_registry) + static_cast<std::size_t>(count) * (sizeof(custom_entry) + sizeof(void*));
  std::memcpy(copy, option, static_cast<std::size_t>(option_length));
  r->option_text = copy;
  r->option_length = option_length;
  r->entry_count = count;

  // The entries come from the upper-cased value; the copy keeps the value as the host gave it,
  // for comparison with later values.
  auto* upper = static_cast<char*>(pool_allocate(work_pool(), option_length, pool_flags_plain));
  if (!upper) {
    pool_free(engine_pool(), block, size, pool_flags_zero);
    return status_no_memory;
  }
  std::memcpy(upper, option, static_cast<std::size_t>(option_length));
  upcase_text(upper, option_length);
  parse_entries(upper, option_length, r->entries, count);
  pool_free(work_pool(), upper, option_length, pool_flags_plain);

  void* cache = nullptr;
  if (registry_attach(extension_object(), calendar_cache_component, &cache) != 0 || !cache) {
    pool_free(engine_pool(), block, size, pool_flags_zero);
    return status_lookup_failed;
  }
  r->cache = static_cast<calendar_cache*>(cache);
  *record = r;
  *bytes = size;
  return status_ok;
}

bool built_from(const custom_registry* record, const char* option, std::int32_t option_length) {
  return record && record->option_length == option_length &&
         std::memcmp(record->option_text, option, static_cast<std::size_t>(option_length)) == 0;
}

// Finds or builds the record for the option's value `option`, and marks it current at `seen`
// (one more than the count of option changes read before the option, or 0).
status current_record(void* registry, const char* option, std::int32_t option_length, std::uint64_t seen,
                      const custom_registry** result) {
  void* value = nullptr;
  const bool present = registry_find(registry, custom_registry_key, custom_registry_key_length, &value) == 0;
  if (present && built_from(static_cast<const custom_registry*>(value), option, option_length)) {
    *result = static_cast<const custom_registry*>(value);
    if (seen != 0) current_at_of(*result).store(seen, std::memory_order_relaxed);
    return status_ok;
  }
  custom_registry* record = nullptr;
  std::int64_t bytes = 0;
  const status built = build_record(option, option_length, &record, &bytes);
  if (built != status_ok) return built;
  record->current_at = seen;
  if (present) {
    // The option changed since the record there was built.
    if (registry_set_entry(registry, custom_registry_key, custom_registry_key_length, record) != 0) {
      pool_free(engine_pool(), record, bytes, pool_flags_zero);
      return status_lookup_failed;
    }
  } else {
    const status added = registry_add(registry, custom_registry_key, custom_registry_key_length, record);
    if (added == status_entry_exists) {
      // Another user of the registry published first; its record serves when it was built
      // from the same value.
      value = nullptr;
      if (registry_find(registry, custom_registry_key, custom_registry_key_length, &value) == 0 &&
          built_from(static_cast<const custom_registry*>(value), option, option_length)) {
        pool_free(engine_pool(), record, bytes, pool_flags_zero);
        *result = static_cast<const custom_registry*>(value);
        if (seen != 0) current_at_of(*result).store(seen, std::memory_order_relaxed);
        return status_ok;
      }
      if (registry_set_entry(registry, custom_registry_key, custom_registry_key_length, record) != 0) {
        pool_free(engine_pool(), record, bytes, pool_flags_zero);
        return status_lookup_failed;
      }
    } else if (added != status_ok) {
      pool_free(engine_pool(), record, bytes, pool_flags_zero);
      return status_lookup_failed;
    }
  }
  *result = record;
  return status_ok;
}

// Compares the upper-cased name with an entry's name.
bool entry_names(const custom_entry& entry, const char* upper, std::int32_t length) {
  return length > 0 && blank_compare(entry.name, entry.name_length, upper, length) == 0;
}

const custom_entry* find_entry(const custom_entry* entries, std::int32_t count, const char* upper,
                               std::int32_t length) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (entry_names(entries[i], upper, length)) return &entries[i];
  }
  return nullptr;
}

// The name upper-cased into `upper` (room for interval_name_max characters); false when it
// cannot be an interval name.
bool upper_name(const char* name, std::int32_t length, char* upper) {
  if (!name || length < 1 || length > interval_name_max) return false;
  std::memcpy(upper, name, static_cast<std::size_t>(length));
  upcase_text(upper, length);
  return true;
}

// The record for the option's value as read now, marked current at `seen` (0: not known).
// Kept out of custom_registry_current, so that its common case does not set up the stack
// buffer. `shared` is null when the registry could not be had.
[[gnu::noinline]] status record_from_option(void* shared, std::uint64_t seen, const custom_registry** registry) {
  char buffer[option_buffer_size];
  const char* option = nullptr;
  std::int32_t option_length = 0;
  char* allocated = nullptr;
  if (!read_option(buffer, &option, &option_length, &allocated)) return status_entry_absent;

  const status result = shared ? current_record(shared, option, option_length, seen, registry) : status_lookup_failed;
  if (allocated) pool_free(work_pool(), allocated, option_length + 1, pool_flags_plain);
  if (result != status_ok) report_io_error(result);
  return result;
}

}  // namespace

status custom_registry_current(const custom_registry** registry) {
  // The common case: the host counts option changes, and the record in the registry was seen
  // current at the count it answers now. The count is read first: a change after it moves it,
  // and the next call reads the option again.
  std::uint64_t changes = 0;
  const bool counted = read_option_changes(&changes);
  void* shared = nullptr;
  const bool opened = registry_open(&shared) == 0 && shared;
  if (counted && opened) {
    void* value = nullptr;
    if (registry_find(shared, custom_registry_key, custom_registry_key_length, &value) == 0 && value) {
      const auto* record = static_cast<const custom_registry*>(value);
      if (current_at_of(record).load(std::memory_order_relaxed) == changes + 1) {
        *registry = record;
        return status_ok;
      }
    }
  }
  return record_from_option(opened ? shared : nullptr, counted ? changes + 1 : 0, registry);
}

std::int32_t custom_base_length(const char* name, std::int32_t length) {
  std::int32_t split = length;
  for (std::int32_t i = length - 1; i >= 0; --i) {
    if (name[i] == '.') {
      split = i;
      break;
    }
    if (!is_digit(name[i])) break;
  }
  while (split > 0 && is_digit(name[split - 1])) --split;
  return split;
}

const custom_entry* custom_entry_for(const custom_registry* registry, const char* name, std::int32_t length) {
  if (!registry || !name || length < 1 || length > interval_name_max) return nullptr;
  // The entry found last serves a name whose base is its name: a search for that name finds
  // the first entry of that name, which is the one found last (digits and dots have no case,
  // so the base is the same in the name as passed and upper-cased).
  auto* memo = const_cast<std::int32_t*>(&registry->last_found);
  std::atomic_ref<std::int32_t> last(*memo);
  const std::int32_t base = custom_base_length(name, length);
  const std::int32_t remembered = last.load(std::memory_order_relaxed);
  if (remembered > 0 && remembered <= registry->entry_count && base > 0) {
    // Names are mostly passed as the option spells them, upper-cased: compared as bytes first.
    const custom_entry& entry = registry->entries[remembered - 1];
    if (entry.name_length == base && (std::memcmp(entry.name, name, static_cast<std::size_t>(base)) == 0 ||
                                      same_text_any_case(entry.name, entry.name_length, name, base))) {
      return &entry;
    }
  }
  char upper[interval_name_max + 1];
  if (!upper_name(name, length, upper)) return nullptr;
  const std::int32_t searched = min_int(registry->entry_count, custom_search_limit);
  const custom_entry* entry = find_entry(registry->entries, searched, upper, base);
  if (!entry) entry = find_entry(registry->entries, searched, upper, length);
  if (entry) last.store(static_cast<std::int32_t>(entry - registry->entries) + 1, std::memory_order_relaxed);
  return entry;
}

bool custom_name_listed(const custom_registry* registry, const char* name, std::int32_t length) {
  char upper[interval_name_max + 1];
  if (!registry || !upper_name(name, length, upper)) return false;
  const std::int32_t base = custom_base_length(upper, length);
  return find_entry(registry->entries, registry->entry_count, upper, base) ||
         find_entry(registry->entries, registry->entry_count, upper, length);
}

std::int32_t custom_interval_lookup(const char* name, std::int32_t length) {
  char upper[interval_name_max + 1];
  if (!upper_name(name, length, upper)) return 0;
  const custom_registry* registry = nullptr;
  if (custom_registry_current(&registry) != status_ok) return 0;
  return find_entry(registry->entries, registry->entry_count, upper, length) ? intcode_custom : 0;
}

}  // namespace tsdlx::interval_detail
