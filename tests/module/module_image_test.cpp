// The module image as the host sees it: the exports, what runs at load, what the module needs
// from outside, and every byte of the image information block, module list, module table and
// version table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "module/build_config.h"
#include "standin/host/host_standin.h"
#include "standin/host/module_loader.h"
#include "tests/support/temporary_directory.h"

#if !defined(_WIN32)
#include "elf_reader.h"
#endif

namespace {

std::string module_path() {
  // getenv answers null for an unset variable, and a std::string must not be built from null. The
  // empty string stands for "not set" and is tested in SetUp.
  const char* path = std::getenv("TSDLX_MODULE");
  return path ? path : "";
}

// Copies the bytes out instead of casting the pointer, so the read depends neither on alignment
// nor on the type the memory was declared with.
template <typename T>
T read_at(const void* base, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const char*>(base) + offset, sizeof value);
  return value;
}

// The text must be followed by nulls up to the full width: the 22 characters of the marker in its
// 24-byte field need two nulls after them. A text exactly as long as the field passes with no
// null, and a longer one fails.
bool field_is(const void* base, std::size_t offset, std::size_t width, const std::string& text) {
  const char* field = static_cast<const char*>(base) + offset;
  if (text.size() > width || std::memcmp(field, text.data(), text.size()) != 0) return false;
  return std::all_of(field + text.size(), field + width, [](char c) { return c == '\0'; });
}

// Loads the module afresh for each test and unloads it afterwards. The host is a member, so it
// still exists when TearDown unloads the module and then looks for recorded faults.
class module_image : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(module_path().empty()) << "TSDLX_MODULE is not set";
    loaded = standin::load_module(module_path(), host);
    ASSERT_TRUE(loaded.ok) << loaded.error;
  }
  void TearDown() override {
    // TearDown runs even after a fatal failure in SetUp, so the unload depends on the load having
    // succeeded.
    if (loaded.ok) standin::unload_module(loaded.module);
    EXPECT_TRUE(host.faults().empty());
  }
  standin::host host;
  standin::load_result loaded;
};

TEST_F(module_image, information_block_matches_the_layout_byte_for_byte) {
  const void* block = loaded.module.image;
  EXPECT_TRUE(field_is(block, 0, 24, "QEL_Image_Information="));
  EXPECT_EQ(read_at<std::uint32_t>(block, 24), 0xB0BDEBEDu);
  EXPECT_EQ(read_at<std::uint32_t>(block, 28), 8u);
  // The text fields lie back to back: version at 32 for 6 bytes, release at 38 for 20, build date
  // at 58 for 30, ending at 88 where the first pointer is.
  EXPECT_TRUE(field_is(block, 32, 6, TSDLX_VERSION_TEXT));
  const std::string version = TSDLX_VERSION_TEXT;
  // Checked fatally before the single characters are indexed. The shape is digit, point, digit,
  // digit, as in 1.23.
  ASSERT_EQ(version.size(), 4u);
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version[0])) && version[1] == '.' &&
              std::isdigit(static_cast<unsigned char>(version[2])) &&
              std::isdigit(static_cast<unsigned char>(version[3])));
  EXPECT_TRUE(field_is(block, 38, 20, TSDLX_RELEASE_ID));
  const std::string release = TSDLX_RELEASE_ID;
  ASSERT_EQ(release.size(), 16u);
  // Only the last six of the sixteen characters have to be digits.
  EXPECT_TRUE(std::all_of(release.end() - 6, release.end(),
                          [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }));
  EXPECT_TRUE(field_is(block, 58, 30, TSDLX_BUILD_DATE));
  const std::string date = TSDLX_BUILD_DATE;
  ASSERT_EQ(date.size(), 11u);
  // Blanks at positions 3 and 6 split the eleven characters into groups of three, two and four.
  EXPECT_EQ(date[3], ' ');
  EXPECT_EQ(date[6], ' ');

  // The pointer at 88 must lead back into the block itself, to the list at 112 that follows the
  // 8-byte field at 104.
  const auto list = read_at<const void* const*>(block, 88);
  EXPECT_EQ(static_cast<const void*>(list), static_cast<const char*>(block) + 112);
  const auto notice = read_at<const char*>(block, 96);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(std::strlen(notice), 88u);
  EXPECT_TRUE(field_is(block, 104, 8, "001"));

  // The module list: one module table, then null.
  const void* table = read_at<const void*>(block, 112);
  EXPECT_NE(table, nullptr);
  EXPECT_EQ(read_at<const void*>(block, 120), nullptr);

  EXPECT_EQ(read_at<std::int16_t>(table, 0), 0);
  EXPECT_EQ(read_at<std::uint16_t>(table, 2), 0xFFFF);
  EXPECT_EQ(read_at<std::int32_t>(table, 4), 1024);
  EXPECT_EQ(read_at<std::int32_t>(table, 8), 1024);
  // Compares exactly eight bytes, since the name fills offsets 12 to 19 and the next field starts
  // at 20, leaving no room for a null.
  EXPECT_EQ(std::memcmp(static_cast<const char*>(table) + 12, "tsdlxeng", 8), 0);
  EXPECT_EQ(read_at<std::uint32_t>(table, 20), 0u);
  EXPECT_NE(read_at<const void*>(table, 24), nullptr);
}

