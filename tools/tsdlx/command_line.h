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

// One LIBNAME option from its name and value as a user wrote them; empty when the name is not
// a plain option name.
std::optional<std::string> libname_option(std::string_view name, std::string_view value);

// The usage text: everything, or one subcommand's part.
std::string usage_text(subcommand command = subcommand::none);
// The synopsis lines alone, for a usage error.
std::string short_usage(subcommand command = subcommand::none);
const char* subcommand_name(subcommand command);
const char* format_name(output_format format);

}  // namespace tsdlx_cli
