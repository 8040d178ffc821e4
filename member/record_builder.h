// Building a member's observation records while ENGNAM loads its columns, within the engine's
// memory budget. The records are built a chunk of whole records at a time in one chunk area;
// a member whose records fit the budget is one chunk, built in memory, and its column file
// receives nothing. The columns come a group at a time (the group waits in a group area):
// each group is spread into the records of the first chunk as it fills, and its pieces of the
// later chunks go to the column file in one block per chunk, whose position is noted as it is
// written. When every column is in, the first chunk is written to the observation file, and
// each later chunk is built in the same chunk area from its blocks, read back one block per
// group, and written. So the column file holds only what does not fit, each of its bytes is
// written and read once, in large blocks, and the memory the build takes does not grow with
// the member beyond the budget (and, for a member of very long records, the few records a
// chunk must at least hold).
//
// This file owns the plan; member/scratch_files.cpp does the files' input and output.
#pragma once

#include <cstdint>

#include "engine/member_record.h"
#include "member/scratch_codes.h"

namespace tsdlx {

// The host system option that sets the budget: a number of bytes, or a number followed by K,
// M or G (powers of 1024). Unset, empty or not such a number: the default.
constexpr char memory_budget_option[] = "TSDLXMEMORY";

// Columns are spread into records a group at a time, so that records are filled a stretch of
// neighbouring values at a time rather than a value at a time (which, for records many pages
// long, costs a page lookup and a cache miss per value). A group holds as many columns as fit
// in 256 KiB of values (which stay in the processor's cache), from 8 to 64, a multiple of 8.
constexpr std::int64_t group_bytes_target = 262144;
constexpr std::int32_t group_columns_least = 8;
constexpr std::int32_t group_columns_most = 64;

// Columns in the groups of a member of `columns` columns of `rows` values.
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

// Memory a build in memory takes: the records and the group area. A member is built in memory
// when this fits the budget.
constexpr std::int64_t memory_build_bytes(std::int32_t rows, std::int32_t columns) {
  return (static_cast<std::int64_t>(columns) + group_width(columns, rows)) * rows * 8;
}

// The default budget builds in memory every member of up to 256 MiB of records: it leaves room
// beside them for the group area, which for members of up to 32768 observations (more than a
// DLX column may span) holds at most 8 columns of them, or 256 KiB.
constexpr std::int64_t default_records_in_memory = std::int64_t{256} << 20;
constexpr std::int32_t largest_planned_rows = 32768;
constexpr std::int64_t default_memory_budget =
    default_records_in_memory + std::int64_t{group_columns_least} * largest_planned_rows * 8;
constexpr std::int64_t largest_memory_budget = std::int64_t{1} << 40;
static_assert(memory_build_bytes(largest_planned_rows, 1024) <= default_memory_budget);
static_assert(memory_build_bytes(21000, 1597) <= default_memory_budget);  // 256 MiB of records less a few
static_assert(memory_build_bytes(512, 65536) <= default_memory_budget);

// The budget in bytes of a size text as the option takes it; -1 when the text is not one.
std::int64_t parse_memory_size(const char* text, std::int32_t length);

// The budget in force now.
std::int64_t memory_budget();

// Records per chunk of a build that does not fit the budget: as many as fit it beside the
// group area and the table of block positions, at least one, and at least the square root of
// the member's rows (so that the table, one position per group and later chunk, never
// outgrows the chunk, whatever the budget); never more than the rows.
std::int32_t build_rows_per_chunk(std::int64_t budget, std::int32_t rows, std::int32_t columns);

// Plans the member's build and takes the memory it needs. Answers 0, or 3 when memory is short
// even for a build through the column file (after report_no_memory); 5 without a member state.
// A member without observations or variables gets no build: its columns go to the column
// file whole, as they come, and no records are made of them.
std::int32_t begin_records(member_record* member);

// Stores the member's next column (`count` values) into the build. Answers 0; 1 when the count
// is below 1 or above the member's, differs from the columns stored before, or a column too
// many is stored, or the values or a file the build needs are missing; 2 when a file
// operation fails (after report_io_error).
std::int32_t store_column(member_record* member, std::int32_t count, const double* values);

// Makes the observation file from the stored columns, positioned at its start, with the column
// file at its end, and ends the build. Answers 0; 2 when the column file ends early; 4 on any
// other file failure (after report_io_error); 5 when there is no build, columns are missing or
// a file is missing.
std::int32_t finish_records(member_record* member);

// Ends a build (if any) without making records, giving back what it took.
void release_records(member_record* member);

}  // namespace tsdlx
