// Small text and value helpers of the interval library.
#include <cstring>

#include "interval/interval.h"
#include "text/string_kit.h"

namespace tsdlx {

std::int32_t int_to_text(std::int32_t value, char* destination) {
  char digits[10];
  std::int32_t count = 0;
  // Work in 64 bits so that the most negative value is written in full.
  std::int64_t v = value;
  const bool negative = v < 0;
  if (negative) v = -v;
  do {
    digits[count++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  std::int32_t written = 0;
  if (negative) destination[written++] = '-';
  while (count > 0) destination[written++] = digits[--count];
  return written;
}

std::int32_t find_text(const char* buffer, std::int32_t n, const char* pattern, std::int32_t m) {
  if (m < 0) {
    if (!pattern) return 0;
    m = static_cast<std::int32_t>(std::strlen(pattern));
  }
  if (m == 0) return 0;
  if (n <= 0 || !buffer || !pattern) return -1;
  for (std::int32_t i = 0; i + m <= n; ++i) {
    if (std::memcmp(buffer + i, pattern, static_cast<std::size_t>(m)) == 0) return i;
  }
  return -1;
}

double missing_for_letter(char c) {
  c = ascii_upper(c);
  if (c >= 'A' && c <= 'Z') return missing_for_upper_letter(c);
  if (c == '_' || c == '-') return missing_from_code(missing_code_underscore);
  return missing_value();
}

}  // namespace tsdlx
