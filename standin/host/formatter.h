// The host's text formatter, shared by format_text, issue_message and report_internal_error.
// Directives: "%*s" and "%s" take a text argument, "%i" and "%d" an integer (a real is shown
// as a number too), "%%" is a percent sign, and "%1z" marks an error line ("ERROR: ").
// Arguments are typed: a missing argument or one of the wrong kind is shown as "<?>" and
// reported, never read as something else.
#pragma once

#include <string>

#include "host/service_groups.h"

namespace standin {

struct format_result {
  std::string text;
  std::string problem;  // empty when the arguments fitted the directives
};

format_result render_format(const char* format, const tsdlx::message_arg* args, int count);
std::string argument_text(const tsdlx::message_arg& arg);

}  // namespace standin
