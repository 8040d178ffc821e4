// Answers of the scratch-file and record-building routines. They are small positive numbers,
// which a host would take for success: ENGNAM turns them into its own statuses (memory into
// the engine's memory code, the rest into an engine error with a text in the message area).
#pragma once

#include <cstdint>

namespace tsdlx {

constexpr std::int32_t scratch_done = 0;
// The call cannot do what it is asked: a count below 1 or above the member's, a file, the
// values or the member state missing, a column too many.
constexpr std::int32_t scratch_refused = 1;
// A scratch file could not be created, or a column could not be put in the column file
// (after report_io_error).
constexpr std::int32_t scratch_write_failed = 2;
// Reading back the column file met its end before a piece it was given (after
// report_io_error).
constexpr std::int32_t scratch_ended_early = 2;
// The host could not give the memory (after report_no_memory).
constexpr std::int32_t scratch_no_memory = 3;
// Any other failure of a scratch-file service (after report_io_error).
constexpr std::int32_t scratch_file_failed = 4;
// Records asked for before they can be made: columns missing, a count below 1, a file or the
// member state missing.
constexpr std::int32_t scratch_not_ready = 5;

}  // namespace tsdlx
