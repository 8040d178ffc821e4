// Shared fixture of the library tests: a host stand-in made current for the module, a
// temporary library directory, and a way to run ENGASG with a list of options.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/services.h"
#include "library/library.h"
#include "standin/host/host_standin.h"
#include "tests/support/library_options.h"
#include "tests/support/message_summary.h"
#include "tests/support/temporary_directory.h"

namespace library_tests {

namespace fs = std::filesystem;

// A fresh directory for one test, removed at the end.
struct temporary_directory : tsdlx_test::temporary_directory {
  temporary_directory() : tsdlx_test::temporary_directory("tsdlx_library") {}
};

using tsdlx_test::character_option;
using tsdlx_test::numeric_option;
using tsdlx_test::options;

// The outcome of one ENGASG call.
struct assignment {
  std::int32_t status = 0;
  tsdlx::library_state* state = nullptr;
  std::string path_after;  // the path buffer read as a NUL-terminated text afterwards
};

class library_test : public ::testing::Test {
 protected:
  library_test() { tsdlx::g_module.host = host.context(); }
  ~library_test() override {
    if (pending) tsdlx::ENGDAS(nullptr, pending);
  }

  void TearDown() override {
    if (pending) {
      tsdlx::ENGDAS(nullptr, pending);
      pending = nullptr;
    }
    EXPECT_TRUE(host.faults().empty()) << first_fault();
    EXPECT_EQ(host.engine_pool()->live_count(), 0u) << "engine pool blocks left after deassign";
    EXPECT_EQ(host.work_pool()->live_count(), 0u) << "work pool blocks left";
    EXPECT_EQ(host.task_pool()->live_count(), 0u) << "task pool blocks left";
  }

  std::string first_fault() const { return host.faults().empty() ? std::string() : host.faults().front(); }

  // Runs ENGASG on `path` (the temporary directory by default) with the options. The state it
  // returns is deassigned at the end of the test unless the test does it itself.
  assignment assign(const options& opts, std::string path = {}) {
    if (path.empty()) path = directory.path().string();
    std::vector<char> path_buffer(path.begin(), path.end());
    path_buffer.push_back('\0');
    path_buffer.push_back('\0');
    char* path_pointer = path_buffer.data();
    std::int32_t path_length = static_cast<std::int32_t>(path.size());

    // Values in buffers of their own with room for 256 characters, as the shell keeps them.
    std::vector<std::vector<char>> name_buffers, value_buffers;
    std::vector<char*> character_names, character_values, numeric_names;
    std::vector<double> numbers;
    std::vector<double*> number_pointers;
    auto buffer_of = [](const std::string& text) {
      std::vector<char> buffer(text.begin(), text.end());
      buffer.resize(std::max<std::size_t>(text.size() + 1, 257), '\0');
      return buffer;
    };
    for (const auto& option : opts.character) {
      name_buffers.push_back(buffer_of(option.name));
      value_buffers.push_back(buffer_of(option.value));
    }
    for (std::size_t i = 0; i < opts.character.size(); ++i) {
      character_names.push_back(name_buffers[i].data());
      character_values.push_back(value_buffers[i].data());
    }
    std::vector<std::vector<char>> numeric_name_buffers;
    for (const auto& option : opts.numeric) {
      numeric_name_buffers.push_back(buffer_of(option.name));
      numbers.push_back(option.value);
    }
    for (std::size_t i = 0; i < opts.numeric.size(); ++i) {
      numeric_names.push_back(numeric_name_buffers[i].data());
      number_pointers.push_back(&numbers[i]);
    }

    void* out = reinterpret_cast<void*>(0x1);  // ENGASG must overwrite it
    assignment result;
    result.status = tsdlx::ENGASG(
        user_area, &out, nullptr, &path_pointer, &path_length, static_cast<std::int32_t>(opts.numeric.size()),
        numeric_names.empty() ? nullptr : numeric_names.data(),
        number_pointers.empty() ? nullptr : number_pointers.data(), static_cast<std::int32_t>(opts.character.size()),
        character_names.empty() ? nullptr : character_names.data(),
        character_values.empty() ? nullptr : character_values.data());
    result.state = static_cast<tsdlx::library_state*>(out);
    result.path_after = std::string(path_buffer.data());
    EXPECT_EQ(path_length, static_cast<std::int32_t>(path.size())) << "the counted path length must not change";
    if (result.state) {
      if (pending) tsdlx::ENGDAS(nullptr, pending);
      pending = result.state;
    }
    return result;
  }

  // The messages of table 736 issued so far, as "number" or "number(arg|arg)".
  std::vector<std::string> messages() const { return tsdlx_test::message_summary(host); }

  standin::host host;
  temporary_directory directory;
  int host_handle_word = 0;
  void* user_area[2] = {&host_handle_word, nullptr};  // first word: the host handle
  tsdlx::library_state* pending = nullptr;
};

inline std::string list_text(const char* list) { return list ? std::string(list) : std::string("<null>"); }

}  // namespace library_tests
