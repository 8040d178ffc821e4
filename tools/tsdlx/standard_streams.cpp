#include "tools/tsdlx/standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "tools/tsdlx/session.h"

namespace tsdlx_cli {
namespace {

int output_error = 0;  // errno of the first failed write to standard output

}  // namespace

void open_standard_descriptors() {
#ifndef _WIN32
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Standard input opened for writing and the outputs for reading: any use of them fails.
    const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
#endif
}

void note_write_failure(std::FILE* out) {
  if (out == stdout && output_error == 0) output_error = errno != 0 ? errno : EIO;
}

bool standard_output_failed() {
  if (!std::ferror(stdout)) return false;
  if (output_error == 0) output_error = errno != 0 ? errno : EIO;
  return true;
}

int finish_standard_output(int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (!flushed && output_error == 0) output_error = errno != 0 ? errno : EIO;
  if (!standard_output_failed() && flushed) return status;
  if (output_error != EPIPE) {
    std::fprintf(stderr, "tsdlx: standard output cannot be written: %s\n", std::strerror(output_error));
    std::fflush(stderr);
  }
  return status == exit_success ? exit_failure : status;
}

}  // namespace tsdlx_cli
