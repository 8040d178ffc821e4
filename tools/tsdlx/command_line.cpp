/*
 * Turns the arguments of tsdlx into an invocation or an error message, and writes the help texts
 * from the same tables. parse_command_line settles the command from the first argument, then looks
 * up each later option in tool_options, whose apply routine checks the value and stores it in the
 * invocation. LIBNAME options, written as NAME=VALUE or through an alias such as --keep, go
 * through libname_option into one list in command-line order, the form libname_statement joins.
 * Operand counts and the export format are judged after the last argument. The name lists and
 * closest_spellings take no part in the parse.
 */
#include "tools/tsdlx/command_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>

namespace tsdlx_cli {
namespace {

// One bit for each subcommand, so that an option can name the commands it belongs to in a single
// mask.
constexpr unsigned bit(subcommand c) { return 1u << static_cast<unsigned>(c); }
// The commands whose first operand is a library directory; for these, later NAME=VALUE arguments
// are LIBNAME options.
constexpr unsigned reading_commands = bit(subcommand::members) | bit(subcommand::contents) | bit(subcommand::print) |
                                      bit(subcommand::export_) | bit(subcommand::series);
// The bit of subcommand::none is included so that "tsdlx --help", given before any command is
// known, passes the mask test in parse_command_line.
constexpr unsigned all_commands = reading_commands | bit(subcommand::info) | bit(subcommand::none);

struct subcommand_entry {
  subcommand command;
  const char* name;
  const char* synopsis;  // after "tsdlx NAME "
  const char* summary;
};

// The row order is the order of the help text. The synopsis is text alone: the operand counts
// enforced are those of operands_of, so a change to one needs the other changed too. There is no
// row for subcommand::none.
constexpr subcommand_entry subcommands[] = {
    {subcommand::members, "members", "DIR [LIBNAME options]", "list the library's members, one a line"},
    {subcommand::contents, "contents", "DIR [MEMBER] [LIBNAME options] [--format F]",
     "each member's frequency, first and last date, observations and variables"},
    {subcommand::print, "print", "DIR MEMBER [LIBNAME options] [--obs N|all] [--format F]",
     "the member's observations (all of them unless --obs says otherwise)"},
    {subcommand::export_, "export", "DIR [MEMBER...] -o PATH [LIBNAME options] [--format csv|json]",
     "write members to files, each whole or not at all (PATH is a directory for several members)"},
    {subcommand::series, "series", "DIR [LIBNAME options] [--format F]",
     "the description of every selected series across the library (OUTSELECT=ON)"},
    {subcommand::info, "info", "[MODULE]", "the module's image information block and version table"},
};

using apply_routine = bool (*)(invocation& inv, std::string_view value, std::string& error);

// One row serves both the parse and the help. A null value_name makes the option a flag, whose
// apply routine gets an empty value. An apply routine that returns false must set the error, which
// then ends the parse.
struct tool_option {
  const char* name;        // "--obs"
  const char* short_name;  // "-n", or null
  const char* value_name;  // null for a flag
  unsigned commands;       // the subcommands it belongs to
  const char* help;
  apply_routine apply;
};

// Uses the same conversion as a NAME=VALUE argument, so "--start 1959-01-01" and
// "START=1959-01-01" both store START=19590101.
bool add_alias(invocation& inv, std::string_view name, std::string_view value, std::string& error) {
  std::optional<std::string> option = libname_option(name, value, error);
  if (!option) return false;
  inv.libname_options.push_back(*option);
  return true;
}

// The apply field is a plain function pointer, which only a lambda without captures converts to.
// The option name therefore has to be written into each lambda as a literal, and that is what the
// macro does.
#define TSDLX_ALIAS(option_name) \
  [](invocation& inv, std::string_view value, std::string& error) { return add_alias(inv, option_name, value, error); }

// In the flag rows, "return inv.help = true" and its like both set the flag and report success,
// since the assignment yields true.
constexpr tool_option tool_options[] = {
    {"--help", "-h", nullptr, all_commands, "print this help and exit",
     [](invocation& inv, std::string_view, std::string&) { return inv.help = true; }},
    {"--version", nullptr, nullptr, bit(subcommand::none), "print the engine's and the DLX API's versions",
     [](invocation& inv, std::string_view, std::string&) { return inv.version = true; }},
    {"--module", nullptr, "PATH", all_commands, "the engine module to load",
     [](invocation& inv, std::string_view value, std::string&) {
       inv.module_path = value;
       return true;
     }},
    {"--obs", "-n", "N|all", bit(subcommand::print), "the number of observations to print (default all)",
     [](invocation& inv, std::string_view value, std::string& error) {
       // Clearing the count lets a later "--obs all" undo an earlier "--obs 8". Only these two
       // spellings are taken: "All" falls through to the number test and is refused.
       if (value == "all" || value == "ALL") {
         inv.observations.reset();
         return true;
       }
       long long n = -1;
       const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
       // from_chars stops at the first character that is no digit, so "8x" parses as 8 and is
       // caught by the end test. An empty or overflowing value sets ec, and "-3" parses but fails
       // the sign test.
       if (ec != std::errc() || end != value.data() + value.size() || n < 0) {
         error = "--obs takes a count or \"all\", not \"" + std::string(value) + "\"";
         return false;
       }
       inv.observations = n;
       return true;
     }},
    {"--format", "-f", "F",
     bit(subcommand::contents) | bit(subcommand::print) | bit(subcommand::export_) | bit(subcommand::series),
     "table (default), csv, json or markdown; export writes csv (default) or json",
     [](invocation& inv, std::string_view value, std::string& error) {
       static constexpr std::array<output_format, 4> formats = {output_format::table, output_format::csv,
                                                                output_format::json, output_format::markdown};
       // Compares with format_name, so the accepted spellings are exactly the names it returns, in
       // lower case.
       for (output_format f : formats)
         if (value == format_name(f)) {
           inv.format = f;
           // Lets the export check tell a format the user asked for from the default: without it,
           // "--format table" would quietly become csv there instead of being refused.
           inv.format_given = true;
           return true;
         }
       error = "--format takes table, csv, json or markdown, not \"" + std::string(value) + "\"";
       return false;
     }},
    {"--output", "-o", "PATH", bit(subcommand::export_), "the file (one member) or directory (several) to write",
     [](invocation& inv, std::string_view value, std::string&) {
       inv.output_path = value;
       return true;
     }},
    {"--intervalds", nullptr, "VALUE", reading_commands,
     "the host system option INTERVALDS: custom intervals (docs/custom-intervals.md)",
     [](invocation& inv, std::string_view value, std::string&) {
       // Stored under the option's name without a check of the value; a repeated option replaces
       // the earlier value.
       inv.system_options["INTERVALDS"] = value;
       return true;
     }},
    {"--memory", nullptr, "SIZE", reading_commands,
     "the engine's memory budget for building a member's records: bytes, or a number with K, M or G "
     "(the host system option TSDLXMEMORY; 258M when not given)",
     [](invocation& inv, std::string_view value, std::string&) {
       inv.system_options["TSDLXMEMORY"] = value;
       return true;
     }},
    {"--quiet", "-q", nullptr, all_commands,
     "only warnings and errors on standard error: no notes, no progress lines",
     [](invocation& inv, std::string_view, std::string&) { return inv.quiet = true; }},
    {"--verbose", "-v", nullptr, all_commands, "the whole log on standard error (the default)",
     [](invocation& inv, std::string_view, std::string&) {
       // Resets the flag that --quiet sets, so the later of the two on the command line wins.
       inv.quiet = false;
       return true;
     }},
    {"--checked", nullptr, nullptr, all_commands,
     "the host's checked pools (guard bytes, poison, quarantine), as the tests use, instead of plain ones",
     [](invocation& inv, std::string_view, std::string&) { return inv.checked_pools = true; }},
    // Aliases of the common LIBNAME options: --keep LIST is KEEP=LIST, and so on.
    {"--keep", nullptr, "LIST", reading_commands, "KEEP=LIST: series names to keep (wildcards ? # *)",
     TSDLX_ALIAS("KEEP")},
    {"--drop", nullptr, "LIST", reading_commands, "DROP=LIST: series names to drop", TSDLX_ALIAS("DROP")},
    {"--freq", nullptr, "FREQ", reading_commands, "FREQ=FREQ: the members' frequency", TSDLX_ALIAS("FREQ")},
    {"--force", nullptr, "FREQ", reading_commands, "FORCE=FREQ: convert every series to FREQ=", TSDLX_ALIAS("FORCE")},
    {"--aggmode", nullptr, "MODE", reading_commands, "AGGMODE=STRICT|RELAXED", TSDLX_ALIAS("AGGMODE")},
    {"--start", nullptr, "DATE", reading_commands, "START=DATE: the first date, YYYYMMDD or YYYY-MM-DD",
     TSDLX_ALIAS("START")},
    {"--end", nullptr, "DATE", reading_commands, "END=DATE: the last date, YYYYMMDD or YYYY-MM-DD",
     TSDLX_ALIAS("END")},
    {"--outselect", nullptr, "ON|OFF", reading_commands & ~bit(subcommand::series),
     "OUTSELECT=ON: members describe their series", TSDLX_ALIAS("OUTSELECT")},
};

#undef TSDLX_ALIAS

const subcommand_entry* find_subcommand(std::string_view name) {
  for (const auto& entry : subcommands)
    if (name == entry.name) return &entry;
  return nullptr;
}

// Null for subcommand::none, which usage_text takes as the request for the general help.
const subcommand_entry* entry_of(subcommand command) {
  for (const auto& entry : subcommands)
    if (entry.command == command) return &entry;
  return nullptr;
}

// Matches whole spellings only: no abbreviated long names, and no joined short ones such as "-qv".
// The null test must come before the comparison, because a string_view cannot be compared with a
// null pointer.
const tool_option* find_option(std::string_view spelling) {
  for (const auto& option : tool_options)
    if (spelling == option.name || (option.short_name && spelling == option.short_name)) return &option;
  return nullptr;
}

// The cast to unsigned char is needed because isalpha and isdigit are undefined for negative char
// values other than EOF.
bool is_name_character(char c, bool first) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalpha(u) || c == '_' || (!first && std::isdigit(u));
}

// Characters at which the LIBNAME statement would end a value that is not quoted.
bool needs_quotes(std::string_view value) {
  // An empty value is written as '' so that something stands after the equals sign.
  if (value.empty()) return true;
  for (char c : value)
    if (c == ' ' || c == '\t' || c == ',' || c == ';' || c == '=' || c == '\'' || c == '"') return true;
  return false;
}

bool is_quoted(std::string_view value) {
  // The length test keeps a lone quote, which is both the first and the last character, from
  // passing as a quoted value.
  return value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front();
}

bool same_any_case(std::string_view a, std::string_view b) {
  // Equal lengths are required first, so the loop can index both texts by one counter.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// What a date option's value is: an ISO date (turned into YYYYMMDD), text in the ISO form that
// is no calendar date, or anything else (left to the engine, which takes YYYYMMDD).
enum class date_form : std::uint8_t { iso, not_a_date, other };

// Writes the number only when it returns iso: "1959-01-01", quoted or not, gives "19590101". The
// caller's text is untouched in the other two cases.
date_form iso_date_number(std::string_view value, std::string& number) {
  if (is_quoted(value)) value = value.substr(1, value.size() - 2);
  // Reads n digits from a position the caller has already shown to lie within the value; it stops
  // at the first character that is no digit.
  auto digits = [&](std::size_t at, std::size_t n, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(value[i]))) return false;
      out = out * 10 + (value[i] - '0');
    }
    return true;
  };
  // The length is tested first, so that positions 4 and 7 exist. "19590101" has 8 characters and
  // leaves here as other.
  if (value.size() != 10 || value[4] != '-' || value[7] != '-') return date_form::other;
  int year = 0, month = 0, day = 0;
  // With the dashes in place the value is plainly meant as an ISO date, so "1959-0x-01" is
  // reported as wrong rather than passed on to the engine.
  if (!digits(0, 4, year) || !digits(5, 2, month) || !digits(8, 2, day)) return date_form::not_a_date;
  // February has 29 here; the leap test below refuses the 29th in other years. 1900 is divisible
  // by 100 but not by 400, so it is no leap year, while 2000 is.
  static constexpr int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month's range must be tested before month_days is indexed: month 0 or 13 would read
  // outside the table.
  if (month < 1 || month > 12 || day < 1 || day > month_days[month - 1] || (month == 2 && day == 29 && !leap))
    return date_form::not_a_date;
  // Copies the digits as text rather than printing the numbers, which keeps the leading zeros of
  // month and day.
  number = std::string(value.substr(0, 4)).append(value.substr(5, 2)).append(value.substr(8, 2));
  return date_form::iso;
}

