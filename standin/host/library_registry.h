// The host's libraries: one host library record per assigned libref, kept by the current host.
// find_library answers from here; the driver registers a record when it assigns a library.
#pragma once

#include <cstdint>
#include <string>

#include "shell/shell_records.h"

namespace standin {

class host;

// Registers a host library record for `libref` (cut or blank-padded to 8) with a new library
// handle. `resolves_to`, when given, is the handle the record resolves to (word 0x30): a
// library the host knows under a second handle. The record lives until it is unregistered or
// the host goes.
tsdlx::host_library_record* register_library(host& h, const std::string& libref, void* resolves_to = nullptr);
void unregister_library(host& h, tsdlx::host_library_record* record);

}  // namespace standin
