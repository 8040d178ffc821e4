// File services: file references, file information and directory listings.
//
// Each file information block costs one question to the file system, and a listing costs
// none for an entry whose directory entry already tells its kind (file_system.h); the
// counts of what was asked are kept for tests (file_services.h).
//
// A file reference is a name of up to eight characters (compared without case) for a path.
// Paths are resolved as on the target platform: '/' and '\' both separate components, and
// each component is found without regard to case. std::filesystem does the rest, so this
// file serves every platform.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "standin/host/file_services.h"
#include "standin/host/file_system.h"
#include "standin/host/service_families.h"

namespace standin {
namespace {

namespace fs = std::filesystem;

// Answers of these services besides 0 and the end of a listing.
constexpr std::int32_t fileref_unknown = static_cast<std::int32_t>(0x80001020u);
constexpr std::int32_t file_not_found = static_cast<std::int32_t>(0x80001021u);
constexpr std::int32_t bad_arguments = static_cast<std::int32_t>(0x80001022u);
constexpr std::int32_t not_a_directory = static_cast<std::int32_t>(0x80001023u);

constexpr std::size_t fileref_width = 8;
constexpr std::size_t name_buffer_size = 260;

// A listing: the directory's entries in byte order of their names, and the directory, for the
// entries whose size and modification time a caller asks for later.
struct directory_listing {
  fs::path directory;
  std::vector<listed_entry> entries;
};

// The mode of next_directory_entry in which the information block need only tell the entry's
// kind (directory or regular file). In any other mode it also holds the size and modification
// time, which may cost one question to the file system for the entry.
constexpr std::int32_t mode_kind_only = 2;

struct file_state {
  std::map<std::string, std::string> filerefs;  // upper-case name -> path as assigned
  int generated = 0;
  std::map<const void*, std::unique_ptr<directory_listing>> listings;
};

file_state& state() { return host::current().family_state<file_state>(); }

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The name in a fileref buffer: up to 8 characters, ended early by a NUL, without trailing blanks.
std::string fileref_name(const char* fileref) {
  std::string name;
  for (std::size_t i = 0; i < fileref_width && fileref[i] != '\0'; ++i) name += fileref[i];
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return upper(name);
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && upper(a) == upper(b);
}

// Resolves a path that may mix separators, finding each component without regard to case.
// A component that cannot be found ends the resolution: the answer then names nothing.
fs::path resolve(const std::string& text) {
  std::string normal = text;
  std::replace(normal.begin(), normal.end(), '\\', '/');
  const fs::path given(normal);
  fs::path current = given.root_path();
  bool lost = false;
  for (const fs::path& component : given.relative_path()) {
    const std::string part = component.string();
    if (part.empty() || part == ".") continue;
    if (lost || part == "..") {
      current /= component;
      continue;
    }
    std::error_code error;
    const fs::path exact = current / component;
    if (fs::exists(fs::symlink_status(exact, error))) {
      current = exact;
      continue;
    }
    const fs::path directory = current.empty() ? fs::path(".") : current;
    std::optional<fs::path> found;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
      if (same_ignoring_case(it->path().filename().string(), part)) {
        found = it->path().filename();
        break;
      }
    }
    if (found) {
      current /= *found;
    } else {
      current /= component;
      lost = true;
    }
  }
  return current;
}

file_service_counts& counts() { return host::current().family_state<file_service_counts>(); }

// Fills a file information block with one question to the file system; answers false when
// nothing is at the path.
bool describe(const fs::path& path, tsdlx::file_info_block& info) {
  ++counts().file_queries;
  return query_path(path, info);
}

// The path of a fileref, resolved; null when the fileref is not assigned.
std::optional<fs::path> fileref_path(const char* fileref) {
  const auto& refs = state().filerefs;
  const auto it = refs.find(fileref_name(fileref));
  if (it == refs.end()) return std::nullopt;
  return resolve(it->second);
}

std::int32_t assign_fileref(char* fileref, void* host_handle, const char* access_method, const char* path,
                            std::int32_t path_length, std::int32_t options) {
  (void)host_handle;
  (void)options;
  host& h = host::current();
  if (!fileref || !access_method || path_length < 0 || (path_length > 0 && !path)) {
    h.fault("assign_fileref: invalid arguments");
    return bad_arguments;
  }
  if (std::string(access_method, strnlen(access_method, 8)) != "DISK    ") {
    h.fault("assign_fileref: access method is not \"DISK    \"");
    return bad_arguments;
  }
  file_state& files = state();
  std::string name = fileref_name(fileref);
  if (name.empty()) {
    // The host chooses a name that no fileref has yet, and writes it back blank-padded.
    do {
      char generated[16];
      std::snprintf(generated, sizeof generated, "#LN%05d", ++files.generated % 100000);
      name = generated;
    } while (files.filerefs.count(name) != 0);
    std::memset(fileref, ' ', fileref_width);
    std::memcpy(fileref, name.data(), std::min(name.size(), fileref_width));
  }
  files.filerefs[name] = std::string(path ? path : "", static_cast<std::size_t>(path_length));
  return 0;
}

std::int32_t query_file_info(std::int32_t reserved, const char* fileref, void* host_handle, std::int32_t info_size,
                             std::int32_t flags, void* info) {
  (void)reserved;
  (void)host_handle;
  (void)flags;
  host& h = host::current();
  if (!fileref || !info || info_size < static_cast<std::int32_t>(sizeof(tsdlx::file_info_block))) {
    h.fault("query_file_info: invalid arguments");
    return bad_arguments;
  }
  tsdlx::file_info_block block{};
  std::memcpy(info, &block, sizeof block);
  const auto path = fileref_path(fileref);
  if (!path) return fileref_unknown;
  if (!describe(*path, block)) return file_not_found;
  std::memcpy(info, &block, sizeof block);
  return 0;
}

std::int32_t test_fileref(const char* fileref, void* host_handle) {
  (void)host_handle;
  if (!fileref) {
    host::current().fault("test_fileref: no fileref");
    return bad_arguments;
  }
  const auto path = fileref_path(fileref);
  if (!path) return fileref_unknown;
  tsdlx::file_info_block info{};
  return describe(*path, info) ? 0 : file_not_found;
}

std::int32_t open_directory(void** listing, const char* fileref, void* host_handle) {
  (void)host_handle;
  if (!listing || !fileref) {
    host::current().fault("open_directory: invalid arguments");
    return bad_arguments;
  }
  *listing = nullptr;
  const auto path = fileref_path(fileref);
  if (!path) return fileref_unknown;
  std::error_code error;
  if (!fs::is_directory(*path, error)) return not_a_directory;
  auto made = std::make_unique<directory_listing>();
  made->directory = *path;
  ++counts().walks;
  std::uint64_t queries = 0;
  const bool listed = list_directory(*path, made->entries, queries);
  counts().entry_queries += queries;
  if (!listed) return file_not_found;
  std::sort(made->entries.begin(), made->entries.end(),
            [](const listed_entry& a, const listed_entry& b) { return a.file_name < b.file_name; });
  *listing = made.get();
  state().listings[made.get()] = std::move(made);
  return 0;
}

// The iteration state is the caller's buffer, zeroed before the first call: its first eight
// bytes count the entries delivered.
std::int32_t next_directory_entry(void* iteration_state, void* listing, char* name, std::int32_t* name_length,
                                  char* extension, std::int32_t mode, void* info) {
  host& h = host::current();
  auto& listings = state().listings;
  const auto it = listings.find(listing);
  if (it == listings.end()) {
    h.fault("next_directory_entry: unknown listing");
    return bad_arguments;
  }
  if (!iteration_state || !name || !name_length || !extension) {
    h.fault("next_directory_entry: invalid arguments");
    return bad_arguments;
  }
  std::uint64_t position = 0;
  std::memcpy(&position, iteration_state, sizeof position);
  auto& entries = it->second->entries;
  if (position >= entries.size()) return tsdlx::status_directory_end;
  listed_entry& entry = entries[position];
  ++position;
  std::memcpy(iteration_state, &position, sizeof position);

  // The name without its extension; a leading dot does not start an extension.
  const std::size_t dot = entry.file_name.find_last_of('.');
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? entry.file_name.substr(0, dot) : entry.file_name;
  const std::string ext = has_extension ? entry.file_name.substr(dot + 1) : std::string();
  const std::size_t n = std::min(stem.size(), name_buffer_size - 1);
  std::memcpy(name, stem.data(), n);
  name[n] = '\0';
  *name_length = static_cast<std::int32_t>(n);
  const std::size_t e = std::min(ext.size(), static_cast<std::size_t>(tsdlx::directory_extension_size - 1));
  std::memcpy(extension, ext.data(), e);
  extension[e] = '\0';
  if (info && mode != mode_kind_only && !entry.complete) {
    ++counts().entry_queries;
    tsdlx::file_info_block full{};
    if (query_path(it->second->directory / entry.file_name, full)) entry.info = full;
    entry.complete = true;
  }
  if (info) std::memcpy(info, &entry.info, sizeof entry.info);
  return 0;
}

std::int32_t close_directory(void* listing) {
  auto& listings = state().listings;
  if (listings.erase(listing) == 0) {
    host::current().fault("close_directory: unknown listing (never opened or closed twice)");
    return bad_arguments;
  }
  return 0;
}

}  // namespace

void install_file_services(service_tables& tables) {
  auto& core = tables.core;
  core.assign_fileref = assign_fileref;
  core.query_file_info = query_file_info;
  core.open_directory = open_directory;
  core.next_directory_entry = next_directory_entry;
  core.test_fileref = test_fileref;
  core.close_directory = close_directory;
}

}  // namespace standin
