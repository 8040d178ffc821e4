// The member's message area: where an engine routine leaves the text of the error it answers
// 0x80000805 for, for the shell to write to the log.
#pragma once

#include "host/services.h"
#include "member/member_record.h"

namespace tsdlx {

// Puts an engine error text into the member's message area (at most 255 characters and a
// NUL); the message length counts the NUL. A member without a message area is left alone.
void put_member_text(member_record* member, const char* text);

// Writes one line of the engine's own to the host's log: `format` (the host formatter's
// directives, "%s" for a text) with its arguments, cut to 511 characters. The line carries
// its own "NOTE: " or "WARNING: " prefix.
template <typename... Args>
void log_engine_text(const char* format, Args... args) {
  constexpr std::int32_t size = 512;
  char buffer[size];
  const std::int32_t n = format_text(buffer, size, format, args...);
  const std::int32_t end = n < 0 ? 0 : (n > size - 1 ? size - 1 : n);
  buffer[end] = '\0';
  write_log_message(1, buffer, end + 1);
}

}  // namespace tsdlx
