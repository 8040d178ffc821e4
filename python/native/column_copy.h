// The member's numeric values as one block of doubles, column after column (column c of a
// block of `rows` rows starts at c * rows): the block numpy and pandas get as it is. Records
// go into it as they arrive (by way of a small tile, below), so no value ever becomes an
// object of its own and the block is never copied.
//
// The block is taken without the interpreter (the engine fills it while other Python threads
// run) and without a zero fill (every cell handed on has been written); its owner hands it to
// numpy, which frees it with release_column_memory (or keeps it for the next block).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace tsdlxpy {

// Memory for `cells` doubles, not zero-filled: every cell handed on is written first. A large
// block is aligned to the huge-page size, so that it starts on a page boundary of any size,
// but it is not advised to use huge pages: where the system has no free huge page at hand, a
// fault in such a block waits for the kernel to compact memory into one. Measured on a 72 MB
// block (10,000 series of 900 months) held beside others, the advice made a fresh block's
// first touch cost 6 times what ordinary pages cost (about 150 ms against 24), while ready
// huge pages saved only a few milliseconds.
//
// A fresh block costs the kernel's clearing of each of its pages when it is first touched:
// for 72 MB about a third of the engine's whole read. So the last large block released is kept
// (one block, of at most kept_block_limit bytes) and the next block of its size (in whole
// huge pages) reuses it, pages already there: a program that reads members one after another
// and drops each frame, or reads the same member again, writes into memory it already has.
// The kept block is given back when a block of another size is asked for, and by
// release_kept_column_memory().
inline constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;
inline constexpr std::size_t cache_line_bytes = 64;
inline constexpr std::size_t kept_block_limit = std::size_t{256} << 20;

// Bytes actually taken for a block of `cells` doubles, and their alignment.
struct column_memory_shape {
  std::size_t bytes;
  std::size_t alignment;
};

inline column_memory_shape column_memory_shape_of(std::size_t cells) {
  if (cells == 0) cells = 1;  // a real pointer even for an empty block
  if (cells > (std::numeric_limits<std::size_t>::max() - huge_page_bytes) / sizeof(double)) throw std::bad_alloc();
  const std::size_t bytes = cells * sizeof(double);
  const std::size_t alignment = bytes >= huge_page_bytes ? huge_page_bytes : cache_line_bytes;
  return {(bytes + alignment - 1) / alignment * alignment, alignment};
}

namespace column_memory_detail {

inline void* take_fresh(const column_memory_shape& shape) {
#if defined(_WIN32)
  void* memory = _aligned_malloc(shape.bytes, shape.alignment);
#else
  void* memory = std::aligned_alloc(shape.alignment, shape.bytes);
#endif
  if (!memory) throw std::bad_alloc();
  return memory;
}

inline void give_back(void* memory) {
#if defined(_WIN32)
  _aligned_free(memory);
#else
  std::free(memory);
#endif
}

// The one kept block. Blocks are taken while the interpreter lock is released and released
// by numpy under it, possibly in another thread: the slot has a lock of its own.
struct kept_block {
  std::mutex lock;
  void* memory = nullptr;
  std::size_t bytes = 0;
};

inline kept_block& kept() {
  static kept_block slot;
  return slot;
}

}  // namespace column_memory_detail

inline double* allocate_column_memory(std::size_t cells) {
  namespace detail = column_memory_detail;
  const column_memory_shape shape = column_memory_shape_of(cells);
  if (shape.alignment == huge_page_bytes) {
    void* stale = nullptr;
    {
      detail::kept_block& slot = detail::kept();
      const std::lock_guard<std::mutex> held(slot.lock);
      if (slot.memory && slot.bytes == shape.bytes) {
        void* reused = slot.memory;
        slot.memory = nullptr;
        return static_cast<double*>(reused);
      }
      stale = slot.memory;  // of another size: given back rather than kept beside the new one
      slot.memory = nullptr;
    }
    if (stale) detail::give_back(stale);
  }
  return static_cast<double*>(detail::take_fresh(shape));
}

