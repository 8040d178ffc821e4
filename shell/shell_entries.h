// The shell's host entries and the helpers they share. Only the shell's own files include this.
#pragma once

#include <cstdint>

#include "shell/shell_records.h"

namespace tsdlx {

// ---- Library entries ---------------------------------------------------------------------
std::int32_t shell_terminate(shell_record* shell, void* a, void* b);
std::int32_t shell_assign_library(shell_record* shell, host_library_record* library, void* ignored, char** path,
                                  std::int32_t* path_length, library_entry* entry, std::int32_t* assign_flags);
std::int32_t shell_deassign_library(shell_record* shell, host_library_record* library);
std::int32_t shell_library_option(shell_record* shell, host_library_record* library, void* statement,
                                  std::int32_t* count, library_entry** entry_out);
std::int32_t shell_end_directory(directory_handle* handle, std::int32_t close_code);
std::int32_t shell_begin_directory(shell_record* shell, directory_request* request);
std::int32_t shell_next_directory_member(directory_handle* handle, member_name_field* name, char* type);
std::int32_t shell_member_exists(shell_record* shell, member_query* query);

// ---- Member entries ----------------------------------------------------------------------
std::int32_t shell_close_member(host_member_handle* handle, std::int32_t close_code);
std::int32_t shell_open_member(shell_record* shell, host_member_handle* handle, open_request* request);
std::int32_t shell_reopen_member(host_member_handle* handle, std::int32_t open_mode);
std::int32_t shell_describe_variables(host_member_handle* handle, variable_filter filter, void* context);
std::int32_t shell_member_attribute(host_member_handle* handle, std::int32_t item, void* value);

// ---- Observation entries -----------------------------------------------------------------
std::int32_t shell_read_observation(observation_request* request);
std::int32_t shell_position_member(observation_request* request);
std::int32_t shell_note_position(observation_request* request);
std::int32_t shell_rewind_member(host_member_handle* handle, std::int32_t* record_length);
std::int32_t shell_record_buffer(host_member_handle* handle);
std::int32_t shell_observation_write(observation_request* request);

// ---- Shared helpers ----------------------------------------------------------------------
// Entry lookup by libref (8 bytes) and library handle; find also asks the host to resolve the
// handle. Null when there is none (or, for find_or_create, when memory runs out).
library_entry* find_library_entry(shell_record* shell, const char* libref, void* handle);
library_entry* find_or_create_library_entry(shell_record* shell, const char* libref, void* handle);
// Unlinks and frees one entry with its path and option nodes; a null entry is ignored.
void remove_library_entry(shell_record* shell, library_entry* entry);
// remove by the exact key (no host lookup).
void remove_library_entry_by_key(shell_record* shell, const char* libref, void* handle);
void* entry_library_handle(const library_entry* entry);

// Makes a member record with its attribute record and message area from `pool` and attaches
// it to the entry; null when memory runs out (nothing is left allocated).
member_record* make_member_record(shell_record* shell, library_entry* entry, memory_pool* pool);
// Frees what make_member_record made.
void free_member_record(member_record* member, memory_pool* pool);

// Ends the library's listing, if one is under way: its member record is closed (ENGCLS close
// mode 5, which also forgets the member list) and freed, and the listing state becomes idle.
void finish_listing(shell_record* shell, library_entry* entry);
// Ends the entry's listing, releases its library state and removes the entry.
void release_library(shell_record* shell, library_entry* entry);
// Releases a library deassigned while members were open, once none of them is open.
void release_detached_library(shell_record* shell, library_entry* entry);

// Writes the member's engine message (or the fallback text) to the log.
void engine_message_fallback(member_record* member);
// The fallback text and its length with the NUL.
constexpr char engine_fallback_text[] = "Engine did not provide proper error message.";
constexpr std::int32_t engine_fallback_length = sizeof engine_fallback_text;
static_assert(engine_fallback_length == 45);

// Calls ENGNOT, or reports it missing; then extension routine B when the shell has one.
std::int32_t note_member(shell_record* shell, member_record* member, observation_request* request);

constexpr std::int32_t format_buffer_size = 512;
// Open request mode of ENGOPN that opens the member the record names.
constexpr std::int32_t open_by_name = 0;
constexpr char refused_name_format[] =
    "%1zThe member name '%*s' is not a plain member name: a member is named without path separators, "
    "\"..\" or control characters, in at most 32 characters.";
constexpr std::int32_t listing_close_code = 55;
// The host close codes the shell passes to ENGCLS around a reopen: before the member is
// opened again, and when its new description failed.
constexpr std::int32_t reopen_close_code = 5;
constexpr std::int32_t failed_reopen_close_code = 0;

}  // namespace tsdlx
