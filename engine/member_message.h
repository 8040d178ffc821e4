// The member's message area: where an engine routine leaves the text of the error it answers
// 0x80000805 for, for the shell to write to the log.
#pragma once

#include "host/services.h"
#include "engine/member_record.h"

namespace tsdlx {

// Puts an engine error text into the member's message area (at most 255 characters and a
// NUL); the message length counts the NUL. A member without a message area is left alone.
void put_member_text(member_record* member, const char* text);

// The message-area text of a period or date that the date conversion refused; the member open
// and the series loader both report it.
constexpr char convert_date_error_text[] = "Error in ConvertDlxDate routine";

}  // namespace tsdlx
