// The module image: constant records fixed at build time, read by the host.
#include "module/image.h"

#include "module/build_config.h"  // generated
#include "module/engine_init.h"

namespace tsdlx {
namespace {

constexpr char notice_text[] = TSDLX_NOTICE;
// sizeof counts the closing NUL, so each assert here pins a text at one character fewer than its
// number: 89 means 88 characters, the length the record layout gives for the notice. A generated
// text of another length stops the build instead of reaching the host.
static_assert(sizeof(notice_text) == 89);

constexpr char release_id_long[] = TSDLX_RELEASE_ID_LONG;
static_assert(sizeof(release_id_long) == 19);
constexpr char build_location[] = TSDLX_BUILD_LOCATION;
static_assert(sizeof(build_location) == 31);
constexpr char product_code[] = TSDLX_PRODUCT_CODE;
static_assert(sizeof(product_code) == 4);
constexpr char platform_code[] = TSDLX_PLATFORM_CODE;
static_assert(sizeof(platform_code) == 6);
constexpr char build_datetime[] = TSDLX_BUILD_DATETIME;
static_assert(sizeof(build_datetime) == 29);

// Opaque build texts: handed to the host unchanged, never interpreted here.
constexpr char build_text_8[] = "TSDLXB01";
static_assert(sizeof(build_text_8) == 9);
constexpr char build_text_19[] = "tsdlxeng-1.00-build";
static_assert(sizeof(build_text_19) == 20);
constexpr char build_text_77[] = "tsdlxeng read-only DLX library engine: plug-in module built from main sources";
static_assert(sizeof(build_text_77) == 78);

// Marker words ending in "=" followed by a blank field, 65 characters in all.
constexpr char hotfix_marker[] = "HOTFIX_LEVEL=                                                    ";
// The 13 characters up to "=" leave 52 blanks before the NUL; in the next marker 18 characters
// leave 47.
static_assert(sizeof(hotfix_marker) == 66);
constexpr char image_description_marker[] = "IMAGE_DESCRIPTION=                                               ";
static_assert(sizeof(image_description_marker) == 66);

// Three words of the version table point here, so a reader finds a valid zero-length text there,
// not the null pointer that fills the closing words.
constexpr char empty_text[] = "";

}  // namespace

constinit module_table g_module_table = {
    .zero = 0,
    .all_ones = 0xFFFF,
    .first_size = 1024,
    .second_size = 1024,
    .name = {'t', 's', 'd', 'l', 'x', 'e', 'n', 'g'},
    .padding = 0,
    .initialise = engine_initialise,
};

// The record points into itself: module_list_at holds the address of its own module_list, so a
// copy made elsewhere would still lead to this list. The null entry ends the list, and a further
// table would have to go before it.
constinit image_information_block g_image_information = {
    .marker = "QEL_Image_Information=",
    .magic = image_magic,
    .eight = 8,
    .version = TSDLX_VERSION_TEXT,
    .release = TSDLX_RELEASE_ID,
    .build_date = TSDLX_BUILD_DATE,
    .module_list_at = &g_image_information.module_list[0],
    .notice = notice_text,
    .text_001 = "001",
    .module_list = {&g_module_table, nullptr},
};

// The words are pointers, so copying the table does not copy the texts. They stay valid only while
// the module is loaded.
constinit version_table g_version_table = {
    .release_id = release_id_long,
    .build_location = build_location,
    .empty_2 = empty_text,
    .build_time = TSDLX_BUILD_EPOCH,
    .product_code = product_code,
    .build_text_8 = build_text_8,
    .product_code_again = product_code,
    .build_text_19 = build_text_19,
    .empty_8 = empty_text,
    .version_word = "version",
    .separator = "::",
    .empty_11 = empty_text,
    .hotfix_marker = hotfix_marker,
    .build_text_77 = build_text_77,
    .image_marker = image_description_marker,
    .platform_code = platform_code,
    .build_datetime = build_datetime,
    .zero = {},
};

}  // namespace tsdlx