TEST_F(module_image, mcn_main_keeps_answering_the_same_block) {
  void* again = loaded.module.mcn_main(host.context(), nullptr);
  EXPECT_EQ(again, loaded.module.image);
  // Even without a host the call must answer the block that was found at load.
  EXPECT_EQ(loaded.module.mcn_main(nullptr, nullptr), loaded.module.image);
}

TEST_F(module_image, tkvercn1_writes_exactly_26_words) {
  void* words[30];
  // The array has four words more than the module should write, and all start with a recognisable
  // pattern. A write past word 25 destroys the pattern in words 26 to 29, and a word from 17 to 25
  // left unwritten shows up as not null.
  for (auto& w : words) w = reinterpret_cast<void*>(std::uintptr_t{0x5A5A5A5A});
  EXPECT_EQ(loaded.module.tkvercn1(words), 0);
  auto text = [&](int i) { return std::string(static_cast<const char*>(words[i])); };
  EXPECT_EQ(text(0), TSDLX_RELEASE_ID_LONG);
  EXPECT_EQ(text(0).size(), 18u);
  // The long and the short release identifiers differ in length, 18 against 16 characters, but
  // must share their first ten.
  EXPECT_EQ(text(0).substr(0, 10), std::string(TSDLX_RELEASE_ID).substr(0, 10));
  EXPECT_EQ(text(1).size(), 30u);
  EXPECT_EQ(text(2), "");
  // This word carries a number in the pointer itself, so it is compared as an integer and must not
  // be passed to text, which would follow it as an address.
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(words[3]), TSDLX_BUILD_EPOCH);
  EXPECT_EQ(text(4), TSDLX_PRODUCT_CODE);
  EXPECT_EQ(text(4).size(), 3u);
  EXPECT_EQ(text(5).size(), 8u);
  EXPECT_EQ(text(6), text(4));
  EXPECT_EQ(text(7).size(), 19u);
  EXPECT_EQ(text(8), "");
  EXPECT_EQ(text(9), "version");
  EXPECT_EQ(text(10), "::");
  EXPECT_EQ(text(11), "");
  for (int marker : {12, 14}) {
    const std::string t = text(marker);
    ASSERT_EQ(t.size(), 65u);
    const auto eq = t.find('=');
    ASSERT_NE(eq, std::string::npos);
    // After the equals sign only blanks may follow, filling the text up to its 65 characters.
    EXPECT_TRUE(std::all_of(t.begin() + static_cast<long>(eq) + 1, t.end(), [](char c) { return c == ' '; }));
  }
  EXPECT_EQ(text(13).size(), 77u);
  EXPECT_EQ(text(15).size(), 5u);
  EXPECT_EQ(text(16).size(), 28u);
  for (int i = 17; i < 26; ++i) EXPECT_EQ(words[i], nullptr) << "word " << i;
  for (int i = 26; i < 30; ++i) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(words[i]), 0x5A5A5A5Au) << "word " << i;
}

