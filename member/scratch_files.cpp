// The member's scratch files: creating them, appending columns to the column file, and
// transposing the column file into the observation file.
#include "member/scratch_files.h"

#include <cstring>

#include "host/services.h"
#include "library/library_state.h"
#include "text/string_kit.h"

namespace tsdlx {
namespace {

constexpr std::uint32_t utility_file_flags = 0x84000008u;
constexpr char utility_kind[] = "UTILITY ";
constexpr std::uint32_t end_of_file_mask = 0x803FFFFFu;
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
  if (result < 0) {
    *file = nullptr;
    report_io_error(result);
    return 2;
  }
  return 0;
}

bool is_end_of_file(std::int32_t result) {
  return (static_cast<std::uint32_t>(result) & end_of_file_mask) == static_cast<std::uint32_t>(status_no_more);
}

}  // namespace

std::int32_t create_scratch_files(void** column_file, void** observation_file) {
  if (!column_file || !observation_file) return 1;
  if (create_utility_file(column_file) != 0) return 2;
  if (create_utility_file(observation_file) != 0) return 2;
  return 0;
}

std::int32_t write_column(void* column_file, std::int32_t count, const double* values) {
  if (count < 1 || !column_file || !values) return 1;
  const std::int32_t result = file_write(column_file, values, static_cast<std::int64_t>(count) * 8);
  if (result != 0) {
    report_io_error(result);
    return 2;
  }
  return 0;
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
    if (result == 0 || final) slot = nullptr;
    if (result != 0) {
      answer = result;
      if (final) report_io_error(result);
    }
  }
  return answer;
}

void strided_copy(double* destination, std::int32_t step, const double* source, std::int32_t n) {
  for (std::int32_t k = 0; k < n; ++k) destination[static_cast<std::int64_t>(k) * step] = source[k];
}

std::int32_t transpose_columns(void* column_file, void* observation_file, std::int32_t ncols,
                               std::int32_t nrows) {
  if (ncols < 1 || nrows < 1 || !column_file || !observation_file) return 5;

  // The records go after whatever the observation file holds already (nothing, normally).
  std::int32_t result = file_seek(observation_file, 0);
  if (result == 0) result = file_seek(observation_file, file_position_end);
  if (result != 0) {
    report_io_error(result);
    return 4;
  }

  memory_pool* pool = context_task_pool();
  const std::int64_t column_bytes = static_cast<std::int64_t>(nrows) * 8;
  auto* column = static_cast<double*>(pool_allocate(pool, column_bytes, pool_flags_task_4));
  if (!column) {
    report_no_memory(column_bytes);
    return 3;
  }

  // As many whole records as fit in the chunk size, at least one, at most all of them.
  const std::int64_t record_bytes = static_cast<std::int64_t>(ncols) * 8;
  const std::int64_t total_bytes = static_cast<std::int64_t>(nrows) * record_bytes;
  const std::int64_t room = transpose_chunk_bytes > record_bytes ? transpose_chunk_bytes : record_bytes;
  const std::int64_t fit = (total_bytes < room ? total_bytes : room) / record_bytes;
  const std::int32_t rows_per_chunk = static_cast<std::int32_t>(fit < nrows ? fit : nrows);
  const std::int64_t chunk_bytes = static_cast<std::int64_t>(rows_per_chunk) * record_bytes;
  auto* chunk = static_cast<double*>(pool_allocate(pool, chunk_bytes, pool_flags_task_4));
  if (!chunk) {
    report_no_memory(chunk_bytes);
    pool_free(pool, column, column_bytes, pool_flags_task_4);
    return 3;
  }

  std::int32_t failure = 0;
  for (std::int64_t first_row = 0; first_row < nrows && failure == 0; first_row += rows_per_chunk) {
    const auto rows = static_cast<std::int32_t>(rows_per_chunk < nrows - first_row ? rows_per_chunk : nrows - first_row);
    result = file_seek(column_file, 0);
    if (result != 0) {
      report_io_error(result);
      failure = 4;
      break;
    }
    for (std::int32_t j = 0; j < ncols; ++j) {
      result = file_read(column_file, column, column_bytes);
      if (result != 0) {
        report_io_error(result);
        failure = is_end_of_file(result) ? 2 : 4;
        break;
      }
      strided_copy(chunk + j, ncols, column + first_row, rows);
    }
    if (failure != 0) break;
    result = file_write(observation_file, chunk, static_cast<std::int64_t>(rows) * record_bytes);
    if (result != 0) {
      report_io_error(result);
      failure = 4;
    }
  }

  pool_free(pool, chunk, chunk_bytes, pool_flags_task_4);
  pool_free(pool, column, column_bytes, pool_flags_task_4);
  if (failure != 0) return failure;

  // The observation file is read from its start; the column file, read to its end, stays there.
  result = file_seek(observation_file, 0);
  if (result == 0) result = file_seek(column_file, 0);
  if (result == 0) result = file_seek(column_file, file_position_end);
  if (result != 0) {
    report_io_error(result);
    return 4;
  }
  return 0;
}

}  // namespace tsdlx
