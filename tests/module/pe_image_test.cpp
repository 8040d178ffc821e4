// The module as a Windows DLL: exactly two exports, its own load entry and nothing of the C
// runtime start-up, no TLS callbacks, and imports from no DLL but the DLX API's, msvcrt's
// memory and string functions, and kernel32. The reader itself is checked on images that do
// have what the module must not, so that an empty answer cannot pass for a clean module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <string>

#include "pe_reader.h"

namespace {

std::string module_path() {
  const char* path = std::getenv("TSDLX_MODULE");
  return path ? path : "";
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::set<std::string> names(const std::vector<std::string>& list) { return {list.begin(), list.end()}; }

const pe::import_library* find_import(const pe::image& image, const std::string& dll) {
  for (const auto& library : image.imports) {
    if (lower(library.dll) == dll) return &library;
  }
  return nullptr;
}

class module_dll : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(module_path().empty()) << "TSDLX_MODULE is not set";
    image = pe::read(module_path());
    ASSERT_TRUE(image.error.empty()) << image.error;
  }
  pe::image image;
};

TEST_F(module_dll, is_a_64_bit_dll_exporting_exactly_the_two_entry_points) {
  EXPECT_EQ(image.machine, pe::machine_amd64);
  EXPECT_TRUE(image.is_dll);
  EXPECT_EQ(names(image.exports), (std::set<std::string>{"mcn_main", "tkvercn1"}));
  EXPECT_EQ(image.export_functions, 2u) << "exports by ordinal only";
}

TEST_F(module_dll, enters_at_its_own_load_entry_with_no_runtime_start_up) {
  ASSERT_NE(image.entry_point, 0u);
  const pe::section* code = image.section_at(image.entry_point);
  ASSERT_NE(code, nullptr) << "entry point outside every section";
  EXPECT_NE(code->characteristics & pe::section_executable, 0u) << "entry point in " << code->name;
  if (image.has_symbol_table) {
    const auto entry = image.symbol_address("tsdlxeng_load_entry");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(*entry, image.entry_point);
    for (const char* start_up : {"DllMainCRTStartup", "_CRT_INIT", "__main", "__do_global_ctors",
                                 "_pei386_runtime_relocator", "__dyn_tls_init", "__mingw_TLScallback"}) {
      EXPECT_FALSE(image.symbol_address(start_up).has_value()) << start_up << " is linked in";
    }
  }
  EXPECT_EQ(image.tls_callbacks, 0u);
  EXPECT_TRUE(image.delay_imports.empty());
}

TEST_F(module_dll, imports_only_the_dlx_api_kernel32_and_memory_and_string_functions) {
  const std::set<std::string> dlx_api = {
      "DLXGetVersion", "DLXOpenDatabase", "DLXCloseDatabase", "DLXSetAggregation", "DLXGetAggregation",
      "DLXGetNextVar", "DLXGetData",      "GetObsNum",        "GetDate",           "ConvertModifiedDate"};
  // floor and ceil come statically from libmingwex; they are allowed here in case a later
  // toolchain takes them from msvcrt.dll instead.
  const std::set<std::string> c_library = {"memchr",  "memcmp", "memcpy",  "memmove", "memset",  "strcat",  "strchr",
                                           "strcmp",  "strcpy", "strcspn", "strlen",  "strncat", "strncmp", "strncpy",
                                           "strrchr", "strspn", "strstr",  "floor",   "ceil"};
  for (const auto& library : image.imports) {
    const std::string dll = lower(library.dll);
    if (dll == "dlxapi64.dll") {
      for (const auto& f : library.functions) EXPECT_TRUE(dlx_api.count(f)) << "not a DLX API function: " << f;
    } else if (dll == "msvcrt.dll") {
      for (const auto& f : library.functions) EXPECT_TRUE(c_library.count(f)) << "unexpected msvcrt import " << f;
    } else if (dll != "kernel32.dll") {
      ADD_FAILURE() << "unexpected import library " << library.dll;
    }
  }
  // A DLX API function imported from anywhere else would be a stray definition.
  for (const auto& library : image.imports) {
    if (lower(library.dll) == "dlxapi64.dll") continue;
    for (const auto& f : library.functions) EXPECT_FALSE(dlx_api.count(f)) << f << " from " << library.dll;
  }
}

// The reader finds exports, imports and TLS callbacks where they exist.
TEST(pe_reader, reads_what_other_images_have) {
  const pe::image fixture = pe::read(TSDLX_FIXTURE_BAD_BLOCK);
  ASSERT_TRUE(fixture.error.empty()) << fixture.error;
  EXPECT_EQ(names(fixture.exports), (std::set<std::string>{"mcn_main", "tkvercn1"}));
  EXPECT_TRUE(fixture.is_dll);
  // An ordinary DLL enters at the C runtime's start-up, which runs the initialisers.
  const pe::import_library* msvcrt = find_import(fixture, "msvcrt.dll");
  ASSERT_NE(msvcrt, nullptr);
  EXPECT_TRUE(names(msvcrt->functions).count("_initterm"));
  EXPECT_NE(find_import(fixture, "kernel32.dll"), nullptr);
  ASSERT_TRUE(fixture.has_symbol_table);
  EXPECT_EQ(fixture.symbol_address("DllMainCRTStartup"), fixture.entry_point);

  // A program of the C runtime has its start-up, its TLS callback and kernel32 imports.
  const pe::image program = pe::read(TSDLX_TEST_PROGRAM);
  ASSERT_TRUE(program.error.empty()) << program.error;
  EXPECT_FALSE(program.is_dll);
  EXPECT_NE(program.entry_point, 0u);
  EXPECT_GT(program.tls_callbacks, 0u);
  EXPECT_NE(find_import(program, "kernel32.dll"), nullptr);
  ASSERT_TRUE(program.has_symbol_table);
  EXPECT_EQ(program.symbol_address("mainCRTStartup"), program.entry_point);
}

TEST(pe_reader, refuses_files_that_are_not_pe_images) {
  EXPECT_FALSE(pe::read("no such file.dll").error.empty());
  EXPECT_FALSE(pe::read(TSDLX_TEST_SOURCE).error.empty());
}

}  // namespace
