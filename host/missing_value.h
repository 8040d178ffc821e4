// Missing values as the host writes them: a double whose 64-bit pattern is
// 0xFFFF_cc00_0000_0000, cc being the bitwise complement of the missing value's character.
// The ordinary missing value "." is 0xFFFFD10000000000; .A to .Z use 0xBE down to 0xA5; the
// dot-underscore uses 0xD2 (the complement of "-", read back as the underscore).
//
// The encoding is named here once: the module's layers, the host stand-in and the tools all
// take it from this header (it is constexpr and needs nothing of the module to link).
#pragma once

#include <bit>
#include <cstdint>

namespace tsdlx {

constexpr std::uint8_t missing_code_ordinary = 0xD1;    // complement of "."
constexpr std::uint8_t missing_code_underscore = 0xD2;  // complement of "-"

// The 64-bit pattern of the missing value whose byte cc is `code`.
constexpr std::uint64_t missing_bits(std::uint8_t code) {
  return 0xFFFF000000000000ULL | (static_cast<std::uint64_t>(code) << 40);
}
constexpr std::uint64_t missing_bits_ordinary = missing_bits(missing_code_ordinary);

// The missing value whose byte cc is `code`.
constexpr double missing_from_code(std::uint8_t code) { return std::bit_cast<double>(missing_bits(code)); }

// The ordinary missing value: also the answer of every failure of the interval library.
constexpr double missing_value() { return missing_from_code(missing_code_ordinary); }

// A double is a missing value when its top 16 bits are all ones and its byte cc is not 0xFF.
constexpr bool is_missing(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  return (bits >> 48) == 0xFFFFu && ((bits >> 40) & 0xFFu) != 0xFFu;
}

// The character a missing value stands for ("." for the ordinary one, "A" to "Z", "_"), or 0
// when the value is not missing.
constexpr char missing_letter(double value) {
  if (!is_missing(value)) return 0;
  const auto code = static_cast<std::uint8_t>((std::bit_cast<std::uint64_t>(value) >> 40) & 0xFFu);
  if (code == missing_code_underscore) return '_';
  return static_cast<char>(static_cast<std::uint8_t>(~code));
}

// The special missing value .A to .Z for an upper-case letter.
constexpr double missing_for_upper_letter(char letter) {
  return missing_from_code(static_cast<std::uint8_t>(~static_cast<std::uint8_t>(letter)));
}

// The missing value a character writes: ".", "_" or an upper-case letter.
constexpr double missing_for_mark(char mark) {
  return mark == '.'   ? missing_value()
         : mark == '_' ? missing_from_code(missing_code_underscore)
                       : missing_for_upper_letter(mark);
}

static_assert(missing_bits_ordinary == 0xFFFFD10000000000ULL);
static_assert(is_missing(missing_value()));
static_assert(missing_letter(missing_value()) == '.');
static_assert(missing_letter(missing_for_upper_letter('A')) == 'A');
static_assert(std::bit_cast<std::uint64_t>(missing_for_upper_letter('Z')) == 0xFFFFA50000000000ULL);
static_assert(missing_letter(missing_from_code(missing_code_underscore)) == '_');
static_assert(missing_letter(missing_for_mark('_')) == '_' && missing_letter(missing_for_mark('.')) == '.');
static_assert(!is_missing(0.0) && !is_missing(-1.0));

}  // namespace tsdlx
