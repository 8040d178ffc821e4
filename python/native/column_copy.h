// The copy of observation records into columns: each record's numeric values go to their
// own column of one preallocated block of doubles (column c of a block of `rows` rows starts
// at c * rows), so that no value ever becomes an object of its own.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

namespace tsdlxpy {

// Copies the doubles at `offsets` of one record into row `row` of the column block. The host's
// missing values are NaNs with a payload of their own; they become the ordinary quiet NaN.
inline void copy_record_to_columns(const char* record, std::span<const std::int32_t> offsets, double* columns,
                                   std::size_t rows, std::size_t row) {
  constexpr double missing = std::numeric_limits<double>::quiet_NaN();
  double* cell = columns + row;
  for (const std::int32_t offset : offsets) {
    double value;
    std::memcpy(&value, record + offset, sizeof value);
    *cell = std::isnan(value) ? missing : value;
    cell += rows;
  }
}

// Moves the first `used` rows of every column of a block of `from_rows` rows into a block of
// `to_rows` rows (at least `used`).
inline void move_columns(const double* from, std::size_t from_rows, double* to, std::size_t to_rows,
                         std::size_t columns, std::size_t used) {
  for (std::size_t c = 0; c < columns; ++c)
    if (used) std::memcpy(to + c * to_rows, from + c * from_rows, used * sizeof(double));
}

}  // namespace tsdlxpy
