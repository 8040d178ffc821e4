// The member's scratch files: creating them, appending columns to the column file, and
// transposing the column file into the observation file a chunk of records at a time.
#include "member/scratch_files.h"

#include <cstring>

#include "host/services.h"
#include "host/status.h"
#include "engine/library_state.h"
#include "text/string_kit.h"

namespace tsdlx {
namespace {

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
  if (result < 0) {
    *file = nullptr;
    report_io_error(result);
    return 2;
  }
  return 0;
}

// A failed read of the column file: 2 when it ended early, else 4.
std::int32_t read_failure(std::int32_t result) {
  report_io_error(result);
  return is_end_of_file(result) ? 2 : 4;
}

std::int32_t io_failure(std::int32_t result) {
  report_io_error(result);
  return 4;
}

// The records go after whatever the observation file holds already (nothing, normally).
std::int32_t position_for_append(void* observation_file) {
  std::int32_t result = file_seek(observation_file, 0);
  if (result == 0) result = file_seek(observation_file, file_position_end);
  return result == 0 ? 0 : io_failure(result);
}

// The areas of a transposition: a group of column pieces of a chunk (and, for the first pass
// over a column file written whole, a slot for the pieces it reads only to pass them), and the
// chunk's records.
struct transpose_areas {
  double* group = nullptr;
  double* chunk = nullptr;
  std::int64_t group_bytes = 0;
  std::int64_t chunk_bytes = 0;
  std::int32_t stride = 0;  // doubles per piece slot
  std::int32_t width = 0;   // columns per group