// The edit distance of two words without regard to case: insertions, deletions, substitutions
// and exchanges of two neighbouring characters each count one.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  auto up = [](char c) { return std::toupper(static_cast<unsigned char>(c)); };
  // d[i][j] is the distance between the first i characters of a and the first j of b. Row 0 and
  // column 0 are the cost of inserting or deleting everything.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = up(a[i - 1]) == up(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // The exchange of neighbours: for "FERQ" against "FREQ", at i = 3 and j = 3 the pairs ER and
      // RE cross, so the cost is d[1][1] + 1 = 1 where two substitutions would cost 2.
      if (i > 1 && j > 1 && up(a[i - 1]) == up(b[j - 2]) && up(a[i - 2]) == up(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// The operands each subcommand takes: at least, at most (-1: any number).
struct operand_count {
  int least;
  int most;
};
// The counts cover operands alone; LIBNAME options are taken out of the arguments before counting.
// Export with just a directory is allowed, while print must have its member.
operand_count operands_of(subcommand command) {
  switch (command) {
    case subcommand::info: return {0, 1};
    case subcommand::members: return {1, 1};
    case subcommand::contents: return {1, 2};
    case subcommand::print: return {2, 2};
    case subcommand::export_: return {1, -1};
    case subcommand::series: return {1, 1};
    case subcommand::none: return {0, 0};
  }
  return {0, 0};
}

}  // namespace

const char* subcommand_name(subcommand command) {
  const subcommand_entry* entry = entry_of(command);
  return entry ? entry->name : "";
}

const char* format_name(output_format format) {
  switch (format) {
    case output_format::table: return "table";
    case output_format::csv: return "csv";
    case output_format::json: return "json";
    case output_format::markdown: return "markdown";
  }
  return "";
}

// Decides which options get the ISO date conversion in libname_option. A new date alias has to be
// added here as well as to libname_option_names, or its ISO dates would reach the engine
// unconverted.
bool is_date_option(std::string_view name) {
  static constexpr std::string_view names[] = {"START", "STARTDATE", "STDATE", "BEGIN", "END", "ENDDATE", "ENDATE"};
  for (std::string_view n : names)
    if (same_any_case(name, n)) return true;
  return false;
}

// The options whose value is a frequency name. FORCE is not among them, although its value FREQ
// looks like one.
bool is_frequency_option(std::string_view name) {
  static constexpr std::string_view names[] = {"FREQ", "TYPE", "FREQUENCY", "INT", "INTERVAL"};
  for (std::string_view n : names)
    if (same_any_case(name, n)) return true;
  return false;
}

// Checks the form of the name, not whether such an option exists. The name is put in upper case
// and the value quoted where needed: keep with GDP*,CPI gives KEEP='GDP*,CPI'.
std::optional<std::string> libname_option(std::string_view name, std::string_view value, std::string& error) {
  std::string text;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Stopping at the first bad character leaves text shorter than name, which the length
    // comparison below detects.
    if (!is_name_character(name[i], i == 0)) break;
    text += static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  }
  if (name.empty() || text.size() != name.size()) {
    error = "\"" + std::string(name) + "=" + std::string(value) + "\" is not a LIBNAME option (NAME=VALUE)";
    return std::nullopt;
  }
  // Declared outside the switch because value becomes a view into it and is read until the end of
  // the function.
  std::string date;
  if (is_date_option(name)) {
    switch (iso_date_number(value, date)) {
      case date_form::iso: value = date; break;
      case date_form::not_a_date:
        error = text + "= takes a date written YYYYMMDD or YYYY-MM-DD, not \"" + std::string(value) + "\"";
        return std::nullopt;
      case date_form::other: break;  // YYYYMMDD, or whatever the engine is to judge
    }
  }
  text += '=';
  // A value that comes already quoted is kept as it is; quoting it again would make its quotes
  // part of the value.
  if (is_quoted(value) || !needs_quotes(value)) {
    text += value;
  } else {
    text += '\'';
    for (char c : value) {
      text += c;
      // A single quote inside the value is doubled, so that it does not end the quoted text:
      // O'Neil becomes 'O''Neil'.
      if (c == '\'') text += '\'';
    }
    text += '\'';
  }
  return text;
}

