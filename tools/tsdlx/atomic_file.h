// A file written whole or not at all: the data goes to a temporary file next to the target,
// which is flushed to the disk and renamed onto the target only when everything was written.
// A failure, or a run interrupted by SIGINT or SIGTERM, leaves the target as it was and no
// temporary file behind: the handlers remove the temporary file and then hand the signal on
// to the handling that was in place before them (the host stand-in's, which removes the
// process's scratch directory, or the default action).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace tsdlx_cli {

class atomic_file {
 public:
  atomic_file() = default;
  ~atomic_file();  // removes the temporary file unless committed
  atomic_file(const atomic_file&) = delete;
  atomic_file& operator=(const atomic_file&) = delete;

  // Creates the temporary file for `target`. False with the reason in `error`.
  bool open(const std::filesystem::path& target, std::string& error);
  std::FILE* stream() const { return stream_; }
  // Flushes, syncs and closes the temporary file and renames it onto the target. False, with
  // the temporary file removed and the reason in `error`, when any of that fails.
  bool commit(std::string& error);
  // Drops what was written.
  void discard();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::FILE* stream_ = nullptr;
};

}  // namespace tsdlx_cli
