// The file-system questions of the host stand-in's file services, one platform file each
// (file_system_posix.cpp, file_system_windows.cpp): what a path is, and what a directory holds.
// Each answers with as few questions to the operating system as the platform allows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/service_groups.h"

namespace standin {

// One entry of a directory: its file name and what the listing learned about it. `complete`
// says whether the size and modification time are known too; the kind (the attributes) is
// always known.
struct listed_entry {
  std::string file_name;
  tsdlx::file_info_block info{};
  bool complete = false;
};

// Fills `info` for whatever is at `path` (links followed) with one question to the operating
// system; answers false when nothing is there.
bool query_path(const std::filesystem::path& path, tsdlx::file_info_block& info);

// Lists the directory `path` (without "." and ".."), in the order the system gives. An entry
// whose directory entry tells its kind costs no further question; any other entry (a link, a
// file system that does not say) costs one, counted in `queries`. Answers false when the
// directory cannot be read to its end.
bool list_directory(const std::filesystem::path& path, std::vector<listed_entry>& entries, std::uint64_t& queries);

}  // namespace standin
