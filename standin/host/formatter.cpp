/*
 * Expands a message format, taking typed arguments in order as its directives call for them. Bad
 * arguments do not stop the rendering: the text still comes back, with the trouble described in
 * the problem field. argument_text reports nothing itself, so render_format checks kinds and null
 * texts before calling it.
 */
#include "standin/host/formatter.h"

#include <cstdio>

namespace standin {

std::string argument_text(const tsdlx::message_arg& arg) {
  switch (arg.kind) {
    case tsdlx::arg_kind::integer: return std::to_string(arg.integer);
    case tsdlx::arg_kind::real: {
      char buffer[64];
      // Fifteen significant digits hide binary rounding: 0.1 is shown as 0.1, not
      // 0.10000000000000001.
      std::snprintf(buffer, sizeof buffer, "%.15g", arg.real);
      return buffer;
    }
    case tsdlx::arg_kind::text:
      if (arg.length <= 0 || !arg.text) return {};
      return std::string(arg.text, static_cast<std::size_t>(arg.length));
  }
  return "<?>";
}

format_result render_format(const char* format, const tsdlx::message_arg* args, int count) {
  format_result result;
  if (!format) {
    result.problem = "null format text";
    return result;
  }
  if (count < 0 || (count > 0 && !args)) {
    result.problem = "invalid argument list";
    count = 0;
  }
  int next = 0;
  auto take = [&](tsdlx::arg_kind wanted) -> std::string {
    if (next >= count) {
      result.problem = "too few arguments for the format";
      return "<?>";
    }
    // The argument is used up even when its kind is wrong, so later directives keep their own;
    // next is then its 1-based number for the problem text.
    const tsdlx::message_arg& arg = args[next++];
    const bool numeric_wanted = wanted == tsdlx::arg_kind::integer;
    const bool numeric_given = arg.kind == tsdlx::arg_kind::integer || arg.kind == tsdlx::arg_kind::real;
    if ((numeric_wanted && !numeric_given) || (!numeric_wanted && arg.kind != tsdlx::arg_kind::text)) {
      result.problem = "argument " + std::to_string(next) + " is of the wrong kind";
      return "<?>";
    }
    if (arg.kind == tsdlx::arg_kind::text && arg.length > 0 && !arg.text) {
      result.problem = "argument " + std::to_string(next) + " is a null text";
      return "<?>";
    }
    return argument_text(arg);
  };
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      result.text += *p;
      continue;
    }
    if (p[1] == '%') {
      result.text += '%';
      ++p;
    } else if (p[1] == '*' && p[2] == 's') {
      // The length comes from the argument itself, so the star takes no integer as it would in
      // printf.
      result.text += take(tsdlx::arg_kind::text);
      p += 2;
    } else if (p[1] == 's') {
      result.text += take(tsdlx::arg_kind::text);
      ++p;
    } else if (p[1] == 'i' || p[1] == 'd') {
      result.text += take(tsdlx::arg_kind::integer);
      ++p;
    } else if (p[1] == '1' && p[2] == 'z') {
      result.text += "ERROR: ";
      p += 2;
    } else {
      // An unknown directive stays as plain text and takes no argument: "%5d" comes out unchanged.
      result.text += *p;
    }
  }
  if (next < count && result.problem.empty()) result.problem = "more arguments than the format uses";
  return result;
}

}  // namespace standin
