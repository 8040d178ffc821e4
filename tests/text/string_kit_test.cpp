// The string kit, case by case.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text/string_kit.h"

namespace {

using namespace tsdlx;

// Checks the string kit's helpers by calling each one directly with literal inputs and comparing
// the answer, and for the writing helpers also the buffer left behind. The text helpers take a
// pointer with a count, so trailing blanks, short buffers, null pointers and zero or negative
// counts are tried beside plain text. Bytes just past the expected write are filled beforehand and
// read afterwards, so that an overrun shows. The cases share no state between tests, but inside a
// test a buffer is often reused, so the order of the calls matters there.
TEST(blank_compare, orders_as_if_the_shorter_were_blank_padded) {
  struct {
    const char* a;
    std::int64_t la;
    const char* b;
    std::int64_t lb;
    // The sign tells which side sorts lower, the size is the 1-based position of the first
    // differing byte: "AB" against "ABC" meets the padding blank against C at byte 3, so -3.
    std::int64_t expected;
  } cases[] = {
      {"AB", 2, "AB  ", 4, 0},       {"AB", 2, "ABC", 3, -3},
      {"ABC", 3, "AB", 2, 3},        {"AB\t", 3, "AB", 2, -3},  // tab sorts below the padding blank
      {"AB", 2, "AB\t", 3, 3},       {"", 0, "", 0, 0},
      {"", 0, "   ", 3, 0},          {nullptr, 5, "  ", 2, 0},  // a null pointer is an empty string
      {"FREQ", 4, "FREQ    ", 8, 0}, {"FREQ", 4, "FREQUENCY", 9, -5},
      {"FREQ", 4, "freq", 4, -1},    {"\xE9", 1, "A", 1, 1},  // bytes compare unsigned
      {"AB", 2, "AB  x", 5, -5},     {"AB  x", 5, "AB", 2, 5},
  };
  for (const auto& c : cases) {
    // Streaming a null char pointer is undefined, hence the substitute text for a; b is never null
    // in the table.
    EXPECT_EQ(blank_compare(c.a, c.la, c.b, c.lb), c.expected) << (c.a ? c.a : "null") << " vs " << c.b;
  }
}

TEST(trimmed_length, drops_trailing_blanks_only) {
  EXPECT_EQ(trimmed_length("ABC   ", 6), 3);
  EXPECT_EQ(trimmed_length("      ", 6), 0);
  EXPECT_EQ(trimmed_length(" A B ", 5), 4);
  EXPECT_EQ(trimmed_length("AB\t", 3), 3);
  EXPECT_EQ(trimmed_length(nullptr, 4), 0);
  EXPECT_EQ(trimmed_length("AB", 0), 0);
}

TEST(copy_padded, copies_and_blank_fills) {
  char out[8];
  copy_padded("ABC", 3, out, 6);
  EXPECT_EQ(std::string(out, 6), "ABC   ");
  copy_padded("ABCDEFGH", 8, out, 4);
  EXPECT_EQ(std::string(out, 4), "ABCD");
  copy_padded("XYZ", 0, out, 5);
  EXPECT_EQ(std::string(out, 5), "     ");
  // Source and target overlap by one byte: BCDEF moves down to the start, and the two blanks then
  // cover the old F and G. Padding before the move would destroy the F.
  char overlap[] = "ABCDEFG";
  copy_padded(overlap + 1, 5, overlap, 7);
  EXPECT_EQ(std::string(overlap, 7), "BCDEF  ");
}

TEST(copy_field, padded_and_terminated_forms) {
  char out[16];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(copy_field("ABCDEFGHIJ", 10, out, 8), 8);
  EXPECT_EQ(std::string(out, 9), "ABCDEFGH#");
  std::memset(out, '#', sizeof out);
  // A negative width counts the NUL: -9 gives eight characters and a terminator, and the # at
  // index 9 must survive.
  EXPECT_EQ(copy_field("ABCDEFGHIJ", 10, out, -9), 8);
  EXPECT_EQ(std::string(out, 10), std::string("ABCDEFGH\0#", 10));
  EXPECT_EQ(copy_field("AB", 2, out, 5), 2);
  EXPECT_EQ(std::string(out, 5), "AB   ");
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(copy_field(nullptr, 5, out, -4), 0);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(copy_field(nullptr, 5, out, 3), 0);
  EXPECT_EQ(std::string(out, 3), "   ");
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(copy_field("ABC", 3, out, -1), 0);  // room for no character, only the NUL
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(out[1], '#');
}

TEST(byte_scans, all_bytes_equal_and_find_byte) {
  EXPECT_EQ(all_bytes_equal(' ', "    ", 4), 1);
  EXPECT_EQ(all_bytes_equal(' ', "  x ", 4), 0);
  EXPECT_EQ(all_bytes_equal(0x120, "    ", 4), 1);  // low 8 bits
  // With nothing to compare, the answer is 1, for a negative count as well.
  EXPECT_EQ(all_bytes_equal(' ', "x", 0), 1);
  EXPECT_EQ(all_bytes_equal(' ', "x", -3), 1);
  EXPECT_EQ(find_byte("KEEP", 4, ','), -1);
  EXPECT_EQ(find_byte("A,B", 3, ','), 1);
  EXPECT_EQ(find_byte(nullptr, 3, ','), -1);
  EXPECT_EQ(find_byte("AB,", 2, ','), -1);  // only the counted bytes
}

TEST(remove_chars, counted_and_terminated_forms) {
  char text[] = "A, B ,C";
  EXPECT_EQ(remove_chars(text, 7, ",", 1), 5);
  EXPECT_EQ(std::string(text, 7), "A B C  ");
  // The count is now 5, the length the first call returned; the last two blanks are left from that
  // call's padding.
  EXPECT_EQ(remove_chars(text, 5, " ", 1), 3);
  EXPECT_EQ(std::string(text, 7), "ABC    ");

  char terminated[] = "x-y-z";
  // A length of -1 means NUL-terminated, for the text and for the set of characters; the result is
  // terminated again rather than blank-filled.
  EXPECT_EQ(remove_chars(terminated, -1, "-", -1), 3);
  EXPECT_STREQ(terminated, "xyz");

  char same[] = "ABC";
  EXPECT_EQ(remove_chars(same, 3, "", 0), 3);
  EXPECT_EQ(remove_chars(same, 0, ",", 1), 0);
  EXPECT_EQ(remove_chars(nullptr, -1, ",", 1), 0);
  char all[] = ",,,";
  EXPECT_EQ(remove_chars(all, 3, ",", 1), 0);
  EXPECT_EQ(std::string(all, 3), "   ");
}

TEST(small_helpers, lengths_fills_and_bounds) {
  EXPECT_EQ(length_or_zero("abc"), 3);
  EXPECT_EQ(length_or_zero(nullptr), 0);
  char bytes[4] = {1, 2, 3, 4};
  // 0x141 is cut to its low 8 bits, 0x41, which is A; the fourth byte keeps its 4.
  fill_bytes(0x141, bytes, 3);
  EXPECT_EQ(std::string(bytes, 4), std::string("AAA\x04", 4));
  fill_bytes('Z', bytes, 0);
  fill_bytes('Z', bytes, -2);
  EXPECT_EQ(bytes[0], 'A');
  double values[3] = {0, 0, 7};
  fill_doubles(2.5, values, 2);
  EXPECT_EQ(values[0], 2.5);
  EXPECT_EQ(values[1], 2.5);
  EXPECT_EQ(values[2], 7);
  EXPECT_EQ(max_int(-3, 2), 2);
  EXPECT_EQ(min_int(-3, 2), -3);
}

TEST(path_separator, the_path_s_own_or_the_platform_s) {
#ifdef _WIN32
  constexpr char platform = '\\';
#else
  constexpr char platform = '/';
#endif
  struct {
    const char* path;
    char expected;
  } cases[] = {
      {.path = "C:\\data\\dlx", .expected = '\\'},
      {.path = "/srv/dlx", .expected = '/'},
      {.path = "data/dlx\\monthly", .expected = '\\'},  // both kinds: the host's own
      {.path = "lib", .expected = platform},            // none: the platform's
      {.path = "", .expected = platform},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_separator_of(c.path, static_cast<std::int64_t>(std::strlen(c.path))), c.expected) << c.path;
}

}  // namespace
