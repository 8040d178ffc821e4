// A utility file created through the host's library services as the engine creates its scratch
// files (kind "UTILITY ", a blank name, the engine's flags), for the tests of the stand-in's
// utility files.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "host/services.h"

namespace tsdlx_test {

inline void* create_utility_file() {
  tsdlx::file_create_request request{};
  std::memset(request.name, ' ', sizeof request.name);
  std::memcpy(request.kind, "UTILITY ", 8);
  request.flags = 0x84000008u;
  void* file = nullptr;
  EXPECT_EQ(tsdlx::file_create(&file, &request), 0);
  EXPECT_NE(file, nullptr);
  return file;
}

}  // namespace tsdlx_test
