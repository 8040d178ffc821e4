// DLX frequency codes and period numbers: the codes the engine knows, their names and host
// interval names, and the conversions of period numbers to host dates and between codes.
//
// Period numbers by code (y = year - 1900): 10 y; 30 10y + quarter; 40 100y + month; every
// other code (the weekly codes 50..57, daily 60, unknown codes) 10000y + 100 month + day;
// 99, the engine's own code for a date written by the user, is YYYYMMDD with the full year.
// The period number -1 means no date.
#pragma once

#include <cstdint>

#include "dlx/dlxapi.h"

namespace tsdlx {

struct member_record;

// The DLX API's own codes (dlx_annual to dlx_daily) are those of dlx/dlxapi.h; 99 is the
// engine's code for a START=/END= date written YYYYMMDD.
constexpr std::int32_t frequency_user_date = 99;
constexpr std::int32_t period_none = -1;
constexpr std::int32_t frequency_name_min_size = 10;  // GetFreqName's buffer: longest name and a NUL

// One row of the frequency-code table.
struct frequency_code_entry {
  std::int32_t code;
  const char* name;           // what GetFreqName gives
  const char* interval_name;  // the host interval that matches the code
};

// The codes the engine knows, with the name GetFreqName gives and the host interval. Defined
// here, as constants, so that a host that reads a member's frequency code (the member
// attribute item 16) names it as the engine does without linking the engine.
inline constexpr frequency_code_entry frequency_codes[] = {
    {dlx_annual, "ANNUAL", "YEAR"},
    {dlx_quarterly, "QUARTERLY", "QTR"},
    {dlx_monthly, "MONTHLY", "MONTH"},
    {dlx_weekly_first, "WEEKLY", "WEEK.1"},
    {dlx_weekly_first + 1, "WEEK.2", "WEEK.2"},
    {dlx_weekly_first + 2, "WEEK.3", "WEEK.3"},
    {dlx_weekly_first + 3, "WEEK.4", "WEEK.4"},
    {dlx_weekly_first + 4, "WEEK.5", "WEEK.5"},
    {dlx_weekly_first + 5, "WEEK.6", "WEEK.6"},
    {dlx_weekly_first + 6, "WEEK.7", "WEEK.7"},
    {dlx_weekly_last, "WEEK.1", "WEEK.1"},
    {dlx_daily, "DAILY", "WEEKDAY"},
};
inline constexpr std::int32_t frequency_code_count = sizeof frequency_codes / sizeof frequency_codes[0];

// The row of a code, or null.
constexpr const frequency_code_entry* find_frequency_code(std::int32_t code) {
  for (const auto& entry : frequency_codes)
    if (entry.code == code) return &entry;
  return nullptr;
}

// The table itself, for callers that walk it (tests, the member open's messages).
const frequency_code_entry* frequency_code_table(std::int32_t* count);

// Writes the name of a frequency code and a NUL into `name` (at least 10 bytes) and answers 0.
// For a code not in the table the buffer is untouched, the answer is 0x80000805 and, when a
// member is given, "Error in GetFreqName routine" is put into its message area.
std::int32_t GetFreqName(std::int32_t code, char* name, member_record* member = nullptr);

// The host interval name of a code ("YEAR" for a code not in the table). Never null.
const char* frequency_interval_name(std::int32_t code);

// Converts a period number of a frequency code to a host date value. -1 gives the ordinary
// missing value. An invalid period number issues message 140 (the period, its layout name),
// writes nothing and answers 0x80000805; otherwise answers 0.
std::int32_t ConvertDlxDate(std::int32_t period, std::int32_t code, double* date);

// Converts *period from code `from` to code `to`: a lower-frequency period becomes the first
// period of the higher frequency it contains, a higher-frequency period the lower-frequency
// period that contains it. Conversions into code 99 are not defined (the period is left as it
// is). Answers 0.
std::int32_t ConvertToDlx(std::int32_t* period, std::int32_t from, std::int32_t to);

// Writes the date a period number stands for as a text, for messages: the year ("1959"), the
// quarter ("1959Q1"), the month ("1959-01") or the day ("1959-01-05"), by the code's layout; "?"
// for -1 or a period the layout cannot hold. `text` has room for at least period_text_size
// bytes; the text is NUL-terminated.
constexpr std::int32_t period_text_size = 16;
void period_text(std::int32_t period, std::int32_t code, char* text);

// Converts the last period of a range from code `from` to code `to`: a lower-frequency period
// becomes the *last* period of the higher frequency it contains (a quarter ending a range ends
// it with the quarter's last month, not its first), a higher-frequency period the lower-
// frequency period that contains it, as ConvertToDlx does. Answers 0.
std::int32_t ConvertToDlxEnd(std::int32_t* period, std::int32_t from, std::int32_t to);

// A day-based period (code 60) moved off a weekend: to the Monday after it when `forward`,
// else to the Friday before it. A weekday period, -1, or a period that is not a valid date is
// answered unchanged. Daily members keep their first and last periods on weekdays, so that the
// count of observations, the DATE column and the data fetched for them agree whatever the DLX
// API does with a weekend period.
std::int32_t weekday_period(std::int32_t period, bool forward);
// A host date moved off a weekend in the same way; a missing or weekday date is unchanged.
double weekday_date(double date, bool forward);

}  // namespace tsdlx
