// The LIBNAME options a test passes to ENGASG: character options and numeric options by name.
#pragma once

#include <string>
#include <vector>

namespace tsdlx_test {

struct character_option {
  std::string name;
  std::string value;
};
struct numeric_option {
  std::string name;
  double value;
};

struct options {
  std::vector<character_option> character = {};
  std::vector<numeric_option> numeric = {};
};

}  // namespace tsdlx_test
