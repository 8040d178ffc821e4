// DLX frequency codes: names, interval names and period conversions.
#include "dlx/frequency.h"

#include <cmath>
#include <cstring>

#include "host/missing_value.h"
#include "host/services.h"
#include "host/status.h"
#include "engine/member_record.h"
#include "text/string_kit.h"
#include "engine/member_message.h"
#include "engine/engine_messages.h"

namespace tsdlx {
namespace {

// Walks each name up to its NUL at compile time, so the static_assert below stops the build if a
// table name outgrows frequency_name_min_size. GetFreqName copies names with no length check and
// relies on this.
constexpr bool names_fit(const frequency_code_entry* table, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t n = 0;
    while (table[i].name[n]) ++n;
    // The count n leaves out the terminating NUL, hence the extra 1.
    if (n + 1 > frequency_name_min_size) return false;
  }
  return true;
}
static_assert(names_fit(frequency_codes, frequency_code_count));

const frequency_code_entry* find_code(std::int32_t code) { return find_frequency_code(code); }

constexpr char get_freq_name_error[] = "Error in GetFreqName routine";

// Splits a day-based period (10000y + 100m + d) into y, m and d.
struct day_parts {
  std::int32_t y, m, d;
};
// 900315 splits into y 90, m 3, d 15, where y counts from 1900. A period of code
// frequency_user_date holds the full year, so 19900315 gives y 1990 and the caller must subtract
// 1900 itself.
constexpr day_parts split_day_period(std::int32_t p) { return {p / 10000, (p / 100) % 100, p % 100}; }

// Whether a day-based period names a month and a day of the month: a period of the years 1900
// to 1909 is below 100000 (1 January 1900 is 101) and is as valid as any other. Whether the
// day exists in its month (30 February) is for the host's date service to say.
constexpr bool plausible_day_period(std::int32_t p) {
  if (p < 0) return false;
  const day_parts parts = split_day_period(p);
  return parts.m >= 1 && parts.m <= 12 && parts.d >= 1 && parts.d <= 31;
}

}  // namespace

const frequency_code_entry* frequency_code_table(std::int32_t* count) {
  if (count) *count = frequency_code_count;
  return frequency_codes;
}

// The caller's buffer must hold frequency_name_min_size characters. For an unknown code nothing is
// written to name; the error text goes into the member record instead.
std::int32_t GetFreqName(std::int32_t code, char* name, member_record* member) {
  const frequency_code_entry* entry = find_code(code);
  if (!entry) {
    put_member_text(member, get_freq_name_error);
    return status_engine_message;
  }
  std::strcpy(name, entry->name);
  return status_ok;
}

const char* frequency_interval_name(std::int32_t code) {
  const frequency_code_entry* entry = find_code(code);
  // An unknown code is not an error here: it falls back to YEAR, unlike GetFreqName, which reports
  // it.
  return entry ? entry->interval_name : "YEAR";
}

// Gives the date of the first day of the period. A valid period returns from inside the switch; a
// break means the period was refused, with layout naming the expected form for the message. In
// that case *date is left unwritten.
std::int32_t ConvertDlxDate(std::int32_t period, std::int32_t code, double* date) {
  if (period == period_none) {
    *date = missing_value();
    return status_ok;
  }
  const std::int32_t p = period;
  const char* layout = nullptr;
  switch (code) {
    case dlx_annual:
      if (p < 0) {
        layout = "YY";
        break;
      }
      *date = date_mdy(1, 1, p + 1900);
      return status_ok;
    case dlx_quarterly:
      if (p < 10) {
        layout = "YYQ";
        break;
      }
      *date = date_yyq(p / 10 + 1900, p % 10);
      return status_ok;
    case dlx_monthly:
      if (p < 100) {
        layout = "YYMM";
        break;
      }
      *date = date_mdy(p % 100, 1, p / 100 + 1900);
      return status_ok;
    case frequency_user_date:
      if (p < 10000000) {
        layout = "YYYYMMDD";
        break;
      }
      *date = date_mdy((p / 100) % 100, p % 100, p / 10000);
      return status_ok;
    // Weekly and daily codes land here, and so does any code not named above: all are read as
    // day-based periods.
    default:
      if (!plausible_day_period(p)) {
        layout = "YYMMDD";
        break;
      }
      *date = date_mdy((p / 100) % 100, p % 100, p / 10000 + 1900);
      return status_ok;
  }
  issue_message(engine_message_table, message_bad_period_number, arg_int(period), arg_cstr(layout));
  return status_engine_message;
}

