/*
 * Loads, searches and releases shared objects through the POSIX dlopen calls, handing a load
 * failure back as text.
 */
#include <dlfcn.h>

#include "standin/host/dynamic_library.h"

namespace standin {

void* open_library(const std::string& path, std::string& error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // Reading dlerror also clears it, so the message is fetched once and kept.
    const char* text = dlerror();
    error = text ? text : "the library could not be loaded";
  }
  return library;
}

void* library_symbol(void* library, const char* name) { return dlsym(library, name); }

void close_library(void* library) {
  if (library) dlclose(library);
}

}  // namespace standin
