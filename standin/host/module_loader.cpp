/*
 * Loads an engine module in fixed stages: the file must exist, the library must open and both
 * exports must resolve before mcn_main is called with the host context and its answer is
 * validated. A failure at any stage leaves ok false with an error text, and once the library is
 * open the failure paths close it and clear the module record. On success the caller holds the
 * library handle and gives it up through unload_module.
 */
#include "standin/host/module_loader.h"

#include <cstring>
#include <filesystem>

#include "standin/host/dynamic_library.h"
#include "standin/host/host_standin.h"

namespace standin {

std::string check_image(const tsdlx::image_information_block* image, const tsdlx::module_table** table_out) {
  if (!image) return "mcn_main answered no image information block";
  if (std::memcmp(image->marker, tsdlx::image_marker, sizeof tsdlx::image_marker) != 0)
    return "the image information block has no marker";
  if (image->magic != tsdlx::image_magic) return "the image information block has a bad magic number";
  if (image->eight != 8) return "the image information block does not hold the value 8";
  const tsdlx::module_table* const* list = image->module_list_at;
  if (!list) return "the image information block has no module list";
  const tsdlx::module_table* found = nullptr;
  // The list ends with a null pointer; a list without one within reason is damaged.
  int n = 0;
  // The bound is tested before the slot is read. A list of 63 tables with its null in list[63]
  // passes, while 64 non-null entries leave n at 64 and are refused. The walk goes on after a
  // match so that the ending is checked too; the first match wins.
  for (; n < 64 && list[n]; ++n) {
    if (!found && std::memcmp(list[n]->name, "tsdlxeng", 8) == 0) found = list[n];
  }
  if (n == 64) return "the module list is not ended by a null pointer";
  if (!found) return "no module table named tsdlxeng in the module list";
  if (!found->initialise) return "the module table has no engine initialisation routine";
  if (table_out) *table_out = found;
  return {};
}

load_result load_module(const std::string& path, host& h, void* module_argument) {
  load_result result;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    result.error = "module file " + path + " does not exist or is not a file";
    return result;
  }
  std::string error;
  void* library = open_library(path, error);
  if (!library) {
    result.error = "module file " + path + " could not be loaded: " + error;
    return result;
  }
  loaded_module& m = result.module;
  m.library = library;
  m.mcn_main = reinterpret_cast<void* (*)(tsdlx::host_context*, void*)>(library_symbol(library, "mcn_main"));
  m.tkvercn1 = reinterpret_cast<std::int32_t (*)(void**)>(library_symbol(library, "tkvercn1"));
  if (!m.mcn_main || !m.tkvercn1) {
    result.error = std::string("module file ") + path + " does not export " + (!m.mcn_main ? "mcn_main" : "tkvercn1");
    close_library(library);
    m = {};
    return result;
  }
  m.image = static_cast<const tsdlx::image_information_block*>(m.mcn_main(h.context(), module_argument));
  error = check_image(m.image, &m.table);
  if (!error.empty()) {
    result.error = "module file " + path + ": " + error;
    close_library(library);
    m = {};
    return result;
  }
  // The empty error text means check_image has filled m.table and found its initialise routine
  // non-null.
  m.initialise = m.table->initialise;
  result.ok = true;
  return result;
}

void unload_module(loaded_module& module) {
  close_library(module.library);
  module = {};
}

}  // namespace standin
