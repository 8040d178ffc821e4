// The member's range: from the first selected series and the rest of the series scan, the
// member's frequency, its first and last period, the alignment of START= inside its interval,
// and the numbers of variables and observations. The series loader later fetches every
// selected series for exactly this range and count.
#include <cmath>
#include <cstring>

#include "dlx/dlxapi.h"
#include "dlx/frequency.h"
#include "host/services.h"
#include "interval/interval.h"
#include "host/missing_value.h"
#include "library/member.h"
#include "member/series_filter.h"
#include "text/string_kit.h"
#include "engine/engine_messages.h"

namespace tsdlx {
namespace {

// The text of a failing conversion of a later series' first period, as the engine has always
// written it.
constexpr char convert_first_error[] = "Error in ConverDlxDate routine";
constexpr char buffer_exceeded[] = "Observation buffer size exceeded. Not able to allocate memory";
constexpr char no_observations[] = "No observations found in specified range";
constexpr char no_aggregate[] = "No observations aggregate to the given frequency, choose a different frequency";

// Intervals up to this intcode (the weeks and WEEKDAY) place START= and END= on their own
// calendar.
constexpr std::int32_t calendar_intcode_limit = 30;

// Interval counts beyond this size are not taken as a number of observations.
constexpr double count_limit = 1.0e9;

// A period number's date as a text, for messages.
struct period_label {
  char text[period_text_size];
  period_label(std::int32_t period, std::int32_t code) { period_text(period, code, text); }
};

// An integer as decimal digits, for messages that show an option's value as a text.
struct decimal_label {
  char text[12];
  explicit decimal_label(std::int32_t value) {
    char digits[12];
    std::int32_t n = 0;
    std::int64_t rest = value < 0 ? -static_cast<std::int64_t>(value) : value;
    do {
      digits[n++] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    std::int32_t at = 0;
    if (value < 0) text[at++] = '-';
    while (n > 0) text[at++] = digits[--n];
    text[at] = '\0';
  }
};

// START= and END= hold a date only when they are neither 0 (not given) nor -1 (not in effect).
constexpr bool date_in_effect(std::int32_t date) { return date != 0 && date != -1; }

// The earliest and latest data dates and the periods and frequencies that give them.
struct data_range {
  double earliest;
  double latest;
  std::int32_t low_period;
  std::int32_t low_frequency;
  std::int32_t high_period;
  std::int32_t high_frequency;
  std::int32_t count;  // series that passed the filter
};

// The date of the last day a series' last period covers: a year, quarter or month ends on its
// last day, a day-based period is its own day. The series whose data reach furthest is the one
// whose last period ends latest; the first days of the last periods do not tell (a year that
// begins before a quarter ends after it), and the data's end is taken from that series.
std::int32_t last_covered_date(std::int32_t period, std::int32_t frequency, double* date) {
  const std::int32_t code = ConvertDlxDate(period, frequency, date);
  if (code != status_ok || is_missing(*date)) return code;
  if (frequency != dlx_annual && frequency != dlx_quarterly && frequency != dlx_monthly) return code;
  std::int32_t last_day = period;
  ConvertToDlxEnd(&last_day, frequency, dlx_daily);
  const std::int32_t month = (last_day / 100) % 100, day = last_day % 100;
  if (last_day < 0 || month < 1 || month > 12 || day < 1 || day > 31) return code;
  const double end = date_mdy(month, day, last_day / 10000 + 1900);
  if (std::isfinite(end) && !is_missing(end)) *date = end;
  return code;
}

// The range of the data over all selected series.
std::int32_t scan_series(member_record* member, library_state* state, DLXRECORD* record, const char* database_path,
                         std::int32_t frequency, data_range* range) {
  std::int32_t code = ConvertDlxDate(record->FirstPeriod, record->Frequency, &range->earliest);
  if (code == status_ok) code = last_covered_date(record->LastPeriod, record->Frequency, &range->latest);
  if (code != status_ok) {
    put_member_text(member, convert_date_error_text);
    return code;
  }
  range->low_period = record->FirstPeriod;
  range->low_frequency = record->Frequency;
  range->high_period = record->LastPeriod;
  range->high_frequency = record->Frequency;
  std::memcpy(member->series_stamp, record->SeriesStamp, sizeof member->series_stamp);
  range->count = 1;

  while (next_selected_series(database_path, record, state) == dlx_ok) {
    std::int32_t first = record->FirstPeriod;
    std::int32_t last = record->LastPeriod;
    ConvertToDlx(&first, record->Frequency, frequency);
    ConvertToDlxEnd(&last, record->Frequency, frequency);
    const std::int32_t periods = GetObsNum(first, last, frequency);
    if (periods > dlx_max_values) {
      issue_message(engine_message_table, message_series_too_long, arg_int(periods));
      put_member_text(member, buffer_exceeded);
      return status_engine_message;
    }
    double date = 0.0;
    code = ConvertDlxDate(record->FirstPeriod, record->Frequency, &date);
    if (code != status_ok) {
      put_member_text(member, convert_first_error);
      return code;
    }
    if (date < range->earliest) {  // ties keep the earlier series
      range->earliest = date;
      range->low_period = record->FirstPeriod;
      range->low_frequency = record->Frequency;
    }
    code = last_covered_date(record->LastPeriod, record->Frequency, &date);
    if (code != status_ok) {
      put_member_text(member, convert_date_error_text);
      return code;
    }
    if (date > range->latest) {
      range->latest = date;
      range->high_period = record->LastPeriod;
      range->high_frequency = record->Frequency;
    }
    ++range->count;
  }
  return status_ok;
}

// With FORCE=FREQ the member's frequency may be lowered to that of the series that
// starts earliest. The lowered frequency stays for the library.
std::int32_t lower_forced_frequency(member_record* member, library_state* state, const data_range& range,
                                    std::int32_t* frequency) {
  if (state->force_frequency != 1) return status_ok;
  const std::int32_t low = range.low_frequency;
  bool lower = false;
  if (state->start_date > 0)
    lower = state->target_frequency > low;
  else if (state->start_date == 0 || state->start_date == -1)
    lower = state->target_frequency != low;
  if (!lower) return status_ok;

  char low_name[frequency_name_size] = {};
  const std::int32_t code = GetFreqName(low, low_name, member);
  if (code != status_ok) return code;
  issue_message(engine_message_table, message_frequency_changed, arg_cstr(low_name), arg_cstr(state->frequency_name),
                arg_cstr(low_name));
  state->target_frequency = low;
  *frequency = low;
  member->state->frequency = low;
  std::memcpy(state->frequency_name, low_name, sizeof state->frequency_name);
  return status_ok;
}

// A user date (START= or END=, YYYYMMDD) as a host date. Answers 0; the conversion's status
// with its text; or 0x80000805 with message 404 for a date the host calendar cannot give.
std::int32_t user_date(member_record* member, std::int32_t yyyymmdd, double* date) {
  const std::int32_t code = ConvertDlxDate(yyyymmdd, frequency_user_date, date);
  if (code != status_ok) {
    put_member_text(member, convert_date_error_text);
    return code;
  }
  if (is_missing(*date)) {
    // The message has no arguments of its own; the value follows as a text, which a host whose
    // text names no argument leaves out.
    issue_message(engine_message_table, message_bad_range_date, arg_cstr(decimal_label(yyyymmdd).text));
    put_member_text(member, no_observations);
    return status_engine_message;
  }
  return status_ok;
}

// START= and END= both in effect on a weekly or WEEKDAY member. Answers the count
// through *count.
std::int32_t calendar_count(member_record* member, library_state* state, const interval_descriptor* interval,
                            std::int32_t frequency, std::int32_t* count) {
  member_state* ms = member->state;
  double last = 0.0;
  double first = 0.0;
  if (ConvertDlxDate(state->end_date, frequency_user_date, &last) != status_ok || is_missing(last) ||
      ConvertDlxDate(state->start_date, frequency_user_date, &first) != status_ok || is_missing(first)) {
    put_member_text(member, convert_date_error_text);
    return status_engine_message;
  }
  if (frequency == dlx_daily) {
    // A daily member runs from the first weekday on or after START= to the last weekday on
    // or before END=.
    first = weekday_date(first, true);
    last = weekday_date(last, false);
  }
  ms->last_date = last;
  ms->first_date = first;

  // Intervals from the one holding the first date to the one holding the last date. A count
  // the interval library cannot give counts as no observations.
  const double between = zintck2(interval, first, last);
  std::int32_t k = 0;
  if (!is_missing(between) && std::isfinite(between) && between > -count_limit && between < count_limit)
    k = static_cast<std::int32_t>(between + 1.0);

  // START= in the second half of its interval aligns to the interval's last day, otherwise to
  // its first day mirrored about START=.
  const double start_of_interval = zintnx2(interval, first, 0.0);
  const double start_of_next = zintnx2(interval, first, 1.0);
  double reference = 0.0;
  if (first - start_of_interval >= start_of_next - first) {
    ms->alignment_flag = -1;
    reference = start_of_next - 1.0;
  } else {
    ms->alignment_flag = 0;
    reference = first + (first - start_of_interval);
  }

  if (first != reference) {
    ms->last_period = GetDate(ms->first_period, k, frequency);
    if (ms->last_period == -1) {
      issue_message(engine_message_table, message_no_period_in_range);
      put_member_text(member, no_observations);
      return status_engine_message;
    }
    if (ms->last_period < ms->first_period) {
      const std::int32_t swap = ms->last_period;
      ms->last_period = ms->first_period;
      ms->first_period = swap;
      ms->exchanged_flag = 1;
    }
  }
  *count = frequency == dlx_daily ? GetObsNum(ms->first_period, ms->last_period, dlx_daily) : k;
  return status_ok;
}

}  // namespace

std::int32_t settle_member_range(member_record* member, library_state* state, DLXRECORD* record,
                                 const char* database_path, std::int32_t* frequency) {
  member_state* ms = member->state;
  data_range range{};
  std::int32_t code = scan_series(member, state, record, database_path, *frequency, &range);
  if (code != status_ok) return code;

  code = lower_forced_frequency(member, state, range, frequency);
  if (code != status_ok) return code;
  const std::int32_t f = *frequency;

  // The data's first and last period in the member's frequency.
  std::int32_t data_first = range.low_period;
  std::int32_t data_last = range.high_period;
  // The data end with the last period of F that the latest series' last period holds.
  ConvertToDlx(&data_first, range.low_frequency, f);
  ConvertToDlxEnd(&data_last, range.high_frequency, f);
  ms->first_period = data_first;
  ms->last_period = data_last;

  // START= and END= against the data. A date outside the data is set to -1 for this member
  // (the next open starts again from the options as assigned).
  double start = 0.0;
  if (date_in_effect(state->start_date)) {
    code = user_date(member, state->start_date, &start);
    if (code != status_ok) return code;
    if (start > range.latest) {
      // START= after the last data date: no observation can be in the range, whatever END=.
      issue_message(engine_message_table, message_start_after_data, arg_int(data_first), arg_int(data_last),
                    arg_cstr(period_label(data_first, f).text), arg_cstr(period_label(data_last, f).text));
      put_member_text(member, no_observations);
      return status_engine_message;
    }
    if (start < range.earliest) {
      issue_message(engine_message_table, message_member_start_moved, arg_int(state->start_date), arg_int(data_first),
                    arg_cstr(period_label(data_first, f).text));
      state->start_date = -1;
    } else {
      std::int32_t period = state->start_date;
      ConvertToDlx(&period, frequency_user_date, f);
      ms->first_period = period;
    }
  }
  if (date_in_effect(state->end_date)) {
    double end = 0.0;
    code = user_date(member, state->end_date, &end);
    if (code != status_ok) return code;
    if (end < range.earliest || end > range.latest) {
      if (date_in_effect(state->start_date) && start > range.latest) {
        issue_message(engine_message_table, message_start_after_data, arg_int(data_first), arg_int(data_last),
                      arg_cstr(period_label(data_first, f).text), arg_cstr(period_label(data_last, f).text));
        put_member_text(member, no_observations);
        return status_engine_message;
      }
      issue_message(engine_message_table, message_member_end_moved, arg_int(state->end_date), arg_int(data_last),
                    arg_cstr(period_label(data_last, f).text));
      state->end_date = -1;
    } else {
      std::int32_t period = state->end_date;
      ConvertToDlx(&period, frequency_user_date, f);
      ms->last_period = period;
    }
  }

  // A daily member's first and last periods are weekdays: a weekend period (a START= or END=
  // on a weekend, or a month's first day from a converted series) would be counted one way by
  // the DLX API and dated another way by the DATE column.
  if (f == dlx_daily) {
    ms->first_period = weekday_period(ms->first_period, true);
    ms->last_period = weekday_period(ms->last_period, false);
  }

  // The numbers of variables and observations.
  member->nvars = range.count + 1;
  ms->exchanged_flag = 0;
  interval_descriptor interval{};
  const char* interval_name = frequency_interval_name(f);
  zintparse(interval_name, static_cast<std::int32_t>(std::strlen(interval_name)), &interval);
  const bool calendar = interval.intcode <= calendar_intcode_limit && date_in_effect(state->start_date) &&
                        date_in_effect(state->end_date);

  std::int32_t count = 0;
  if (calendar) {
    code = calendar_count(member, state, &interval, f, &count);
    if (code != status_ok) return code;
  } else {
    // A bound that is -1 here was either dropped by this open, which said so, or never given
    // (END= without START=, or START= without END=): nothing to report, and no "-1" to show.
    count = GetObsNum(ms->first_period, ms->last_period, f);
  }

  member->nobs = count;
  member->nobs_copy = count;
  if (count <= 0) {
    put_member_text(member, no_aggregate);
    issue_message(engine_message_table, message_empty_range);
    return status_engine_message;
  }
  ms->remaining = count;
  return status_ok;
}

}  // namespace tsdlx
