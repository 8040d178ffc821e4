// The exported functions of the DLX API stand-in. One database is open at a time for the
// whole process; every function's database argument, whatever it holds, means that one.
#include "dlx/dlxapi.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "standin/dlxapi/calendar.h"
#include "standin/dlxapi/convert.h"
#include "standin/dlxapi/database.h"
#include "standin/dlxapi/dlxapi_internal.h"

namespace standin {
namespace {

// The process-wide state: the open database and the aggregation mode.
std::unique_ptr<database> open_database;
// Kept apart from the database, so opening or closing one leaves the mode as it was set.
std::int32_t aggregation_mode = dlx_strict;

constexpr char version_text[] = "DLX API stand-in 1.0 (file 1.0)";
// sizeof counts the closing NUL, so a buffer of dlx_version_size bytes holds the whole text.
static_assert(sizeof(version_text) <= dlx_version_size);

template <std::size_t N, std::size_t M>
void copy_field(char (&to)[N], const std::array<char, M>& from) {
  // Equal widths mean that nothing is cut or left unfilled. The copy adds no NUL, so a field
  // filled to its width has none.
  static_assert(N == M);
  std::memcpy(to, from.data(), N);
}

// The name a record names: its VarName up to the first NUL, trailing blanks dropped.
std::string_view record_name(const DLXRECORD& r) {
  std::size_t n = 0;
  while (n < dlx_name_width && r.VarName[n] != '\0') ++n;
  while (n > 0 && r.VarName[n - 1] == ' ') --n;
  // The view points into r, so it holds only while r.VarName is unchanged.
  return {r.VarName, n};
}

void fill_record(const series_entry& e, std::size_t index, DLXRECORD& r) {
  // Clears the whole record first, so no byte of the caller's earlier contents survives, padding
  // included.
  std::memset(&r, 0, sizeof r);
  copy_field(r.VarName, e.name);
  r.FirstPeriod = e.first_period;
  r.LastPeriod = e.last_period;
  r.NumberOfValues = static_cast<std::int32_t>(e.count);
  r.Frequency = e.frequency;
  r.ModifiedTime = e.modified;
  r.AggregationType = e.aggregation;
  r.Attribute = e.attribute;
  // Handed back by the caller, this is the hint that lets find skip the map lookup.
  r.DirectoryIndex = static_cast<std::int32_t>(index);
  copy_field(r.SeriesStamp, e.stamp);
  copy_field(r.Group, e.group);
  copy_field(r.Source, e.source);
  copy_field(r.Geography1, e.geography1);
  copy_field(r.Geography2, e.geography2);
  copy_field(r.Description, e.description);
  copy_field(r.ShortSource, e.short_source);
  copy_field(r.LongSource, e.long_source);
}

}  // namespace

// Replaces the open database, destroying the previous one; a null pointer leaves none open.
void install_database(std::unique_ptr<database> db) { open_database = std::move(db); }

}  // namespace standin

using namespace standin;

