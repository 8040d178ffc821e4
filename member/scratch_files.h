// The member's two scratch files (host utility files): the column file, which receives the
// columns one after the other, and the observation file, which the transposition fills with
// one record of ncols doubles per observation.
//
// The transposition builds whole records a chunk at a time: for each chunk it reads, of every
// column, the piece that the chunk's records need (one large read per column), spreads it
// into the records and writes the chunk at once. Where a piece starts is known only as
// file_tell reported it (the engine never computes a file position), so a chunk plan keeps
// one position per column and chunk.
#pragma once

#include <cstdint>

namespace tsdlx {

struct library_state;

// Bytes of observation records that transpose_columns builds in memory at a time (whole
// records, at least one).
constexpr std::int64_t transpose_chunk_bytes = 2097152;

// How a column file of `columns` columns of `rows` doubles becomes records: chunks of
// rows_per_chunk records (the last one may be shorter), and where in the column file each
// column's piece of each chunk starts: positions[column * chunks + chunk].
struct chunk_plan {
  std::int32_t columns;
  std::int32_t rows;
  std::int32_t rows_per_chunk;
  std::int32_t chunks;
  std::int64_t* positions;
};

// Columns are spread into records a group at a time, so that records are filled a stretch of
// neighbouring values at a time rather than a value at a time (which, for records many pages
// long, costs a page lookup and a cache miss per value). A group holds as many columns as fit
// in 256 KiB of pieces (which stay in the processor's cache), from 8 to 64, a multiple of 8.
constexpr std::int64_t group_bytes_target = 262144;
constexpr std::int32_t group_columns_least = 8;
constexpr std::int32_t group_columns_most = 64;

// Columns in the groups of `columns` columns of pieces of `rows` values.
constexpr std::int32_t group_width(std::int32_t columns, std::int32_t rows) {
  const std::int64_t fit = group_bytes_target / (rows > 0 ? static_cast<std::int64_t>(rows) * 8 : 8);
  std::int64_t width = fit / group_columns_least * group_columns_least;
  if (width < group_columns_least) width = group_columns_least;
  if (width > group_columns_most) width = group_columns_most;
  return static_cast<std::int32_t>(width < columns ? width : columns);
}

// Chunks of `rows_per_chunk` rows that `rows` rows make (rows_per_chunk at least 1).
constexpr std::int32_t chunk_count(std::int32_t rows, std::int32_t rows_per_chunk) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(rows) + rows_per_chunk - 1) / rows_per_chunk);
}

// Creates both scratch files into *column_file and *observation_file. Answers 0; 1 when an
// address is missing; 2 when a file cannot be created (after report_io_error).
std::int32_t create_scratch_files(void** column_file, void** observation_file);

// Appends `count` doubles to the column file. Answers 0; 1 when the count is below 1 or the
// file or the values are missing; 2 when the write fails (after report_io_error).
std::int32_t write_column(void* column_file, std::int32_t count, const double* values);

// Turns the column file (ncols columns of nrows doubles, written whole) into nrows records of
// ncols doubles in the observation file, in chunks of whole records of at most 2 MiB. One
// pass over the column file notes where each piece starts and builds the first chunk; each
// later chunk reads only its pieces. Answers 0; 2 when the column file ends early; 3 when
// memory is short (after report_no_memory); 4 on any other file failure (after
// report_io_error); 5 when a count is below 1 or a file is missing. Afterwards the
// observation file is positioned at its start, the column file at its end.
std::int32_t transpose_columns(void* column_file, void* observation_file, std::int32_t ncols, std::int32_t nrows);

// Closes the scratch file *file (when there is one) and answers file_close's result. *file is
// null afterwards unless the close failed with no room to keep the handle: a failed close is
// reported (report_io_error) and the handle goes to the library's unclosed files, so that it
// is closed again later instead of being forgotten while the host still holds it open.
std::int32_t close_scratch_file(library_state* library, void** file);

// Closes again every unclosed file of the library; those that still fail are kept. Answers 0
// when none is left, else the last failure's result. With `final` (the library goes) the
// handles still failing are reported once more and forgotten.
std::int32_t close_unclosed_files(library_state* library, bool final);
// Turns a column file whose piece positions the plan holds (the loader noted them as it wrote)
// into the records of the observation file, appended to what it holds. Every byte of the
// column file is read once. Answers as transpose_columns; the files are left positioned as
// there.
std::int32_t transpose_planned_columns(void* column_file, void* observation_file, const chunk_plan& plan);

// Appends finished records (`bytes` of them) to the observation file with one write. Answers
// 0, or 4 after report_io_error.
std::int32_t write_records(void* observation_file, const double* records, std::int64_t bytes);

// Leaves the files as a finished transposition does: the observation file at its start, the
// column file at its end. Answers 0, or 4 after report_io_error.
std::int32_t position_for_reading(void* column_file, void* observation_file);

// destination[k * step] = source[k] for k from 0 to n - 1.
void strided_copy(double* destination, std::int32_t step, const double* source, std::int32_t n);

// Spreads `count` columns of `rows` values into records of `columns` doubles, from column
// `first` on: records[r * columns + first + g] = group[g * group_stride + r].
void scatter_group(double* records, std::int32_t columns, std::int32_t first, const double* group, std::int32_t count,
                   std::int32_t rows, std::int32_t group_stride);

}  // namespace tsdlx
