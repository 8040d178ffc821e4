#include <windows.h>

#include "standin/host/dynamic_library.h"

namespace standin {

void* open_library(const std::string& path, std::string& error) {
  HMODULE library = LoadLibraryA(path.c_str());
  if (!library) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(library);
}

void* library_symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void close_library(void* library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace standin