std::string libname_statement(const std::vector<std::string>& options) {
  std::string text;
  for (const auto& option : options) text += (text.empty() ? "" : " ") + option;
  return text;
}

std::vector<std::string> closest_spellings(std::string_view word, const std::vector<std::string>& choices,
                                           std::size_t most) {
  // Near enough: one slip in a short word, one more for every four characters after that.
  const std::size_t allowed = 1 + word.size() / 5;
  // Holds pointers into choices, which the caller keeps alive for the call, so only the spellings
  // returned are copied.
  std::vector<std::pair<std::size_t, const std::string*>> near;
  for (const std::string& choice : choices) {
    const std::size_t d = edit_distance(word, choice);
    // Distance 0 means the word is already right apart from case, so it is no suggestion. By the
    // integer division above, a word of 4 characters is allowed 1 slip, one of 5 is allowed 2 and
    // one of 10 is allowed 3.
    if (d > 0 && d <= allowed) near.emplace_back(d, &choice);
  }
  // The sort must be stable: among equally near spellings the order of choices decides, and
  // libname_option_names relies on that.
  std::stable_sort(near.begin(), near.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> out;
  for (const auto& [d, choice] : near) {
    if (out.size() == most) break;
    out.push_back(*choice);
  }
  return out;
}

const std::vector<std::string>& libname_option_names() {
  // Each option's usual spelling before its aliases, so that a slip gets the usual one.
  static const std::vector<std::string> names = {
      "FREQ", "FORCE", "AGGMODE", "OUTSELECT", "START", "END", "KEEP", "DROP", "KEEPGROUP", "DROPGROUP",
      "KEEPSOURCE", "DROPSOURCE", "KEEPGEOG1", "DROPGEOG1", "KEEPGEOG2", "DROPGEOG2", "KEEPSHORTSOURCE",
      "DROPSHORTSOURCE", "KEEPLONGSOURCE", "DROPLONGSOURCE", "KEEPFREQ", "DROPFREQ", "TYPE", "FREQUENCY", "INT",
      "INTERVAL", "STARTDATE", "STDATE", "BEGIN", "ENDDATE", "ENDATE", "GROUP", "SOURCE", "GEOG1", "GEOGCODE1",
      "KEEPGEOGCODE1", "DROPGEOGCODE1", "GEOG2", "GEOGCODE2", "KEEPGEOGCODE2", "DROPGEOGCODE2", "SHORTSOURCE",
      "SHORT", "KEEPSHORT", "DROPSHORT", "LONGSOURCE", "LONG", "KEEPLONG", "DROPLONG"};
  return names;
}

const std::vector<std::string>& frequency_names() {
  // dlxdb's parse_frequency keeps the same names in a table of its own, so a name added here is
  // not known there until it is added to both.
  static const std::vector<std::string> names = {
      "ANNUAL", "YEAR",   "YEARLY", "QTR",    "QTRLY",  "QUARTER", "QUARTERLY", "MON",    "MONTH",
      "MONTHLY", "WEEK",  "WEEKLY", "WEEK.1", "WEEK.2", "WEEK.3",  "WEEK.4",    "WEEK.5", "WEEK.6",
      "WEEK.7",  "DAY",   "DAILY",  "WEEKDAY"};
  return names;
}

std::string usage_text(subcommand command) {
  std::string text;
  auto synopsis = [&](const subcommand_entry& e) {
    text += std::string("  tsdlx ") + e.name + " " + e.synopsis + "\n      " + e.summary + "\n";
  };
  if (const subcommand_entry* e = entry_of(command)) {
    text += "usage:\n";
    synopsis(*e);
  } else {
    text +=
        "tsdlx: read a directory of DLX databases through the TSDLXENG engine, as the host does.\n\n"
        "usage:\n";
    for (const auto& e : subcommands) synopsis(e);
    text += "  tsdlx --help | --version\n";
  }
  text += "\noptions:\n";
  // The general help lists the options of all commands; with a command given, only its own remain.
  const unsigned mask = command == subcommand::none ? all_commands : bit(command);
  for (const auto& option : tool_options) {
    if (!(option.commands & mask)) continue;
    // An option without a short name gets four blanks in place of "-n, ", so that the long names
    // line up.
    std::string spelling =
        std::string(option.short_name ? option.short_name : "  ") + (option.short_name ? ", " : "  ") + option.name;
    if (option.value_name) spelling += std::string(" ") + option.value_name;
    // Pads to the help column. The test is needed because resize would cut a longer spelling
    // short: "    --intervalds VALUE" has 22 characters and gets 4 blanks.
    if (spelling.size() < 26) spelling.resize(26, ' ');
    text += "  " + spelling + " " + option.help + "\n";
  }
  text +=
      "\nLIBNAME options are written as in a LIBNAME statement, one per argument (FREQ=QTR,\n"
      "KEEP='GDP*,CPI'); names in any case, values quoted when they hold blanks or commas.\n"
      "Data goes to standard output, the engine's log to standard error. Exit status: 0 success,\n"
      "1 a failure (the log names the member), 2 a usage error. The module is taken from --module,\n"
      "else from the environment variable TSDLX_MODULE, else beside this program, in its\n"
      "installed place ../lib/tsdlx, or in the build tree two folders up (tsdlx info shows which).\n"
      "\nexample, from the repository root after scripts/run-sample.sh:\n"
      "  build/release/tools/tsdlx/tsdlx print build/release/examples/library MONTHLY \\\n"
      "      FREQ=QTR FORCE=FREQ START=19590101 --keep 'AIRPASS,TCM*' --obs 8\n";
  return text;
}

std::string short_usage(subcommand command) {
  std::string text = "usage:";
  // The text ends in a colon only before the first synopsis, which follows on the same line. Later
  // ones start a new line, indented by the 7 characters of "usage: ".
  for (const auto& e : subcommands)
    if (command == subcommand::none || e.command == command)
      text += std::string(text.back() == ':' ? " " : "\n       ") + "tsdlx " + e.name + " " + e.synopsis;
  return text + "\nRun 'tsdlx " + (command == subcommand::none ? "" : std::string(subcommand_name(command)) + " ") +
         "--help' for the options.\n";
}

// Stops at the first error, with its message in result.error; ok is set to true only at the two
// successful ends. argv[0] is skipped.
parse_result parse_command_line(int argc, char** argv) {
  parse_result result;
  invocation& inv = result.value;
  auto fail = [&](std::string error) {
    result.error = std::move(error);
    return result;
  };
  int i = 1;
  // A command is recognised only as the first argument. In "tsdlx --quiet print" the word print
  // becomes an operand, and the parse ends with "no command given". An empty first argument is an
  // unknown command.
  if (i < argc && argv[i][0] != '-') {
    const subcommand_entry* entry = find_subcommand(argv[i]);
    if (!entry) return fail(std::string("unknown command \"") + argv[i] + "\"");
    inv.command = entry->command;
    ++i;
  }
  const unsigned mask = bit(inv.command);
  bool options_ended = false;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Only the first "--" ends the options; a second one is an ordinary argument. NAME=VALUE is
    // still read as a LIBNAME option after it.
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    // A lone "-" is an operand, hence the length test.
    if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      std::string_view spelling = arg;
      std::optional<std::string_view> inline_value;
      // Only long options take a value after an equals sign, so "-n=8" is looked up whole and is
      // unknown. The first equals sign splits, and "--keep=" gives an empty value, which the
      // optional keeps apart from no value at all.
      if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string_view::npos) {
        spelling = arg.substr(0, eq);
        inline_value = arg.substr(eq + 1);
      }
      const tool_option* option = find_option(spelling);
      if (!option) return fail("unknown option " + std::string(spelling));
      if (!(option->commands & mask)) {
        if (inv.command == subcommand::none) return fail("the option " + std::string(spelling) + " needs a command");
        return fail(std::string(option->name) + " does not apply to " + subcommand_name(inv.command));
      }
      std::string_view value;
      if (option->value_name) {
        if (inline_value) {
          value = *inline_value;
        } else if (i + 1 < argc) {
          // The next argument is taken as the value whatever it looks like, even with a leading
          // dash; the increment keeps the loop from reading it again.
          value = argv[++i];
        } else {
          return fail(std::string(option->name) + " needs a value (" + option->value_name + ")");
        }
      } else if (inline_value) {
        return fail(std::string(option->name) + " takes no value");
      }
      std::string error;
      if (!option->apply(inv, value, error)) return fail(error);
      continue;
    }
    // The directory comes first, whatever it holds; after it, NAME=VALUE is a LIBNAME option.
    const std::size_t eq = arg.find('=');
    // For info, which reads no library, an argument with an equals sign stays an operand.
    if ((mask & reading_commands) && !inv.operands.empty() && eq != std::string_view::npos) {
      std::string error;
      std::optional<std::string> option = libname_option(arg.substr(0, eq), arg.substr(eq + 1), error);
      if (!option) return fail(error);
      inv.libname_options.push_back(*option);
      continue;
    }
    inv.operands.emplace_back(arg);
  }

  // Comes before the operand checks, so that "tsdlx print --help" works without a directory. An
  // error in the arguments themselves has already ended the parse.
  if (inv.help || inv.version) {
    result.ok = true;
    return result;
  }
  if (inv.command == subcommand::none) return fail("no command given");
  const operand_count count = operands_of(inv.command);
  const int given = static_cast<int>(inv.operands.size());
  if (given < count.least) {
    return fail(std::string(subcommand_name(inv.command)) +
                (count.least == 2 ? " needs a library directory and a member" : " needs a library directory"));
  }
  // Operands count from 0, so index count.most is the first one too many: for print, with at most
  // 2, that is operands[2], the third. The test for -1 must come first, as it stands for no limit.
  if (count.most >= 0 && given > count.most)
    return fail(std::string("unexpected argument \"") + inv.operands[static_cast<std::size_t>(count.most)] + "\"");
  if (inv.command == subcommand::export_) {
    if (inv.output_path.empty()) return fail("export needs -o PATH");
    // Must precede the check below: without --format, export falls back to csv, and only a table
    // or markdown that was asked for is refused.
    if (!inv.format_given) inv.format = output_format::csv;
    if (inv.format != output_format::csv && inv.format != output_format::json) return fail("export writes csv or json");
  }
  result.ok = true;
  return result;
}

}  // namespace tsdlx_cli
