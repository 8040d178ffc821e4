// Runs the dlxdb command line in the test's process, with a given standard input, and
// answers its exit status and what it wrote.
#pragma once

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "tools/dlxdb/dlxdb.h"

namespace dlxdb_test {

struct run_result {
  int status;
  std::string out, err;
};

inline run_result run(std::vector<std::string> args, const std::string& standard_input = {}) {
  args.insert(args.begin(), "dlxdb");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::istringstream in(standard_input);
  std::ostringstream out, err;
  const int status = dlxdb::run_command_line(static_cast<int>(argv.size()), argv.data(), in, out, err);
  return {status, out.str(), err.str()};
}

// A case's description as a test name: letters and digits, the rest '_'.
inline std::string suite_name(const char* what) {
  std::string name = what;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

}  // namespace dlxdb_test
