// Loading the module on Windows. The module's own imports (dlxapi64.dll) are searched first in
// the module's directory, as a host loading a plug-in from its folder does, and a DLL that
// cannot be found is an error returned to the caller, never a dialog box.
#include <windows.h>

#include <string>

#include "standin/host/dynamic_library.h"

namespace standin {
namespace {

std::string windows_path(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

bool is_absolute(const std::string& path) {
  return (path.size() >= 3 && path[1] == ':' && path[2] == '\\') ||
         (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') || (!path.empty() && path[0] == '\\');
}

std::string system_message(DWORD code) {
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length && text ? std::string(text, length) : std::string();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message;
}

}  // namespace

void* open_library(const std::string& path, std::string& error) {
  const std::string file = windows_path(path);
  DWORD old_mode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
  HMODULE library = LoadLibraryExA(file.c_str(), nullptr, is_absolute(file) ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
  const DWORD code = library ? 0 : GetLastError();
  SetThreadErrorMode(old_mode, nullptr);
  if (!library) {
    error = "LoadLibrary failed with error " + std::to_string(code);
    const std::string text = system_message(code);
    if (!text.empty()) error += " (" + text + ")";
  }
  return reinterpret_cast<void*>(library);
}

void* library_symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void close_library(void* library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace standin
