// Frequency names and codes, and the frequency of a file of full dates.
//
// Users' tools date a period by its first day or by its last (a month's rows dated the 1st,
// or the 31st, 29th, 30th as a month-end resample writes them). A file is inferred to be of
// the coarsest frequency whose periods all its dates begin, or all end: month ends are
// monthly even though they are also weekdays, and quarter ends quarterly even when they fall
// on one weekday. Readings that leave a doubt are refused with the --frequency to give.
#include "tools/dlxdb/frequency.h"

#include <cctype>
#include <charconv>
#include <iterator>
#include <optional>
#include <vector>

#include "dlx/dlxapi.h"
#include "standin/dlxapi/calendar.h"
#include "tools/dlxdb/dates.h"
#include "tools/dlxdb/dlxdb.h"

namespace dlxdb {
namespace {

using standin::calendar_kind;
using standin::frequency_info;

const char* const weekday_names[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

std::string at(const std::string& file, std::size_t line) { return file + ":" + std::to_string(line) + ": "; }

const char* weekday_name(std::int64_t day) { return weekday_names[standin::weekday_of(day)]; }

// The weekly code whose weeks begin on a weekday (0 = Monday ... 6 = Sunday).
std::int32_t week_code_of(int weekday) { return weekday == 6 ? dlx_weekly_first : dlx_weekly_first + 1 + weekday; }

// The calendars whose periods a date may begin or end, coarsest first.
struct period_calendar {
  std::int32_t code;
  const char* period;   // "year", "quarter", "month"
  const char* periods;  // "years", ...
  bool (*begins)(unsigned month, unsigned day);
};

constexpr period_calendar period_calendars[] = {
    {dlx_annual, "year", "years", [](unsigned m, unsigned d) { return m == 1 && d == 1; }},
    {dlx_quarterly, "quarter", "quarters", [](unsigned m, unsigned d) { return d == 1 && (m - 1) % 3 == 0; }},
    {dlx_monthly, "month", "months", [](unsigned, unsigned d) { return d == 1; }},
};

bool begins(const period_calendar& c, std::int64_t day) {
  std::int64_t y;
  unsigned m, d;
  standin::civil_from_days(day, y, m, d);
  return c.begins(m, d);
}

// A period ends on the day before the next one begins.
bool ends(const period_calendar& c, std::int64_t day) { return begins(c, day + 1); }

// How the dates of a file sit in the periods of one calendar.
struct period_fit {
  bool all_first = true, all_last = true;
  const dated_day* inside = nullptr;  // the first date neither first nor last day of its period
  // Before any such date:
  const dated_day* shared = nullptr;  // the first date in the same period as the date before it
  const dated_day* turn = nullptr;    // the first date read otherwise than the first date
};

period_fit fit_of(const period_calendar& c, std::span<const dated_day> days) {
  frequency_info f;
  standin::frequency_lookup(c.code, f);
  period_fit fit;
  for (std::size_t i = 0; i < days.size(); ++i) {
    const bool first = begins(c, days[i].day), last = ends(c, days[i].day);
    fit.all_first = fit.all_first && first;
    fit.all_last = fit.all_last && last;
    if (!first && !last) {  // what follows no longer matters
      fit.inside = &days[i];
      break;
    }
    if (i > 0 && !fit.shared && standin::day_index(days[i].day, f) == standin::day_index(days[i - 1].day, f))
      fit.shared = &days[i];
    if (i > 0 && !fit.turn && first != begins(c, days[0].day)) fit.turn = &days[i];
  }
  return fit;
}

// Whether a calendar takes every date as the first or the last day of its own period.
bool takes(const period_fit& fit) { return !fit.inside && !fit.shared; }

bool one_weekday(std::span<const dated_day> days) {
  for (const dated_day& d : days)
    if (standin::weekday_of(d.day) != standin::weekday_of(days[0].day)) return false;
  return true;
}

const dated_day* first_weekend(std::span<const dated_day> days) {
  for (const dated_day& d : days)
    if (standin::is_weekend(d.day)) return &d;
  return nullptr;
}

// The frequencies a --frequency would take the dates under, coarsest first.
std::vector<std::int32_t> frequencies_taking(std::span<const dated_day> days) {
  std::vector<std::int32_t> codes;
  if (days.empty()) return codes;
  for (const period_calendar& c : period_calendars)
    if (takes(fit_of(c, days))) codes.push_back(c.code);
  if (one_weekday(days)) codes.push_back(week_code_of(standin::weekday_of(days[0].day)));
  if (!first_weekend(days)) codes.push_back(dlx_daily);
  return codes;
}

// "--frequency MONTH or --frequency DAY", or empty for none.
std::string choices_text(const std::vector<std::int32_t>& codes) {
  std::string text;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) text += i + 1 == codes.size() ? " or " : ", ";
    text += "--frequency " + frequency_name(codes[i]);
  }
  return text;
}

// The end of a refusal of dates: the forms accepted and what would take these dates.
std::string refusal_advice(std::span<const dated_day> days) {
  const std::vector<std::int32_t> codes = frequencies_taking(days);
  return std::string(". ") + accepted_date_forms + " " +
         (codes.empty() ? std::string("No --frequency takes these dates.") : choices_text(codes) + " would take them.");
}

std::string period_reading(const period_calendar& c, const period_fit& fit) {
  const char* which = fit.all_first ? "the first" : fit.all_last ? "the last" : "the first or the last";
  return std::string("each date ") + which + " day of its " + c.period;
}

const period_calendar* period_calendar_of(std::int32_t code) {
  for (const period_calendar& c : period_calendars)
    if (c.code == code) return &c;
  return nullptr;
}

// Dates that are each the first or the last day of a period of one calendar, but not all
// alike: a doubt the user settles with --frequency.
bool refuse_mixed(const std::string& file, const period_calendar& c, const period_fit& fit,
                  std::span<const dated_day> days, std::string& error) {
  const dated_day& d0 = days[0];
  const bool first = begins(c, d0.day);
  const std::vector<std::int32_t> codes = frequencies_taking(days);
  error = at(file, fit.turn->line) + "date " + day_text(fit.turn->day) + " is the " + (first ? "last" : "first") +
          " day of a " + c.period + ", but " + day_text(d0.day) + " (line " + std::to_string(d0.line) + ") is the " +
          (first ? "first" : "last") + " day of one: dates that mix first and last days of " + c.periods +
          " leave the frequency in doubt; " +
          (codes.empty()         ? std::string("no --frequency takes them as they are: date")
           : codes.size() == 1 ? "give " + choices_text(codes) + " to take them as they are, or date"
                               : "give " + choices_text(codes) + " to say which, or date") +
          " every period by its first day or every one by its last. " + accepted_date_forms;
  return false;
}

// The dates of several weekdays that fit no frequency: a 7-day calendar, or scattered days.
bool refuse_unfitting(const std::string& file, std::span<const dated_day> days, std::string& error) {
  const dated_day* weekend = first_weekend(days);
  bool seven_day = false;
  for (std::size_t k = 1; k < days.size() && !seven_day; ++k)
    seven_day = days[k].day - days[k - 1].day == 1 &&
                (standin::is_weekend(days[k].day) || standin::is_weekend(days[k - 1].day));
  if (seven_day) {
    error = at(file, weekend->line) + "the dates are on a 7-day calendar (" + day_text(weekend->day) + " is a " +
            weekday_name(weekend->day) +
            "), which no DLX frequency has: daily (code 60) series hold weekdays only, Monday to Friday";
  } else {
    error = at(file, weekend->line) + "the dates fit no DLX frequency (" + day_text(weekend->day) + " is a " +
            weekday_name(weekend->day) + " among dates of several weekdays)";
  }
  error += refusal_advice(days);
  return false;
}

}  // namespace

