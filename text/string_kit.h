// The string kit: compare, measure, copy and fill counted strings (a pointer and a length,
// no NUL required, trailing blanks not significant). No routine allocates or reports errors;
// a blank is the character 32 only, and bytes compare as unsigned values with no case folding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tsdlx {

// 0 when A and B are equal with the shorter padded by blanks; else the signed 1-based position
// of the first difference, negative when A sorts below B.
std::int64_t blank_compare(const char* a, std::int64_t a_length, const char* b, std::int64_t b_length);
// Length without trailing blanks; 0 for a null pointer.
std::int64_t trimmed_length(const char* text, std::int64_t length);
// Copies min(length, width) bytes (overlap allowed) and blank-fills the rest; no NUL.
void copy_padded(const char* source, std::int32_t length, char* destination, std::int32_t width);
// Width W >= 0: a blank-padded field of W bytes. Width -(W+1): W characters and a NUL.
// Answers the number of characters copied.
std::int32_t copy_field(const char* source, std::int32_t length, char* destination, std::int32_t width);
// 1 when every one of the `length` bytes equals the low 8 bits of `value` (also for length <= 0).
std::int32_t all_bytes_equal(std::int32_t value, const char* text, std::int32_t length);
// 0-based index of the first `value` byte, or -1.
std::int32_t find_byte(const char* text, std::int32_t length, std::int32_t value);
// Removes in place every character found in the set. A negative length means NUL-terminated
// (the result stays NUL-terminated); a counted string keeps its width, the tail blank-filled.
std::int32_t remove_chars(char* text, std::int32_t length, const char* set, std::int32_t set_length);
// Length of a text in a fixed-width field: up to its first NUL, at most the width (a text may
// fill its whole field with no NUL, so nothing past the width is read).
std::int32_t field_length(const char* text, std::size_t width);
// Length up to the first NUL; 0 for a null pointer.
std::int32_t length_or_zero(const char* text);
void fill_bytes(std::int32_t value, void* destination, std::int32_t count);
void fill_doubles(double value, double* destination, std::int32_t count);
constexpr std::int32_t max_int(std::int32_t a, std::int32_t b) { return a > b ? a : b; }
constexpr std::int32_t min_int(std::int32_t a, std::int32_t b) { return a < b ? a : b; }

// ASCII upper case of one character; any other byte is left as it is.
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// Whether two counted texts are equal without regard to ASCII case.
bool same_text_any_case(const char* a, std::int64_t a_length, const char* b, std::int64_t b_length);
// Copies `length` characters of `text` into `out` without blanks and in ASCII upper case, the
// form option values are kept in, and adds a NUL; `out` has room for length + 1. Answers the
// characters copied.
std::int32_t copy_compact_upper(const char* text, std::int32_t length, char* out);

// The separator a path is written with: the one it holds ('\\' when it holds both), or, for
// a path with none (a directory named relative to the current one), the platform's own: the
// backslash on Windows, '/' elsewhere, so that the database paths shown in messages read as
// the user's system writes them.
char path_separator_of(const char* path, std::int64_t length);

// Whether `name` (length characters) can name a member of a library: 1 to 32 characters,
// none of them a path separator, a drive colon, a NUL or a control character, and no "..".
// Any other name could reach outside the library directory, or name no file at all.
bool plain_member_name(const char* name, std::int32_t length);

}  // namespace tsdlx
