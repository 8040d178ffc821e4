// The member's numeric values as one block of doubles, column after column (column c of a
// block of `rows` rows starts at c * rows): the block numpy and pandas get as it is. Records
// are written straight into it as they arrive, so no value ever becomes an object of its own
// and the block is never copied.
//
// The block is plain memory from the C heap, taken without the interpreter (the engine fills
// it while other Python threads run) and without a zero fill (every cell handed on has been
// written); its owner hands it to numpy, which frees it with release_column_memory.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <span>

namespace tsdlxpy {

// Memory for `cells` doubles, not zero-filled: every cell handed on is written first.
inline double* allocate_column_memory(std::size_t cells) {
  if (cells == 0) cells = 1;  // a real pointer even for an empty block
  if (cells > std::numeric_limits<std::size_t>::max() / sizeof(double)) throw std::bad_alloc();
  void* memory = std::malloc(cells * sizeof(double));
  if (!memory) throw std::bad_alloc();
  return static_cast<double*>(memory);
}

inline void release_column_memory(double* memory) { std::free(memory); }

// Copies the doubles at `offsets` of one record into row `row` of a column block of `rows`
// rows. The host's missing values are NaNs with a payload of their own; they become the
// ordinary quiet NaN.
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
// `to_rows` rows (at least `used`). `from` and `to` may be the same block when `to_rows` is at
// most `from_rows`: each column then moves towards the start, over cells already moved.
inline void move_columns(const double* from, std::size_t from_rows, double* to, std::size_t to_rows,
                         std::size_t columns, std::size_t used) {
  if (!used || (from == to && from_rows == to_rows)) return;
  for (std::size_t c = 0; c < columns; ++c) std::memmove(to + c * to_rows, from + c * from_rows, used * sizeof(double));
}

// A column block of `columns` columns that grows by rows: sized once for the rows a member
// announces, it is only reallocated when more arrive, and trimmed in place when fewer do.
class column_block {
 public:
  column_block() = default;
  ~column_block() { release_column_memory(cells_); }
  column_block(const column_block&) = delete;
  column_block& operator=(const column_block&) = delete;

  void reserve(std::size_t columns, std::size_t rows) {
    columns_ = columns;
    resize_rows(rows);
  }

  void append(const char* record, std::span<const std::int32_t> offsets) {
    if (used_ == rows_) resize_rows(std::max(rows_ * 2, minimum_rows));
    copy_record_to_columns(record, offsets, cells_, rows_, used_);
    ++used_;
  }

  // Makes the block exactly as long as the rows written: in place when fewer rows came than
  // were reserved.
  void trim() {
    if (used_ == rows_) return;
    move_columns(cells_, rows_, cells_, used_, columns_, used_);
    rows_ = used_;
  }

  std::size_t columns() const { return columns_; }
  std::size_t rows() const { return used_; }
  const double* cells() const { return cells_; }

  // Hands the memory to a new owner (who frees it with release_column_memory).
  double* release() {
    double* out = cells_;
    cells_ = nullptr;
    return out;
  }

 private:
  static constexpr std::size_t minimum_rows = 16;

  void resize_rows(std::size_t rows) {
    if (columns_ != 0 && rows > std::numeric_limits<std::size_t>::max() / sizeof(double) / columns_)
      throw std::bad_alloc();
    double* next = allocate_column_memory(columns_ * rows);
    if (cells_) move_columns(cells_, rows_, next, rows, columns_, std::min(used_, rows));
    release_column_memory(cells_);
    cells_ = next;
    rows_ = rows;
    used_ = std::min(used_, rows);
  }

  double* cells_ = nullptr;
  std::size_t columns_ = 0;
  std::size_t rows_ = 0;  // reserved
  std::size_t used_ = 0;  // written
};

}  // namespace tsdlxpy
