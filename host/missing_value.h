// The host's ordinary missing value "." as a double: the 64-bit pattern 0xFFFFD10000000000.
// Every layer that writes a missing value takes it from here.
#pragma once

#include <bit>
#include <cstdint>

namespace tsdlx {

constexpr std::uint64_t missing_bits_ordinary = 0xFFFFD10000000000ULL;

// The ordinary missing value: also the answer of every failure of the interval library.
constexpr double missing_value() { return std::bit_cast<double>(missing_bits_ordinary); }

}  // namespace tsdlx
