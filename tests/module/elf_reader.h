// A small reader of 64-bit little-endian ELF shared objects: enough to list the dynamic
// section's tags and the dynamic symbols, so tests can check what the module exports, imports
// and runs at load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace elf {

struct symbol {
  std::string name;
  bool defined;
  bool global;  // binding GLOBAL or WEAK
  bool function;
};

struct image {
  std::vector<std::int64_t> dynamic_tags;
  std::vector<std::string> needed;
  std::vector<symbol> symbols;
  bool has_init_array_section = false;
  std::string error;  // empty when the file was read
};

image read(const std::string& path);

constexpr std::int64_t dt_needed = 1;
constexpr std::int64_t dt_init = 12;
constexpr std::int64_t dt_fini = 13;
constexpr std::int64_t dt_init_array = 25;
constexpr std::int64_t dt_fini_array = 26;
constexpr std::int64_t dt_preinit_array = 32;

}  // namespace elf
