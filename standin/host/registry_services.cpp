// The shared registry (one per host: its entries are seen by every user of the process) and
// the host extension "calsetex", the cache of custom-interval tables, attached through it.
// Several threads of the host may use them at once: the registry's readers take no lock (they
// look through a published copy of the entries) and its writers serialise; the cache serialises
// its calls.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "host/calendar_cache.h"
#include "standin/host/data_sets.h"
#include "standin/host/service_families.h"

namespace standin {
namespace {

// The mark a registry handle carries, so that a handle is checked without a look-up of the
// host's family states (the custom-interval routines find their record on every call).
constexpr std::uint64_t registry_mark = 0x5245474953545259ull;

constexpr std::size_t few_entries = 8;

// The entries as readers see them: a copy sorted by key, published whole and never changed.
using registry_snapshot = std::vector<std::pair<std::string, void*>>;

// Writers serialise on the mutex and change `entries`, then publish a new snapshot of them;
// readers take the published snapshot without a lock. A snapshot stays until the registry goes,
// since a reader may still be looking through it; there is one for each change of an entry,
// and entries change seldom (the custom-interval record changes with the option's value).
struct shared_registry {
  std::uint64_t mark = registry_mark;
  std::mutex mutex;
  std::map<std::string, void*, std::less<>> entries;
  std::vector<std::unique_ptr<const registry_snapshot>> snapshots;
  std::atomic<const registry_snapshot*> published{nullptr};

  // Called with the mutex held, after every change of `entries`.
  void publish() {
    auto next = std::make_unique<const registry_snapshot>(entries.begin(), entries.end());
    published.store(next.get(), std::memory_order_release);
    snapshots.push_back(std::move(next));
  }

