// The build of a member's records within the memory budget: in memory when they fit, else
// through the column file in pieces whose positions are noted as they are written.
#include "member/record_builder.h"

#include <cstring>

#include "host/services.h"
#include "text/string_kit.h"

namespace tsdlx {
namespace {

// memory_budget refuses a reported length of 64 or more, so 63 characters is the longest option
// text that gets parsed.
constexpr std::int32_t option_value_size = 64;

// Neither the records nor the piece positions are read before they are written, so their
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

record_build* build_of(member_record* member) { return member && member->state ? member->state->build : nullptr; }

// Spreads the grouped columns into the records.
void spread_group(record_build* build) {
  if (build->grouped == 0) return;
  // The waiting columns are the last ones counted in stored, so stored must already include them.
  // With 10 stored and 2 waiting, they go to record columns 8 and 9.
  scatter_group(build->records, build->columns, build->stored - build->grouped, build->group, build->grouped,
                build->stored_rows, build->rows);
  build->grouped = 0;
}

// Takes the areas of a build in memory; false (with nothing taken) when the host has not
// that much memory to give.
bool take_memory_build(record_build* build) {
  const std::int64_t records_bytes = static_cast<std::int64_t>(build->rows) * build->columns * 8;
  const std::int32_t width = group_width(build->columns, build->rows);
  const std::int64_t group_bytes = static_cast<std::int64_t>(width) * build->rows * 8;
  auto* records = static_cast<double*>(take(records_bytes, build_area_flags));
  auto* group = records ? static_cast<double*>(take(group_bytes, build_area_flags)) : nullptr;
  // Null here covers both failures, since the group is not even tried without the records. Nothing
  // is reported, because begin_records can still turn to the column file.
  if (!group) {
    give_back(records, records_bytes, build_area_flags);
    return false;
  }
  // Set only once both areas are held: a non-null records pointer is what tells store_column and
  // finish_records that the build is in memory.
  build->records = records;
  build->records_bytes = records_bytes;
  build->group = group;
  build->group_bytes = group_bytes;
  build->group_size = width;
  return true;
}

}  // namespace

std::int32_t build_rows_per_chunk(std::int64_t budget, std::int32_t rows, std::int32_t columns) {
  const std::int64_t per_row = (static_cast<std::int64_t>(columns) + min_int(columns, group_columns_most)) * 8;
  auto clamp_rows = [rows](std::int64_t r) { return static_cast<std::int32_t>(r < 1 ? 1 : (r > rows ? rows : r)); };
  // The position table's size depends on the chunk count, which depends on the rows per chunk, so
  // a first guess ignores the table and the next step takes its cost off the budget. With groups
  // of eight, 1000 rows, 10 columns and 16000 bytes, a row costs 144 bytes: the guess is 111 rows,
  // hence 10 chunks and an 800-byte table, leaving room for 105.
  const std::int32_t first_guess = clamp_rows(budget / per_row);
  const std::int64_t table = static_cast<std::int64_t>(columns) * chunk_count(rows, first_guess) * 8;
  std::int32_t fit = clamp_rows(budget > table ? (budget - table) / per_row : 1);
  // This floor wins over the budget: 1000 rows never get chunks of fewer than 32.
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
  if (!member || !member->state) return 5;
  // An earlier build still attached to the member is given back first, or its areas would be lost
  // when the pointer is replaced.
  release_records(member);
  const std::int32_t rows = member->nobs;
  const std::int32_t columns = member->nvars;
  if (rows < 1 || columns < 1) return 0;

  // The zero fill matters: the counters start at 0, and null pointers mark areas not taken.
  auto* build = static_cast<record_build*>(take(sizeof(record_build), pool_flags_task_zero));
  if (!build) {
    report_no_memory(sizeof(record_build));
    return 3;
  }
  build->rows = rows;
  build->columns = columns;

  const std::int64_t budget = memory_budget();
  const std::int64_t in_memory = memory_build_bytes(rows, columns);
  // When the host cannot give that much at once, the column file serves, in chunks of half the
  // records.
  const bool fits = in_memory <= budget;
  if (!fits || !take_memory_build(build)) {
    chunk_plan& plan = build->plan;
    plan.columns = columns;
    plan.rows = rows;
    plan.rows_per_chunk = build_rows_per_chunk(fits ? in_memory / 2 : budget, rows, columns);
    plan.chunks = chunk_count(rows, plan.rows_per_chunk);
    build->positions_bytes = static_cast<std::int64_t>(columns) * plan.chunks * 8;
    plan.positions = static_cast<std::int64_t*>(take(build->positions_bytes, build_area_flags));
    if (!plan.positions) {
      report_no_memory(build->positions_bytes);
      give_back(build, sizeof(record_build), pool_flags_task_zero);
      return 3;
    }
  }
  member->state->build = build;
  return 0;
}

std::int32_t store_column(member_record* member, std::int32_t count, const double* values) {
  record_build* build = build_of(member);
  if (!build) return member && member->state ? write_column(member->state->column_file, count, values) : 1;
  if (count < 1 || !values || count > build->rows || build->stored >= build->columns) return 1;
  // Columns of unequal length could not form whole records, so the first stored column sets the
  // count for the rest.
  if (build->stored > 0 && count != build->stored_rows) return 1;
  const std::int32_t column = build->stored;

  if (build->records) {
    // Slots lie build->rows apart even when count is smaller, matching the stride spread_group
    // passes on.
    std::memcpy(build->group + static_cast<std::int64_t>(build->grouped) * build->rows, values,
                static_cast<std::size_t>(count) * 8);
    ++build->grouped;
  } else {
    void* file = member->state->column_file;
    if (!file) return 1;
    const chunk_plan& plan = build->plan;
    const std::int32_t chunks = chunk_count(count, plan.rows_per_chunk);
    for (std::int32_t c = 0; c < chunks; ++c) {
      // The table is laid out by plan.chunks per column, even if a shorter count needs fewer
      // pieces. The position is taken before the write, which moves it.
      std::int64_t* position = &plan.positions[static_cast<std::int64_t>(column) * plan.chunks + c];
      std::int32_t result = file_tell(file, position);
      if (result == status_no_more) result = 0;  // appending: the file is at its end
      const std::int64_t first = static_cast<std::int64_t>(c) * plan.rows_per_chunk;
      // The last piece may be short: 250 values at 100 rows per chunk make pieces of 100, 100 and
      // 50.
      const std::int64_t rows = count - first < plan.rows_per_chunk ? count - first : plan.rows_per_chunk;
      if (result == 0) result = file_write(file, values + first, rows * 8);
      if (result != 0) {
        report_io_error(result);
        return 2;
      }
    }
  }
  build->stored_rows = count;
  // Counted only after the whole column is stored, and before spread_group, which works out the
  // group's place from this count.
  ++build->stored;
  if (build->records && build->grouped == build->group_size) spread_group(build);
  return 0;
}

std::int32_t finish_records(member_record* member) {
  if (!member || !member->state) return 5;
  member_state* state = member->state;
  record_build* build = state->build;
  if (!build) return transpose_columns(state->column_file, state->observation_file, member->nvars, member->nobs);

  std::int32_t result = 5;
  const std::int32_t rows = member->nobs;
  // The member's current nobs is compared with the stored length, not with build->rows, because
  // nobs may have dropped since the build began.
  const bool complete = build->stored == build->columns && rows >= 1 && rows == build->stored_rows &&
                        state->column_file && state->observation_file;
  if (complete && build->records) {
    // Spreads the last group, which is still waiting if it never filled up.
    spread_group(build);
    result =
        write_records(state->observation_file, build->records, static_cast<std::int64_t>(rows) * build->columns * 8);
    if (result == 0) result = position_for_reading(state->column_file, state->observation_file);
  } else if (complete) {
    // The copy takes the current row count but shares the positions table, so the build can be
    // released only after the transposition.
    chunk_plan plan = build->plan;
    plan.rows = rows;
    result = transpose_planned_columns(state->column_file, state->observation_file, plan);
  }
  release_records(member);
  return result;
}

void release_records(member_record* member) {
  record_build* build = build_of(member);
  if (!build) return;
  give_back(build->records, build->records_bytes, build_area_flags);
  give_back(build->group, build->group_bytes, build_area_flags);
  give_back(build->plan.positions, build->positions_bytes, build_area_flags);
  // The build goes last, as it holds the pointers and sizes used above; clearing the state's
  // pointer then makes a repeated call do nothing.
  give_back(build, sizeof(record_build), pool_flags_task_zero);
  member->state->build = nullptr;
}

}  // namespace tsdlx
