// The host's service-group tables: one record of entry points per group, in a fixed order.
// The module reaches them only through the wrappers of services.h; the host stand-in fills
// every entry of every group.
#pragma once
// The record layouts keep their offset comments in one aligned column: not reformatted.
// clang-format off

#include <cstddef>
#include <cstdint>

#include "host/host_context.h"

namespace tsdlx {

// ---- Typed arguments of issue_message and format_text ----------------------------------
// Each argument carries its kind and, for texts, its length, so the host never has to guess
// what the caller passed: a wrong kind or a wrong count is reported, never misread.
enum class arg_kind : std::int32_t { integer = 1, text = 2, real = 3 };

struct message_arg {
  arg_kind kind;
  std::int32_t length;     // text: number of characters at `text` (no NUL needed)
  std::int64_t integer;    // integer
  double real;             // real
  const char* text;        // text
};
static_assert(sizeof(message_arg) == 32);
static_assert(offsetof(message_arg, length) == 4);
static_assert(offsetof(message_arg, integer) == 8);
static_assert(offsetof(message_arg, real) == 16);
static_assert(offsetof(message_arg, text) == 24);

// ---- Statement tokens --------------------------------------------------------------------
// One token of a statement, as the host's tokenizer keeps it.
struct statement_token {
  std::uint8_t reserved_00[0x10];
  std::int16_t kind;               // 0x10
  std::uint8_t reserved_12[0x2A - 0x12];
  std::int16_t length;             // 0x2A characters at `text`
  std::uint8_t reserved_2c[4];
  const char* text;                // 0x30
};
static_assert(offsetof(statement_token, kind) == 0x10);
static_assert(offsetof(statement_token, length) == 0x2A);
static_assert(offsetof(statement_token, text) == 0x30);
static_assert(sizeof(statement_token) == 0x38);

constexpr std::int16_t token_kind_name = 1;
constexpr std::int16_t token_kind_quoted = 3;
constexpr std::int16_t token_kind_integer = 4;
constexpr std::int16_t token_kind_real = 5;
constexpr std::int16_t token_kind_equals = 22;
constexpr std::uint32_t token_numeric_mask = 0xF30;  // kinds 4, 5, 8, 9, 10, 11
constexpr bool token_kind_numeric(std::int32_t kind) {
  return kind >= 0 && kind < 32 && ((token_numeric_mask >> kind) & 1u) != 0;
}

// ---- Utility files -----------------------------------------------------------------------
// Request for file_create: a blank name asks the host to choose one; kind "UTILITY " makes a
// scratch file that goes when it is closed.
struct file_create_request {
  char name[32];       // blank: the host chooses
  char kind[8];        // "UTILITY "
  std::uint32_t flags; // 0x84000008 for the engine's scratch files
  std::uint32_t reserved;
};
static_assert(sizeof(file_create_request) == 48);
static_assert(offsetof(file_create_request, kind) == 32);
static_assert(offsetof(file_create_request, flags) == 40);

constexpr std::int64_t file_position_end = -2;  // file_seek: to the end of the file

// File information block filled by query_file_info.
struct file_info_block {
  std::int64_t size;           // 0  bytes (files)
  std::int64_t modified;       // 8  seconds since 1970 UTC
  std::uint8_t reserved_16[28];
  std::uint8_t attributes;     // 44 bit 0x02: directory; bit 0x01: regular file
  std::uint8_t reserved_45[19];
};
static_assert(sizeof(file_info_block) == 64);
static_assert(offsetof(file_info_block, attributes) == 44);
constexpr std::uint8_t file_attribute_file = 0x01;
constexpr std::uint8_t file_attribute_directory = 0x02;

// ---- Group 0: core services --------------------------------------------------------------
struct core_services {
  // kind 1: one text (length counts its NUL); kind 2: missing-routine report naming a routine
  // (text, length with NUL) and an engine (text2, length2 with NUL).
  std::int32_t (*write_log_message)(std::int32_t kind, const char* text, std::int32_t length,
                                    const char* text2, std::int32_t length2);
  std::int32_t (*upcase_text)(char* text, std::int64_t length);
  // Records a file reference for a path. `fileref` (8 characters, blank-padded) is in/out:
  // blank asks the host to choose a name, which it writes back.
  std::int32_t (*assign_fileref)(char* fileref, void* host_handle, const char* access_method,
                                 const char* path, std::int32_t path_length, std::int32_t options);
  std::int32_t (*transcode_text)(const char* text, std::int32_t length, char* out,
                                 std::int32_t out_size, std::int32_t* out_length);
  std::int32_t (*query_file_info)(std::int32_t reserved, const char* fileref, void* host_handle,
                                  std::int32_t info_size, std::int32_t flags, void* info);
  std::int32_t (*open_directory)(void** listing, const char* fileref, void* host_handle);
  // Answers 0x802 at the end. `name` has room for 260 bytes, `extension` for 16.
  std::int32_t (*next_directory_entry)(void* iteration_state, void* listing, char* name,
                                       std::int32_t* name_length, char* extension,
                                       std::int32_t mode, void* info);
  std::int32_t (*test_fileref)(const char* fileref, void* host_handle);  // 0: the file exists
  std::int32_t (*close_directory)(void* listing);
  // The shared registry: one per host process, its entries (a key and a word) seen by every
  // user of the process. The host serialises its own calls; the values are the callers'.
  std::int32_t (*registry_open)(void** registry);
  std::int32_t (*registry_set_entry)(void* registry, const char* key, std::int32_t key_length, void* value);
  std::int32_t (*registry_remove_entry)(void* registry, const char* key, std::int32_t key_length);
  std::int32_t (*registry_register_copy)(void* module_argument, void* copy_routine);
  // Loads the host extension named `component` (NUL-terminated) and answers its handle.
  std::int32_t (*registry_attach)(void* extension_object, const char* component, void** handle);
};

constexpr std::int32_t directory_iteration_state_size = 32;  // bytes of next_directory_entry's state
constexpr std::int32_t directory_extension_size = 16;

// ---- Group 1: text services --------------------------------------------------------------
struct text_services {
  std::int32_t (*compare_text)(const char* a, const char* b, std::int64_t length);  // 0 = equal
  std::int32_t (*sort_records)(void* records, std::int64_t count, std::int64_t width,
                               std::int32_t (*compare)(const void*, const void*));
};

// ---- Group 39: runtime services ----------------------------------------------------------
struct runtime_services {
  memory_pool* (*create_pool)(std::int64_t initial_size, std::uint32_t kind);  // null on failure
  std::int32_t (*destroy_pool)(memory_pool* pool);
  memory_pool* (*task_pool)();
  std::int32_t (*issue_message)(std::int32_t table, std::int32_t number, const message_arg* args,
                                std::int32_t count);
  // Fills `buffer` (room for `size` bytes, NUL included) from `format`; "%*s" takes a text
  // argument (its length and characters), "%i" an integer. Answers the characters written.
  std::int32_t (*format_text)(char* buffer, std::int32_t size, const char* format,
                              const message_arg* args, std::int32_t count);
  std::int32_t (*report_io_error)(std::int32_t code);
  std::int32_t (*report_no_memory)(std::int64_t size);
  std::int32_t (*lookup_format)(const char* name, std::int32_t length, void** format_handle,
                                std::int32_t* width, std::int32_t* decimals);
  // Answers 0 and the option's value when the system option is set, nonzero when unset. The
  // name system_option_changes_name asks for a count of the changes of system options (below).
  std::int32_t (*get_system_option)(const char* name, char* value, std::int32_t size,
                                    std::int32_t* length);
  // 0 and the entry's word, or status_entry_absent.
  std::int32_t (*registry_find)(void* registry, const char* key, std::int32_t key_length, void** value);
  // 0, or status_entry_exists (the entry is left as it was) when another caller added it first.
  std::int32_t (*registry_add)(void* registry, const char* key, std::int32_t key_length, void* value);
};

// The read-only system option whose value, in decimal digits, counts every setting and
// clearing of any system option since the host started; the count grows after the new value is
// in place. A caller that keeps what it read of an option and the count it read first knows,
// while the count stays the same, that the option has not changed. A host that keeps no count
// answers the name as unset, and the caller reads the option itself.
constexpr char system_option_changes_name[] = "_OPTCHANGES_";
constexpr std::int32_t system_option_changes_size = 24;  // room for 20 digits and a NUL

// ---- Group 40: statement services --------------------------------------------------------
struct statement_services {
  statement_token* (*first_token)(void* statement);
  statement_token* (*next_token)(void* statement);
  // Copies a quoted token's content, without its quotes, into `buffer`; answers its length.
  std::int32_t (*token_text)(const statement_token* token, char* buffer, std::int32_t size);
  std::int32_t (*token_value)(const statement_token* token, double* value);
  std::int32_t (*date_to_mdy)(double date, std::int32_t* month, std::int32_t* day, std::int32_t* year);
  // Answers 0 and the date, or nonzero and the missing value for an impossible date.
  std::int32_t (*mdy_to_date)(std::int32_t month, std::int32_t day, std::int32_t year, double* date);
};

// ---- Group 48: library services ----------------------------------------------------------
struct library_services {
  // Answers the host library record for a library handle, or null.
  void* (*find_library)(void* library_handle, void* host_library_record, std::int32_t mode);
  // Describes variable `number` (1-based) of an open data set into a variable_description.
  std::int32_t (*describe_variable)(void* data_set, std::int32_t number, void* descriptor);
  std::int32_t (*fetch_observation)(void* data_set, void* record);  // 2049 at the end
  std::int32_t (*file_create)(void** file, const file_create_request* request);
  std::int32_t (*file_close)(void* file, std::int32_t mode);
  std::int32_t (*file_seek)(void* file, std::int64_t position);
  // Answers 0, or 0x801 at the end of the file (nothing read), or an error.
  std::int32_t (*file_read)(void* file, void* buffer, std::int64_t size);
  std::int32_t (*file_write)(void* file, const void* buffer, std::int64_t size);
  std::int32_t (*file_tell)(void* file, std::int64_t* position);  // 0x801 at the end of the file
};

// ---- Group 164: date services ------------------------------------------------------------
// Dates count days from 1 January 1960; an impossible date answers the missing value.
struct date_services {
  double (*date_today)();
  double (*date_mdy)(std::int32_t month, std::int32_t day, std::int32_t year);
  double (*datetime_dhms)(double date, std::int32_t hours, std::int32_t minutes, double seconds);
  double (*date_yyq)(std::int32_t year, std::int32_t quarter);
  std::int32_t (*date_weekday)(double date);  // 1 Sunday ... 7 Saturday; 0 for a missing date
  double (*time_part)(double datetime);       // seconds after midnight
};

// ---- Group 206: diagnostic services ------------------------------------------------------
struct diagnostic_services {
  // Formats `format` ("%i" takes `argument`) and writes it to the log as an internal error.
  std::int32_t (*report_internal_error)(const char* format, std::int64_t argument);
  std::int32_t (*pool_memory_limit)(memory_pool* pool, std::int64_t* limit);
};

// ---- Group 212: data set services --------------------------------------------------------
// What ds_get_info answers about an open data set. The block is the host's; ds_free_info
// gives it back.
struct data_set_info {
  std::int64_t observation_count;  // 0
  std::int32_t variable_count;     // 8
  std::int32_t reserved;           // 12
};
static_assert(sizeof(data_set_info) == 16);
static_assert(offsetof(data_set_info, variable_count) == 8);

// One variable of a data set as describe_variable fills it (the caller's block). Texts are
// blank-padded; a format name length of 0 means the variable has no display format, a width
// of 0 that the format gives none.
constexpr std::int32_t data_set_name_size = 32;
struct variable_description {
  char name[data_set_name_size];         // 0
  std::int32_t name_length;              // 32
  std::int32_t type;                     // 36 1 numeric, 2 character
  std::int32_t length;                   // 40 bytes of a value
  std::int32_t format_width;             // 44
  std::int32_t format_decimals;          // 48
  std::int32_t format_name_length;       // 52
  char format_name[data_set_name_size];  // 56
};
static_assert(sizeof(variable_description) == 88);
static_assert(offsetof(variable_description, name_length) == 32);
static_assert(offsetof(variable_description, type) == 36);
static_assert(offsetof(variable_description, format_width) == 44);
static_assert(offsetof(variable_description, format_decimals) == 48);
static_assert(offsetof(variable_description, format_name_length) == 52);
static_assert(offsetof(variable_description, format_name) == 56);
constexpr std::int32_t variable_type_number = 1;
constexpr std::int32_t variable_type_text = 2;

struct data_set_services {
  // Opens libref.member for reading (an empty libref: the work library).
  std::int32_t (*ds_open)(const char* libref, std::int32_t libref_length, const char* member,
                          std::int32_t member_length, void** data_set);
  std::int32_t (*ds_get_info)(void* data_set, void** info);  // a data_set_info
  // The 1-based number of a variable, its name compared without regard to case.
  std::int32_t (*ds_find_variable)(void* info, const char* name, std::int32_t length, std::int32_t* number);
  // The value of a numeric variable in the observation that ds_read_next made current.
  std::int32_t (*ds_variable_value)(void* data_set, std::int32_t number, double* value);
  std::int32_t (*ds_read_next)(void* data_set);  // 0x801 at the end
  std::int32_t (*ds_rewind)(void* data_set);
  std::int32_t (*ds_sort_info)(void* info, void** sort);
  std::int32_t (*ds_end_read)(void* data_set);
  std::int32_t (*ds_free_info)(void* info);
  std::int32_t (*ds_release)(void* data_set);
  std::int32_t (*ds_close)(void* data_set);
};

// The group table type of each group number, for the wrappers.
template <int Group> struct group_table;
template <> struct group_table<group_core> { using type = core_services; };
template <> struct group_table<group_text> { using type = text_services; };
template <> struct group_table<group_runtime> { using type = runtime_services; };
template <> struct group_table<group_statement> { using type = statement_services; };
template <> struct group_table<group_library> { using type = library_services; };
template <> struct group_table<group_date> { using type = date_services; };
template <> struct group_table<group_diagnostic> { using type = diagnostic_services; };
template <> struct group_table<group_data_set> { using type = data_set_services; };

}  // namespace tsdlx
// clang-format on
