// The module's entry points: the system loader's load entry and the two exports.
#include <cstring>

#include "module/image.h"
#include "host/module_state.h"

// The library's load entry. The module has no runtime start-up, so this answers success for
// every reason and does nothing else; on Linux nothing calls it.
extern "C" int tsdlxeng_load_entry(void* instance, unsigned long reason, void* reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return 1;
}

// Keeps the host context, the module argument and the extension object, and answers the image
// information block. Calls no host service and never fails.
extern "C" void* mcn_main(tsdlx::host_context* host, void* module_argument) {
  tsdlx::g_module.host = host;
  tsdlx::g_module.module_argument = module_argument;
  tsdlx::g_module.extension_object = host ? host->extension_object : nullptr;
  return &tsdlx::g_image_information;
}

// Copies the 26 words of the version table into the caller's block; touches no module state.
extern "C" std::int32_t tkvercn1(void** block) {
  std::memcpy(block, &tsdlx::g_version_table, sizeof tsdlx::g_version_table);
  return 0;
}
