// Temporary directories for tests. Their names cannot collide with another test process's:
// CTest runs many test processes at once, and addresses, counters and default random seeds
// repeat between them.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace tsdlx_test {

inline std::filesystem::path make_unique_directory(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  std::random_device entropy;
  const auto clock = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    const std::filesystem::path candidate =
        base / (prefix + "_" + std::to_string(entropy()) + "_" + std::to_string(clock % 1000000007ULL) + "_" +
                std::to_string(counter++));
    std::error_code error;
    // create_directory answers false when the directory already exists: then try another name.
    if (std::filesystem::create_directory(candidate, error)) return candidate;
    if (error) std::filesystem::create_directories(base);
  }
}

// A fresh, empty directory named after `prefix`, removed with everything in it at the end.
class temporary_directory {
 public:
  explicit temporary_directory(const std::string& prefix = "tsdlx_test") : path_(make_unique_directory(prefix)) {}
  ~temporary_directory() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  temporary_directory(const temporary_directory&) = delete;
  temporary_directory& operator=(const temporary_directory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Writes `content` to a file below the directory, making its folders.
  void write_file(const std::string& relative, const std::string& content = "x") const {
    const std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tsdlx_test
