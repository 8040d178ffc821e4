// Core services: the log, upper-casing, text comparison and transcoding, and the diagnostic
// group's internal-error report.
#include <cctype>
#include <cstring>

#include "standin/host/formatter.h"
#include "standin/host/service_families.h"

namespace standin {
namespace {

// A text handed over with its length including the NUL; a missing NUL is accepted.
std::string logged_text(const char* text, std::int32_t length) {
  std::size_t n = static_cast<std::size_t>(length);
  // The length counts the closing NUL, so "abc" arrives as 4 and leaves 3 characters; four
  // characters without a NUL keep all 4.
  if (n > 0 && text[n - 1] == '\0') --n;
  // The search stops at n, so nothing beyond the given length is read. An embedded NUL ends the
  // text early: "ab", NUL, "cd" is logged as "ab".
  const void* nul = std::memchr(text, '\0', n);
  if (nul) n = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
  return std::string(text, n);
}

// Kind 1 logs the text as it stands and ignores text2; kind 2 builds the missing-routine sentence
// from both texts. The answer is 0 once logged, or -1 together with a host fault.
std::int32_t write_log_message(std::int32_t kind, const char* text, std::int32_t length, const char* text2,
                               std::int32_t length2) {
  host& h = host::current();
  if (!text || length <= 0) {
    h.fault("write_log_message: kind " + std::to_string(kind) + " with no text");
    return -1;
  }
  switch (kind) {
    case 1: h.log(logged_text(text, length)); return 0;
    case 2:
      if (!text2 || length2 <= 0) {
        h.fault("write_log_message: missing-routine report without an engine name");
        return -1;
      }
      h.log("ERROR: The engine routine " + logged_text(text, length) + " is missing from the user-written engine " +
            logged_text(text2, length2) + ".");
      return 0;
    default: h.fault("write_log_message: unknown kind " + std::to_string(kind)); return -1;
  }
}

// Works in place on length bytes and needs no NUL. Only ASCII a to z change, whatever the locale;
// a null text is accepted when the length is 0.
std::int32_t upcase_text(char* text, std::int64_t length) {
  if (length < 0 || (length > 0 && !text)) {
    host::current().fault("upcase_text: invalid text");
    return -1;
  }
  for (std::int64_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 'a' && c <= 'z') text[i] = static_cast<char>(c - 'a' + 'A');
  }
  return 0;
}

std::int32_t compare_text(const char* a, const char* b, std::int64_t length) {
  if (length <= 0) return 0;
  if (!a || !b) {
    host::current().fault("compare_text: null text");
    // At least one side is null here: two nulls count as equal, while a single null gives 1
    // whichever side it is on.
    return a == b ? 0 : 1;
  }
  const int order = std::memcmp(a, b, static_cast<std::size_t>(length));
  // memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1. Bytes compare as
  // unsigned values, which puts "a" (97) after "Z" (90).
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The stand-in's encoding is a single-byte one: transcoding copies.
std::int32_t transcode_text(const char* text, std::int32_t length, char* out, std::int32_t out_size,
                            std::int32_t* out_length) {
  if (length < 0 || (length > 0 && !text) || !out || out_size < 0) return -1;
  // Copies what fits and adds no NUL: 10 bytes into a buffer of 8 copy 8, set *out_length to 8 and
  // answer 1 for truncation.
  const std::int32_t n = std::min(length, out_size);
  std::memcpy(out, text, static_cast<std::size_t>(n));
  if (out_length) *out_length = n;
  return n < length ? 1 : 0;
}

std::int32_t report_internal_error(const char* format, std::int64_t argument) {
  const tsdlx::message_arg arg{tsdlx::arg_kind::integer, 0, argument, 0.0, nullptr};
  format_result rendered = render_format(format, &arg, 1);
  host& h = host::current();
  h.log("ERROR: Internal error: " + rendered.text);
  // A format without a placeholder leaves the argument unused, which is no fault here. The test
  // compares the exact wording of the formatter's problem, so the two texts must stay the same.
  if (!rendered.problem.empty() && rendered.problem != "more arguments than the format uses") {
    h.fault("report_internal_error: " + rendered.problem);
  }
  return 0;
}

}  // namespace

void install_core_services(service_tables& tables) {
  auto& core = tables.core;
  core.write_log_message = write_log_message;
  core.upcase_text = upcase_text;
  core.transcode_text = transcode_text;
  // registry_open ... registry_attach: standin/host/registry_services.cpp

  tables.text.compare_text = compare_text;
  STANDIN_MISSING(tables.text, sort_records);

  tables.diagnostic.report_internal_error = report_internal_error;
  STANDIN_MISSING(tables.diagnostic, pool_memory_limit);
}

}  // namespace standin
