// The member's two scratch files (host utility files): the column file, which receives the
// columns one after the other, and the observation file, which the transposition fills with
// one record of ncols doubles per observation.
#pragma once

#include <cstdint>

namespace tsdlx {

struct library_state;

// Bytes of observation records the transposition builds in memory at a time (whole records,
// at least one).
constexpr std::int64_t transpose_chunk_bytes = 2097152;

// Creates both scratch files into *column_file and *observation_file. Answers 0; 1 when an
// address is missing; 2 when a file cannot be created (after report_io_error).
std::int32_t create_scratch_files(void** column_file, void** observation_file);

// Appends `count` doubles to the column file. Answers 0; 1 when the count is below 1 or the
// file or the values are missing; 2 when the write fails (after report_io_error).
std::int32_t write_column(void* column_file, std::int32_t count, const double* values);

// Turns the column file (ncols columns of nrows doubles) into nrows records of ncols doubles
// in the observation file, in chunks of whole records of at most 2 MiB. Answers 0; 2 when
// the column file ends early; 3 when memory is short (after report_no_memory); 4 on any other
// file failure (after report_io_error); 5 when a count is below 1 or a file is missing.
// Afterwards the observation file is positioned at its start, the column file at its end.
std::int32_t transpose_columns(void* column_file, void* observation_file, std::int32_t ncols,
                               std::int32_t nrows);

// Closes the scratch file *file (when there is one) and answers file_close's result. *file is
// null afterwards unless the close failed with no room to keep the handle: a failed close is
// reported (report_io_error) and the handle goes to the library's unclosed files, so that it
// is closed again later instead of being forgotten while the host still holds it open.
std::int32_t close_scratch_file(library_state* library, void** file);

// Closes again every unclosed file of the library; those that still fail are kept. Answers 0
// when none is left, else the last failure's result. With `final` (the library goes) the
// handles still failing are reported once more and forgotten.
std::int32_t close_unclosed_files(library_state* library, bool final);

// destination[k * step] = source[k] for k from 0 to n - 1.
void strided_copy(double* destination, std::int32_t step, const double* source, std::int32_t n);

}  // namespace tsdlx
