// libFuzzer target over LIBNAME options: the input is the option text of a LIBNAME statement,
// which the host's statement tokenizer splits into options for the shell's library option
// entry and ENGASG; when the library is assigned, it is listed and every member read.
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/fuzz/session_support.h"
#include "tests/support/small_library.h"
#include "tests/support/temporary_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tsdlx_test::temporary_directory library("tsdlx_fuzz_libname");
  static const std::string directory = [] {
    tsdlx_test::write_small_library(library.path());
    return library.path().string();
  }();
  if (size > 4096) return 0;
  fuzz::run_session(directory, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
