// Loading custom-interval definitions: the data set that the option names for an interval is
// read through the host's data set services into a table (BEGIN, END and SEASON of each
// interval and BEGIN's display format), which the host's cache keeps for every later call.
// Also the default-format routine zintfmt and the kind a definition gives its interval.
#include <atomic>
#include <cmath>
#include <cstring>

#include "host/format_catalog.h"
#include "host/services.h"
#include "interval/custom_internal.h"
#include "interval/interval_internal.h"
#include "text/string_kit.h"

namespace tsdlx::interval_detail {
namespace {

// The host's code for data that cannot be used as given; here: a data set with no
// observations, or whose observations do not list ascending, non-overlapping intervals.
constexpr status status_no_intervals = status_option_syntax;

constexpr char work_libref[] = "WORK";
constexpr std::int32_t cache_key_size = 2 * custom_field_size + 1;

// Values from which a BEGIN without a display format is taken as a datetime.
constexpr double datetime_magnitude = 86400;
constexpr char default_date_format[] = "DATE";
constexpr std::int32_t default_date_width = 9;
constexpr char default_datetime_format[] = "DATETIME";
constexpr std::int32_t default_datetime_width = 16;

// The cache key of an entry's data set: libref "." member, the work library for a member alone.
std::int32_t cache_key_of(const custom_entry& entry, char* key) {
  std::int32_t n = 0;
  if (entry.libref_length > 0) {
    std::memcpy(key, entry.libref, static_cast<std::size_t>(entry.libref_length));
    n = entry.libref_length;
  } else {
    std::memcpy(key, work_libref, sizeof work_libref - 1);
    n = sizeof work_libref - 1;
  }
  key[n++] = '.';
  std::memcpy(key + n, entry.member, static_cast<std::size_t>(entry.member_length));
  return n + entry.member_length;
}

// An open data set with the pieces that have to be given back.
struct open_data_set {
  void* data_set = nullptr;
  void* info = nullptr;
  bool reading = false;
};

void close_data_set(open_data_set* open) {
  if (open->reading) ds_end_read(open->data_set);
  if (open->info) ds_free_info(open->info);
  if (open->data_set) ds_close(open->data_set);
  *open = open_data_set{};
}

// The variable's number, or 0 when the data set has none of that name.
std::int32_t optional_variable(void* info, const char* name, std::int32_t length) {
  std::int32_t number = 0;
  return ds_find_variable(info, name, length, &number) == status_ok && number > 0 ? number : 0;
}

// BEGIN's format: the variable's own, or DATETIME when the first BEGIN value (or failing that
// the second) lies a day of seconds or more from 0, else DATE.
void set_format(calendar_table* table, const variable_description& begin) {
  if (begin.format_name_length > 0) {
    table->format_name_length = min_int(begin.format_name_length, calendar_format_name_size);
    copy_padded(begin.format_name, table->format_name_length, table->format_name, calendar_format_name_size);
    table->format_width = begin.format_width;
    table->format_decimals = begin.format_decimals;
    return;
  }
  double first = table->count > 0 ? table->begin[0] : 0;
  if (is_missing(first) && table->count > 1) first = table->begin[1];
  const bool datetime = !is_missing(first) && (first >= datetime_magnitude || first <= -datetime_magnitude);
  const char* name = datetime ? default_datetime_format : default_date_format;
  const auto length = static_cast<std::int32_t>(std::strlen(name));
  table->format_name_length = length;
  copy_padded(name, length, table->format_name, calendar_format_name_size);
  table->format_width = datetime ? default_datetime_width : default_date_width;
  table->format_decimals = 0;
}

// The first row (1-based) that makes the table unusable, or 0 when it is usable. The intervals
// must ascend without overlapping; every BEGIN and END must be a value; and each BEGIN must lie
// at least 1 after the one before, since values are located as whole numbers: rows closer
// together would share a whole value, and the answers would contradict each other.
std::int64_t unusable_row(const calendar_table* table) {
  for (std::int64_t i = 0; i < table->count; ++i) {
    const double begin = table->begin[i];
    if (!std::isfinite(begin)) return i + 1;  // missing values included
    if (table->end) {
      const double end = table->end[i];
      if (!std::isfinite(end) || end < begin) return i + 1;
    }
    if (i > 0) {
      const double previous = table->end ? table->end[i - 1] : table->begin[i - 1];
      if (!(begin > previous) || !(begin - table->begin[i - 1] >= 1.0)) return i + 1;
    }
  }
  return 0;
}

constexpr char unusable_row_format[] =
    "%1zThe custom interval %*s cannot be used: row %i of its data set %*s does not begin at least 1 after "
    "the row before it ends and begins, or has a BEGIN or END that is no value.";

// Names the interval, its data set and the row in the log.
void log_unusable_row(const custom_entry& entry, std::int64_t row) {
  char data_set[cache_key_size];
  const std::int32_t length = cache_key_of(entry, data_set);
  log_formatted_text(unusable_row_format, arg_text(entry.name, entry.name_length), arg_int(row),
                     arg_text(data_set, length));
}

// Reads the observations into the work block `table` (room for `capacity` intervals).
status read_intervals(open_data_set* open, calendar_table* table, std::int64_t capacity, std::int32_t begin,
                      std::int32_t end, std::int32_t season) {
  auto* begins = const_cast<double*>(table->begin);
  auto* ends = const_cast<double*>(table->end);
  auto* seasons = const_cast<double*>(table->season);
  open->reading = true;
  std::int64_t count = 0;
  for (;;) {
    const status next = ds_read_next(open->data_set);
    if (next == status_no_more) break;
    if (next != status_ok) return next;
    // Observations beyond the number the host announced have no room: they are not read.
    if (count >= capacity) break;
    status value = ds_variable_value(open->data_set, begin, &begins[count]);
    if (value == status_ok && ends) value = ds_variable_value(open->data_set, end, &ends[count]);
    if (value == status_ok && seasons) value = ds_variable_value(open->data_set, season, &seasons[count]);
    if (value != status_ok) return value;
    ++count;
  }
  table->count = count;
  return count > 0 ? status_ok : status_no_intervals;
}

// Reads the entry's data set into a work-pool block holding the table and its values.
status read_definition(const custom_entry& entry, calendar_table** result, std::int64_t* result_bytes) {
  open_data_set open;
  status code = ds_open(entry.libref, entry.libref_length, entry.member, entry.member_length, &open.data_set);
  if (code == status_ok) code = ds_get_info(open.data_set, &open.info);
  if (code != status_ok || !open.info) {
    close_data_set(&open);
    return code != status_ok ? code : status_lookup_failed;
  }
  std::int32_t begin = 0;
  code = ds_find_variable(open.info, "BEGIN", 5, &begin);
  if (code != status_ok || begin <= 0) {
    close_data_set(&open);
    return code != status_ok ? code : status_lookup_failed;
  }
  const std::int32_t end = optional_variable(open.info, "END", 3);
  const std::int32_t season = optional_variable(open.info, "SEASON", 6);
  variable_description described{};
  code = describe_variable(open.data_set, begin, &described);
  if (code != status_ok) {
    close_data_set(&open);
    return code;
  }
  const std::int64_t capacity = static_cast<const data_set_info*>(open.info)->observation_count;
  if (capacity <= 0) {
    close_data_set(&open);
    return status_no_intervals;
  }
  const std::int64_t columns = 1 + (end ? 1 : 0) + (season ? 1 : 0);
  const std::int64_t bytes = static_cast<std::int64_t>(sizeof(calendar_table)) +
                             columns * capacity * static_cast<std::int64_t>(sizeof(double));
  auto* block = static_cast<char*>(pool_allocate(work_pool(), bytes, pool_flags_plain));
  if (!block) {
    close_data_set(&open);
    return status_no_memory;
  }
  auto* table = reinterpret_cast<calendar_table*>(block);
  *table = calendar_table{};
  auto* values = reinterpret_cast<double*>(block + sizeof(calendar_table));
  table->begin = values;
  table->end = end ? values + capacity : nullptr;
  table->season = season ? values + (end ? 2 : 1) * capacity : nullptr;

  code = read_intervals(&open, table, capacity, begin, end, season);
  close_data_set(&open);
  if (code == status_ok) {
    set_format(table, described);
    if (const std::int64_t row = unusable_row(table); row != 0) {
      log_unusable_row(entry, row);
      code = status_no_intervals;
    }
  }
  if (code != status_ok) {
    pool_free(work_pool(), block, bytes, pool_flags_plain);
    return code;
  }
  *result = table;
  *result_bytes = bytes;
  return status_ok;
}

status acquire_entry(const custom_registry* registry, const custom_entry& entry, custom_handle* handle) {
  calendar_cache* cache = registry->cache;
  char key[cache_key_size];
  const std::int32_t key_length = cache_key_of(entry, key);
  const calendar_table* table = nullptr;
  if (cache->find(cache->self, key, key_length, &table) == status_ok && table) {
    *handle = {table, cache};
    return status_ok;
  }
  calendar_table* content = nullptr;
  std::int64_t bytes = 0;
  const status read = read_definition(entry, &content, &bytes);
  if (read != status_ok) return read;
  const status stored = cache->store(cache->self, key, key_length, content, &table);
  pool_free(work_pool(), content, bytes, pool_flags_plain);
  if (stored != status_ok || !table) return stored == status_no_memory ? status_no_memory : status_lookup_failed;
  *handle = {table, cache};
  return status_ok;
}

// The format, width and decimals of a loaded table, the width and decimals from the host's
// lookup_format when the variable gives none.
void format_of_table(const calendar_table* table, interval_format* format) {
  const std::int32_t length = min_int(table->format_name_length, interval_format_name_size);
  copy_padded(table->format_name, length, format->name, interval_format_name_size);
  format->name_length = length;
  format->width = table->format_width;
  format->decimals = table->format_decimals;
  if (format->width <= 0) {
    void* handle = nullptr;
    std::int32_t width = 0, decimals = 0;
    if (lookup_format(format->name, length, &handle, &width, &decimals) == status_ok) {
      format->width = width;
      format->decimals = decimals;
    } else {
      format->width = 0;
      format->decimals = 0;
    }
  }
}

constexpr bool ends_in_digit_or_dot(const char* name, std::int32_t length) {
  return length > 0 && ((name[length - 1] >= '0' && name[length - 1] <= '9') || name[length - 1] == '.');
}

}  // namespace

status custom_acquire(const char* name, std::int32_t length, custom_handle* handle) {
  *handle = custom_handle{};
  const custom_registry* registry = nullptr;
  const status current = custom_registry_current(&registry);
  if (current == status_entry_absent) {
    // The option is no longer set: the name has no definition.
    report_io_error(status_lookup_failed);
    return status_lookup_failed;
  }
  if (current != status_ok) return current;  // reported
  const custom_entry* entry = custom_entry_for(registry, name, length);
  if (!entry) {
    report_io_error(status_lookup_failed);
    return status_lookup_failed;
  }
  // A table this record has loaded before is used as it is: the cache keeps it for the life of
  // the process, so no reference is taken (custom_release then has nothing to give back).
  std::atomic_ref<const calendar_table*> slot(registry->tables[entry - registry->entries]);
  if (const calendar_table* kept = slot.load(std::memory_order_acquire)) {
    *handle = {kept, nullptr};
    return status_ok;
  }
  const status acquired = acquire_entry(registry, *entry, handle);
  if (acquired != status_ok) {
    report_io_error(acquired);
    return acquired;
  }
  const calendar_table* expected = nullptr;
  slot.compare_exchange_strong(expected, handle->table, std::memory_order_acq_rel);
  return status_ok;
}

void custom_release(custom_handle* handle) {
  if (handle->table && handle->cache) handle->cache->release(handle->cache->self, handle->table);
  *handle = custom_handle{};
}

char custom_kind_of_format(const char* format_name, std::int32_t length) {
  char name[calendar_format_name_size];
  std::int32_t transcoded = 0;
  length = static_cast<std::int32_t>(trimmed_length(format_name, min_int(length, calendar_format_name_size)));
  if (length <= 0 || transcode_text(format_name, length, name, calendar_format_name_size, &transcoded) != 0 ||
      transcoded <= 0) {
    return 0;
  }
  for (const format_catalog_row& row : format_catalog) {
    if (blank_compare(row.name.data(), static_cast<std::int64_t>(row.name.size()), name, transcoded) != 0) continue;
    switch (row.category) {
      case format_category::number: return kind_obs;
      case format_category::date: return kind_date;
      case format_category::time:
      case format_category::datetime: return kind_seconds;
      default: return 0;
    }
  }
  return 0;
}

status custom_interval_kind(const interval_descriptor* interval, char* kind) {
  *kind = 0;
  custom_handle handle{};
  const status acquired = custom_acquire(interval->name, interval->name_length, &handle);
  if (acquired != status_ok) return acquired;
  interval_format format{};
  format_of_table(handle.table, &format);
  custom_release(&handle);
  *kind = custom_kind_of_format(format.name, format.name_length);
  return status_ok;
}

}  // namespace tsdlx::interval_detail