// Frees a block of `cells` doubles from allocate_column_memory (or keeps it for the next).
inline void release_column_memory(double* memory, std::size_t cells) {
  namespace detail = column_memory_detail;
  if (!memory) return;
  const column_memory_shape shape = column_memory_shape_of(cells);
  if (shape.alignment == huge_page_bytes && shape.bytes <= kept_block_limit) {
    detail::kept_block& slot = detail::kept();
    void* stale = nullptr;
    {
      const std::lock_guard<std::mutex> held(slot.lock);
      stale = slot.memory;
      slot.memory = memory;
      slot.bytes = shape.bytes;
    }
    if (stale) detail::give_back(stale);
    return;
  }
  detail::give_back(memory);
}

// Gives back the kept block, if any.
inline void release_kept_column_memory() {
  namespace detail = column_memory_detail;
  void* stale = nullptr;
  {
    detail::kept_block& slot = detail::kept();
    const std::lock_guard<std::mutex> held(slot.lock);
    stale = slot.memory;
    slot.memory = nullptr;
  }
  if (stale) detail::give_back(stale);
}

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
//
// Records arrive one at a time, and each gives one cell to every column: written straight to
// the block, every record would touch one cache line and one page per column, thousands of
// them for a wide member. So the last few records wait in a small tile that stays in the
// cache, and go into the block together: a cache line's run of cells to each column at a time.
class column_block {
 public:
  static constexpr std::size_t tile_rows = cache_line_bytes / sizeof(double);

  column_block() = default;
  ~column_block() { release_column_memory(cells_, allocated_); }
  column_block(const column_block&) = delete;
  column_block& operator=(const column_block&) = delete;

  // Room for `rows` rows of `columns` columns, empty; also after release(), for the next block.
  void reserve(std::size_t columns, std::size_t rows) {
    if (!cells_) rows_ = 0;
    used_ = 0;
    tiled_ = 0;
    columns_ = columns;
    tile_.assign(columns * tile_rows, 0.0);
    resize_rows(rows);
  }

  void append(const char* record, std::span<const std::int32_t> offsets) {
    double* row = tile_.data() + tiled_ * columns_;
    if (contiguous(offsets)) {
      if (columns_) std::memcpy(row, record + offsets[0], columns_ * sizeof(double));
    } else {
      for (std::size_t c = 0; c < columns_; ++c) std::memcpy(row + c, record + offsets[c], sizeof(double));
    }
    if (++tiled_ == tile_rows) flush();
  }

  // Makes the block exactly as long as the rows written: in place when fewer rows came than
  // were reserved.
  void trim() {
    flush();
    if (used_ == rows_) return;
    move_columns(cells_, rows_, cells_, used_, columns_, used_);
    rows_ = used_;
  }

  std::size_t columns() const { return columns_; }
  std::size_t rows() const { return used_; }  // after trim(): every row written
  const double* cells() const { return cells_; }
  std::size_t allocated() const { return allocated_; }  // cells of the memory, trimmed or not

  // Hands the memory to a new owner (who frees it with release_column_memory and allocated()).
  double* release() {
    double* out = cells_;
    cells_ = nullptr;
    allocated_ = 0;
    return out;
  }

 private:
  static constexpr std::size_t minimum_rows = 16;

  // Whether the values lie side by side in the record, as they do in the engine's records:
  // then a record's values are copied in one piece.
  bool contiguous(std::span<const std::int32_t> offsets) {
    if (offsets.data() != checked_offsets_) {
      checked_offsets_ = offsets.data();
      contiguous_ = true;
      for (std::size_t c = 1; c < offsets.size(); ++c)
        contiguous_ = contiguous_ && offsets[c] == offsets[0] + static_cast<std::int32_t>(c * sizeof(double));
    }
    return contiguous_;
  }

