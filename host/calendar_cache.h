// The host extension "calsetex": the cache of loaded custom-interval tables that every user of
// the interval library in the host process shares. The module reaches it through
// registry_attach and the routine table below; the host owns the stored tables and keeps them
// for the life of the process, so a definition loaded once is reused by every later call.
//
// A table is stored under its data set's key (libref and member). `store` copies the caller's
// table into the host's storage; when another caller stored the same key first, the table
// already there is kept and answered instead. `find` and `store` hand out a reference that
// `release` gives back; the host serialises these calls, and a stored table never changes, so
// two threads may read one table at once.
#pragma once
// The record layouts keep their offset comments in one aligned column: not reformatted.
// clang-format off

#include <cstddef>
#include <cstdint>

namespace tsdlx {

constexpr char calendar_cache_component[] = "calsetex";
constexpr std::int32_t calendar_format_name_size = 32;

// A loaded table of custom intervals, one entry per interval in observation order.
struct calendar_table {
  std::int64_t count;                 // 0  intervals
  const double* begin;                // 8  BEGIN of each interval
  const double* end;                  // 16 END of each interval, or null: the data set has no END
  const double* season;               // 24 SEASON of each interval, or null: no SEASON
  std::int32_t format_name_length;    // 32 BEGIN's display format (never 0 in a stored table)
  std::int32_t format_width;          // 36 0: the format gives none
  std::int32_t format_decimals;       // 40
  std::int32_t reserved;              // 44
  char format_name[calendar_format_name_size];  // 48 blank-padded
};
static_assert(sizeof(calendar_table) == 80);
static_assert(offsetof(calendar_table, begin) == 8);
static_assert(offsetof(calendar_table, end) == 16);
static_assert(offsetof(calendar_table, season) == 24);
static_assert(offsetof(calendar_table, format_name_length) == 32);
static_assert(offsetof(calendar_table, format_width) == 36);
static_assert(offsetof(calendar_table, format_decimals) == 40);
static_assert(offsetof(calendar_table, format_name) == 48);

struct calendar_cache {
  void* self;  // 0 the host's, passed back to every routine
  // 0 and a reference to the table stored under the key, or status_entry_absent.
  std::int32_t (*find)(void* self, const char* key, std::int32_t key_length, const calendar_table** table);  // 8
  // Copies `content` under the key (or keeps the table stored first) and answers a reference.
  std::int32_t (*store)(void* self, const char* key, std::int32_t key_length, const calendar_table* content,
                        const calendar_table** table);  // 16
  std::int32_t (*release)(void* self, const calendar_table* table);  // 24
};
static_assert(sizeof(calendar_cache) == 32);
static_assert(offsetof(calendar_cache, find) == 8);
static_assert(offsetof(calendar_cache, store) == 16);
static_assert(offsetof(calendar_cache, release) == 24);

}  // namespace tsdlx
// clang-format on