// Converts in place by arithmetic alone, without checking the period. Going to a finer frequency
// picks the first period inside the old one; going to a coarser one picks the period that contains
// it. ConvertToDlxEnd is the counterpart for the end of a range.
std::int32_t ConvertToDlx(std::int32_t* period, std::int32_t from, std::int32_t to) {
  const std::int32_t p = *period;
  // -1 (no date) stays -1; into code 99 nothing is ever asked.
  if (p == period_none || to == frequency_user_date) return status_ok;
  std::int32_t out = p;
  switch (from) {
    case dlx_annual: {
      const std::int32_t y = p;
      out = to == dlx_annual ? y : to == dlx_quarterly ? 10 * y + 1 : to == dlx_monthly ? 100 * y + 1 : 10000 * y + 101;
      break;
    }
    case dlx_quarterly: {
      const std::int32_t y = p / 10, q = p % 10;
      // For 902 the quarter is 2, so its first month is 3 * 2 - 2 = 4: monthly 9004, day-based
      // 900401.
      out = to == dlx_annual      ? y
            : to == dlx_quarterly ? p
            : to == dlx_monthly   ? 100 * y + 3 * q - 2
                                  : 10000 * y + 100 * (3 * q - 2) + 1;
      break;
    }
    case dlx_monthly: {
      const std::int32_t y = p / 100, m = p % 100;
      // For 9005, (5 - 1) / 3 + 1 gives quarter 2, so 902; day-based it is 900501.
      out = to == dlx_annual ? y : to == dlx_quarterly ? 10 * y + (m - 1) / 3 + 1 : to == dlx_monthly ? p : 100 * p + 1;
      break;
    }
    case frequency_user_date: {
      const day_parts parts = split_day_period(p);  // y here is the full year
      const std::int32_t y = parts.y - 1900;
      out = to == dlx_annual      ? y
            : to == dlx_quarterly ? 10 * y + (parts.m - 1) / 3 + 1
            : to == dlx_monthly   ? 100 * y + parts.m
                                  : p - 19000000;
      break;
    }
    default: {
      const day_parts parts = split_day_period(p);
      // Between two day-based codes the period stays as it is; it is not moved to a weekday or to
      // the start of a week.
      out = to == dlx_annual      ? parts.y
            : to == dlx_quarterly ? 10 * parts.y + (parts.m - 1) / 3 + 1
            : to == dlx_monthly   ? 100 * parts.y + parts.m
                                  : p;
      break;
    }
  }
  *period = out;
  return status_ok;
}

// Forward moves Saturday and Sunday to the following Monday, backward to the preceding Friday.
// Other days come back unchanged.
double weekday_date(double date, bool forward) {
  if (!std::isfinite(date)) return date;            // the missing values are NaNs
  const std::int32_t weekday = date_weekday(date);  // 1 Sunday ... 7 Saturday, 0 when missing
  if (weekday == 7) return date + (forward ? 2.0 : -1.0);
  if (weekday == 1) return date + (forward ? 1.0 : -2.0);
  return date;
}

// 900331 is a Saturday: forward gives 900402, backward 900330, so the result can fall in another
// month. Whatever cannot be converted is returned as it came, with no error signal.
std::int32_t weekday_period(std::int32_t period, bool forward) {
  if (!plausible_day_period(period)) return period;  // -1 (no date) or not a day-based period
  const std::int32_t year = period / 10000 + 1900;
  const std::int32_t month = (period / 100) % 100;
  const std::int32_t day = period % 100;
  const double date = date_mdy(month, day, year);
  if (!std::isfinite(date)) return period;
  const double moved = weekday_date(date, forward);
  if (moved == date) return period;
  std::int32_t m = 0, d = 0, y = 0;
  // A day-based period counts years from 1900 and cannot express an earlier one.
  if (date_to_mdy(moved, &m, &d, &y) != 0 || y < 1900) return period;
  return (y - 1900) * 10000 + m * 100 + d;
}

