// The member's two scratch files (host utility files) and their input and output: the column
// file, which holds the columns, or the pieces of them, that wait to be placed into records,
// and the observation file, which receives the finished records. What goes where, and when,
// is the record builder's plan; these routines only make, write, read, position and close the
// files. A position in a file is only ever one that file_tell reported: the engine never
// computes one. The answers are the codes of member/scratch_codes.h.
#pragma once

#include <cstdint>

#include "member/scratch_codes.h"

namespace tsdlx {

struct library_state;

// Creates both scratch files into *column_file and *observation_file. Answers 0; 1 when an
// address is missing; 2 when a file cannot be created (after report_io_error).
std::int32_t create_scratch_files(void** column_file, void** observation_file);

// Appends `count` doubles to the column file. Answers 0; 1 when the count is below 1 or the
// file or the values are missing; 2 when the write fails (after report_io_error).
std::int32_t write_column(void* column_file, std::int32_t count, const double* values);

// Appends `bytes` bytes to the file with one write; with `position`, first notes there where
// they start (file_tell's answer, also at the end of the file). Answers 0, or 4 after
// report_io_error.
std::int32_t append_block(void* file, const void* data, std::int64_t bytes, std::int64_t* position);

// Reads `bytes` bytes from where file_tell once reported `position`, with one read. Answers 0;
// 2 when the file ended there; 4 on any other failure (both after report_io_error).
std::int32_t read_block(void* file, std::int64_t position, void* data, std::int64_t bytes);

// Positions the observation file for records to follow whatever it holds (nothing, normally).
// Answers 0, or 4 after report_io_error.
std::int32_t start_records(void* observation_file);

// Leaves the files as reading expects them: the observation file at its start, the column file
// at its end. Answers 0, or 4 after report_io_error.
std::int32_t position_for_reading(void* column_file, void* observation_file);

// Closes the scratch file *file (when there is one) and answers file_close's result. *file is
// null afterwards unless the close failed with no room to keep the handle: a failed close is
// reported (report_io_error) and the handle goes to the library's unclosed files, so that it
// is closed again later instead of being forgotten while the host still holds it open.
std::int32_t close_scratch_file(library_state* library, void** file);

// Closes again every unclosed file of the library; those that still fail are kept. Answers 0
// when none is left, else the last failure's result. With `final` (the library goes) the
// handles still failing are reported once more and forgotten.
std::int32_t close_unclosed_files(library_state* library, bool final);

}  // namespace tsdlx
