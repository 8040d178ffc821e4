// Building a member's observation records while ENGNAM loads its columns, within the engine's
// memory budget. When the records fit the budget they are built in memory: the columns go
// into their places in the records (a group of eight at a time), and the records are written
// to the observation file at once; the column file receives nothing. A larger member's columns go to the column file
// in pieces, one per chunk of records (as many records as fit the budget), with each piece's
// position noted as it is written, so that the transposition reads every byte of the column
// file once and each chunk is written at once. Either way the work takes memory that does not
// grow with the member beyond the budget (and, for a member of very long records, the few
// records a chunk must at least hold).
#pragma once

#include <cstdint>

#include "engine/member_record.h"
#include "member/scratch_files.h"

namespace tsdlx {

// The host system option that sets the budget: a number of bytes, or a number followed by K,
// M or G (powers of 1024). Unset, empty or not such a number: the default.
constexpr char memory_budget_option[] = "TSDLXMEMORY";
constexpr std::int64_t default_memory_budget = std::int64_t{64} << 20;
constexpr std::int64_t largest_memory_budget = std::int64_t{1} << 40;

// The budget in bytes of a size text as the option takes it; -1 when the text is not one.
std::int64_t parse_memory_size(const char* text, std::int32_t length);

// The budget in force now.
std::int64_t memory_budget();

// Memory a build in memory takes: the records and one group of columns waiting to be spread
// into them. A member is built in memory when this fits the budget.
constexpr std::int64_t memory_build_bytes(std::int32_t rows, std::int32_t columns) {
  return (static_cast<std::int64_t>(columns) + group_width(columns, rows)) * rows * 8;
}

// Records per chunk of a build through the column file: as many as fit the budget beside the
// largest group of column pieces and the table of piece positions, at least one, and at least
// the square root of the member's rows (so that the table, one position per column and chunk,
// never outgrows the chunk, whatever the budget); never more than the rows.
std::int32_t build_rows_per_chunk(std::int64_t budget, std::int32_t rows, std::int32_t columns);

// The records under construction (in the member state while ENGNAM loads the columns).
struct record_build {
  std::int32_t rows;         // the member's observations when the build began
  std::int32_t columns;      // its variables
  std::int32_t stored;       // columns stored so far
  std::int32_t stored_rows;  // values in each stored column (the date column may lower nobs)
  double* records;           // in memory: rows records of columns doubles; else null
  std::int64_t records_bytes;
  double* group;  // in memory: the columns stored but not yet spread, rows apart
  std::int64_t group_bytes;
  std::int32_t grouped;     // columns in the group
  std::int32_t group_size;  // columns the group holds
  chunk_plan plan;          // in the column file: the chunks and where each piece starts
  std::int64_t positions_bytes;
};

// Decides how the member's records are built and takes what that needs. Answers 0, or 3 when
// memory is short even for a build in the column file (after report_no_memory). A member
// without observations or variables gets no build: its columns go to the column file whole.
std::int32_t begin_records(member_record* member);

// Stores the member's next column (`count` values): into its place in the records, or into the
// column file (whole, when no build is under way). Answers 0; 1 when the count is below 1 or
// above the member's, differs from the columns stored before, or a column too many is stored,
// or the values or the file are missing; 2 when a file operation fails (after report_io_error).
std::int32_t store_column(member_record* member, std::int32_t count, const double* values);

// Makes the observation file from the stored columns, positioned at its start, and ends the
// build. Answers 0; 2 when the column file ends early; 3 when memory is short (after
// report_no_memory); 4 on any other file failure (after report_io_error); 5 when a count is
// below 1, columns are missing or a file is missing.
std::int32_t finish_records(member_record* member);

// Ends a build (if any) without making records, giving back what it took.
void release_records(member_record* member);

}  // namespace tsdlx