  // The entry's word, or null when there is none; takes no lock.
  bool find(std::string_view key, void** value) const {
    const registry_snapshot* snapshot = published.load(std::memory_order_acquire);
    if (!snapshot) return false;
    const auto same = [key](const std::string& name) {
      return name.size() == key.size() && std::memcmp(name.data(), key.data(), key.size()) == 0;
    };
    // A registry holds a few entries: looked through in turn, larger ones searched.
    if (snapshot->size() <= few_entries) {
      for (const auto& [name, word] : *snapshot) {
        if (!same(name)) continue;
        *value = word;
        return true;
      }
      return false;
    }
    auto it = std::lower_bound(snapshot->begin(), snapshot->end(), key,
                               [](const auto& entry, std::string_view wanted) { return entry.first < wanted; });
    if (it == snapshot->end() || !same(it->first)) return false;
    *value = it->second;
    return true;
  }
};

// One stored table: the host's copy of its values, and the references handed out.
struct stored_table {
  // Once stored, its begin, end and season pointers lead into the vectors below, so those must not
  // be resized while the table can be reached.
  tsdlx::calendar_table table{};
  std::vector<double> begin, end, season;
  std::int64_t references = 0;
};

// Tables stay in the list even when no references are left, so the iterators in by_key and the
// table addresses given to callers hold as long as this state does.
struct calendar_cache_state {
  std::mutex mutex;
  std::map<std::string, std::list<stored_table>::iterator> by_key;
  std::list<stored_table> tables;  // stable addresses
  calendar_cache_counts counts;
  tsdlx::calendar_cache routines{};
};

// The length rules, not a terminating zero: keys need no terminator, and zero bytes within the
// length are part of the key. A null key or a length of 0 or less becomes the empty string.
std::string key_text(const char* key, std::int32_t length) {
  if (!key || length <= 0) return {};
  return std::string(key, static_cast<std::size_t>(length));
}

shared_registry* registry_of(void* handle) {
  auto* registry = static_cast<shared_registry*>(handle);
  if (!registry || registry->mark != registry_mark) {
    host::current().fault("registry service called with a handle that registry_open did not answer");
    return nullptr;
  }
  return registry;
}

std::int32_t registry_open(void** registry) {
  if (!registry) return tsdlx::status_ds_bad_handle;
  *registry = &host::current().family_state<shared_registry>();
  return 0;
}

std::int32_t registry_find(void* handle, const char* key, std::int32_t key_length, void** value) {
  shared_registry* registry = registry_of(handle);
  if (!registry || !value) return tsdlx::status_ds_bad_handle;
  *value = nullptr;
  if (!key || key_length <= 0) return tsdlx::status_entry_absent;
  return registry->find(std::string_view(key, static_cast<std::size_t>(key_length)), value)
             ? 0
             : tsdlx::status_entry_absent;
}

std::int32_t registry_add(void* handle, const char* key, std::int32_t key_length, void* value) {
  shared_registry* registry = registry_of(handle);
  if (!registry || key_length <= 0) return tsdlx::status_ds_bad_handle;
  const std::lock_guard lock(registry->mutex);
  if (!registry->entries.emplace(key_text(key, key_length), value).second) return tsdlx::status_entry_exists;
  registry->publish();
  return 0;
}

std::int32_t registry_set_entry(void* handle, const char* key, std::int32_t key_length, void* value) {
  shared_registry* registry = registry_of(handle);
  if (!registry || key_length <= 0) return tsdlx::status_ds_bad_handle;
  const std::lock_guard lock(registry->mutex);
  registry->entries[key_text(key, key_length)] = value;
  registry->publish();
  return 0;
}

std::int32_t registry_remove_entry(void* handle, const char* key, std::int32_t key_length) {
  shared_registry* registry = registry_of(handle);
  if (!registry) return tsdlx::status_ds_bad_handle;
  const std::lock_guard lock(registry->mutex);
  if (!registry->entries.erase(key_text(key, key_length))) return tsdlx::status_entry_absent;
  registry->publish();
  return 0;
}

// The stand-in makes no copies of a process for new tasks, so there is nothing to register.
std::int32_t registry_register_copy(void* module_argument, void* copy_routine) {
  (void)module_argument;
  (void)copy_routine;
  return 0;
}

// ---- calsetex -------------------------------------------------------------------------------

calendar_cache_state* cache_of(void* self) {
  host& h = host::current();
  calendar_cache_state& state = h.family_state<calendar_cache_state>();
  if (self != &state) {
    h.fault("calsetex called with a handle that registry_attach did not answer");
    return nullptr;
  }
  return &state;
}

std::int32_t cache_find(void* self, const char* key, std::int32_t key_length, const tsdlx::calendar_table** table) {
  calendar_cache_state* state = cache_of(self);
  if (!state || !table) return tsdlx::status_ds_bad_handle;
  const std::lock_guard lock(state->mutex);
  auto it = state->by_key.find(key_text(key, key_length));
  if (it == state->by_key.end()) {
    *table = nullptr;
    return tsdlx::status_entry_absent;
  }
  // A successful find takes a reference that the caller gives back through cache_release. The held
  // count is the sum of the references of all tables, so the two change together here, in
  // cache_store and in cache_release.
  ++it->second->references;
  ++state->counts.finds;
  ++state->counts.held;
  *table = &it->second->table;
  return 0;
}

std::int32_t cache_store(void* self, const char* key, std::int32_t key_length, const tsdlx::calendar_table* content,
                         const tsdlx::calendar_table** table) {
  calendar_cache_state* state = cache_of(self);
  if (!state || !table) return tsdlx::status_ds_bad_handle;
  host& h = host::current();
  // The begin values are required, while end and season may be null. The count must be positive
  // before it is turned into a size for the copies below.
  if (!content || content->count <= 0 || !content->begin || key_length <= 0 || content->format_name_length <= 0 ||
      content->format_name_length > tsdlx::calendar_format_name_size) {
    h.fault("calsetex: a table stored without intervals, key or format");
    return tsdlx::status_ds_bad_value;
  }
  const std::lock_guard lock(state->mutex);
  const std::string name = key_text(key, key_length);
  auto found = state->by_key.find(name);
  // A key already stored keeps its first table, and the new content is ignored. If two threads
  // both miss in cache_find and then both store, the second shares the first one's table: tables
  // and stores rise by 1, references and held by 2.
  if (found == state->by_key.end()) {
    stored_table& stored = state->tables.emplace_back();
    const auto n = static_cast<std::size_t>(content->count);
    stored.begin.assign(content->begin, content->begin + n);
    if (content->end) stored.end.assign(content->end, content->end + n);
    if (content->season) stored.season.assign(content->season, content->season + n);
    // The whole structure is copied first and its pointers are redirected afterwards. In the other
    // order the copy would put back pointers to the caller's arrays, which need not outlive the
    // call.
    stored.table = *content;
    stored.table.begin = stored.begin.data();
    // An empty vector's data() need not be null, so an absent array is passed on as an explicit
    // null.
    stored.table.end = content->end ? stored.end.data() : nullptr;
    stored.table.season = content->season ? stored.season.data() : nullptr;
    found = state->by_key.emplace(name, std::prev(state->tables.end())).first;
    ++state->counts.tables;
    ++state->counts.stores;
  }
  ++found->second->references;
  ++state->counts.held;
  *table = &found->second->table;
  return 0;
}

// The table is found by its address, so callers must return the very pointer that cache_find or
// cache_store answered. Dropping the last reference does not remove the table; a later find of its
// key still succeeds.
std::int32_t cache_release(void* self, const tsdlx::calendar_table* table) {
  calendar_cache_state* state = cache_of(self);
  if (!state) return tsdlx::status_ds_bad_handle;
  const std::lock_guard lock(state->mutex);
  for (stored_table& stored : state->tables) {
    if (&stored.table != table) continue;
    if (stored.references <= 0) {
      host::current().fault("calsetex: release of a table that is not held");
      return tsdlx::status_ds_bad_handle;
    }
    --stored.references;
    --state->counts.held;
    return 0;
  }
  host::current().fault("calsetex: release of a table the cache does not hold");
  return tsdlx::status_ds_bad_handle;
}

std::int32_t registry_attach(void* extension_object, const char* component, void** handle) {
  host& h = host::current();
  if (!handle) return tsdlx::status_ds_bad_handle;
  *handle = nullptr;
  if (extension_object != h.extension_object()) {
    h.fault("registry_attach: not the host's extension object");
    return tsdlx::status_ds_bad_handle;
  }
  // An unknown component is logged and answered as absent, not recorded as a fault, unlike a wrong
  // extension object.
  if (!component || std::strcmp(component, tsdlx::calendar_cache_component) != 0) {
    h.log(std::string("ERROR: The host has no extension named ") + (component ? component : "(none)") + ".");
    return tsdlx::status_entry_absent;
  }
  calendar_cache_state& state = h.family_state<calendar_cache_state>();
  {
    const std::lock_guard lock(state.mutex);
    // A null self marks the routines as not yet filled in; the lock keeps two first callers from
    // writing them at once. The caller gets the address of the routines, and their self is the
    // state address that cache_of insists on.
    if (!state.routines.self) state.routines = {&state, cache_find, cache_store, cache_release};
  }
  *handle = &state.routines;
  return 0;
}

}  // namespace

calendar_cache_counts calendar_cache_usage(host& h) {
  calendar_cache_state& state = h.family_state<calendar_cache_state>();
  const std::lock_guard lock(state.mutex);
  // The counts are copied while the lock is held, so they agree with one another.
  return state.counts;
}

void* registry_entry(host& h, const std::string& key) {
  void* value = nullptr;
  return h.family_state<shared_registry>().find(key, &value) ? value : nullptr;
}

void install_registry_services(service_tables& tables) {
  tables.core.registry_open = registry_open;
  tables.core.registry_set_entry = registry_set_entry;
  tables.core.registry_remove_entry = registry_remove_entry;
  tables.core.registry_register_copy = registry_register_copy;
  tables.core.registry_attach = registry_attach;
  tables.runtime.registry_find = registry_find;
  tables.runtime.registry_add = registry_add;
}

}  // namespace standin
