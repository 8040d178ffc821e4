// The plan of building a member's records within the memory budget, and its execution: the
// chunk area, the group area and the table of block positions, the columns spread into the
// records, the later chunks' pieces sent to the column file and read back. The files' input
// and output is member/scratch_files.cpp's.
#include "member/record_builder.h"

#include <cstring>

#include "host/services.h"
#include "member/scratch_files.h"
#include "text/string_kit.h"

namespace tsdlx {

// The records under construction (in the member state while ENGNAM loads the columns).
//
// The group area holds the columns of the group being stored, chunk by chunk: the group's
// block of chunk c starts rows_per_chunk * width * c doubles in, and holds, one after the
// other, each column's values of that chunk's rows. So each block goes to the column file with
// one write and comes back with one read.
struct record_build {
  std::int32_t rows;            // the member's observations when the build was planned
  std::int32_t columns;         // its variables
  std::int32_t rows_per_chunk;  // the rows when built in memory
  std::int32_t planned_chunks;  // chunks of the planned rows
  std::int32_t width;           // columns per group
  std::int32_t groups;          // groups of the columns
  std::int32_t stored;          // columns stored so far
  std::int32_t stored_rows;     // values in each stored column (the date column may lower nobs)
  std::int32_t chunks;          // chunks of the stored rows
  std::int32_t grouped;         // columns in the group area
  std::int32_t broken;          // 1 after a group could not be placed: no records can be made
  double* chunk;                // rows_per_chunk records: the first chunk, later each one in turn
  std::int64_t chunk_bytes;
  double* group;  // the group area: width columns of rows values
  std::int64_t group_bytes;
  std::int64_t* positions;  // where each group's block of each later chunk starts in the column file
  std::int64_t positions_bytes;
};

namespace {

// memory_budget refuses a reported length of 64 or more, so 63 characters is the longest option
// text that gets parsed.
constexpr std::int32_t option_value_size = 64;

// Neither the records, the group nor the positions are read before they are written, so their
// areas need no zero fill.
constexpr std::uint32_t build_area_flags = pool_flags_plain;

void* take(std::int64_t bytes, std::uint32_t flags) { return pool_allocate(context_task_pool(), bytes, flags); }
// The byte count and flags must be those the block was taken with, which is why a build keeps the
// size of each area. Null is accepted because a build has either the records and group or the
// positions, and release_records hands over all three.
void give_back(void* block, std::int64_t bytes, std::uint32_t flags) {
  if (block) pool_free(context_task_pool(), block, bytes, flags);
}

// The smallest whole number (at least 1) whose square is at least n.
std::int32_t ceiling_root(std::int32_t n) {
  // Doubling finds a power of two whose square reaches n, then the loop halves the range below it.
  // For n = 10, high stops at 4 and low starts at 2; the middle 3 gives 9, too small, so the
  // answer is 4.
  std::int64_t high = 1;
  while (high * high < n) high *= 2;
  std::int64_t low = high / 2;
  while (low < high) {
    const std::int64_t middle = (low + high) / 2;
    if (middle * middle >= n)
      high = middle;
    else
      low = middle + 1;
  }
  // For n = 0 the search ends at 0, which is raised to 1 here.
  return static_cast<std::int32_t>(high < 1 ? 1 : high);
}

std::int32_t groups_of(std::int32_t columns, std::int32_t width) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(columns) + width - 1) / width);
}

record_build* build_of(member_record* member) { return member && member->state ? member->state->build : nullptr; }

// Rows of chunk `chunk` of the stored rows.
std::int32_t rows_in_chunk(const record_build* build, std::int32_t chunk) {
  const std::int64_t first = static_cast<std::int64_t>(chunk) * build->rows_per_chunk;
  const std::int64_t left = build->stored_rows - first;
  return static_cast<std::int32_t>(left < build->rows_per_chunk ? left : build->rows_per_chunk);
}

// The group area's block of chunk `chunk`.
double* block_of(const record_build* build, std::int32_t chunk) {
  return build->group + static_cast<std::int64_t>(build->rows_per_chunk) * build->width * chunk;
}

// Where the block of group `group` and chunk `chunk` (from 1 on) starts in the column file.
std::int64_t* position_of(const record_build* build, std::int32_t group, std::int32_t chunk) {
  return build->positions + static_cast<std::int64_t>(group) * (build->planned_chunks - 1) + (chunk - 1);
}

// Spreads `count` columns of `rows` values, one after the other, into records of `columns`
// doubles, from column `first` on: records[r * columns + first + g] = block[g * rows + r].
void spread_block(double* records, std::int32_t columns, std::int32_t first, const double* block, std::int32_t count,
                  std::int32_t rows) {
  for (std::int32_t r = 0; r < rows; ++r) {
    double* out = records + static_cast<std::int64_t>(r) * columns + first;
    const double* in = block + r;
    for (std::int32_t g = 0; g < count; ++g) out[g] = in[static_cast<std::int64_t>(g) * rows];
  }
}

