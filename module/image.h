// The records the host reads from the module's data: the image information block (whose
// address mcn_main returns), the module table it leads to, and the version table that
// tkvercn1 copies out. The host reads them byte for byte; the static_asserts keep the layout.
#pragma once
// The record layouts keep their offset comments in one aligned column: not reformatted.
// clang-format off

#include <cstddef>
#include <cstdint>

#include "host/host_context.h"

namespace tsdlx {

struct engine_init_request;
using engine_init_routine = std::int32_t (*)(void* ignored, engine_init_request* request);

struct module_table {
  std::int16_t zero;              // 0
  std::uint16_t all_ones;         // 2  0xFFFF
  std::int32_t first_size;        // 4  1024
  std::int32_t second_size;       // 8  1024
  char name[8];                   // 12 "tsdlxeng", no NUL
  std::uint32_t padding;          // 20
  engine_init_routine initialise; // 24
};
static_assert(sizeof(module_table) == 32);
static_assert(offsetof(module_table, all_ones) == 2);
static_assert(offsetof(module_table, first_size) == 4);
static_assert(offsetof(module_table, second_size) == 8);
static_assert(offsetof(module_table, name) == 12);
static_assert(offsetof(module_table, padding) == 20);
static_assert(offsetof(module_table, initialise) == 24);

constexpr std::uint32_t image_magic = 0xB0BDEBEDu;
constexpr char image_marker[] = "QEL_Image_Information=";
static_assert(sizeof(image_marker) == 23);

struct image_information_block {
  char marker[24];                            // 0   marker text, NUL-filled
  std::uint32_t magic;                        // 24  0xB0BDEBED
  std::uint32_t eight;                        // 28  8
  char version[6];                            // 32  "d.dd"
  char release[20];                           // 38  release identifier, 16 characters
  char build_date[30];                        // 58  "Mmm dd yyyy"
  const module_table* const* module_list_at;  // 88  -> module_list below
  const char* notice;                         // 96  88 characters
  char text_001[8];                           // 104 "001"
  const module_table* module_list[2];         // 112 one table, then null
};
static_assert(sizeof(image_information_block) == 128);
static_assert(offsetof(image_information_block, magic) == 24);
static_assert(offsetof(image_information_block, eight) == 28);
static_assert(offsetof(image_information_block, version) == 32);
static_assert(offsetof(image_information_block, release) == 38);
static_assert(offsetof(image_information_block, build_date) == 58);
static_assert(offsetof(image_information_block, module_list_at) == 88);
static_assert(offsetof(image_information_block, notice) == 96);
static_assert(offsetof(image_information_block, text_001) == 104);
static_assert(offsetof(image_information_block, module_list) == 112);

// Version table: 26 pointer-sized words; word 3 is a number, the others texts or 0.
struct version_table {
  const char* release_id;        // 0  18 characters, release date as mmddyyyy
  const char* build_location;    // 1  30 characters
  const char* empty_2;           // 2
  std::int64_t build_time;       // 3  seconds since 1970-01-01 00:00 UTC
  const char* product_code;      // 4  3 characters
  const char* build_text_8;      // 5  opaque, 8 characters
  const char* product_code_again;// 6
  const char* build_text_19;     // 7  opaque, 19 characters
  const char* empty_8;           // 8
  const char* version_word;      // 9  "version"
  const char* separator;         // 10 "::"
  const char* empty_11;          // 11
  const char* hotfix_marker;     // 12 65 characters
  const char* build_text_77;     // 13 opaque, 77 characters
  const char* image_marker;      // 14 65 characters
  const char* platform_code;     // 15 5 characters
  const char* build_datetime;    // 16 28 characters
  const void* zero[9];           // 17-25
};
static_assert(sizeof(version_table) == 26 * 8);
static_assert(offsetof(version_table, build_time) == 3 * 8);
static_assert(offsetof(version_table, build_datetime) == 16 * 8);
static_assert(offsetof(version_table, zero) == 17 * 8);

extern constinit image_information_block g_image_information;
extern constinit module_table g_module_table;
extern constinit version_table g_version_table;

}  // namespace tsdlx

// The module's two exports; everything else in the module is hidden.
extern "C" void* mcn_main(tsdlx::host_context* host, void* module_argument);
extern "C" std::int32_t tkvercn1(void** block);
// clang-format on