bool infer_frequency(const std::string& file, std::span<const dated_day> days, frequency_reading& out,
                     std::string& error) {
  if (days.empty()) {
    error = file + ": no rows of data";
    return false;
  }
  period_fit fits[std::size(period_calendars)];
  for (std::size_t k = 0; k < std::size(period_calendars); ++k) fits[k] = fit_of(period_calendars[k], days);
  // All first days, or all last days, of the coarsest calendar that has them.
  for (std::size_t k = 0; k < std::size(period_calendars); ++k)
    if (fits[k].all_first || fits[k].all_last) {
      out = {period_calendars[k].code, period_reading(period_calendars[k], fits[k])};
      return true;
    }
  // Every date the first or the last day of its period, but not all alike: no frequency is
  // inferred from such dates, not even one they happen to fit (a weekday each, say).
  for (std::size_t k = 0; k < std::size(period_calendars); ++k)
    if (!fits[k].inside) return refuse_mixed(file, period_calendars[k], fits[k], days, error);
  const std::int64_t d0 = days[0].day;
  const int weekday = standin::weekday_of(d0);
  if (one_weekday(days)) {
    const std::int32_t code = week_code_of(weekday);
    if (days.size() == 1 && !standin::is_weekend(d0)) {
      error = at(file, days[0].line) + "one date cannot tell weekly from daily data: give --frequency " +
              frequency_name(code) + " (weeks beginning " + weekday_names[weekday] + ") or --frequency " +
              frequency_name(dlx_daily);
      return false;
    }
    // A week is named by its first day; the same dates as the last days of weeks are the
    // weeks that begin the day after.
    out = {code, std::string("each date the first day of its week; for weeks ending on ") + weekday_names[weekday] +
                     " give --frequency " + frequency_name(week_code_of((weekday + 1) % 7))};
    return true;
  }
  if (!first_weekend(days)) {
    out = {dlx_daily, "each date a weekday"};
    return true;
  }
  return refuse_unfitting(file, days, error);
}

