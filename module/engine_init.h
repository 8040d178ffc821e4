// The engine initialisation routine, reached by the host through the module table, and the
// engine's terminate routine.
#pragma once

#include <cstdint>

namespace tsdlx {

struct engine_init_request;

// Builds this engine's descriptor and shell; answers 0 always, the outcome goes through the
// request's result word.
std::int32_t engine_initialise(void* ignored, engine_init_request* request);

// ENGTRM: the engine has nothing to release at termination; answers 0.
std::int32_t ENGTRM(void* shell_record, void* a, void* b);

}  // namespace tsdlx
