/*
 * Converts date text to spans of day numbers and day numbers back to text. parse_date recognises a
 * form by its length and separators, then hands the pieces to read_day for single days or to
 * month_span for months, quarters and years. Both get their day numbers from the standin calendar
 * functions, so every form ends up as a comparable first and last day. The digit helpers don't
 * check bounds, so the text's length has to be tested before they are called.
 */
#include "tools/dlxdb/dates.h"

#include <cctype>
#include <cstdio>

#include "dlx/dlxapi.h"
#include "standin/dlxapi/calendar.h"

namespace dlxdb {
namespace {

// The caller guarantees that from + count is within the text. The cast is needed because isdigit
// is undefined for negative char values, as bytes above 127 can be.
bool digits(const std::string& text, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// Expects characters already passed by digits; the callers ask for at most four, so the int can't
// overflow.
int number(const std::string& text, std::size_t from, std::size_t count) {
  int n = 0;
  for (std::size_t i = from; i < from + count; ++i) n = n * 10 + (text[i] - '0');
  return n;
}

// The month is checked first because it indexes the table. 2000 is a leap year through the 400
// rule and 1900 is not, so 29 February passes only for the former.
bool real_day(std::int64_t year, unsigned month, unsigned day) {
  static constexpr unsigned lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= lengths[month - 1] + (month == 2 && leap ? 1u : 0u);
}

// Days of the first day of a month and of the last day of the month `months` later.
void month_span(std::int64_t year, unsigned month, unsigned months, parsed_date& out) {
  out.first_day = standin::days_from_civil(year, month, 1);
  std::int64_t y = year;
  // m is the month just after the span, and the day before its first is the span's last, which
  // avoids needing month lengths. For October and 3 months, m is 13, which wraps to January of the
  // next year, giving 31 December. One wrap is enough, since month + months stays at or below 24.
  unsigned m = month + months;
  if (m > 12) {
    m -= 12;
    ++y;
  }
  out.last_day = standin::days_from_civil(y, m, 1) - 1;
}

constexpr const char* not_a_date =
    " is not a date: write YYYY-MM-DD, YYYY-MM (monthly), YYYY-Qn (quarterly), YYYY (annual) or YYYYMMDD";

// A day cut out of either spelling, YYYY-MM-DD or YYYYMMDD.
bool read_day(const std::string& quoted, std::int64_t year, int month, int day, date_form form, parsed_date& out,
              std::string& why) {
  if (!real_day(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) {
    why = quoted + " is not a real date";
    return false;
  }
  out.form = form;
  out.first_day = out.last_day = standin::days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return true;
}

}  // namespace

// Use out only when this returns true, since the year is stored before the rest of the text is
// checked.
bool parse_date(const std::string& text, parsed_date& out, std::string& why) {
  const std::string quoted = "\"" + text + "\"";
  // Tested first because the check below wants a dash after the year and would refuse eight plain
  // digits.
  if (text.size() == 8 && digits(text, 0, 8)) {
    out.year = number(text, 0, 4);
    return read_day(quoted, out.year, number(text, 4, 2), number(text, 6, 2), date_form::day_digits, out, why);
  }
  // Past this point the text is either four digits or four digits followed by a dash, so the
  // longer forms don't test that dash again.
  if (text.size() < 4 || !digits(text, 0, 4) || (text.size() > 4 && text[4] != '-')) {
    why = quoted + not_a_date;
    return false;
  }
  out.year = number(text, 0, 4);
  if (text.size() == 4) {
    out.form = date_form::year;
    month_span(out.year, 1, 12, out);
    return true;
  }
  // Quarter and month forms are both seven characters long; the Q tells them apart. Quarter 3
  // starts in month 3 * 3 - 2 = 7 and runs to 30 September.
  if (text.size() == 7 && (text[5] == 'Q' || text[5] == 'q') && digits(text, 6, 1)) {
    const int quarter = text[6] - '0';
    if (quarter < 1 || quarter > 4) {
      why = quoted + " is not a real quarter (Q1 to Q4)";
      return false;
    }
    out.form = date_form::quarter;
    month_span(out.year, static_cast<unsigned>(3 * quarter - 2), 3, out);
    return true;
  }
  if (text.size() == 7 && digits(text, 5, 2)) {
    const int month = number(text, 5, 2);
    if (month < 1 || month > 12) {
      why = quoted + " is not a real month (01 to 12)";
      return false;
    }
    out.form = date_form::month;
    month_span(out.year, static_cast<unsigned>(month), 1, out);
    return true;
  }
  // Only the shape is checked here; read_day then refuses days such as 2001-02-29 with a message
  // of its own.
  if (text.size() == 10 && digits(text, 5, 2) && text[7] == '-' && digits(text, 8, 2))
    return read_day(quoted, out.year, number(text, 5, 2), number(text, 8, 2), date_form::day, out, why);
  // Catches texts that start like a date but fit no form, such as "2000-1" or "2000-1-1".
  why = quoted + not_a_date;
  return false;
}

const char* date_form_text(date_form form) {
  switch (form) {
    case date_form::day: return "YYYY-MM-DD";
    case date_form::day_digits: return "YYYYMMDD";
    case date_form::month: return "YYYY-MM";
    case date_form::quarter: return "YYYY-Qn";
    case date_form::year: return "YYYY";
  }
  // Reached only by a value outside the enumeration, as the switch covers every form.
  return "YYYY-MM-DD";
}

std::optional<std::int32_t> date_form_frequency(date_form form) {
  switch (form) {
    case date_form::day:
    case date_form::day_digits: return std::nullopt;
    case date_form::month: return dlx_monthly;
    case date_form::quarter: return dlx_quarterly;
    case date_form::year: return dlx_annual;
  }
  return std::nullopt;
}

// Day 0 gives "1900-01-01" and day 31 gives "1900-02-01". For four-digit years parse_date can read
// the result back.
std::string day_text(std::int64_t days) {
  std::int64_t y;
  unsigned m, d;
  standin::civil_from_days(days, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return buf;
}

}  // namespace dlxdb
