// Library services: library lookup and utility (scratch) files.
#include <list>

#include "standin/host/library_registry.h"
#include "standin/host/service_families.h"
#include "standin/host/utility_files.h"

namespace standin {
namespace {

struct library_registry {
  std::list<tsdlx::host_library_record> records;
  std::uintptr_t next_handle = 0x1000;
};

// Answers the host library record registered for a library handle. Mode 1 is the only mode
// the shell uses; the record's word 0x30 is the handle under which the library is known.
void* find_library(void* library_handle, void* host_library_record, std::int32_t mode) {
  host& h = host::current();
  (void)host_library_record;
  if (mode != 1) {
    h.fault("find_library: mode " + std::to_string(mode) + " is not served");
    return nullptr;
  }
  for (auto& record : h.family_state<library_registry>().records)
    if (record.handle == library_handle) return &record;
  return nullptr;
}

}  // namespace

tsdlx::host_library_record* register_library(host& h, const std::string& libref, void* resolves_to) {
  auto& registry = h.family_state<library_registry>();
  tsdlx::host_library_record& record = registry.records.emplace_back();
  record = {};
  for (std::size_t i = 0; i < 8; ++i) record.libref[i] = i < libref.size() ? libref[i] : ' ';
  registry.next_handle += 0x10;
  record.handle = reinterpret_cast<void*>(registry.next_handle);
  record.resolved_handle = resolves_to ? resolves_to : record.handle;
  return &record;
}

void unregister_library(host& h, tsdlx::host_library_record* record) {
  auto& records = h.family_state<library_registry>().records;
  records.remove_if([&](const tsdlx::host_library_record& r) { return &r == record; });
}

void install_library_services(service_tables& tables) {
  auto& t = tables.library;
  t.find_library = find_library;
  // describe_variable: standin/host/data_set_services.cpp
  STANDIN_MISSING(t, fetch_observation);
  install_utility_file_services(t);  // file_create ... file_tell: standin/host/utility_files.h
}

}  // namespace standin