// Picks the last finer period inside the old one: annual 90 becomes 904, 9012 or 901231. Other
// conversions go to ConvertToDlx, since a coarser period is the same from either end.
std::int32_t ConvertToDlxEnd(std::int32_t* period, std::int32_t from, std::int32_t to) {
  const std::int32_t p = *period;
  if (p == period_none || to == frequency_user_date) return status_ok;
  // Days of a month of the year 1900 + y.
  const auto month_days = [](std::int32_t y, std::int32_t m) {
    constexpr std::int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const std::int32_t year = 1900 + y;
    // The century rule matters at the base year: 1900 has no 29 February, while 2000 does, so
    // monthly 10002 ends at 1000229.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return m == 2 && leap ? 29 : days[(m - 1 + 12) % 12];
  };
  const bool to_days = to != dlx_annual && to != dlx_quarterly && to != dlx_monthly;
  switch (from) {
    case dlx_annual:
      if (to == dlx_quarterly) return *period = 10 * p + 4, status_ok;
      if (to == dlx_monthly) return *period = 100 * p + 12, status_ok;
      if (to_days) return *period = 10000 * p + 1231, status_ok;
      break;
    case dlx_quarterly: {
      const std::int32_t y = p / 10, q = p % 10;
      // A quarter outside 1 to 4 has no last month to look up, so it falls through to the plain
      // arithmetic of ConvertToDlx.
      if (q < 1 || q > 4) break;
      if (to == dlx_monthly) return *period = 100 * y + 3 * q, status_ok;
      if (to_days) return *period = 10000 * y + 100 * (3 * q) + month_days(y, 3 * q), status_ok;
      break;
    }
    case dlx_monthly: {
      const std::int32_t y = p / 100, m = p % 100;
      if (m < 1 || m > 12) break;
      if (to_days) return *period = 100 * p + month_days(y, m), status_ok;
      break;
    }
    default: break;
  }
  return ConvertToDlx(period, from, to);
}

// Writes forms such as 1990, 1990Q2, 1990-03 or 1990-03-15, so text needs room for 11 characters
// including the NUL.
void period_text(std::int32_t period, std::int32_t code, char* text) {
  std::int32_t at = 0;
  const auto put_number = [&](std::int32_t value, std::int32_t digits) {
    // Fills digits from the right, which pads with zeros: 3 in two digits becomes 03. Higher
    // digits would be dropped, so the year is checked to have four beforehand.
    for (std::int32_t k = digits - 1; k >= 0; --k) {
      text[at + k] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    at += digits;
  };
  std::int32_t year = 0, quarter = 0, month = 0, day = 0;
  switch (code) {
    case dlx_annual: year = period + 1900; break;
    case dlx_quarterly: year = period / 10 + 1900, quarter = period % 10; break;
    case dlx_monthly: year = period / 100 + 1900, month = period % 100; break;
    case frequency_user_date: year = period / 10000, month = period / 100 % 100, day = period % 100; break;
    default: year = period / 10000 + 1900, month = period / 100 % 100, day = period % 100; break;
  }
  const bool day_based = code != dlx_annual && code != dlx_quarterly && code != dlx_monthly;
  // The day is only checked against 1 to 31, not against its month, so 900230 prints as
  // 1990-02-30.
  const bool valid = period != period_none && period >= 0 && year >= 1000 && year <= 9999 &&
                     (code != dlx_quarterly || (quarter >= 1 && quarter <= 4)) &&
                     (code == dlx_annual || code == dlx_quarterly || (month >= 1 && month <= 12)) &&
                     (!day_based || (day >= 1 && day <= 31));
  if (!valid) {
    text[0] = '?';
    text[1] = '\0';
    return;
  }
  put_number(year, 4);
  if (code == dlx_quarterly) {
    text[at++] = 'Q';
    put_number(quarter, 1);
  } else if (code != dlx_annual) {
    text[at++] = '-';
    put_number(month, 2);
    if (day_based) {
      text[at++] = '-';
      put_number(day, 2);
    }
  }
  text[at] = '\0';
}

}  // namespace tsdlx
