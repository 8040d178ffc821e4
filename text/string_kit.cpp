/*
 * Compares, measures, copies, searches and edits text given by pointer and length, and keeps no
 * state between calls. The caller owns each buffer and must give it the room that the length or
 * width states. blank_compare settles the common part of two strings itself and hands the rest of
 * the longer one to compare_tail. In copy_field and remove_chars the sign of a width or length
 * chooses between a blank-padded field and text ending in a NUL.
 */
#include "text/string_kit.h"

#include <cstring>

namespace tsdlx {
namespace {

// Unsigned, as the bytes compared with it are, so that bytes from 128 up sort above a blank and
// not below it.
constexpr unsigned char blank = ' ';

// Bytes past the common part of two strings: the first non-blank decides.
std::int64_t compare_tail(const char* text, std::int64_t from, std::int64_t length, bool text_is_a) {
  // p counts from the start of the whole string, so the position answered does too. With A "AB"
  // and B "AB  C", the blanks at 2 and 3 are passed over and 'C' at 4 sorts above a blank, so A is
  // below B and the answer is -5.
  for (std::int64_t p = from; p < length; ++p) {
    const auto c = static_cast<unsigned char>(text[p]);
    if (c == blank) continue;
    const bool text_below = c < blank;
    // The sign orders A against B: A below B is negative.
    const bool a_below = text_is_a ? text_below : !text_below;
    return a_below ? -(p + 1) : (p + 1);
  }
  return 0;
}

}  // namespace

std::int64_t blank_compare(const char* a, std::int64_t a_length, const char* b, std::int64_t b_length) {
  if (!a) a_length = 0;
  if (!b) b_length = 0;
  if (a_length < 0) a_length = 0;
  if (b_length < 0) b_length = 0;
  const std::int64_t common = a_length < b_length ? a_length : b_length;
  for (std::int64_t k = 0; k < common; ++k) {
    const auto ca = static_cast<unsigned char>(a[k]);
    const auto cb = static_cast<unsigned char>(b[k]);
    if (ca != cb) return ca < cb ? -(k + 1) : (k + 1);
  }
  if (a_length == b_length) return 0;
  if (a_length > b_length) return compare_tail(a, common, a_length, true);
  return compare_tail(b, common, b_length, false);
}

std::int64_t trimmed_length(const char* text, std::int64_t length) {
  if (!text || length <= 0) return 0;
  while (length > 0 && static_cast<unsigned char>(text[length - 1]) == blank) --length;
  return length;
}

void copy_padded(const char* source, std::int32_t length, char* destination, std::int32_t width) {
  if (width <= 0) return;
  if (!source || length <= 0) {
    std::memset(destination, blank, static_cast<std::size_t>(width));
    return;
  }
  const std::int32_t n = length < width ? length : width;
  // Copy first, fill after: where source and destination overlap, filling first could blank out
  // source bytes not yet copied.
  std::memmove(destination, source, static_cast<std::size_t>(n));
  if (n < width) std::memset(destination + n, blank, static_cast<std::size_t>(width - n));
}

std::int32_t copy_field(const char* source, std::int32_t length, char* destination, std::int32_t width) {
  const bool terminated = width < 0;
  // -(W + 1) is room for W characters and a NUL; computed in 64 bits so INT32_MIN cannot overflow.
  const std::int64_t room = terminated ? -static_cast<std::int64_t>(width) - 1 : width;
  std::int64_t n = 0;
  // Width -9 gives room for 8: "ABC" copies 3 and the NUL goes to index 3, while ten characters
  // are cut to 8 and the NUL goes to index 8, the last of the 9 bytes.
  if (source && length > 0) n = length < room ? length : room;
  if (n > 0) std::memmove(destination, source, static_cast<std::size_t>(n));
  if (terminated) {
    destination[n] = '\0';
  } else if (n < room) {
    std::memset(destination + n, blank, static_cast<std::size_t>(room - n));
  }
  return static_cast<std::int32_t>(n);
}

std::int32_t all_bytes_equal(std::int32_t value, const char* text, std::int32_t length) {
  const auto byte = static_cast<unsigned char>(value & 0xFF);
  for (std::int32_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(text[i]) != byte) return 0;
  return 1;
}

std::int32_t find_byte(const char* text, std::int32_t length, std::int32_t value) {
  if (!text) return -1;
  const auto byte = static_cast<unsigned char>(value & 0xFF);
  for (std::int32_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(text[i]) == byte) return i;
  return -1;
}

std::int32_t remove_chars(char* text, std::int32_t length, const char* set, std::int32_t set_length) {
  const bool terminated = length < 0;
  if (terminated) length = length_or_zero(text);
  if (set_length < 0) set_length = length_or_zero(set);
  if (length == 0) return 0;
  if (!set || set_length == 0) return length;
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < length; ++i) {
    const char c = text[i];
    // kept never passes i, so the write in place touches only bytes already read. Removing "-"
    // from the counted "A-B-C" keeps 3 and leaves "ABC" and two blanks.
    if (std::memchr(set, c, static_cast<std::size_t>(set_length)) == nullptr) text[kept++] = c;
  }
  if (terminated) {
    text[kept] = '\0';
  } else if (kept < length) {
    std::memset(text + kept, blank, static_cast<std::size_t>(length - kept));
  }
  return kept;
}

std::int32_t field_length(const char* text, std::size_t width) {
  const void* nul = std::memchr(text, '\0', width);
  return static_cast<std::int32_t>(nul ? static_cast<const char*>(nul) - text : static_cast<std::ptrdiff_t>(width));
}

std::int32_t length_or_zero(const char* text) { return text ? static_cast<std::int32_t>(std::strlen(text)) : 0; }

void fill_bytes(std::int32_t value, void* destination, std::int32_t count) {
  if (count > 0) std::memset(destination, value & 0xFF, static_cast<std::size_t>(count));
}

void fill_doubles(double value, double* destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) destination[i] = value;
}

bool plain_member_name(const char* name, std::int32_t length) {
  constexpr std::int32_t longest_member_name = 32;
  if (!name || length < 1 || length > longest_member_name) return false;
  for (std::int32_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    // Single dots pass, so "A.B" is accepted and "A..B" is not. The test on i + 1 keeps the look
    // ahead inside the counted name.
    if (c == '.' && i + 1 < length && name[i + 1] == '.') return false;
  }
  return true;
}

char path_separator_of(const char* path, std::int64_t length) {
#ifdef _WIN32
  constexpr char platform_separator = '\\';
#else
  constexpr char platform_separator = '/';
#endif
  bool slash = false;
  for (std::int64_t i = 0; path && i < length && path[i] != '\0'; ++i) {
    // A backslash settles the answer at once, but a '/' has to wait for the end of the path, since
    // a backslash may still follow.
    if (path[i] == '\\') return '\\';
    if (path[i] == '/') slash = true;
  }
  return slash ? '/' : platform_separator;
}

bool same_text_any_case(const char* a, std::int64_t a_length, const char* b, std::int64_t b_length) {
  // Unlike in blank_compare, trailing blanks count here: "AB" and "AB " differ.
  if (a_length != b_length) return false;
  for (std::int64_t i = 0; i < a_length; ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

std::int32_t copy_compact_upper(const char* text, std::int32_t length, char* out) {
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < length; ++i)
    if (text[i] != ' ') out[kept++] = ascii_upper(text[i]);
  out[kept] = '\0';
  return kept;
}

}  // namespace tsdlx