extern "C" {

std::int32_t DLXGetVersion(char* buffer, std::int32_t size) {
  if (buffer == nullptr || size <= 0) return dlx_bad_argument;
  const auto room = static_cast<std::size_t>(size);
  // Leaves room for the NUL; the check on size above keeps room - 1 from wrapping. With size 8 the
  // buffer gets "DLX API" and a NUL, and the answer is dlx_bad_argument although the shortened
  // text was written.
  const std::size_t n = std::min(room - 1, sizeof(version_text) - 1);
  std::memcpy(buffer, version_text, n);
  buffer[n] = '\0';
  return n == sizeof(version_text) - 1 ? dlx_ok : dlx_bad_argument;
}

std::int32_t DLXOpenDatabase(const char* path) {
  // Comes before the argument check, so even a call with a null path closes the current database.
  open_database.reset();
  if (path == nullptr) return dlx_bad_argument;
  return database::open(path, open_database);
}

std::int32_t DLXCloseDatabase() {
  if (!open_database) return dlx_no_database;
  open_database.reset();
  return dlx_ok;
}

std::int32_t DLXSetAggregation(std::int32_t mode) {
  if (mode != dlx_strict && mode != dlx_relaxed) return dlx_bad_argument;
  aggregation_mode = mode;
  return dlx_ok;
}

std::int32_t DLXGetAggregation() { return aggregation_mode; }

// Walks the directory one entry a call: an empty name starts at entry 0, and passing each record
// back as in gives the one after it. After the last entry the answer is dlx_end_of_series and out
// is left alone.
std::int32_t DLXGetNextVar(const char* /*database: always the open one*/, DLXRECORD* in, DLXRECORD* out) {
  if (!open_database) return dlx_no_database;
  if (in == nullptr || out == nullptr) return dlx_bad_argument;
  const auto& entries = open_database->entries();
  const std::string_view name = record_name(*in);  // read before out, which may be in, is written
  std::size_t next = 0;
  if (!name.empty()) {
    const std::int64_t at = open_database->find(name, in->DirectoryIndex);
    if (at < 0) return dlx_not_found;
    next = static_cast<std::size_t>(at) + 1;
  }
  if (next >= entries.size()) return dlx_end_of_series;
  fill_record(entries[next], next, *out);
  return dlx_ok;
}

std::int32_t DLXGetData(const char* /*database: always the open one*/, DLXRECORD* series, std::int32_t first,
                        std::int32_t last, std::int32_t frequency, double* buffer) {
  if (!open_database) return dlx_no_database;
  if (series == nullptr || buffer == nullptr) return dlx_bad_argument;
  frequency_info target;
  if (!frequency_lookup(frequency, target) || !period_valid(first, target) || !period_valid(last, target))
    return dlx_bad_argument;
  // Both ends count. In the daily calendar Friday 1200103 to Monday 1200106 is 2 periods, as the
  // weekend has no index of its own.
  const std::int64_t n = period_index(last, target) - period_index(first, target) + 1;
  // Limits what is written to buffer, whose size the function cannot know; the caller must provide
  // room for n values.
  if (n > dlx_max_values) return dlx_too_many_values;
  const std::int64_t at = open_database->find(record_name(*series), series->DirectoryIndex);
  if (at < 0) return dlx_not_found;
  // Tested after the lookup, so an unknown series is reported even for an empty span. n is 0 or
  // less when last lies before first, and buffer is then not written.
  if (n <= 0) return dlx_ok;  // an empty span: nothing to deliver
  std::int32_t code = dlx_ok;
  const double* values = open_database->values(static_cast<std::size_t>(at), code);
  if (values == nullptr) return code;
  convert_series(open_database->entries()[static_cast<std::size_t>(at)], values, target, first, n, aggregation_mode,
                 buffer);
  return dlx_ok;
}

std::int32_t GetObsNum(std::int32_t first, std::int32_t last, std::int32_t frequency) {
  frequency_info f;
  if (!frequency_lookup(frequency, f) || !period_valid(first, f) || !period_valid(last, f)) return 0;
  // Goes below 0 when last is well before first: months 12003 to 12001 give 1440 - 1442 + 1 = -1.
  // A 0 can mean a bad argument or an empty span.
  return static_cast<std::int32_t>(period_index(last, f) - period_index(first, f) + 1);
}

std::int32_t GetDate(std::int32_t first, std::int32_t n, std::int32_t frequency) {
  frequency_info f;
  if (!frequency_lookup(frequency, f) || !period_valid(first, f)) return -1;
  // n counts first itself, so n = 1 takes no step; 0 and negative n step backwards. Widening
  // before the subtraction avoids overflow for the smallest n.
  const std::int64_t steps = static_cast<std::int64_t>(n) - 1;
  std::int64_t day;
  if (f.kind == calendar_kind::weekly) {
    // Going through the index would lose the weekday, since index_day gives the first day of the
    // week. From 1200101, n = 2 gives 1200108.
    day = period_day(first, f) + 7 * steps;  // the same weekday, n - 1 weeks on
  } else {
    // Month 12011 with n = 3 is index 1450 + 2 = 1452, which is month 12101. In the daily calendar
    // a weekend start takes the following Monday's index, so 1200104 with n = 1 gives 1200106.
    const std::int64_t index = period_index(first, f) + steps;
    // Keep the index within the supported years before turning it into a day.
    if (index < day_index(first_supported_day(), f) || index > day_index(last_supported_day(), f)) return -1;
    day = index_day(index, f);
  }
  // Also catches weekly steps that leave the supported years, which were not checked above, and
  // answers -1.
  return period_of_day(day, f);
}

std::int32_t ConvertModifiedDate(std::int32_t modified, std::int32_t* out) {
  if (out == nullptr) return dlx_bad_argument;
  const std::int64_t t = modified;
  std::int64_t days = t / 86400;
  std::int64_t rest = t % 86400;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 becomes day -1 with
  // 86399 seconds, that is 23:59:59 on 31 December 1969.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  std::int64_t year;
  unsigned month, day;
  // modified counts seconds from 1970, while civil_from_days counts days from 1900, hence the
  // added offset.
  civil_from_days(days + days_from_civil(1970, 1, 1), year, month, day);
  // The order is second, minute, hour, day, month, year, with months from 1 and years from 1900:
  // 86400 gives 0, 0, 0, 2, 1, 70. out must have room for six values.
  out[0] = static_cast<std::int32_t>(rest % 60);
  out[1] = static_cast<std::int32_t>((rest / 60) % 60);
  out[2] = static_cast<std::int32_t>(rest / 3600);
  out[3] = static_cast<std::int32_t>(day);
  out[4] = static_cast<std::int32_t>(month);
  out[5] = static_cast<std::int32_t>(year - 1900);
  return dlx_ok;
}

}  // extern "C"