namespace tsdlx {

std::int32_t zintfmt(const char* name, std::int32_t length, interval_format* format) {
  using namespace interval_detail;
  if (!name || !format) return zint_null_argument;
  if (length < 0) {
    length = 0;
    while (length <= interval_name_max && name[length] != '\0') ++length;
  }
  if (length < 1 || length > interval_name_max) return zint_bad_length;
  const custom_registry* registry = nullptr;
  const status current = custom_registry_current(&registry);
  if (current == status_entry_absent) return zint_unknown_name;
  if (current != status_ok) return zint_custom_load_failed;
  const custom_entry* entry = custom_entry_for(registry, name, length);
  if (!entry && ends_in_digit_or_dot(name, length)) {
    while (ends_in_digit_or_dot(name, length)) --length;
    entry = custom_entry_for(registry, name, length);
  }
  if (!entry) {
    // A name the dictionary lists beyond the entries searched for data sets cannot be loaded:
    // answered and reported as zintparse answers and reports it.
    if (custom_name_listed(registry, name, length)) {
      report_io_error(status_lookup_failed);
      return zint_custom_load_failed;
    }
    return zint_unknown_name;
  }
  custom_handle handle{};
  if (custom_acquire(name, length, &handle) != status_ok) return zint_custom_load_failed;
  *format = interval_format{};
  format_of_table(handle.table, format);
  custom_release(&handle);
  return zint_ok;
}

}  // namespace tsdlx
