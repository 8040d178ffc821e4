// A fresh temporary directory for one test: its name cannot collide with another test
// process's, since CTest runs many test processes at once and addresses, counters and
// default random seeds repeat between them.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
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

}  // namespace tsdlx_test