  // The tile's records into the block; the host's missing values (NaNs with a payload of their
  // own) become the ordinary quiet NaN.
  void flush() {
    if (tiled_ == 0) return;
    if (used_ + tiled_ > rows_) resize_rows(std::max({rows_ * 2, minimum_rows, used_ + tiled_}));
    std::size_t c = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    if (tiled_ == tile_rows) c = store_full_tile();
#endif
    constexpr double missing = std::numeric_limits<double>::quiet_NaN();
    const double* tile = tile_.data();
    for (; c < columns_; ++c) {
      double* to = cells_ + c * rows_ + used_;
      for (std::size_t k = 0; k < tiled_; ++k) {
        const double value = tile[k * columns_ + c];
        to[k] = std::isnan(value) ? missing : value;
      }
    }
    used_ += tiled_;
    tiled_ = 0;
  }

#if defined(__SSE2__) && defined(__x86_64__)
  // A full tile, two columns at a time: two adjacent values of two records make a 2 x 2 square
  // that two unpacks turn into two cells of each column, a cache line's run to each column.
  // (Stores that go past the cache were tried: where a run lies across two lines, as every
  // other column's does, they cost far more than they save, and aligned ones saved nothing.
  // So was an 8 x 8 transposition in 512-bit registers: a third less time for the stores
  // alone, but nothing measurable in a read, whose cost here is that of the lines reached.)
  // Answers the first column left to do.
  std::size_t store_full_tile() {
    const __m128d missing = _mm_set1_pd(std::numeric_limits<double>::quiet_NaN());
    const double* tile = tile_.data();
    const std::size_t n = columns_;
    std::size_t c = 0;
    for (; c + 2 <= n; c += 2) {
      double* first = cells_ + c * rows_ + used_;
      double* second = first + rows_;
      if (c + prefetch_columns + 2 <= n) {
        prefetch_run(first + prefetch_columns * rows_);
        prefetch_run(second + prefetch_columns * rows_);
      }
      for (std::size_t k = 0; k < tile_rows; k += 2) {
        const __m128d upper = ordinary(_mm_loadu_pd(tile + k * n + c), missing);
        const __m128d lower = ordinary(_mm_loadu_pd(tile + (k + 1) * n + c), missing);
        _mm_storeu_pd(first + k, _mm_unpacklo_pd(upper, lower));
        _mm_storeu_pd(second + k, _mm_unpackhi_pd(upper, lower));
      }
    }
    return c;
  }

  // The stores of a tile go a column's length apart, a stride the processor does not foresee:
  // each run's lines come from farther caches (the block is larger than the nearest ones, and
  // the engine's own work evicts them between tiles) while the stores wait. So the lines of
  // the run `prefetch_columns` columns ahead are asked for, for writing, before they are
  // needed. At 1,000 series this saves 0.1 to 0.2 ms of a read of about 5.5 ms.
  static constexpr std::size_t prefetch_columns = 2 * tile_rows;

  static void prefetch_run(const double* run) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(run, 1);                  // the line the run begins in
    __builtin_prefetch(run + tile_rows - 1, 1);  // and the one it ends in, where it crosses
#else
    (void)run;
#endif
  }

  // Missing values (any NaN) as the ordinary quiet NaN.
  static __m128d ordinary(__m128d values, __m128d missing) {
    const __m128d nan = _mm_cmpunord_pd(values, values);
    return _mm_or_pd(_mm_andnot_pd(nan, values), _mm_and_pd(nan, missing));
  }
#endif

  void resize_rows(std::size_t rows) {
    if (columns_ != 0 && rows > std::numeric_limits<std::size_t>::max() / sizeof(double) / columns_)
      throw std::bad_alloc();
    double* next = allocate_column_memory(columns_ * rows);
    if (cells_) move_columns(cells_, rows_, next, rows, columns_, std::min(used_, rows));
    release_column_memory(cells_, allocated_);
    cells_ = next;
    allocated_ = columns_ * rows;
    rows_ = rows;
    used_ = std::min(used_, rows);
  }

  double* cells_ = nullptr;
  std::size_t allocated_ = 0;  // cells of the memory at cells_
  std::size_t columns_ = 0;
  std::size_t rows_ = 0;      // reserved
  std::size_t used_ = 0;      // written to the block
  std::vector<double> tile_;  // the values of the records not yet in the block, record after record
  std::size_t tiled_ = 0;
  const std::int32_t* checked_offsets_ = nullptr;
  bool contiguous_ = false;
};

}  // namespace tsdlxpy
