/*
 * Bounds an engine error text into the member's own buffer and records its length beside it.
 */
#include "engine/member_message.h"

#include "text/string_kit.h"

namespace tsdlx {

void put_member_text(member_record* member, const char* text) {
  if (!member || !member->message_area) return;
  const std::int32_t n = copy_field(text, length_or_zero(text), member->message_area, -256);
  // When n is 0 this stores 1, since 0 means no text.
  member->message_length = static_cast<std::int16_t>(n + 1);
}

}  // namespace tsdlx