#if !defined(_WIN32) && !defined(TSDLX_SANITIZED)
// The module as a file: two exports, nothing run at load, and nothing needed from outside but
// the C library's memory and string functions, floor, ceil and the DLX API.
TEST(module_file, exports_imports_and_load_time_code) {
  const elf::image image = elf::read(module_path());
  ASSERT_TRUE(image.error.empty()) << image.error;

  std::set<std::string> exported, imported;
  for (const auto& s : image.symbols) {
    // Symbols without a name can be neither an export nor an import worth listing, and an empty
    // string would break the exact comparison of the exports.
    if (s.name.empty()) continue;
    // Local symbols are left out. The function flag is not looked at, so an exported data object
    // would also make the comparison fail.
    if (s.defined && s.global) exported.insert(s.name);
    if (!s.defined) imported.insert(s.name);
  }
  EXPECT_EQ(exported, (std::set<std::string>{"mcn_main", "tkvercn1"}));

  for (std::int64_t tag : {elf::dt_init, elf::dt_fini, elf::dt_init_array, elf::dt_fini_array, elf::dt_preinit_array}) {
    EXPECT_EQ(std::count(image.dynamic_tags.begin(), image.dynamic_tags.end(), tag), 0) << "dynamic tag " << tag;
  }
  // Adds to the tag counts above: a section of the init array type is caught even if no dynamic
  // tag mentions it.
  EXPECT_FALSE(image.has_init_array_section);

  const std::set<std::string> allowed = {
      // The C library's memory and string functions.
      "memcpy", "memmove", "memset", "memcmp", "memchr", "strlen", "strnlen", "strcpy", "strncpy", "strcat", "strncat",
      "strcmp", "strncmp", "strchr", "strrchr", "strstr", "strspn", "strcspn",
      // clang++ calls bcmp for a memcmp whose result is only compared with zero.
      "bcmp", "floor", "ceil", "DLXGetVersion", "DLXOpenDatabase", "DLXCloseDatabase", "DLXSetAggregation",
      "DLXGetAggregation", "DLXGetNextVar", "DLXGetData", "GetObsNum", "GetDate", "ConvertModifiedDate"};
  // The list is an upper limit: a permitted name may be absent, but a name outside it fails.
  // Non-fatal checks let one run report all the unexpected names.
  for (const auto& name : imported) EXPECT_TRUE(allowed.count(name)) << "unexpected import " << name;
  for (const auto& library : image.needed) {
    EXPECT_TRUE(library == "libc.so.6" || library == "libm.so.6" || library == "libdlxapi64.so")
        << "unexpected needed library " << library;
  }
}
#endif

// The loader refuses every kind of bad module file with a clear error instead of crashing.
TEST(module_loader, refuses_bad_module_files) {
  standin::host host;
  const auto dir = tsdlx_test::make_unique_directory("tsdlx_loader");
  const auto text_file = dir / "not_a_module.so";
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before the loader opens it.
  std::ofstream(text_file) << "this is not a shared object\n";

  // Each case gets further than the one before: no file, a file that is not a library, a library
  // without the entry point, and a library whose block is wrong.
  struct bad_case {
    std::string path;
    std::string error_fragment;
  } cases[] = {
      {(dir / "missing.so").string(), "does not exist"},
      {text_file.string(), "could not be loaded"},
      {TSDLX_FIXTURE_NO_EXPORTS, "does not export mcn_main"},
      {TSDLX_FIXTURE_BAD_BLOCK, "bad magic number"},
  };
  for (const auto& c : cases) {
    standin::load_result result = standin::load_module(c.path, host);
    EXPECT_FALSE(result.ok) << c.path;
    EXPECT_NE(result.error.find(c.error_fragment), std::string::npos) << result.error;
  }
  // Reached even when a case fails, because the checks in the loop are non-fatal.
  std::filesystem::remove_all(dir);
}

TEST(module_loader, checks_the_module_list) {
  tsdlx::module_table other = {0, 0xFFFF, 1024, 1024, {'o', 't', 'h', 'e', 'r', 'e', 'n', 'g'}, 0, nullptr};
  // Zeroed first, so the entry after the single table is null and ends the list.
  tsdlx::image_information_block block = {};
  std::memcpy(block.marker, tsdlx::image_marker, sizeof tsdlx::image_marker);
  block.magic = tsdlx::image_magic;
  block.eight = 8;
  block.module_list[0] = &other;
  block.module_list_at = block.module_list;
  EXPECT_NE(standin::check_image(&block, nullptr).find("no module table named tsdlxeng"), std::string::npos);
  // The list still holds the wrong table, yet the message must now be about the value 8, so that
  // field has to be reported ahead of the list or together with it.
  block.eight = 7;
  EXPECT_NE(standin::check_image(&block, nullptr).find("value 8"), std::string::npos);
  EXPECT_NE(standin::check_image(nullptr, nullptr), "");
}

}  // namespace