// Places the full (or last) group: its block of the first chunk into the chunk area, its
// blocks of the later chunks into the column file. Answers 0, or 4 after report_io_error.
std::int32_t place_group(record_build* build, void* column_file) {
  const std::int32_t first = build->stored - build->grouped;
  const std::int32_t group = first / build->width;
  spread_block(build->chunk, build->columns, first, block_of(build, 0), build->grouped, rows_in_chunk(build, 0));
  for (std::int32_t c = 1; c < build->chunks; ++c) {
    const std::int64_t bytes = static_cast<std::int64_t>(build->grouped) * rows_in_chunk(build, c) * 8;
    const std::int32_t result = append_block(column_file, block_of(build, c), bytes, position_of(build, group, c));
    if (result != scratch_done) return result;
  }
  build->grouped = 0;
  return scratch_done;
}

// Takes the areas of a build in chunks of `rows_per_chunk` rows. Answers 0, or the bytes of
// the area the host could not give (with nothing taken).
std::int64_t take_areas(record_build* build, std::int32_t rows_per_chunk) {
  build->rows_per_chunk = rows_per_chunk;
  build->planned_chunks = chunk_count(build->rows, rows_per_chunk);
  const std::int64_t chunk_bytes = static_cast<std::int64_t>(rows_per_chunk) * build->columns * 8;
  const std::int64_t group_bytes = static_cast<std::int64_t>(build->width) * build->rows * 8;
  const std::int64_t positions_bytes = static_cast<std::int64_t>(build->groups) * (build->planned_chunks - 1) * 8;
  auto* chunk = static_cast<double*>(take(chunk_bytes, build_area_flags));
  auto* group = chunk ? static_cast<double*>(take(group_bytes, build_area_flags)) : nullptr;
  auto* positions =
      group && positions_bytes > 0 ? static_cast<std::int64_t*>(take(positions_bytes, build_area_flags)) : nullptr;
  const std::int64_t short_of = !chunk                              ? chunk_bytes
                                : !group                            ? group_bytes
                                : positions_bytes > 0 && !positions ? positions_bytes
                                                                    : 0;
  if (short_of != 0) {
    give_back(group, group_bytes, build_area_flags);
    give_back(chunk, chunk_bytes, build_area_flags);
    return short_of;
  }
  build->chunk = chunk;
  build->chunk_bytes = chunk_bytes;
  build->group = group;
  build->group_bytes = group_bytes;
  build->positions = positions;
  build->positions_bytes = positions_bytes;
  return 0;
}

// Writes the records: the first chunk as it stands, then each later chunk, built from its
// blocks in the column file, one read per group. Answers as finish_records.
std::int32_t write_observations(record_build* build, void* column_file, void* observation_file) {
  std::int32_t result = start_records(observation_file);
  const std::int64_t record_bytes = static_cast<std::int64_t>(build->columns) * 8;
  if (result == scratch_done)
    result = append_block(observation_file, build->chunk, rows_in_chunk(build, 0) * record_bytes, nullptr);
  for (std::int32_t c = 1; c < build->chunks && result == scratch_done; ++c) {
    const std::int32_t rows = rows_in_chunk(build, c);
    for (std::int32_t group = 0; group < build->groups && result == scratch_done; ++group) {
      const std::int32_t first = group * build->width;
      const std::int32_t count = min_int(build->width, build->columns - first);
      // The group area is free once every column is in: it takes each block back in turn.
      result = read_block(column_file, *position_of(build, group, c), build->group,
                          static_cast<std::int64_t>(count) * rows * 8);
      if (result == scratch_done) spread_block(build->chunk, build->columns, first, build->group, count, rows);
    }
    if (result == scratch_done) result = append_block(observation_file, build->chunk, rows * record_bytes, nullptr);
  }
  if (result == scratch_done) result = position_for_reading(column_file, observation_file);
  return result;
}

}  // namespace

std::int32_t build_rows_per_chunk(std::int64_t budget, std::int32_t rows, std::int32_t columns) {
  const std::int64_t record_bytes = static_cast<std::int64_t>(columns) * 8;
  const std::int32_t width = group_width(columns, rows);
  const std::int64_t room = budget - static_cast<std::int64_t>(width) * rows * 8;
  auto clamp_rows = [rows](std::int64_t r) { return static_cast<std::int32_t>(r < 1 ? 1 : (r > rows ? rows : r)); };
  const std::int32_t first_guess = clamp_rows(room / record_bytes);
  const std::int64_t table =
      static_cast<std::int64_t>(groups_of(columns, width)) * (chunk_count(rows, first_guess) - 1) * 8;
  const std::int32_t fit = clamp_rows(room > table ? (room - table) / record_bytes : 1);
  const std::int32_t least = min_int(ceiling_root(rows), rows);
  return fit > least ? fit : least;
}

