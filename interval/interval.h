// The interval library: interval names parsed into interval descriptors, dates moved by
// intervals (zintnx2, zintnx_aligned), intervals counted between dates (zintck2), and the
// calendar helpers they share. Dates are days from 1 January 1960 (day 0, a Friday);
// datetimes are seconds from the midnight that starts it. Every failure answers the ordinary
// missing value (host/missing_value.h).
#pragma once
// The record layouts keep their offset comments in one aligned column: not reformatted.
// clang-format off

#include <cstddef>
#include <cstdint>

#include "host/missing_value.h"

namespace tsdlx {

// Base interval codes ("intcode").
enum intcode : std::uint8_t {
  intcode_none = 0,
  intcode_obs = 1,
  intcode_second = 10,
  intcode_minute = 15,
  intcode_hour = 20,
  intcode_day = 25,
  intcode_weekday = 27,
  intcode_week = 30,
  intcode_weekv = 31,
  intcode_tenday = 35,
  intcode_semimonth = 40,
  intcode_month = 45,
  intcode_r445mon = 46,
  intcode_r454mon = 47,
  intcode_r544mon = 48,
  intcode_qtr = 50,
  intcode_r445qtr = 51,
  intcode_r454qtr = 52,
  intcode_r544qtr = 53,
  intcode_semiyear = 55,
  intcode_year = 60,
  intcode_r445yr = 61,
  intcode_r454yr = 62,
  intcode_r544yr = 63,
  intcode_yearv = 64,
  intcode_custom = 65,
};

// Interval kinds.
constexpr char kind_date = 'd';      // applied to date values
constexpr char kind_seconds = 's';   // applied to datetime or time values
constexpr char kind_obs = 'o';       // applied to observation numbers
constexpr char kind_none = 'u';      // NONE

constexpr std::int32_t interval_name_max = 21;

// The parsed form of an interval name. A plain value: it owns nothing and may be copied freely.
struct interval_descriptor {
  char kind;                     // kind_date, kind_seconds, kind_obs or kind_none
  std::uint8_t intcode;          // base interval code
  std::int32_t multiplier;       // base intervals per interval, at least 1
  std::int32_t shift;            // zero-based: the shift written in the name minus 1; 0 for none
  std::uint8_t workday_count;    // WEEKDAY: days of the week that are not weekend days
  std::uint8_t weekend[7];       // WEEKDAY: 1 marks a weekend day; 0 Sunday ... 6 Saturday
  char name[interval_name_max + 1];  // the name as passed (not upper-cased), NUL-filled
  std::int16_t name_length;      // length of the name as passed
};
static_assert(offsetof(interval_descriptor, kind) == 0);
static_assert(offsetof(interval_descriptor, intcode) == 1);
static_assert(offsetof(interval_descriptor, multiplier) == 4);
static_assert(offsetof(interval_descriptor, shift) == 8);
static_assert(offsetof(interval_descriptor, workday_count) == 12);
static_assert(offsetof(interval_descriptor, weekend) == 13);
static_assert(offsetof(interval_descriptor, name) == 20);
static_assert(offsetof(interval_descriptor, name_length) == 42);
static_assert(sizeof(interval_descriptor) == 44);

// zintparse statuses.
constexpr std::int32_t zint_ok = 0;
constexpr std::int32_t zint_bad_multiplier = 1;
constexpr std::int32_t zint_bad_shift = 2;
constexpr std::int32_t zint_bad_length = 101;
constexpr std::int32_t zint_syntax = 102;
constexpr std::int32_t zint_unknown_name = 103;
constexpr std::int32_t zint_null_argument = 1001;
constexpr std::int32_t zint_custom_load_failed = -1;
// zintunit: the intcode has no unit.
constexpr std::int32_t zint_no_unit = 2;

// Day values the calendar arithmetic accepts: 1 January 1582 to 26 December 20000.
constexpr std::int64_t first_day = -138061;
constexpr std::int64_t last_day = 6589335;

// ---- Names (interval_names.cpp) ----------------------------------------------------------
// Parses an interval name of `length` characters (negative: NUL-terminated) into `descriptor`.
std::int32_t zintparse(const char* name, std::int32_t length, interval_descriptor* descriptor);
// The intcode of an upper-case base name, or -1.
std::int32_t zintlookup(const char* name, std::int32_t length);
// Shift units in one base interval (7 for WEEK, 3 for QTR, ...); 0 for a code that is not one.
std::int32_t shift_units_of(std::int32_t code);

// The default display format of an interval. Only custom intervals have one in this library:
// the display format of their BEGIN variable, with its width and decimals (from the variable,
// or from the host's lookup_format when the variable gives none). Answers 0, 103 for a name
// that is no custom interval, -1 when its definition cannot be loaded, 1001 for a null
// argument. A name that ends in a multiplier and shift is tried again without them.
constexpr std::int32_t interval_format_name_size = 32;
struct interval_format {
  char name[interval_format_name_size];  // blank-padded
  std::int32_t name_length;
  std::int32_t width;
  std::int32_t decimals;
};
std::int32_t zintfmt(const char* name, std::int32_t length, interval_format* format);

// ---- Advancing (interval_advance.cpp) ----------------------------------------------------
// The start of the interval `increment` intervals after the one that contains `value`.
double zintnx2(const interval_descriptor* interval, double value, double increment);
// zintnx2 with an alignment: "B" begin, "E" end, "M" middle, "S" same position; `unit` may be
// null, or a descriptor that holds (nonzero intcode) or receives (intcode 0) the same-day unit.
double zintnx_aligned(const interval_descriptor* interval, double value, double increment,
                      const char* alignment, interval_descriptor* unit);
// Parses the same-day unit of `interval` into `unit`: 0, or 2 (unit cleared) for no unit.
std::int32_t zintunit(const interval_descriptor* interval, interval_descriptor* unit);

// ---- Counting (interval_count.cpp) -------------------------------------------------------
// The number of interval starts after `first` up to and including `second`.
double zintck2(const interval_descriptor* interval, double first, double second);

// ---- Calendar helpers (calendar_helpers.cpp) ---------------------------------------------
// Weekday index of a day: 0 Sunday ... 6 Saturday (day 0 is a Friday, index 5).
constexpr std::int32_t weekday_index(std::int64_t day) {
  const std::int64_t r = (day + 5) % 7;
  return static_cast<std::int32_t>(r < 0 ? r + 7 : r);
}
// ISO 8601 week date of a day value: ISO year, week 1..53, ISO weekday 1 (Monday) ..7.
void iso_week_date(double day, double* iso_year, double* iso_week, double* iso_weekday);
// The day of ISO weekday `weekday` in ISO week `week` of ISO year `year`; missing on failure.
double date_of_iso_week(std::int32_t year, std::int32_t week, std::int32_t weekday);
// Month, day of month and year of a day: pattern 0 the calendar month, 445/454/544 the retail
// month. Answers 0, the host's status for a failed calendar split, or -2 for a bad pattern.
std::int32_t retail_split(double day, std::int32_t pattern, std::int32_t* month, std::int32_t* day_of_month,
                          std::int32_t* year);
// The weeks of the retail year before each month, or null for a pattern that is not one.
const std::int32_t* retail_pattern_table(std::int32_t pattern);

// Workday helpers for a WEEKDAY descriptor. The workday count is taken from the weekend flags;
// with no workday at all the moves answer the day unchanged and the ordinal 0.
std::int32_t workday_count_of(const interval_descriptor* interval);
bool is_weekend_day(const interval_descriptor* interval, std::int64_t day);
std::int64_t workday_on_or_before(const interval_descriptor* interval, std::int64_t day);
std::int64_t workday_next(const interval_descriptor* interval, std::int64_t day);
// Moves a workday by `count` workdays (either sign) in constant time: whole weeks at once,
// then fewer than one week's workdays one at a time.
std::int64_t workday_move(const interval_descriptor* interval, std::int64_t workday, std::int64_t count);
// Workday ordinal: 0 on day 0, one more at every workday, unchanged over weekend days.
std::int64_t workday_ordinal_of(const interval_descriptor* interval, std::int64_t day);
std::int32_t workday_ordinal(double day, const interval_descriptor* interval);

// ---- Text and value helpers (interval_text.cpp) ------------------------------------------
// Writes the decimal digits of `value` (with "-" when negative), no NUL; answers their number.
std::int32_t int_to_text(std::int32_t value, char* destination);
// Index of the first occurrence of the pattern in the buffer, or -1 (m < 0: NUL-terminated).
std::int32_t find_text(const char* buffer, std::int32_t n, const char* pattern, std::int32_t m);
// The missing value a character names: .A-.Z for letters of either case, ._ for "_" and "-",
// the ordinary missing value for anything else.
double missing_for_letter(char c);

}  // namespace tsdlx
// clang-format on