  // Answers 0, or 3 after report_no_memory.
  std::int32_t take(std::int32_t columns, std::int32_t rows_per_chunk, bool passing_slot) {
    memory_pool* pool = context_task_pool();
    stride = rows_per_chunk;
    width = group_width(columns, rows_per_chunk);
    group_bytes = static_cast<std::int64_t>(width + (passing_slot ? 1 : 0)) * rows_per_chunk * 8;
    group = static_cast<double*>(pool_allocate(pool, group_bytes, pool_flags_task_unsized));
    if (!group) {
      report_no_memory(group_bytes);
      return 3;
    }
    chunk_bytes = static_cast<std::int64_t>(rows_per_chunk) * columns * 8;
    chunk = static_cast<double*>(pool_allocate(pool, chunk_bytes, pool_flags_task_unsized));
    if (!chunk) {
      report_no_memory(chunk_bytes);
      release();
      return 3;
    }
    return 0;
  }
  double* slot(std::int32_t index) const { return group + static_cast<std::int64_t>(index) * stride; }
  void release() {
    memory_pool* pool = context_task_pool();
    if (chunk) pool_free(pool, chunk, chunk_bytes, pool_flags_task_unsized);
    if (group) pool_free(pool, group, group_bytes, pool_flags_task_unsized);
    chunk = group = nullptr;
  }
};

// Rows of chunk `chunk` of the plan.
std::int32_t rows_in_chunk(const chunk_plan& plan, std::int32_t chunk) {
  const std::int64_t first = static_cast<std::int64_t>(chunk) * plan.rows_per_chunk;
  const std::int64_t left = plan.rows - first;
  return static_cast<std::int32_t>(left < plan.rows_per_chunk ? left : plan.rows_per_chunk);
}

std::int32_t write_chunk(void* observation_file, const transpose_areas& areas, const chunk_plan& plan,
                         std::int32_t rows) {
  const std::int32_t result =
      file_write(observation_file, areas.chunk, static_cast<std::int64_t>(rows) * plan.columns * 8);
  return result == 0 ? 0 : io_failure(result);
}

// Builds chunk `chunk` from its pieces, read where the plan says they start, a group of
// columns at a time, and writes it.
std::int32_t transpose_chunk(void* column_file, void* observation_file, const chunk_plan& plan, std::int32_t chunk,
                             transpose_areas& areas) {
  const std::int32_t rows = rows_in_chunk(plan, chunk);
  for (std::int32_t first = 0; first < plan.columns; first += areas.width) {
    const std::int32_t count = min_int(areas.width, plan.columns - first);
    for (std::int32_t g = 0; g < count; ++g) {
      const std::int64_t at = plan.positions[static_cast<std::int64_t>(first + g) * plan.chunks + chunk];
      std::int32_t result = file_seek(column_file, at);
      if (result != 0) return io_failure(result);
      result = file_read(column_file, areas.slot(g), static_cast<std::int64_t>(rows) * 8);
      if (result != 0) return read_failure(result);
    }
    scatter_group(areas.chunk, plan.columns, first, areas.group, count, rows, areas.stride);
  }
  return write_chunk(observation_file, areas, plan, rows);
}

// The file's position as file_tell reports it (also at the end of the file, where it answers
// 0x801). Answers 0, or 4 after report_io_error.
std::int32_t tell_into(void* file, std::int64_t* position) {
  const std::int32_t result = file_tell(file, position);
  return result == 0 || result == status_no_more ? 0 : io_failure(result);
}

// The first pass of transpose_columns over a column file written whole: reads it from its
// start piece by piece, noting where each piece starts, and builds the first chunk.
std::int32_t first_pass(void* column_file, const chunk_plan& plan, transpose_areas& areas) {
  std::int32_t result = file_seek(column_file, 0);
  if (result != 0) return io_failure(result);
  const std::int32_t passing = areas.width;  // the slot after the group's
  for (std::int32_t j = 0; j < plan.columns; ++j) {
    const std::int32_t g = j % areas.width;
    for (std::int32_t c = 0; c < plan.chunks; ++c) {
      if (plan.positions) {
        const std::int32_t told =
            tell_into(column_file, &plan.positions[static_cast<std::int64_t>(j) * plan.chunks + c]);
        if (told != 0) return told;
      }
      const std::int32_t rows = rows_in_chunk(plan, c);
      result = file_read(column_file, areas.slot(c == 0 ? g : passing), static_cast<std::int64_t>(rows) * 8);
      if (result != 0) return read_failure(result);
    }
    if (g == areas.width - 1 || j == plan.columns - 1)
      scatter_group(areas.chunk, plan.columns, j - g, areas.group, g + 1, rows_in_chunk(plan, 0), areas.stride);
  }
  return 0;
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

void scatter_group(double* records, std::int32_t columns, std::int32_t first, const double* group, std::int32_t count,
                   std::int32_t rows, std::int32_t group_stride) {
  for (std::int32_t r = 0; r < rows; ++r) {
    double* out = records + static_cast<std::int64_t>(r) * columns + first;
    const double* in = group + r;
    for (std::int32_t g = 0; g < count; ++g) out[g] = in[static_cast<std::int64_t>(g) * group_stride];
  }
}

std::int32_t write_records(void* observation_file, const double* records, std::int64_t bytes) {
  const std::int32_t failure = position_for_append(observation_file);
  if (failure != 0) return failure;
  const std::int32_t result = file_write(observation_file, records, bytes);
  return result == 0 ? 0 : io_failure(result);
}

std::int32_t position_for_reading(void* column_file, void* observation_file) {
  std::int32_t result = file_seek(observation_file, 0);
  if (result == 0) result = file_seek(column_file, 0);
  if (result == 0) result = file_seek(column_file, file_position_end);
  return result == 0 ? 0 : io_failure(result);
}

std::int32_t transpose_columns(void* column_file, void* observation_file, std::int32_t ncols, std::int32_t nrows) {
  if (ncols < 1 || nrows < 1 || !column_file || !observation_file) return 5;
  std::int32_t failure = position_for_append(observation_file);
  if (failure != 0) return failure;

  // As many whole records as fit in the chunk size, at least one, at most all of them.
  const std::int64_t record_bytes = static_cast<std::int64_t>(ncols) * 8;
  const std::int64_t total_bytes = static_cast<std::int64_t>(nrows) * record_bytes;
  const std::int64_t room = transpose_chunk_bytes > record_bytes ? transpose_chunk_bytes : record_bytes;
  const std::int64_t fit = (total_bytes < room ? total_bytes : room) / record_bytes;
  chunk_plan plan{ncols, nrows, static_cast<std::int32_t>(fit < nrows ? fit : nrows), 0, nullptr};
  plan.chunks = chunk_count(nrows, plan.rows_per_chunk);

  transpose_areas areas;
  failure = areas.take(ncols, plan.rows_per_chunk, plan.chunks > 1);
  if (failure != 0) return failure;
  // The piece positions are needed only when there is more than one chunk.
  memory_pool* pool = context_task_pool();
  const std::int64_t positions_bytes = plan.chunks > 1 ? static_cast<std::int64_t>(ncols) * plan.chunks * 8 : 0;
  if (positions_bytes > 0) {
    plan.positions = static_cast<std::int64_t*>(pool_allocate(pool, positions_bytes, pool_flags_task_unsized));
    if (!plan.positions) {
      report_no_memory(positions_bytes);
      areas.release();
      return 3;
    }
  }

  failure = first_pass(column_file, plan, areas);
  if (failure == 0) failure = write_chunk(observation_file, areas, plan, rows_in_chunk(plan, 0));
  for (std::int32_t c = 1; c < plan.chunks && failure == 0; ++c)
    failure = transpose_chunk(column_file, observation_file, plan, c, areas);

  if (plan.positions) pool_free(pool, plan.positions, positions_bytes, pool_flags_task_unsized);
  areas.release();
  if (failure != 0) return failure;
  return position_for_reading(column_file, observation_file);
}

std::int32_t transpose_planned_columns(void* column_file, void* observation_file, const chunk_plan& plan) {
  if (plan.columns < 1 || plan.rows < 1 || plan.rows_per_chunk < 1 || !plan.positions || !column_file ||
      !observation_file || plan.chunks < chunk_count(plan.rows, plan.rows_per_chunk))
    return 5;
  std::int32_t failure = position_for_append(observation_file);
  if (failure != 0) return failure;
  transpose_areas areas;
  failure = areas.take(plan.columns, min_int(plan.rows_per_chunk, plan.rows), false);
  if (failure != 0) return failure;
  // The member may have lost its last row since the plan was made (a WEEKDAY member whose last
  // period falls on a weekend): its chunks are those of the rows it has.
  const std::int32_t chunks = chunk_count(plan.rows, plan.rows_per_chunk);
  for (std::int32_t c = 0; c < chunks && failure == 0; ++c)
    failure = transpose_chunk(column_file, observation_file, plan, c, areas);
  areas.release();
  if (failure != 0) return failure;
  return position_for_reading(column_file, observation_file);
}

}  // namespace tsdlx
