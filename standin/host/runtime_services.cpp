// Runtime services: pools, messages, text formatting, error reports and system options.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host/format_catalog.h"
#include "standin/host/catalogue.h"
#include "standin/host/formatter.h"
#include "standin/host/service_families.h"

namespace standin {
namespace {

// Serves the runtime entries of the host's service table. The functions find the host through
// host::current() when they are called, so the table holds plain function pointers and no state.
// Messages and free text both pass through render_format, and a problem it finds is raised as a
// fault while the rendered text is still used. Format and option lookups answer 0 when the name is
// found, 1 when it is unknown and -1 for bad arguments.
tsdlx::memory_pool* create_pool(std::int64_t initial_size, std::uint32_t kind) {
  (void)initial_size;
  // Kind bit 0x2: every block of the pool comes zero-filled.
  return host::current().pools().create("created", (kind & 0x2u) != 0);
}

std::int32_t destroy_pool(tsdlx::memory_pool* pool) { return host::current().pools().destroy(pool) ? 0 : -1; }

// Hands out the pool the current context already holds; nothing is created here, and a context
// must exist because it is dereferenced unchecked.
tsdlx::memory_pool* task_pool() { return host::current().context()->task_pool; }

// Answers 0 on each path, so a caller cannot learn from the result that a message was unknown or
// its arguments were bad. Those cases show only in the faults and in the recorded message.
std::int32_t issue_message(std::int32_t table, std::int32_t number, const tsdlx::message_arg* args,
                           std::int32_t count) {
  host& h = host::current();
  // Starts as an unknown error; the level and the known flag change only once a catalogue entry is
  // found.
  issued_message message{table, number, severity::error, false, {}, {}};
  // A bad list is dropped as a whole rather than cut: with a count of 17 the message is still
  // issued, but with no arguments. The reset also keeps the loop below from reading through a null
  // or overlong list.
  if (count < 0 || count > 16 || (count > 0 && !args)) {
    h.fault("issue_message " + std::to_string(table) + "-" + std::to_string(number) + ": invalid argument list");
    count = 0;
  }
  for (int i = 0; i < count; ++i) message.args.push_back(argument_text(args[i]));
  // The lookup uses the count after any reset, so a rejected list is looked up as a message
  // without arguments.
  const catalogue_entry* entry = find_message(table, number, count);
  if (!entry) {
    std::string text =
        "ERROR: Message " + std::to_string(number) + " of table " + std::to_string(table) + " is not in the catalogue.";
    // Keeps the arguments visible when there is no text to put them in: number 12 of table 3 with
    // argument ABC ends in "is not in the catalogue. [ABC]".
    for (const auto& arg : message.args) text += " [" + arg + "]";
    message.text = text;
    h.record_message(std::move(message));
    return 0;
  }
  message.known = true;
  message.level = entry->level;
  format_result rendered = render_format(entry->text, args, count);
  // The entry found may expect another number of arguments. That is a fault even when rendering
  // succeeds, and the message is recorded either way.
  if (!rendered.problem.empty() || entry->argument_count != count) {
    h.fault("message " + std::to_string(table) + "-" + std::to_string(number) + " given " + std::to_string(count) +
            " arguments: " + (rendered.problem.empty() ? "count differs from the catalogue" : rendered.problem));
  }
  message.text = severity_prefix(entry->level) + rendered.text;
  h.record_message(std::move(message));
  return 0;
}

// Answers the number of characters written, without the NUL. A cut text therefore looks like a
// complete one to the caller, unlike token_text, which answers the full length.
std::int32_t format_text(char* buffer, std::int32_t size, const char* format, const tsdlx::message_arg* args,
                         std::int32_t count) {
  host& h = host::current();
  if (!buffer || size <= 0) {
    h.fault("format_text: no buffer");
    return 0;
  }
  format_result rendered = render_format(format, args, count);
  if (!rendered.problem.empty()) h.fault("format_text: " + rendered.problem);
  // One byte is kept for the NUL: 12 characters into a buffer of size 8 copy 7 and answer 7, and a
  // size of 1 gives an empty string.
  const std::size_t n = std::min(rendered.text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, rendered.text.data(), n);
  buffer[n] = '\0';
  return static_cast<std::int32_t>(n);
}

// What the codes a caller may report mean, as the host's log says it.
const char* io_error_text(std::int32_t code) {
  // A code without a case answers nullptr, and report_io_error then leaves the explanation out of
  // its log line.
  switch (code) {
    case tsdlx::status_lookup_failed: return "a name could not be found in the host's tables or registry";
    case tsdlx::status_option_syntax:
      return "the data do not have the form required (a data set without observations?)";
    case tsdlx::status_no_memory: return "memory could not be obtained";
    case tsdlx::status_ds_no_library: return "the libref is not assigned";
    case tsdlx::status_ds_not_found: return "the data set does not exist";
    case tsdlx::status_ds_bad_name: return "the name is not a valid data set name";
    case tsdlx::status_ds_bad_header: return "the header of the data set cannot be read";
    case tsdlx::status_ds_bad_value: return "the data set holds a value that does not fit its variable";
    case tsdlx::status_ds_no_variable: return "the data set has no such variable";
    case tsdlx::status_ds_not_numeric: return "a character variable was read as a number";
    case tsdlx::status_ds_no_observation: return "no observation is being read";
    case tsdlx::status_ds_bad_handle: return "the handle is not one the host gave out";
    default: return nullptr;
  }
}

std::int32_t report_io_error(std::int32_t code) {
  char hex[16];
  // The cast prints a negative code as its 32-bit pattern, so -1 becomes FFFFFFFF; eight digits
  // and the NUL fit the buffer.
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(code));
  const char* meaning = io_error_text(code);
  host::current().log(std::string("ERROR: An input or output operation failed (code 0x") + hex + ")" +
                      (meaning ? std::string(": ") + meaning : std::string()) + ".");
  return 0;
}

std::int32_t report_no_memory(std::int64_t size) {
  host::current().log("ERROR: Memory could not be obtained (" + std::to_string(size) + " bytes asked for).");
  return 0;
}

// The host's display formats that the engine may ask for: name, default width and decimals.
// The handle answered for a format is its entry of this table, so equal names give equal handles.
struct display_format {
  // Must be upper case, because lookup_format upper-cases the wanted name before comparing.
  const char* name;
  std::int32_t width;
  std::int32_t decimals;
};

// Searched before the catalogue, so a width here wins over the category default: DATE answers 7,
// not the 9 of the date category. The entries must keep a fixed address, since that address is the
// handle.
constexpr display_format display_formats[] = {
    {"BEST", 12, 0},  {"F", 12, 0},      {"DATE", 7, 0},    {"DATE9", 9, 0},     {"YEAR", 4, 0},
    {"YYQ", 6, 0},    {"YYQC", 6, 0},    {"MONYY", 5, 0},   {"WEEKDATE", 29, 0}, {"WEEKDAY", 1, 0},
    {"YYMMDD", 8, 0}, {"MMDDYY", 8, 0},  {"DDMMYY", 8, 0},  {"YYMON", 7, 0},     {"DATETIME", 16, 0},
    {"TIME", 8, 0},   {"DOWNAME", 9, 0}, {"MONNAME", 9, 0}, {"QTR", 1, 0},       {"WORDDATE", 18, 0},
};

constexpr std::int32_t default_width_of(tsdlx::format_category category) {
  switch (category) {
    case tsdlx::format_category::date: return 9;
    case tsdlx::format_category::datetime: return 16;
    case tsdlx::format_category::time: return 8;
    case tsdlx::format_category::smf: return 16;
    case tsdlx::format_category::stat: return 6;
    case tsdlx::format_category::character:
    case tsdlx::format_category::binary: return 8;
    default: return 12;
  }
}

// Answers 0 with the format's handle, default width and decimals; 1 for a name that is not a
// display format of the host (upper or lower case, trailing blanks ignored); -1 for bad arguments.
std::int32_t lookup_format(const char* name, std::int32_t length, void** format_handle, std::int32_t* width,
                           std::int32_t* decimals) {
  // Only the name and the handle address are required; width and decimals may be null when the
  // caller does not want them.
  if (!name || length < 0 || !format_handle) return -1;
  // The length bounds the copy, so the name needs no NUL.
  std::string wanted(name, static_cast<std::size_t>(length));
  while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
  for (char& c : wanted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const display_format& format : display_formats) {
    // The whole name must match and digits are not split off as a width: "date9 " becomes DATE9
    // and finds that entry, not DATE with width 9.
    if (wanted != format.name) continue;
    *format_handle = const_cast<display_format*>(&format);
    if (width) *width = format.width;
    if (decimals) *decimals = format.decimals;
    return 0;
  }
  // Every other display format of the catalogue, with its category's default width.
  for (const tsdlx::format_catalog_row& row : tsdlx::format_catalog) {
    // Informat rows are passed over, so a name that exists only for reading is not answered. A
    // handle from this loop points to a catalogue row and not to a display_format, so callers must
    // treat handles as opaque.
    if (row.informat || row.name != wanted) continue;
    *format_handle = const_cast<tsdlx::format_catalog_row*>(&row);
    if (width) *width = default_width_of(row.category);
    if (decimals) *decimals = 0;
    return 0;
  }
  *format_handle = nullptr;
  // For an unknown name the handle is null, but width and decimals keep what the caller had in
  // them.
  return 1;
}

// Copies a value as get_system_option answers it: the length always, the characters cut to
// the caller's room and ended by a NUL.
void answer_option(std::string_view text, char* value, std::int32_t size, std::int32_t* length) {
  const auto n = static_cast<std::int32_t>(text.size());
  if (length) *length = n;
  if (value && size > 0) {
    const std::int32_t copied = std::min(n, size - 1);
    std::memcpy(value, text.data(), static_cast<std::size_t>(copied));
    value[copied] = '\0';
  }
}

// The count of option changes is answered from one atomic word, without the options' lock, so
// that a caller may ask for it on every call. A host told to keep no count answers it as unset.
std::int32_t get_system_option(const char* name, char* value, std::int32_t size, std::int32_t* length) {
  host& h = host::current();
  if (!name) return -1;
  if (std::strcmp(name, tsdlx::system_option_changes_name) == 0 && h.answers_option_changes()) {
    char digits[tsdlx::system_option_changes_size];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, h.system_option_changes());
    (void)error;  // 20 digits always fit
    answer_option(std::string_view(digits, static_cast<std::size_t>(end - digits)), value, size, length);
    return 0;
  }
  const std::int64_t n = h.copy_system_option(name, value, value ? size : 0);
  if (n < 0) {
    if (length) *length = 0;
    return 1;
  }
  if (length) *length = static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX));
  return 0;
}

}  // namespace

void install_runtime_services(service_tables& tables) {
  auto& t = tables.runtime;
  t.create_pool = create_pool;
  t.destroy_pool = destroy_pool;
  t.task_pool = task_pool;
  t.issue_message = issue_message;
  t.format_text = format_text;
  t.report_io_error = report_io_error;
  t.report_no_memory = report_no_memory;
  t.lookup_format = lookup_format;
  t.get_system_option = get_system_option;
  // registry_find, registry_add: standin/host/registry_services.cpp
}

}  // namespace standin
