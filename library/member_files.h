// The databases of a library directory and the member names they go by.
//
// A database is a regular file with the extension DAT whose index file (the same name with
// the extension ".idx", also a regular file) the host confirms. Its member name is its file
// name cut to eight characters and upper-cased. Two files can give the same member name (a
// long name cut, or names that differ only in case): the first of them in byte order of the
// file names is the member, in a listing and when the member is opened by name, so that
// every listed member opens by its listed name.
//
// What a walk of the directory learned is kept with the library (the member file index, in
// the engine pool, from the first walk to deassign), so that opening a member by name and the
// member-existence check cost no walk while the directory stays as it was. The index notes the
// directory's modification time before its walk; a later time means the directory changed,
// and the next question walks it again. A change within the same second as the walk leaves
// the time as it was, so while the directory's last change is recent (on the date of the walk
// or the day before, by the host's date) a member found is confirmed by its own two files and
// a name not found walks again.
#pragma once

#include <cstdint>

#include "engine/library_state.h"

namespace tsdlx {

constexpr std::int32_t member_name_width = 8;

// How many bytes of a file name (NUL-terminated) its member name takes: at most eight, and
// never the first bytes of a multi-byte UTF-8 character without the rest of it.
std::int32_t member_name_length_of(const char* file);

// Lists the library directory's databases into a fresh member list, one node per member
// name, in byte order of the file names, and keeps the member file index of the walk.
// `directory` is the library directory's path (as member records hold it), or null. Entries
// that look like databases but are not regular files are passed over with a note; a file
// whose member name an earlier file already has is passed over with a warning naming both.
// Answers 0 (also for an empty directory), 0x80000803 when memory runs out (message 50),
// 0x80403808 when the directory cannot be listed (message 8).
std::int32_t list_member_files(library_state* state, const char* directory);

// Finds the database of the member `name` (its first `length` characters, at most 8, in any
// case), from the member file index when the directory has not changed since its walk.
// `directory` is as for list_member_files. Answers 0 with *file set to the file name without
// extension (NUL-terminated, a work pool block the caller frees with
// pool_free(work_pool(), file, -1, 4)); 0x00403809 when no database goes by that name;
// 0x80000803 when memory runs out; 0x80403808 when the directory cannot be listed.
std::int32_t find_member_file(library_state* state, const char* directory, const char* name, std::int32_t length,
                              char** file);

// Whether the library holds the member the host's member query names (type "DATA"): from the
// member file index when the directory has not changed since its walk. Answers 0 when it
// exists, 0x00403809 when not.
std::int32_t member_exists(void* library_state, void* member_query);

// Frees the library's member file index (engine pool); a null state or index is accepted.
void member_file_index_release(library_state* state);

}  // namespace tsdlx
