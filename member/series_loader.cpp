// The series loader: one column of a member per call, the DATE column generated from the
// member's interval, every other column fetched from the open database at the member's
// frequency and placed on the member's periods.
#include "member/series_loader.h"

#include <cmath>
#include <cstring>

#include "dlx/frequency.h"
#include "host/missing_value.h"
#include "host/services.h"
#include "interval/interval.h"
#include "engine/library_state.h"
#include "engine/member_message.h"
#include "member/record_builder.h"
#include "text/string_kit.h"
#include "engine/engine_messages.h"

namespace tsdlx {
namespace {

constexpr char text_convert_period[] = "Error in ConvertToDlx routine";
constexpr char text_count[] = "Error in GetObsNum routine";
constexpr char text_get_data[] = "Error in DLXGetData routine";
// DLXGetData answers dlx_damaged when the stored values of the series fail their checksum.
constexpr char text_values_damaged_head[] = "The stored values of the series ";
constexpr char text_values_damaged_tail[] = " fail their checksum: the DLX database is damaged";
constexpr char text_write[] = "Error in ztput routine";
constexpr char text_buffer_limit[] = "Error in allocating observation buffer: NOBS exceeds the DLX_BUF limit";
constexpr char text_interval[] = "Error in interval of the member frequency";

// The DLX buffer: one array of the module, into which DLXGetData writes each series. The DLX
// API has one open database and the host runs one engine call at a time, so no two loads ever
// share it; it lives with the module and no column takes memory for it.
constinit double dlx_buffer[dlx_buffer_limit] = {};
// Intervals up to WEEKDAY measure START= and END= by their day within the interval.
constexpr std::uint8_t same_position_intcode_limit = intcode_weekday;

// Where a range bound of a series column starts from, given START= or END= (`option`): the
// series' own period (left in *period and *form) when the option is not given, the member's
// period when the option was dropped for this member (-1), else the date the option writes.
void bound_from_option(std::int32_t option, std::int32_t member_period, std::int32_t member_frequency,
                       std::int32_t* period, std::int32_t* form) {
  if (option == 0) return;
  if (option == -1) {
    *period = member_period;
    *form = member_frequency;
  } else {
    *period = option;
    *form = frequency_user_date;
  }
}

// Puts the text into the message area and answers the engine-message status.
std::int32_t fail(member_record* member, const char* text) {
  put_member_text(member, text);
  return status_engine_message;
}

// Length of the series name: up to its NUL, at most its field's width.
std::int64_t series_name_length(const DLXRECORD* series) { return field_length(series->VarName, dlx_name_width); }

// The text of a series whose stored values are damaged, naming the series.
std::int32_t fail_damaged_values(member_record* member, const DLXRECORD* series) {
  char text[sizeof text_values_damaged_head + dlx_name_width + sizeof text_values_damaged_tail] = {};
  const std::size_t head = sizeof text_values_damaged_head - 1;
  const auto name = static_cast<std::size_t>(series_name_length(series));
  std::memcpy(text, text_values_damaged_head, head);
  std::memcpy(text + head, series->VarName, name);
  std::memcpy(text + head + name, text_values_damaged_tail, sizeof text_values_damaged_tail);
  return fail(member, text);
}

bool on_weekend(const interval_descriptor& interval, double date) {
  const std::int32_t weekday = date_weekday(date);  // 1 Sunday ... 7 Saturday; 0 when missing
  return weekday >= 1 && weekday <= 7 && interval.weekend[weekday - 1] != 0;
}

// What one call works with.
struct load_context {
  DLXRECORD* series;
  double* column;
  member_record* member;
  member_state* state;
  library_state* library;
  double* buffer;  // the DLX buffer, dlx_buffer_limit doubles
  interval_descriptor interval;
  char alignment[2];
  std::int32_t frequency;
  std::int32_t first;  // S and its form
  std::int32_t first_form;
  std::int32_t last;  // E and its form
  std::int32_t last_form;
};

std::int32_t write_loaded_column(load_context& c) {
  if (store_column(c.member, c.member->nobs, c.column) != 0) {
    issue_message(engine_message_table, message_dlx_routine_failed);
    return fail(c.member, text_write);
  }
  return status_ok;
}

// The DATE column: one date per observation, from the member's first period on.
std::int32_t load_date_column(load_context& c) {
  member_record* member = c.member;
  member_state* state = c.state;
  double first_date = 0;
  double last_date = 0;
  if (ConvertDlxDate(state->first_period, c.frequency, &first_date) != status_ok ||
      ConvertDlxDate(state->last_period, c.frequency, &last_date) != status_ok) {
    issue_message(engine_message_table, message_dlx_routine_failed);
    return fail(member, convert_date_error_text);
  }

  std::int32_t n = member->nobs;
  bool generated = false;
  if (c.frequency == dlx_daily) {
    // A weekend day stands for the Monday after it: a last period on a weekend counts one
    // observation too many, and a first period on a weekend starts the dates on that Monday.
    const bool last_on_weekend = on_weekend(c.interval, last_date);
    bool check_first = true;
    if (last_on_weekend) {
      if (n > 1) member->nobs = --n;
      if (n == 1) check_first = false;
    }
    if (check_first && on_weekend(c.interval, first_date)) {
      c.alignment[0] = 'B';
      if (n > 1 && !last_on_weekend) member->nobs = --n;
      for (std::int32_t i = 0; i < n; ++i) c.column[i] = zintnx_aligned(&c.interval, first_date, i + 1, "B", nullptr);
      generated = true;
    }
  }
  if (!generated)
    for (std::int32_t i = 0; i < n; ++i) c.column[i] = zintnx_aligned(&c.interval, first_date, i, c.alignment, nullptr);

  const std::int32_t nobs = member->nobs;
  state->first_date_value = nobs > 0 ? c.column[0] : missing_value();
  state->second_date_value = nobs > 1 ? c.column[1] : missing_value();
  state->last_date_value = nobs > 0 ? c.column[nobs - 1] : missing_value();
  return write_loaded_column(c);
}

// How many weeks the DLX API counts between the member's first DATE (the start of the week
// that holds START=) and the START= period itself: 0 when it counts weeks of the member's own
// weekday, as it should, more when it counts its weeks from another weekday. The data must
// start that many periods earlier to line up with the DATE column. A fixed rule of thumb (START=
// more than 7 minus the shift days into its week) would guess this; asking the API is exact and
// cannot shift the data away from their dates.
std::int32_t weeks_counted_ahead(const member_state* state, std::int32_t start_period, std::int32_t f) {
  const double first_date = state->first_date_value;
  if (!std::isfinite(first_date) || first_date < -1.0e7 || first_date > 1.0e7) return 0;
  std::int32_t month = 0, day = 0, year = 0;
  if (date_to_mdy(first_date, &month, &day, &year) != 0 || year < 1900) return 0;
  const std::int32_t week_start = (year - 1900) * 10000 + month * 100 + day;
  const std::int32_t counted = GetObsNum(week_start, start_period, f);
  return counted > 1 ? counted - 1 : 0;
}

// A series column: missing values before the series begins, its values on the member's
// periods, missing values after it ends.
std::int32_t load_series_column(load_context& c) {
  member_record* member = c.member;
  member_state* state = c.state;
  library_state* library = c.library;
  const std::int32_t f = c.frequency;
  const std::int32_t nobs = member->nobs;

  std::int32_t first = c.first;
  std::int32_t last = c.last;
  // A series' last period ends its span with the last period of f it holds.
  if (ConvertToDlx(&first, c.first_form, f) != status_ok || ConvertToDlxEnd(&last, c.last_form, f) != status_ok) {
    issue_message(engine_message_table, message_dlx_routine_failed);
    return fail(member, text_convert_period);
  }

  if (f == dlx_daily) {
    // As for the member's own periods: a series' span on a daily member runs from weekday to
    // weekday.
    first = weekday_period(first, true);
    last = weekday_period(last, false);
  }

  const bool weekly_start = f >= dlx_weekly_first && f <= dlx_weekly_last && library->start_date > 0;
  std::int32_t count = 0;
  std::int32_t lead = 0;
  std::int32_t trailing = 0;
  std::int32_t range_first = first;
  std::int32_t range_last = last;
  if (!weekly_start) {
    count = GetObsNum(first, last, f);
    lead = GetObsNum(state->first_period, first, f) - 1;
  } else {
    count = nobs;
    if (state->exchanged_flag != 0) first = state->first_period;
    // The series' own first period, in the member's form like every other period here.
    std::int32_t series_first = c.series->FirstPeriod;
    ConvertToDlx(&series_first, c.series->Frequency, f);
    std::int32_t k = GetObsNum(series_first, first, f);
    const std::int32_t a = state->exchanged_flag == 0 ? weeks_counted_ahead(state, first, f) : 0;
    if (k >= 1) {
      k -= a;
      range_first = GetDate(series_first, k, f);
      range_last = state->last_period;
    } else {
      fill_doubles(missing_value(), c.column, nobs);
      lead = a;
      count = nobs - a;
      range_first = first;
      range_last = last;
    }
  }

  if (count > dlx_buffer_limit) {
    issue_message(engine_message_table, message_series_too_long, arg_int(count));
    return fail(member, text_buffer_limit);
  }
  if (lead < 0) {
    issue_message(engine_message_table, message_period_count_failed);
    return fail(member, text_count);
  }
  // A series that begins after the member's last observation leaves the column all missing:
  // the leading run never reaches past the column.
  if (lead > 0) fill_doubles(missing_value(), c.column, min_int(lead, nobs));

  // The buffer starts zero-filled as far as a column can reach into it, so that periods the API
  // leaves unwritten read as zero whatever series came before.
  fill_doubles(0.0, c.buffer, min_int(nobs, dlx_buffer_limit));
  const std::int32_t got = DLXGetData(library->database_ref, c.series, range_first, range_last, f, c.buffer);

  if (count < 1) {
    fill_doubles(missing_value(), c.column, nobs);
    return write_loaded_column(c);
  }

  if (!weekly_start) {
    trailing = GetObsNum(last, state->last_period, f) - 1;
    if (trailing < 0) {
      if (c.alignment[0] == 'S') {
        trailing = 0;
        count = nobs;
      } else {
        issue_message(engine_message_table, message_period_count_failed);
        return fail(member, text_count);
      }
    }
  }
  if (f == dlx_daily && (on_weekend(c.interval, state->first_date) || on_weekend(c.interval, state->last_date))) {
    count = nobs;
    lead = 0;
    trailing = 0;
  }
  if (static_cast<std::int64_t>(lead) + count > dlx_buffer_limit) {
    issue_message(engine_message_table, message_period_count_failed);
    return fail(member, text_count);
  }

  // The values go to the column's elements lead to lead + count - 1, as far as the column
  // reaches; a count that overshoots it is refused below, after the copy as before.
  const std::int32_t room = max_int(nobs - lead, 0);
  const std::int32_t copied = min_int(count, room);
  if (copied > 0) std::memcpy(c.column + lead, c.buffer, static_cast<std::size_t>(copied) * 8);
  if (got != dlx_ok) {
    issue_message(engine_message_table, message_dlx_routine_failed);
    return got == dlx_damaged ? fail_damaged_values(member, c.series) : fail(member, text_get_data);
  }
  // The missing mark and any NaN the API delivers become the host's ordinary missing value: a
  // raw NaN's bit pattern could read as one of the host's special missing values, or as none.
  for (std::int32_t i = 0; i < copied; ++i) {
    const double value = c.column[lead + i];
    if (value == dlx_missing || std::isnan(value)) c.column[lead + i] = missing_value();
  }

  if (trailing != 0) {
    const std::int64_t from = static_cast<std::int64_t>(lead) + count;
    const std::int64_t to = from + trailing < nobs ? from + trailing : nobs;
    if (to > from) fill_doubles(missing_value(), c.column + from, static_cast<std::int32_t>(to - from));
  }
  const std::int64_t placed = static_cast<std::int64_t>(lead) + count;
  if (count > room || (!weekly_start && nobs != placed && nobs != placed + trailing)) {
    issue_message(engine_message_table, message_bad_observation_count, arg_int(nobs));
    return fail(member, text_count);
  }
  return write_loaded_column(c);
}

}  // namespace

std::int32_t load_column(DLXRECORD* series, double* column, member_record* member) {
  if (!member || !series || !column || !member->state || !member->library) return status_engine_message;

  load_context c{};
  c.series = series;
  c.column = column;
  c.member = member;
  c.state = member->state;
  c.library = static_cast<library_state*>(member->library);
  c.frequency = c.state->frequency;

  const char* interval_name = frequency_interval_name(c.frequency);
  const std::int32_t parsed = zintparse(interval_name, -1, &c.interval);
  if (parsed != zint_ok) {
    report_internal_error("The interval of the member's frequency could not be parsed (%i).", parsed);
    return fail(member, text_interval);
  }
  c.alignment[0] = 'B';
  c.alignment[1] = '\0';
  if (c.library->start_date != 0 && c.interval.intcode <= same_position_intcode_limit) c.alignment[0] = 'S';
  if (c.library->end_date != 0 && c.interval.intcode <= same_position_intcode_limit) c.alignment[0] = 'S';

  c.first = series->FirstPeriod;
  c.first_form = series->Frequency;
  c.last = series->LastPeriod;
  c.last_form = series->Frequency;
  bound_from_option(c.library->start_date, c.state->first_period, c.frequency, &c.first, &c.first_form);
  bound_from_option(c.library->end_date, c.state->last_period, c.frequency, &c.last, &c.last_form);

  if (series->DirectoryIndex == date_column_index &&
      blank_compare(series->VarName, series_name_length(series), "DATE", 4) == 0)
    return load_date_column(c);

  c.buffer = dlx_buffer;
  return load_series_column(c);
}

}  // namespace tsdlx
