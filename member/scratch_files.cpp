// The member's scratch files: creating them, writing and reading blocks of them, positioning
// and closing them.
#include "member/scratch_files.h"

#include <cstring>

#include "host/services.h"
#include "host/status.h"
#include "engine/library_state.h"

namespace tsdlx {
namespace {

// Turns the host's utility-file services into the scratch codes the record builder works with,
// passing the host's own result to report_io_error on the way. Blocks are appended where a file
// stands, and come back through a seek to a position noted at the append. start_records must
// therefore put the observation file at its end before records are appended, and
// position_for_reading comes after the last one. A handle that will not close moves to the
// library's unclosed_files, which close_unclosed_files works through.
constexpr std::uint32_t utility_file_flags = 0x84000008u;
constexpr char utility_kind[] = "UTILITY ";
constexpr std::int32_t scratch_close_mode = 512;

// Creates one utility file into *file. The handle stays null unless the host made the file,
// so that closing the member never meets a handle the host did not give out.
std::int32_t create_utility_file(void** file) {
  file_create_request request;
  std::memset(&request, 0, sizeof request);
  std::memset(request.name, ' ', sizeof request.name);
  std::memcpy(request.kind, utility_kind, sizeof request.kind);
  request.flags = utility_file_flags;
  *file = nullptr;
  const std::int32_t result = file_create(file, &request);
  // Only a negative result counts as failure here, while writes and seeks below fail on anything
  // but 0; a positive result keeps the handle.
  if (result < 0) {
    *file = nullptr;
    report_io_error(result);
    return scratch_write_failed;
  }
  return scratch_done;
}

std::int32_t io_failure(std::int32_t result) {
  report_io_error(result);
  return scratch_file_failed;
}

}  // namespace

std::int32_t create_scratch_files(void** column_file, void** observation_file) {
  if (!column_file || !observation_file) return scratch_refused;
  if (create_utility_file(column_file) != scratch_done) return scratch_write_failed;
  // When this second creation fails, the column file stays open in *column_file and is still the
  // caller's to close.
  if (create_utility_file(observation_file) != scratch_done) return scratch_write_failed;
  return scratch_done;
}

std::int32_t write_column(void* column_file, std::int32_t count, const double* values) {
  if (count < 1 || !column_file || !values) return scratch_refused;
  // The count is widened before multiplying: 300,000,000 doubles make 2,400,000,000 bytes, more
  // than 32 signed bits hold.
  const std::int32_t result = file_write(column_file, values, static_cast<std::int64_t>(count) * 8);
  if (result != 0) {
    report_io_error(result);
    return scratch_write_failed;
  }
  return scratch_done;
}

std::int32_t append_block(void* file, const void* data, std::int64_t bytes, std::int64_t* position) {
  // Must come before the write, which moves the file past the block. Blocks never sought again,
  // such as finished records, pass null.
  if (position) {
    // At the end of the file, where an append stands, file_tell answers 0x801 with the position.
    const std::int32_t told = file_tell(file, position);
    if (told != 0 && told != status_no_more) return io_failure(told);
  }
  const std::int32_t result = file_write(file, data, bytes);
  return result == 0 ? scratch_done : io_failure(result);
}

std::int32_t read_block(void* file, std::int64_t position, void* data, std::int64_t bytes) {
  std::int32_t result = file_seek(file, position);
  if (result != 0) return io_failure(result);
  result = file_read(file, data, bytes);
  if (result == 0) return scratch_done;
  report_io_error(result);
  return is_end_of_file(result) ? scratch_ended_early : scratch_file_failed;
}

std::int32_t start_records(void* observation_file) {
  std::int32_t result = file_seek(observation_file, 0);
  if (result == 0) result = file_seek(observation_file, file_position_end);
  return result == 0 ? scratch_done : io_failure(result);
}

std::int32_t position_for_reading(void* column_file, void* observation_file) {
  // The first seek that fails stops the rest, so its result is the one reported.
  std::int32_t result = file_seek(observation_file, 0);
  if (result == 0) result = file_seek(column_file, 0);
  if (result == 0) result = file_seek(column_file, file_position_end);
  return result == 0 ? scratch_done : io_failure(result);
}

std::int32_t close_scratch_file(library_state* library, void** file) {
  if (!file || !*file) return 0;
  const std::int32_t result = file_close(*file, scratch_close_mode);
  if (result == 0) {
    *file = nullptr;
    return 0;
  }
  report_io_error(result);
  if (library) {
    // The first empty slot takes the handle over. The failure is still returned then, so *file,
    // not the answer, tells whether the caller still owns it.
    for (void*& slot : library->unclosed_files) {
      if (!slot) {
        slot = *file;
        *file = nullptr;
        break;
      }
    }
  }
  return result;
}

std::int32_t close_unclosed_files(library_state* library, bool final) {
  if (!library) return 0;
  std::int32_t answer = 0;
  for (void*& slot : library->unclosed_files) {
    if (!slot) continue;
    const std::int32_t result = file_close(slot, scratch_close_mode);
    // Without final, a failing handle stays in its slot for the next call and is not reported
    // here.
    if (result == 0 || final) slot = nullptr;
    if (result != 0) {
      answer = result;
      if (final) report_io_error(result);
    }
  }
  return answer;
}

}  // namespace tsdlx
