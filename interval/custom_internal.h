// Pieces shared by the custom-interval routines; not for use outside interval/.
//
// A custom interval is a name that the host system option "INTERVALDS" maps to a data set
// whose observations list the intervals (BEGIN, optionally END and SEASON). All their state
// lives in one entry of the host's shared registry: the dictionary of names built from the
// option, and the host's "calsetex" cache of loaded tables.
#pragma once

#include <cstdint>

#include "host/calendar_cache.h"
#include "host/status.h"
#include "interval/interval.h"

namespace tsdlx::interval_detail {

constexpr char custom_registry_key[] = "_CALSETREG_";
constexpr std::int32_t custom_registry_key_length = 11;
static_assert(sizeof(custom_registry_key) == custom_registry_key_length + 1);
constexpr char custom_option_name[] = "INTERVALDS";
constexpr std::int32_t custom_field_size = 32;
// Loading searches the first entries of the option only.
constexpr std::int32_t custom_search_limit = 20;

// One entry of the option: an interval name and its data set, blank-padded and upper-cased.
struct custom_entry {
  char name[custom_field_size];
  std::int32_t name_length;
  char libref[custom_field_size];  // empty: the data set was given as a member alone
  std::int32_t libref_length;
  char member[custom_field_size];
  std::int32_t member_length;
};

// The record kept under the registry key. Once published it never changes; a new value of the
// option publishes a new record.
struct custom_registry {
  calendar_cache* cache;    // the host's calsetex extension
  const char* option_text;  // the option value the dictionary was built from
  std::int32_t option_length;
  std::int32_t entry_count;
  custom_entry* entries;
  // Per entry, the table once loaded, or null: later calls take it from here instead of asking
  // the cache again. The cache keeps a stored table for the life of the process, so the
  // pointer stays good. Read and written only through std::atomic_ref.
  const calendar_table** tables;
  // One more than the index of the entry the last search found, or 0: a call for a name whose
  // base is that entry's name takes it without a search. Read and written only through
  // std::atomic_ref.
  std::int32_t last_found;
  // One more than the host's count of system option changes at which the option was last seen
  // to hold option_text, or 0 when not known (the host keeps no count): while the count stays
  // the same, a call takes this record without reading the option. Read and written only
  // through std::atomic_ref.
  std::uint64_t current_at;
};

// The record for the option's current value, built and published on first need. Answers 0,
// status_entry_absent when the option is not set (nothing is reported then), or the code of
// the failure (already reported with report_io_error). When the host counts the changes of its
// system options and the count has not moved since the record was last found current, the
// record is answered without reading the option.
status custom_registry_current(const custom_registry** registry);

// Length of a custom name without a trailing multiplier and shift ("n", "n.s", ".s", "n.").
std::int32_t custom_base_length(const char* name, std::int32_t length);

// The entry that loading uses for an interval name: among the first entries of the option,
// the name without its multiplier and shift, else the whole name. Null when there is none.
const custom_entry* custom_entry_for(const custom_registry* registry, const char* name, std::int32_t length);

// Whether the dictionary lists the name (or the name without its multiplier and shift), among
// all of the option's entries.
bool custom_name_listed(const custom_registry* registry, const char* name, std::int32_t length);

// A loaded table held for the duration of one call.
struct custom_handle {
  const calendar_table* table;
  calendar_cache* cache;
};

// Obtains the loaded table of a custom name, loading the definition when the cache has none.
// Every failure is reported with report_io_error and answered as the host's code.
status custom_acquire(const char* name, std::int32_t length, custom_handle* handle);
void custom_release(custom_handle* handle);

// The kind the BEGIN variable's display format gives ("d", "s", "o"), or 0 for none.
char custom_kind_of_format(const char* format_name, std::int32_t length);

// The kind of a parsed custom interval, loading its definition (zintparse's last step).
// Answers 0 and the kind (0 when the format gives none), or the failure's code.
status custom_interval_kind(const interval_descriptor* interval, char* kind);

// Alignment of a custom interval: "B" and "S" the begin, "E" the end, "M" the middle.
double custom_aligned(const interval_descriptor* interval, double value, double increment, char alignment);

}  // namespace tsdlx::interval_detail
