// The host's module loader: loads the engine module, calls mcn_main with the host context,
// checks the image information block and finds the module table named "tsdlxeng".
#pragma once

#include <cstdint>
#include <string>

#include "host/host_context.h"
#include "module/image.h"

namespace standin {

class host;

struct loaded_module {
  void* library = nullptr;
  void* (*mcn_main)(tsdlx::host_context*, void*) = nullptr;
  std::int32_t (*tkvercn1)(void**) = nullptr;
  const tsdlx::image_information_block* image = nullptr;
  const tsdlx::module_table* table = nullptr;
  tsdlx::engine_init_routine initialise = nullptr;
};

struct load_result {
  bool ok = false;
  std::string error;  // what was wrong, when not ok
  loaded_module module;
};

// Loads the module at `path` for `h`. Never crashes on a bad file: every problem is an error text.
load_result load_module(const std::string& path, host& h, void* module_argument = nullptr);
void unload_module(loaded_module& module);

// Checks an image information block as the host reads it; answers an error text or "".
std::string check_image(const tsdlx::image_information_block* image, const tsdlx::module_table** table_out);

}  // namespace standin
