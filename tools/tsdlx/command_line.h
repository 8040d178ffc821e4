// The command line of tsdlx: the subcommands, the tool's own options and the LIBNAME options.
//
// Every tool option is one row of a table (command_line.cpp): its spellings, the value it
// takes, the subcommands it belongs to, its line of help and what it does to the invocation.
// A new option is one more row. LIBNAME options are written as in a LIBNAME statement
// (NAME=VALUE, one per argument); the common ones also have an alias (--keep LIST is KEEP=LIST).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsdlx_cli {

enum class subcommand : std::uint8_t { none, info, members, contents, print, export_, series };

enum class output_format : std::uint8_t { table, csv, json, markdown };

struct invocation {
  subcommand command = subcommand::none;
  std::vector<std::string> operands;         // DIR, then MEMBER names (or the module for info)
  std::vector<std::string> libname_options;  // NAME=VALUE, as the LIBNAME statement gets them
  std::string module_path;                   // --module
  std::optional<long long> observations;     // --obs N; empty: all
  output_format format = output_format::table;
  bool format_given = false;
  std::string output_path;  // export -o
  // Host system options the run sets before the engine starts (an option row may add one).
  std::map<std::string, std::string> system_options;
  // The host's checked pools (--checked); by default plain ones, so that the run (and any
  // timing of it) is the engine's, not the checker's.
  bool checked_pools = false;
  // --quiet: the log keeps its warnings and errors only; its notes and the tool's own progress
  // lines are left out.
  bool quiet = false;
  bool help = false;
  bool version = false;
};

struct parse_result {
  bool ok = false;
  std::string error;  // a usage error, when not ok
  invocation value;
};

parse_result parse_command_line(int argc, char** argv);

// The LIBNAME statement text the host tokenizes: the options joined by blanks, each name in
// upper case, each value quoted when it holds characters the statement would split it at.
std::string libname_statement(const std::vector<std::string>& options);

// One LIBNAME option from its name and value as a user wrote them; empty, with the reason in
// `error`, when the name is not a plain option name or a date option's value is not a date.
// A date option (START=, END= and their aliases) also takes an ISO date, 2002-01-01, which
// the engine receives as 20020101.
std::optional<std::string> libname_option(std::string_view name, std::string_view value, std::string& error);

// Whether an option name (any case) is one of the date options.
bool is_date_option(std::string_view name);
// Whether an option name (any case) is one of the frequency options (FREQ= and its aliases).
bool is_frequency_option(std::string_view name);

// The spellings of `choices` closest to `word` (compared without regard to case), best first,
// at most `most` of them; none when nothing is near enough to be a slip of the keyboard.
std::vector<std::string> closest_spellings(std::string_view word, const std::vector<std::string>& choices,
                                           std::size_t most = 1);

// The LIBNAME option names the engine knows, and the values of the options with fixed choices.
const std::vector<std::string>& libname_option_names();
const std::vector<std::string>& frequency_names();

// The usage text: everything, or one subcommand's part.
std::string usage_text(subcommand command = subcommand::none);
// The synopsis lines alone, for a usage error.
std::string short_usage(subcommand command = subcommand::none);
const char* subcommand_name(subcommand command);
const char* format_name(output_format format);

}  // namespace tsdlx_cli
