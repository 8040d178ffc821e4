/*
 * Writes and reads the tests' files in binary mode, so that line endings and odd bytes reach the
 * disk unchanged. The database builder runs the dlxdb command line inside the test process and
 * folds its exit code and error stream into one string. The last two helpers make the record names
 * and period numbers the tests hand to the API.
 */
#include "tests/standin/dlxapi/test_support.h"

#include <atomic>
#include <cstring>
#include <random>

#include "tools/dlxdb/dlxdb.h"

namespace dlxtest {

void write_text(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<unsigned char> read_bytes(const std::string& path) {
  const std::string s = read_text(path);
  return {s.begin(), s.end()};
}

void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string sample_data_dir() { return TSDLX_SAMPLE_DATA; }

std::string build(const std::string& output, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"dlxdb", "build", output};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of the vector above, which must not grow after this.
  for (std::string& a : all) argv.push_back(a.data());
  std::ostringstream out, err;
  const int rc = dlxdb::run_command_line(static_cast<int>(argv.size()), argv.data(), out, err);
  return rc == 0 ? std::string() : err.str().empty() ? std::string("failed") : err.str();
}

DLXRECORD named(const std::string& name) {
  DLXRECORD r{};
  std::memset(r.VarName, ' ', dlx_name_length);
  std::memcpy(r.VarName, name.data(), std::min(name.size(), sizeof r.VarName));
  r.DirectoryIndex = -1;
  return r;
}

// 1 July 2020 gives 120 * 10000 + 7 * 100 + 1 = 1201000 - 299 = 1200701.
std::int32_t ymd(int year, int month, int day) { return (year - 1900) * 10000 + month * 100 + day; }

}  // namespace dlxtest