bool check_frequency(const std::string& file, std::span<const dated_day> days, std::int32_t code,
                     frequency_reading& out, std::string& error) {
  frequency_info f;
  if (!standin::frequency_lookup(code, f)) {
    error = file + ": frequency code " + std::to_string(code) + " is not a DLX frequency";
    return false;
  }
  const std::string calendar = " is not in the calendar of frequency " + std::to_string(code) + ": ";
  out.code = code;
  if (const period_calendar* c = period_calendar_of(code)) {
    const period_fit fit = fit_of(*c, days);
    if (fit.inside) {
      error = at(file, fit.inside->line) + "date " + day_text(fit.inside->day) + calendar +
              frequency_description(code) + " dates are the first or the last day of their " + c->period +
              refusal_advice(days);
      return false;
    }
    if (fit.shared) {
      const dated_day& before = *(fit.shared - 1);
      error = at(file, fit.shared->line) + "date " + day_text(fit.shared->day) + " falls in the same " + c->period +
              " as " + day_text(before.day) + " on line " + std::to_string(before.line) + refusal_advice(days);
      return false;
    }
    out.reading = days.empty() ? std::string() : period_reading(*c, fit);
    return true;
  }
  if (f.kind == calendar_kind::daily) {
    if (const dated_day* weekend = first_weekend(days)) {
      error = at(file, weekend->line) + "date " + day_text(weekend->day) + calendar + "the date is a " +
              weekday_name(weekend->day) + ", and daily (code 60) series hold weekdays only, Monday to Friday" +
              refusal_advice(days);
      return false;
    }
    out.reading = "each date a weekday";
    return true;
  }
  // Weekly: one weekday throughout, which need not be the first day of the code's weeks.
  for (const dated_day& d : days)
    if (standin::weekday_of(d.day) != standin::weekday_of(days[0].day)) {
      error = at(file, d.line) + "date " + day_text(d.day) + " is a " + weekday_name(d.day) +
              ", but the weekly dates of this file fall on " + weekday_name(days[0].day) + refusal_advice(days);
      return false;
    }
  if (days.empty()) return true;
  const int weekday = standin::weekday_of(days[0].day);
  out.reading = weekday == f.week_start             ? std::string("each date the first day of its week")
                : (weekday + 1) % 7 == f.week_start ? std::string("each date the last day of its week")
                                                    : std::string("each date the ") + weekday_names[weekday] +
                                                          " of its week";
  return true;
}

std::string frequency_name(std::int32_t code) {
  frequency_info f;
  if (!standin::frequency_lookup(code, f)) return std::to_string(code);
  switch (f.kind) {
    case calendar_kind::annual: return "ANNUAL";
    case calendar_kind::quarterly: return "QTR";
    case calendar_kind::monthly: return "MONTH";
    case calendar_kind::daily: return "DAY";
    case calendar_kind::weekly: return "WEEK." + std::to_string((f.week_start + 1) % 7 + 1);
  }
  return std::to_string(code);
}

bool parse_frequency(const std::string& text, std::int32_t& code) {
  const std::size_t a = text.find_first_not_of(" \t");
  std::string t = a == std::string::npos ? std::string() : text.substr(a, text.find_last_not_of(" \t") - a + 1);
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The names the engine's FREQ= option accepts, with the codes it gives them.
  static const std::pair<const char*, std::int32_t> names[] = {
      {"ANNUAL", 10},    {"YEAR", 10},   {"YEARLY", 10}, {"QTR", 30},     {"QTRLY", 30},  {"QUARTER", 30},
      {"QUARTERLY", 30}, {"MON", 40},    {"MONTH", 40},  {"MONTHLY", 40}, {"WEEK", 50},   {"WEEKLY", 50},
      {"WEEK.1", 57},    {"WEEK.2", 51}, {"WEEK.3", 52}, {"WEEK.4", 53},  {"WEEK.5", 54}, {"WEEK.6", 55},
      {"WEEK.7", 56},    {"DAY", 60},    {"DAILY", 60},  {"WEEKDAY", 60}};
  for (const auto& [name, value] : names)
    if (t == name) {
      code = value;
      return true;
    }
  const char* end = t.data() + t.size();
  const auto r = std::from_chars(t.data(), end, code);
  frequency_info f;
  return r.ec == std::errc() && r.ptr == end && standin::frequency_lookup(code, f);
}

std::string frequency_description(std::int32_t code) {
  frequency_info f;
  if (!standin::frequency_lookup(code, f)) return "unknown";
  switch (f.kind) {
    case calendar_kind::annual: return "annual";
    case calendar_kind::quarterly: return "quarterly";
    case calendar_kind::monthly: return "monthly";
    case calendar_kind::daily: return "daily, Monday to Friday";
    case calendar_kind::weekly: return std::string("weekly, weeks beginning ") + weekday_names[f.week_start];
  }
  return "unknown";
}

}  // namespace dlxdb
