// A small reader of 64-bit PE images (Windows DLLs): enough to list the export table, the
// import table, the delay-load imports, the entry point, the TLS callbacks and the COFF
// symbols, so tests can check what the module exports, imports and runs at load.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pe {

struct import_library {
  std::string dll;                     // as written in the image, e.g. "dlxapi64.dll"
  std::vector<std::string> functions;  // by name; imports by ordinal read "#<ordinal>"
};

struct section {
  std::string name;
  std::uint32_t virtual_address = 0;
  std::uint32_t virtual_size = 0;
  std::uint32_t characteristics = 0;
};

struct image {
  std::uint16_t machine = 0;
  bool is_dll = false;
  std::uint32_t entry_point = 0;  // relative virtual address; 0 means none
  std::uint64_t image_base = 0;
  std::vector<section> sections;
  std::vector<std::string> exports;    // exported names
  std::uint32_t export_functions = 0;  // entries of the export address table, named or not
  std::vector<import_library> imports;
  std::vector<std::string> delay_imports;  // DLLs loaded on first call
  bool has_tls_directory = false;
  std::size_t tls_callbacks = 0;
  bool has_symbol_table = false;
  // COFF symbol name -> relative virtual address, for symbols defined in a section.
  std::vector<std::pair<std::string, std::uint32_t>> symbols;
  std::string error;  // empty when the file was read

  std::optional<std::uint32_t> symbol_address(const std::string& name) const;
  const section* section_at(std::uint32_t rva) const;
};

image read(const std::string& path);

constexpr std::uint16_t machine_amd64 = 0x8664;
constexpr std::uint32_t section_executable = 0x20000000;

}  // namespace pe
