// Status codes answered by the engine routines, the shell entries and the host services.
// One name per code; 0 is success, the top bit marks an error, a few positive codes
// report success with information.
#pragma once

#include <cstdint>

namespace tsdlx {

using status = std::int32_t;

constexpr status status_ok = 0;

// Engine codes.
constexpr status status_no_memory = static_cast<status>(0x80000803u);
constexpr status status_engine_message = static_cast<status>(0x80000805u);  // text in the member's message area
constexpr status status_unusable_path = static_cast<status>(0x80403808u);   // library path or database unusable
constexpr status status_no_series = static_cast<status>(0x80403809u);
constexpr status status_no_usable_series = static_cast<status>(0x8041F828u);
constexpr status status_output_refused = static_cast<status>(0x80403828u);  // open for output or update
constexpr status status_not_a_directory = 0x00403808;                       // LIBNAME path is not a directory
constexpr status status_member_absent = 0x00403809;                         // member exists: no such member
constexpr status status_bad_point = static_cast<status>(0x8041F80Bu);       // ENGPNT: unknown request code
constexpr status status_no_previous = 0x1C801;                              // ENGPNT 'p': no previous record

// Shell codes.
constexpr status status_unsupported = static_cast<status>(0x8001F84Fu);
constexpr status status_bad_mode = static_cast<status>(0x8041F80Fu);
constexpr status status_assign_refused = static_cast<status>(0x80403806u);
constexpr status status_library_unassigned = static_cast<status>(0x80403811u);
constexpr status status_empty_path = static_cast<status>(0x80403814u);
constexpr status status_option_syntax = static_cast<status>(0x8000080Bu);
constexpr status status_path_library_unknown = static_cast<status>(0x80001004u);
constexpr status status_lookup_failed = static_cast<status>(0x8001C80Bu);  // custom interval: lookup or registry

// Success with information.
constexpr status status_directory_begun = 0x380A;  // begin directory
constexpr status status_described = 0x1F877;       // describe variables
constexpr status status_no_more = 0x801;           // no further member, observation or file data
constexpr status status_directory_end = 0x802;     // next_directory_entry: listing exhausted

// Host codes of the shared registry and the data set services.
constexpr status status_entry_absent = 0x1C80B;                            // registry_find, cache find: no such key
constexpr status status_entry_exists = 0x1C80C;                            // registry_add: the key is taken
constexpr status status_ds_no_library = static_cast<status>(0x80001810u);  // the libref is not assigned
constexpr status status_ds_not_found = static_cast<status>(0x80001811u);   // no such member in the library
constexpr status status_ds_bad_name =
    static_cast<status>(0x80001812u);  // a libref or member name that is not a plain name
constexpr status status_ds_bad_header = static_cast<status>(0x80001813u);   // the data set's header cannot be read
constexpr status status_ds_bad_value = static_cast<status>(0x80001814u);    // a value that does not fit its variable
constexpr status status_ds_no_variable = static_cast<status>(0x80001815u);  // no variable of that name or number
constexpr status status_ds_not_numeric =
    static_cast<status>(0x80001816u);  // a numeric value asked of a character variable
constexpr status status_ds_no_observation =
    static_cast<status>(0x80001817u);  // a value asked with no current observation
constexpr status status_ds_bad_handle =
    static_cast<status>(0x80001818u);  // not a data set or information handle of this host

// Answer of a host service that the host stand-in does not (yet) provide: a loud failure.
constexpr status status_service_missing = static_cast<status>(0x8FFF0001u);

constexpr bool is_error(status code) { return code < 0; }

// A file service's answer that says the file ended: status_no_more in any of the host's
// severity and facility forms (the bits outside the mask are ignored).
constexpr std::uint32_t end_of_file_mask = 0x803FFFFFu;
constexpr bool is_end_of_file(status code) {
  return (static_cast<std::uint32_t>(code) & end_of_file_mask) == static_cast<std::uint32_t>(status_no_more);
}

}  // namespace tsdlx
