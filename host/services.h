// Thin wrappers through which module code calls host services. Each one sets its group's
// in-use mark and calls the entry of the group's table in the host context that mcn_main kept.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "host/host_context.h"
#include "host/service_groups.h"
#include "host/status.h"
#include "host/module_state.h"

namespace tsdlx {

// Group picks both the slot in the host context and, through group_table<Group>, the type that
// slot is read as. A wrapper must name the group whose table declares the entry it calls.
template <int Group>
inline const typename group_table<Group>::type& host_group() {
  // Read afresh on each call and used with no null check, so g_module.host has to be set before
  // the first wrapper runs.
  host_context* host = g_module.host;
  // Marking comes with fetching the table, so a wrapper cannot reach a group's entries without
  // leaving the mark. Further calls store the same 1 again.
  host->in_use_marks[Group] = 1;
  // The slot is dereferenced as it stands, so the host must have filled it for this group. The
  // cast takes the table's type on trust from group_table.
  return *static_cast<const typename group_table<Group>::type*>(host->group_tables[Group]);
}

// ---- Memory pools ------------------------------------------------------------------------
inline void* pool_allocate(memory_pool* pool, std::int64_t size, std::uint32_t flags) {
  // Goes through the pool's own entry table, not a service group, so no in-use mark is set.
  return pool->entries->allocate(pool, size, flags);
}
// The block must go back to the pool it came from. The caller also supplies the size, so it has to
// remember what it asked for.
inline std::int32_t pool_free(memory_pool* pool, void* block, std::int64_t size, std::uint32_t flags) {
  return pool->entries->release(pool, block, size, flags);
}
inline memory_pool* engine_pool() { return g_module.host->engine_pool; }
inline memory_pool* work_pool() { return g_module.host->work_pool; }
// Reads the pool kept in the host context, while task_pool() below asks the runtime group for one
// and marks that group.
inline memory_pool* context_task_pool() { return g_module.host->task_pool; }
inline void* file_services_handle() {
  // A null result can mean either that the context has no record or that the record's handle is
  // null.
  const file_services_record* record = g_module.host->file_services;
  return record ? record->handle : nullptr;
}

// ---- Typed message arguments -------------------------------------------------------------
constexpr message_arg arg_int(std::int64_t value) { return {arg_kind::integer, 0, value, 0.0, nullptr}; }
// Keeps the pointer without copying the text, so the text must outlive the call that uses the
// argument. A negative length becomes 0 (-1 gives 0, 5 stays 5); larger lengths must fit 32 bits,
// as the cast does not clamp them.
constexpr message_arg arg_text(const char* text, std::int64_t length) {
  return {arg_kind::text, static_cast<std::int32_t>(length < 0 ? 0 : length), 0, 0.0, text};
}
// A null text becomes a null pointer with length 0, without calling strlen; other texts must end
// in a NUL.
inline message_arg arg_cstr(const char* text) {
  return arg_text(text, text ? static_cast<std::int64_t>(std::strlen(text)) : 0);
}

// ---- Group 0 -----------------------------------------------------------------------------
inline std::int32_t write_log_message(std::int32_t kind, const char* text, std::int32_t length,
                                      const char* text2 = nullptr, std::int32_t length2 = 0) {
  return host_group<group_core>().write_log_message(kind, text, length, text2, length2);
}
inline std::int32_t upcase_text(char* text, std::int64_t length) {
  return host_group<group_core>().upcase_text(text, length);
}
// Here fileref is writable, unlike in query_file_info, open_directory and test_fileref, so pass a
// modifiable buffer and not a literal.
inline std::int32_t assign_fileref(char* fileref, void* host_handle, const char* access_method, const char* path,
                                   std::int32_t path_length, std::int32_t options) {
  return host_group<group_core>().assign_fileref(fileref, host_handle, access_method, path, path_length, options);
}
inline std::int32_t transcode_text(const char* text, std::int32_t length, char* out, std::int32_t out_size,
                                   std::int32_t* out_length) {
  return host_group<group_core>().transcode_text(text, length, out, out_size, out_length);
}
inline std::int32_t query_file_info(std::int32_t reserved, const char* fileref, void* host_handle,
                                    std::int32_t info_size, std::int32_t flags, void* info) {
  return host_group<group_core>().query_file_info(reserved, fileref, host_handle, info_size, flags, info);
}
inline std::int32_t open_directory(void** listing, const char* fileref, void* host_handle) {
  return host_group<group_core>().open_directory(listing, fileref, host_handle);
}
// Called repeatedly on the listing from open_directory until it answers status_directory_end. That
// code (0x802) is positive, so a loop that tests is_error alone would not stop there.
inline std::int32_t next_directory_entry(void* iteration_state, void* listing, char* name, std::int32_t* name_length,
                                         char* extension, std::int32_t mode, void* info) {
  return host_group<group_core>().next_directory_entry(iteration_state, listing, name, name_length, extension, mode,
                                                       info);
}
inline std::int32_t test_fileref(const char* fileref, void* host_handle) {
  return host_group<group_core>().test_fileref(fileref, host_handle);
}
// Takes the listing itself, not its address, so the caller's variable keeps the old pointer and
// must not be used again.
inline std::int32_t close_directory(void* listing) { return host_group<group_core>().close_directory(listing); }
// The handle given here also serves registry_find and registry_add, which belong to the runtime
// group; using the registry can therefore mark two groups.
inline std::int32_t registry_open(void** registry) { return host_group<group_core>().registry_open(registry); }
// The key travels with its length, not counting a NUL: custom_registry_key is a 12-byte array
// passed with length 11.
inline std::int32_t registry_set_entry(void* registry, const char* key, std::int32_t key_length, void* value) {
  return host_group<group_core>().registry_set_entry(registry, key, key_length, value);
}
inline std::int32_t registry_attach(void* extension_object, const char* component, void** handle) {
  return host_group<group_core>().registry_attach(extension_object, component, handle);
}

// ---- Group 1 -----------------------------------------------------------------------------
inline std::int32_t compare_text(const char* a, const char* b, std::int64_t length) {
  return host_group<group_text>().compare_text(a, b, length);
}

// ---- Group 39 ----------------------------------------------------------------------------
inline memory_pool* create_pool(std::int64_t initial_size, std::uint32_t kind) {
  return host_group<group_runtime>().create_pool(initial_size, kind);
}
// pool_allocate and pool_free read pool->entries, so neither may be given this pool afterwards.
inline std::int32_t destroy_pool(memory_pool* pool) { return host_group<group_runtime>().destroy_pool(pool); }
inline memory_pool* task_pool() { return host_group<group_runtime>().task_pool(); }

// issue_message(table, number, arg_int(...), arg_text(...), ...): every argument must be a
// message_arg, so a caller cannot hand the host something it would misread.
template <typename... Args>
inline std::int32_t issue_message(std::int32_t table, std::int32_t number, Args... args) {
  // The match is exact, so a bare int or const char* fails to compile. An empty list passes, which
  // allows messages without arguments.
  static_assert((std::is_same_v<Args, message_arg> && ...), "issue_message takes message_arg values");
  // While messages are held the call is dropped before the group is marked, and the 0 returned
  // looks the same as success.
  if (g_module.messages_held != 0) return 0;
  // The extra empty element keeps the array from having zero size when there are no arguments.
  // With two arguments the list has three elements and the count passed is 2.
  const message_arg list[sizeof...(Args) + 1] = {args..., message_arg{}};
  return host_group<group_runtime>().issue_message(table, number, list, static_cast<std::int32_t>(sizeof...(Args)));
}
// Builds its argument list as issue_message does, but does not look at messages_held, so
// formatting still works while messages are held.
template <typename... Args>
inline std::int32_t format_text(char* buffer, std::int32_t size, const char* format, Args... args) {
  static_assert((std::is_same_v<Args, message_arg> && ...), "format_text takes message_arg values");
  const message_arg list[sizeof...(Args) + 1] = {args..., message_arg{}};
  return host_group<group_runtime>().format_text(buffer, size, format, list,
                                                 static_cast<std::int32_t>(sizeof...(Args)));
}

// Writes one line of the module's own to the host's log (kind 1): `format` (the host
// formatter's directives, "%s" for a text, "%*s" for a length and a text) with its arguments,
// formatted into a 512-byte buffer and cut to 511 characters and a NUL; the length written
// counts the NUL.
constexpr std::int32_t log_line_buffer_size = 512;
template <typename... Args>
void log_formatted_text(const char* format, Args... args) {
  char buffer[log_line_buffer_size];
  const std::int32_t n = format_text(buffer, log_line_buffer_size, format, args...);
  // Keeps the index for the NUL within 0 to 511: a result of 5 stays 5, 600 becomes 511, and a
  // failure such as -1 becomes 0.
  const std::int32_t end = n < 0 ? 0 : (n > log_line_buffer_size - 1 ? log_line_buffer_size - 1 : n);
  // The buffer starts uninitialised, so after a failed format this NUL is what makes it a valid
  // empty text.
  buffer[end] = '\0';
  write_log_message(1, buffer, end + 1);
}
inline std::int32_t report_io_error(std::int32_t code) { return host_group<group_runtime>().report_io_error(code); }
inline std::int32_t report_no_memory(std::int64_t size) { return host_group<group_runtime>().report_no_memory(size); }
inline std::int32_t lookup_format(const char* name, std::int32_t length, void** handle, std::int32_t* width,
                                  std::int32_t* decimals) {
  return host_group<group_runtime>().lookup_format(name, length, handle, width, decimals);
}
inline std::int32_t get_system_option(const char* name, char* value, std::int32_t size, std::int32_t* length) {
  return host_group<group_runtime>().get_system_option(name, value, size, length);
}
// An absent key answers status_entry_absent, which is positive and passes is_error as no error.
// Compare with 0 before using *value.
inline std::int32_t registry_find(void* registry, const char* key, std::int32_t key_length, void** value) {
  return host_group<group_runtime>().registry_find(registry, key, key_length, value);
}
// A key already taken answers status_entry_exists, also positive, so only a comparison with 0
// tells the caller that its own value went in.
inline std::int32_t registry_add(void* registry, const char* key, std::int32_t key_length, void* value) {
  return host_group<group_runtime>().registry_add(registry, key, key_length, value);
}

// ---- Group 40 ----------------------------------------------------------------------------
inline statement_token* first_token(void* statement) { return host_group<group_statement>().first_token(statement); }
inline statement_token* next_token(void* statement) { return host_group<group_statement>().next_token(statement); }
inline std::int32_t token_text(const statement_token* token, char* buffer, std::int32_t size) {
  return host_group<group_statement>().token_text(token, buffer, size);
}
inline std::int32_t token_value(const statement_token* token, double* value) {
  return host_group<group_statement>().token_value(token, value);
}
// iso_week_of shows the expected care: it tests for 0 and for a month from 1 to 12 before using
// month - 1 as a table index.
inline std::int32_t date_to_mdy(double date, std::int32_t* month, std::int32_t* day, std::int32_t* year) {
  return host_group<group_statement>().date_to_mdy(date, month, day, year);
}
// Reports failure through its status, whereas date_mdy returns just the double. date_of_iso_week
// checks both the status and the date for a missing value.
inline std::int32_t mdy_to_date(std::int32_t month, std::int32_t day, std::int32_t year, double* date) {
  return host_group<group_statement>().mdy_to_date(month, day, year, date);
}

// ---- Group 48 ----------------------------------------------------------------------------
inline void* find_library(void* library_handle, void* host_library_record, std::int32_t mode) {
  return host_group<group_library>().find_library(library_handle, host_library_record, mode);
}
inline std::int32_t file_create(void** file, const file_create_request* request) {
  return host_group<group_library>().file_create(file, request);
}
inline std::int32_t file_close(void* file, std::int32_t mode) {
  return host_group<group_library>().file_close(file, mode);
}
inline std::int32_t file_seek(void* file, std::int64_t position) {
  return host_group<group_library>().file_seek(file, position);
}
// Returns a status, not a byte count. Test the end of the file with is_end_of_file, which ignores
// some bits: 0x00400801 counts as the end, just as 0x801 does.
inline std::int32_t file_read(void* file, void* buffer, std::int64_t size) {
  return host_group<group_library>().file_read(file, buffer, size);
}
inline std::int32_t file_write(void* file, const void* buffer, std::int64_t size) {
  return host_group<group_library>().file_write(file, buffer, size);
}
inline std::int32_t file_tell(void* file, std::int64_t* position) {
  return host_group<group_library>().file_tell(file, position);
}
inline std::int32_t describe_variable(void* data_set, std::int32_t number, variable_description* description) {
  return host_group<group_library>().describe_variable(data_set, number, description);
}

// ---- Group 164 ---------------------------------------------------------------------------
inline double date_today() { return host_group<group_date>().date_today(); }
inline double date_mdy(std::int32_t month, std::int32_t day, std::int32_t year) {
  return host_group<group_date>().date_mdy(month, day, year);
}
inline double datetime_dhms(double date, std::int32_t hours, std::int32_t minutes, double seconds) {
  return host_group<group_date>().datetime_dhms(date, hours, minutes, seconds);
}
inline double date_yyq(std::int32_t year, std::int32_t quarter) {
  return host_group<group_date>().date_yyq(year, quarter);
}
// Counts from 1 for Sunday to 7 for Saturday. The calendar helpers turn this into ISO order, so
// Monday goes from 2 to 1 and Sunday from 1 to 7.
inline std::int32_t date_weekday(double date) { return host_group<group_date>().date_weekday(date); }
inline double time_part(double datetime) { return host_group<group_date>().time_part(datetime); }

// ---- Group 212 ---------------------------------------------------------------------------
inline std::int32_t ds_open(const char* libref, std::int32_t libref_length, const char* member,
                            std::int32_t member_length, void** data_set) {
  return host_group<group_data_set>().ds_open(libref, libref_length, member, member_length, data_set);
}
// The information handle is separate from the data set and is released with ds_free_info, not by
// the pointer passed to ds_close.
inline std::int32_t ds_get_info(void* data_set, void** info) {
  return host_group<group_data_set>().ds_get_info(data_set, info);
}
// Searches the information handle, but the number it gives is then used with the data set itself
// in ds_variable_value.
inline std::int32_t ds_find_variable(void* info, const char* name, std::int32_t length, std::int32_t* number) {
  return host_group<group_data_set>().ds_find_variable(info, name, length, number);
}
// Needs a current observation, so ds_read_next comes first; otherwise the answer is
// status_ds_no_observation. A character variable answers status_ds_not_numeric.
inline std::int32_t ds_variable_value(void* data_set, std::int32_t number, double* value) {
  return host_group<group_data_set>().ds_variable_value(data_set, number, value);
}
// The end of the data is status_no_more, a positive code, so a reading loop must test for it as
// well as for errors.
inline std::int32_t ds_read_next(void* data_set) { return host_group<group_data_set>().ds_read_next(data_set); }
inline std::int32_t ds_end_read(void* data_set) { return host_group<group_data_set>().ds_end_read(data_set); }
inline std::int32_t ds_free_info(void* info) { return host_group<group_data_set>().ds_free_info(info); }
inline std::int32_t ds_close(void* data_set) { return host_group<group_data_set>().ds_close(data_set); }

// ---- Group 206 ---------------------------------------------------------------------------
inline std::int32_t report_internal_error(const char* format, std::int64_t argument) {
  // Passes one raw 64-bit integer and not a message_arg, so nothing checks that the format's
  // directive suits it.
  return host_group<group_diagnostic>().report_internal_error(format, argument);
}

}  // namespace tsdlx
