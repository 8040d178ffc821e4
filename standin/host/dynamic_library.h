// Loading a shared library and finding its exports: the one platform-specific piece of the
// module loader (dynamic_library_posix.cpp, dynamic_library_windows.cpp).
#pragma once

#include <string>

namespace standin {

void* open_library(const std::string& path, std::string& error);
void* library_symbol(void* library, const char* name);
void close_library(void* library);

}  // namespace standin
