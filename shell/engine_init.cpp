// Placeholder until the shell lands: reports that no shell could be built.
#include "shell/engine_init.h"

namespace tsdlx {

std::int32_t engine_initialise(void* ignored, engine_init_request* request) {
  (void)ignored;
  (void)request;
  return 0;
}

}  // namespace tsdlx
