// The process's scratch directory: where the host stand-in keeps the utility files that live on
// disk. Each process has a directory of its own under the system's temporary directory, named
//   tsdlx-scratch-<process id>-<identity token>
// where the token tells this process from a later one that is given the same id (on Linux the
// process's start time since boot and the boot's id; on Windows the process's creation time).
// The directory is made when the first file on disk is wanted, files in it are created
// exclusively (never truncating another's), and it is removed with the last file in it, when
// the process ends, and on SIGINT or SIGTERM when the
// handlers of remove_scratch_on_signals are in place. A forked child gets a directory and a
// file counter of its own at its first file and never removes its parent's directory.
//
// A directory of this form left by a process that no longer exists (killed, or crashed) is
// removed by the next process that makes its own directory, or by remove_stale_scratch. Only
// directories that are recognisably ours are touched: the exact name form, a real directory
// (never a symbolic link), owned by this user, whose process is gone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace standin {

// The id of this process: read once and kept, and read anew in a forked child (a fork handler
// forgets the kept one), so a call costs no system call.
std::int64_t current_process_id();

// The name this process's scratch directory has (without the parent directory).
std::string scratch_directory_name();

// Creates a new file in this process's scratch directory (making the directory first when
// needed), exclusively, readable and writable by this user only and not inherited by programs
// the process runs. Answers the open descriptor and sets *path, or answers -1.
int create_scratch_file(std::filesystem::path* path);

// Forgets one file created by create_scratch_file in this process (after it was removed).
void scratch_file_released();

// Removes this process's scratch directory when no file made in it is still in use.
void release_scratch_directory_if_unused();

// Removes the scratch directories under `base` (by default the system's temporary directory)
// whose processes no longer exist. Answers how many were removed.
int remove_stale_scratch(const std::filesystem::path& base = {});

// Whether the process that a scratch directory's name stands for still exists (false also for
// a name not of the form). Exposed for tests.
bool scratch_owner_alive(const std::string& directory_name);

// Installs handlers of SIGINT and SIGTERM that remove this process's scratch directory and
// then hand the signal on to the handling that was there before: the default action (the
// process ends as it would have), or the earlier handler, called as it was (the process may go
// on: its open files keep working and the next file makes the directory again). An ignored
// signal stays ignored. The handlers put themselves back in front whenever the directory is
// made, should the program have installed a handler of its own since. A no-op where there are
// no such signals.
void remove_scratch_on_signals();

// What a program that uses the stand-in as its host sets up at start: the stale directories
// are swept, utility files live in memory up to `memory_limit` bytes per host (0 keeps them on
// disk), and with `signals` the handlers of remove_scratch_on_signals are installed. The
// environment variable TSDLX_SCRATCH_MEMORY (bytes, or with K, M or G) overrides the limit;
// 0 keeps every utility file on disk.
struct scratch_setup {
  std::int64_t memory_limit = 0;
  bool signals = false;
};
void prepare_scratch_files(const scratch_setup& setup);

// The memory limit that new hosts give their utility files (set by prepare_scratch_files).
std::int64_t default_utility_memory_limit();

// The memory limit a command-line tool or the Python package gives its utility files.
constexpr std::int64_t program_utility_memory_limit = std::int64_t{256} << 20;

}  // namespace standin
