// The module-wide state, defined beside its declaration so that whatever links a layer that
// reads it does not pull in the module's entry points.
#include "host/module_state.h"

namespace tsdlx {

constinit module_state g_module = {nullptr, nullptr, nullptr, 0, nullptr};

}  // namespace tsdlx