std::int64_t parse_memory_size(const char* text, std::int32_t length) {
  if (!text) return -1;
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0')) --length;
  std::int32_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  std::int64_t value = 0;
  const std::int32_t digits_from = i;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Checking after each digit keeps the next multiplication by ten far from overflowing.
    if (value > largest_memory_budget) return -1;
  }
  if (i == digits_from) return -1;
  if (i < length) {
    const char unit = ascii_upper(text[i]);
    const int shift = unit == 'K' ? 10 : unit == 'M' ? 20 : unit == 'G' ? 30 : -1;
    // The unit must be the last character, directly after the digits: "64M" gives 67108864, while
    // "64MB" and "64 M" are refused.
    if (shift < 0 || i + 1 != length) return -1;
    // Comparing before the shift avoids overflow: "1024G" is exactly the limit and passes, "1025G"
    // does not.
    if (value > (largest_memory_budget >> shift)) return -1;
    value <<= shift;
  }
  return value >= 1 ? value : -1;
}

std::int64_t memory_budget() {
  char value[option_value_size] = {};
  std::int32_t length = 0;
  if (get_system_option(memory_budget_option, value, option_value_size, &length) != 0) return default_memory_budget;
  if (length < 0 || length >= option_value_size) return default_memory_budget;
  const std::int64_t budget = parse_memory_size(value, length);
  return budget > 0 ? budget : default_memory_budget;
}

std::int32_t begin_records(member_record* member) {
  if (!member || !member->state) return scratch_not_ready;
  release_records(member);
  const std::int32_t rows = member->nobs;
  const std::int32_t columns = member->nvars;
  if (rows < 1 || columns < 1) return scratch_done;

  auto* build = static_cast<record_build*>(take(sizeof(record_build), pool_flags_task_zero));
  if (!build) {
    report_no_memory(sizeof(record_build));
    return scratch_no_memory;
  }
  build->rows = rows;
  build->columns = columns;
  build->width = group_width(columns, rows);
  build->groups = groups_of(columns, build->width);

  const std::int64_t in_memory = memory_build_bytes(rows, columns);
  const std::int64_t budget = memory_budget();
  std::int64_t short_of = 0;
  if (in_memory <= budget) {
    // When the host cannot give that much, the column file serves, with chunks of half the
    // records.
    short_of = take_areas(build, rows);
    if (short_of != 0) short_of = take_areas(build, build_rows_per_chunk(in_memory / 2, rows, columns));
  } else {
    short_of = take_areas(build, build_rows_per_chunk(budget, rows, columns));
  }
  if (short_of != 0) {
    report_no_memory(short_of);
    give_back(build, sizeof(record_build), pool_flags_task_zero);
    return scratch_no_memory;
  }
  member->state->build = build;
  return scratch_done;
}

std::int32_t store_column(member_record* member, std::int32_t count, const double* values) {
  record_build* build = build_of(member);
  if (!build)
    return member && member->state ? write_column(member->state->column_file, count, values) : scratch_refused;
  if (count < 1 || !values || count > build->rows || build->stored >= build->columns || build->broken)
    return scratch_refused;
  if (build->stored > 0 && count != build->stored_rows) return scratch_refused;
  if (build->stored == 0) {
    build->stored_rows = count;
    build->chunks = chunk_count(count, build->rows_per_chunk);
  }
  void* column_file = member->state->column_file;
  if (build->chunks > 1 && !column_file) return scratch_refused;

  for (std::int32_t c = 0; c < build->chunks; ++c) {
    const std::int32_t rows = rows_in_chunk(build, c);
    std::memcpy(block_of(build, c) + static_cast<std::int64_t>(build->grouped) * rows,
                values + static_cast<std::int64_t>(c) * build->rows_per_chunk, static_cast<std::size_t>(rows) * 8);
  }
  ++build->grouped;
  ++build->stored;
  if (build->grouped == build->width || build->stored == build->columns) {
    if (place_group(build, column_file) != scratch_done) {
      build->broken = 1;
      return scratch_write_failed;
    }
  }
  return scratch_done;
}

std::int32_t finish_records(member_record* member) {
  if (!member || !member->state) return scratch_not_ready;
  member_state* state = member->state;
  record_build* build = state->build;
  if (!build) return scratch_not_ready;
  const bool complete = !build->broken && build->stored == build->columns && member->nobs >= 1 &&
                        member->nobs == build->stored_rows && state->column_file && state->observation_file;
  const std::int32_t result =
      complete ? write_observations(build, state->column_file, state->observation_file) : scratch_not_ready;
  release_records(member);
  return result;
}

void release_records(member_record* member) {
  record_build* build = build_of(member);
  if (!build) return;
  give_back(build->chunk, build->chunk_bytes, build_area_flags);
  give_back(build->group, build->group_bytes, build_area_flags);
  give_back(build->positions, build->positions_bytes, build_area_flags);
  give_back(build, sizeof(record_build), pool_flags_task_zero);
  member->state->build = nullptr;
}

}  // namespace tsdlx
