// Interval names: the table of base names (zintlookup) and the parser that turns a name into
// an interval descriptor (zintparse).
//
// Name syntax: an optional prefix "DT" or "T", a base name, an optional multiplier, an
// optional "." and shift. WEEKDAY names may carry weekend digits and a "W" before the
// multiplier (WEEKDAY17W). Digits alone are a number of observations.
#include <cstring>
#include <string_view>

#include "host/services.h"
#include "text/string_kit.h"
#include "interval/custom_internal.h"
#include "interval/interval.h"
#include "interval/interval_internal.h"

namespace tsdlx {
namespace {

struct base_name {
  std::string_view text;
  std::uint8_t code;
};

// The base names, grouped by first letter; zintlookup searches one group only.
constexpr base_name names_a[] = {{"ANNUAL", 60}, {"ANNUALLY", 60}, {"ANNUALS", 60}};
constexpr base_name names_d[] = {{"DAY", 25}, {"DAILY", 25}, {"DAYS", 25}};
constexpr base_name names_h[] = {{"HOUR", 20}, {"HOURLY", 20}, {"HOURS", 20}, {"HR", 20}};
constexpr base_name names_m[] = {{"MINUTE", 15},  {"MINUTES", 15}, {"MIN", 15}, {"MONTH", 45},
                                 {"MONTHLY", 45}, {"MONTHS", 45},  {"MON", 45}};
constexpr base_name names_n[] = {{"NONE", 0}};
constexpr base_name names_o[] = {{"OBS", 1}};
constexpr base_name names_q[] = {{"QTR", 50},      {"QUARTER", 50}, {"QUARTERLY", 50},
                                 {"QUARTERS", 50}, {"QTRLY", 50},   {"QTRS", 50}};
constexpr base_name names_r[] = {{"R445MON", 46}, {"R454MON", 47}, {"R544MON", 48}, {"R445QTR", 51}, {"R454QTR", 52},
                                 {"R544QTR", 53}, {"R445YR", 61},  {"R454YR", 62},  {"R544YR", 63}};
constexpr base_name names_s[] = {{"SECOND", 10},      {"SECONDS", 10},    {"SEC", 10},     {"SEMIMONTH", 40},
                                 {"SEMIMONTHLY", 40}, {"SEMIMONTHS", 40}, {"SEMIMON", 40}, {"SEMIYEAR", 55},
                                 {"SEMIYEARLY", 55},  {"SEMIYEARS", 55},  {"SEMIYR", 55},  {"SEMIANNUAL", 55},
                                 {"SEMIANN", 55}};
constexpr base_name names_t[] = {{"TENDAY", 35}};
constexpr base_name names_w[] = {{"WEEKDAY", 27}, {"WEEKDAYS", 27}, {"WEEK", 30},
                                 {"WEEKLY", 30},  {"WEEKS", 30},    {"WEEKV", 31}};
constexpr base_name names_y[] = {{"YEAR", 60}, {"YEARS", 60}, {"YEARLY", 60}, {"YR", 60}, {"YEARV", 64}};

struct name_group {
  const base_name* first;
  std::size_t count;
};

template <std::size_t N>
constexpr name_group group_of(const base_name (&names)[N]) {
  return {names, N};
}

constexpr name_group names_starting_with(char letter) {
  switch (letter) {
    case 'A': return group_of(names_a);
    case 'D': return group_of(names_d);
    case 'H': return group_of(names_h);
    case 'M': return group_of(names_m);
    case 'N': return group_of(names_n);
    case 'O': return group_of(names_o);
    case 'Q': return group_of(names_q);
    case 'R': return group_of(names_r);
    case 'S': return group_of(names_s);
    case 'T': return group_of(names_t);
    case 'W': return group_of(names_w);
    case 'Y': return group_of(names_y);
    default: return {nullptr, 0};
  }
}

constexpr bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Upper-cases the work copy of a name with the host's service, or in plain ASCII when the host
// offers none.
void upcase_name(char* text, std::int32_t length) {
  const host_context* host = g_module.host;
  if (host && host->group_tables && host->group_tables[group_core] &&
      static_cast<const core_services*>(host->group_tables[group_core])->upcase_text) {
    upcase_text(text, length);
    return;
  }
  for (std::int32_t i = 0; i < length; ++i) text[i] = ascii_upper(text[i]);
}

// Reads a run of digits. Runs of any length saturate just above the largest 32-bit value, so
// that "above 2147483647" is seen however many digits follow. Answers false at a non-digit.
constexpr std::uint64_t digits_saturated = 0x100000000ULL;
constexpr bool read_digits(const char* text, std::int32_t length, std::uint64_t* value) {
  std::uint64_t v = 0;
  for (std::int32_t i = 0; i < length; ++i) {
    if (!is_digit(text[i])) return false;
    v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (v > digits_saturated) v = digits_saturated;
  }
  *value = v;
  return true;
}
constexpr std::uint64_t int32_max = 2147483647u;

// The retail digits 445, 454 or 544 at `text`.
constexpr bool is_retail_digits(const char* text) {
  return std::string_view(text, 3) == "445" || std::string_view(text, 3) == "454" || std::string_view(text, 3) == "544";
}

// Length of the prefix "DT" or "T" of a base name of length `b` (0 when none). "TENDAY" keeps
// its "T".
constexpr std::int32_t prefix_length(const char* base, std::int32_t b) {
  if (b >= 2 && base[0] == 'D' && base[1] == 'T') return 2;
  if (b >= 1 && base[0] == 'T' && (b < 2 || base[1] != 'E')) return 1;
  return 0;
}

// A base name known to the table once its prefix is dropped.
bool is_known_base(const char* base, std::int32_t b) {
  const std::int32_t p = prefix_length(base, b);
  return b - p >= 2 && zintlookup(base + p, b - p) >= 0;
}

}  // namespace

std::int32_t shift_units_of(std::int32_t code) {
  switch (code) {
    case intcode_none:
    case intcode_obs:
    case intcode_second:
    case intcode_minute:
    case intcode_hour:
    case intcode_day:
    case intcode_weekday:
    case intcode_tenday:
    case intcode_semimonth:
    case intcode_month:
    case intcode_r445mon:
    case intcode_r454mon:
    case intcode_r544mon:
    case intcode_custom: return 1;
    case intcode_week:
    case intcode_weekv: return 7;
    case intcode_qtr:
    case intcode_r445qtr:
    case intcode_r454qtr:
    case intcode_r544qtr: return 3;
    case intcode_semiyear: return 6;
    case intcode_year:
    case intcode_r445yr:
    case intcode_r454yr:
    case intcode_r544yr: return 12;
    case intcode_yearv: return 52;
    default: return 0;
  }
}

std::int32_t zintlookup(const char* name, std::int32_t length) {
  if (!name || length < 1) return -1;
  const name_group group = names_starting_with(name[0]);
  const std::string_view candidate(name, static_cast<std::size_t>(length));
  for (std::size_t i = 0; i < group.count; ++i) {
    if (group.first[i].text == candidate) return group.first[i].code;
  }
  return -1;
}

std::int32_t zintparse(const char* name, std::int32_t length, interval_descriptor* descriptor) {
  if (!name || !descriptor) return zint_null_argument;
  if (length < 0) {
    // Measured, but never further than one past the longest name allowed.
    length = 0;
    while (length <= interval_name_max && name[length] != '\0') ++length;
  }
  if (length < 1 || length > interval_name_max) return zint_bad_length;

  interval_descriptor& d = *descriptor;
  d = interval_descriptor{};
  d.name_length = static_cast<std::int16_t>(length);
  std::memcpy(d.name, name, static_cast<std::size_t>(length));
  d.multiplier = 1;

  char up[interval_name_max + 1] = {};
  std::memcpy(up, name, static_cast<std::size_t>(length));
  upcase_name(up, length);

  // Base name: the leading letters. Retail digits count as part of it only right after the
  // "R" that ends those letters and only when "YR", "QTR" or "MON" follows them, so digits of
  // a multiplier or shift never make a retail name.
  std::int32_t b = 0;
  while (b < length && is_letter(up[b])) ++b;
  if (b >= 1 && up[b - 1] == 'R' && b + 3 <= length && is_retail_digits(up + b)) {
    const char* after = up + b + 3;
    const std::int32_t left = length - b - 3;
    const auto follows = [&](const char* word, std::int32_t n) {
      return left >= n && std::memcmp(after, word, static_cast<std::size_t>(n)) == 0;
    };
    if (follows("YR", 2) || follows("QTR", 3) || follows("MON", 3)) {
      b += 3;
      while (b < length && is_letter(up[b])) ++b;
    }
  }
  // A known base name followed by a single "W" is that name with a weekend mark (WEEKDAYW,
  // MONTHW), so the "W" goes to the suffix.
  bool mark_split = false;  // the "W" was split off a known base name
  if (b >= 2 && up[b - 1] == 'W' && !is_known_base(up, b) && is_known_base(up, b - 1)) {
    --b;
    mark_split = true;
  }

  // The suffix: digits, at most one ".", and a weekend mark "W" before any "." .
  std::int32_t suffix = b;         // index where the suffix starts
  std::int32_t weekend_mark = -1;  // position of the "W" in the suffix
  std::int32_t dot = -1;           // position of the "." in the suffix
  bool irregular = false;
  for (std::int32_t i = b; i < length; ++i) {
    const char c = up[i];
    if (c == 'W' && weekend_mark < 0 && dot < 0) {
      weekend_mark = i - b;
    } else if (c == '.') {
      if (dot >= 0) return zint_syntax;
      dot = i - b;
    } else if (!is_digit(c)) {
      irregular = true;
      break;
    }
  }

  char kind = 0;
  std::int32_t code = -1;
  if (irregular) {
    // A custom name with other characters inside it: split from the end instead, at the last
    // "." (all digits after it) or the end, moved back over the digits before it.
    std::int32_t split = length;
    for (std::int32_t i = length - 1; i >= 0; --i) {
      if (up[i] == '.') {
        for (std::int32_t j = i + 1; j < length; ++j) {
          if (!is_digit(up[j])) return zint_syntax;
        }
        split = i;
        break;
      }
    }
    while (split > 0 && is_digit(up[split - 1])) --split;
    b = split;
    suffix = split;
    weekend_mark = -1;
    dot = -1;
    for (std::int32_t i = split; i < length; ++i) {
      if (up[i] == '.') {
        dot = i - split;
        break;
      }
    }
  } else if (b == 0) {
    // A number of observations.
    if (weekend_mark >= 0) return zint_syntax;
    const std::int32_t digits = dot >= 0 ? dot : length;
    std::uint64_t multiplier = 1;
    if (digits > 0) {
      read_digits(up, digits, &multiplier);
      if (multiplier == 0 || multiplier > int32_max) return zint_bad_multiplier;
    }
    if (dot >= 0 && dot + 1 < length) return zint_bad_shift;
    d.kind = kind_obs;
    d.intcode = intcode_obs;
    d.multiplier = static_cast<std::int32_t>(multiplier);
    return zint_ok;
  } else {
    const std::int32_t p = prefix_length(up, b);
    if (p > 0) kind = kind_seconds;
    if (b - p >= 2) code = zintlookup(up + p, b - p);
  }

  // The weekend mark belongs to WEEKDAY only. Split off any other built-in name (YRW, MONW2,
  // WEEKW), the "W" is part of a name the built-in table does not hold: a custom name, looked
  // up with its "W".
  if (mark_split && !irregular && code != intcode_weekday &&
      interval_detail::custom_interval_lookup(name, b + 1) == intcode_custom) {
    code = intcode_custom;
    ++b;
    suffix = b;
    weekend_mark = -1;
    if (dot >= 0) --dot;
  }
  if (code < 0) {
    // The custom lookup: the base name as passed, then the whole name as passed.
    if (interval_detail::custom_interval_lookup(name, b) == intcode_custom) {
      code = intcode_custom;
    } else if (interval_detail::custom_interval_lookup(name, length) == intcode_custom) {
      code = intcode_custom;
      suffix = length;
      weekend_mark = -1;
      dot = -1;
    } else {
      return zint_unknown_name;
    }
  }
  d.intcode = static_cast<std::uint8_t>(code);

  // Weekend digits of WEEKDAY names: 1 Sunday ... 7 Saturday, before the "W".
  std::int32_t rest = suffix;  // where the multiplier starts
  if (code == intcode_weekday) {
    if (weekend_mark < 0) {
      d.weekend[0] = 1;
      d.weekend[6] = 1;
    } else {
      if (weekend_mark == 0 || weekend_mark > 6) return zint_syntax;
      for (std::int32_t i = 0; i < weekend_mark; ++i) {
        const char c = up[suffix + i];
        if (c < '1' || c > '7') return zint_syntax;
        d.weekend[c - '1'] = 1;
      }
      rest = suffix + weekend_mark + 1;
    }
    std::int32_t workdays = 0;
    for (const std::uint8_t flag : d.weekend) workdays += flag ? 0 : 1;
    if (workdays == 0) return zint_syntax;
    d.workday_count = static_cast<std::uint8_t>(workdays);
  } else if (weekend_mark >= 0) {
    return zint_syntax;
  }

  if (rest < length) {
    if (code == intcode_none) return zint_unknown_name;
    const std::int32_t dot_at = dot >= 0 ? suffix + dot : length;  // index of the "." or the end
    std::uint64_t multiplier = 1;
    if (dot_at > rest) {
      if (!read_digits(up + rest, dot_at - rest, &multiplier)) return zint_syntax;
      if (multiplier == 0 || multiplier > int32_max) return zint_bad_multiplier;
    }
    d.multiplier = static_cast<std::int32_t>(multiplier);
    if (dot_at + 1 < length) {
      std::uint64_t shift = 0;
      if (!read_digits(up + dot_at + 1, length - dot_at - 1, &shift)) return zint_syntax;
      // The product can pass 32 bits (WEEK613566757.4 is a valid name): it is taken in 64.
      const std::uint64_t limit = multiplier * static_cast<std::uint64_t>(shift_units_of(code));
      if (shift == 0 || shift > int32_max || shift > limit) return zint_bad_shift;
      d.shift = static_cast<std::int32_t>(shift - 1);
    }
  }

  if (code == intcode_custom) {
    // The definition is loaded now, and the display format of its BEGIN variable gives the
    // kind: "d" when it gives none.
    char custom_kind = 0;
    if (interval_detail::custom_interval_kind(&d, &custom_kind) != status_ok) return zint_custom_load_failed;
    kind = custom_kind != 0 ? custom_kind : kind_date;
  } else if (kind == 0) {
    if (code == intcode_none)
      kind = kind_none;
    else if (code == intcode_obs)
      kind = kind_obs;
    else if (code < intcode_day)
      kind = kind_seconds;
    else
      kind = kind_date;
  }
  d.kind = kind;
  return zint_ok;
}

}  // namespace tsdlx
