// The library routines of the engine: assigning a library (LIBNAME options into the library
// state) and releasing it. Both are slots of the engine routine table.
#pragma once

#include <cstdint>

#include "engine/library_state.h"

namespace tsdlx {

// Assigns a library: checks that the first path is a directory, creates the library state and
// parses the LIBNAME options into it. Answers 0; 0x80000803 when memory runs out; 0x80000805
// for an option error; 0x00403808 when the path is missing or not a directory. On any answer
// but 0 nothing is left allocated and *library_state_out is null.
std::int32_t ENGASG(void* engine_user_area, void** library_state_out, void* library_record_copy, char** path,
                    std::int32_t* path_length, std::int32_t numeric_count, char** numeric_names,
                    double** numeric_values, std::int32_t character_count, char** character_names,
                    char** character_values);

// Releases a library state and the list texts it owns, each to the pool it came from.
// A null state is accepted. Answers 0.
std::int32_t ENGDAS(void* unused, void* library_state);

// Frees a library state and everything it owns (the body of ENGDAS, also used by ENGASG when
// an assignment fails half-way).
void library_state_release(library_state* state);

}  // namespace tsdlx
