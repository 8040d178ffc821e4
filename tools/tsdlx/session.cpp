#include "tools/tsdlx/session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "dlx/frequency.h"
#include "standin/host/data_sets.h"

namespace tsdlx_cli {
namespace {

namespace fs = std::filesystem;

// True when the line names the member already: as the last part of a database path, or as
// "member NAME".
bool names_member(std::string_view line, std::string_view member) {
  if (member.empty()) return true;
  auto is_name_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  // Each occurrence is tried, since an early one may be part of another word while a later one is
  // the real name. The comparison is case-sensitive.
  for (std::size_t at = line.find(member); at != std::string_view::npos; at = line.find(member, at + 1)) {
    const std::size_t end = at + member.size();
    // Rejects a longer name that merely starts with this one: GDP is not named by "member GDPQ",
    // but it is by "/GDP.dlx", as a dot ends the name.
    if (end < line.size() && is_name_char(line[end])) continue;
    if (at > 0 && (line[at - 1] == '/' || line[at - 1] == '\\')) return true;
    if (at >= 7 && (line.substr(at - 7, 7) == "member " || line.substr(at - 7, 7) == "Member ")) return true;
  }
  return false;
}

// An option without '=' is its own name, because substr with npos takes the whole text.
std::string option_name(std::string_view option) { return std::string(option.substr(0, option.find('='))); }

// The engine's catalogue messages that the tool adds to (table 736).
constexpr int engine_table = 736;
constexpr int message_unknown_frequency = 11;  // FREQ= value
constexpr int message_unknown_option = 13;     // option name
constexpr int message_unknown_numeric_option = 24;  // option name, given a number
constexpr int message_unknown_force = 18;      // FORCE= value
constexpr int message_unknown_aggmode = 125;   // AGGMODE= value (with the value as argument)
constexpr int message_unknown_outselect = 129; // OUTSELECT= value (with the value as argument)
constexpr int message_frequency_changed = 405; // FORCE=FREQ took another frequency

// Whether START= (or an alias of it) is among the options, which are upper-cased.
bool start_given(const std::vector<std::string>& options) {
  return std::any_of(options.begin(), options.end(), [](const std::string& o) {
    const std::string name = option_name(o);
    return name == "START" || name == "STARTDATE" || name == "STDATE" || name == "BEGIN";
  });
}

// The DLX code of a frequency as the engine names it (a higher code is a higher frequency); 0
// for a name it does not give.
std::int32_t frequency_code_of(std::string_view name) {
  for (const tsdlx::frequency_code_entry& entry : tsdlx::frequency_codes)
    if (name == entry.name) return entry.code;
  return 0;
}

bool is_message(const standin::log_record& r, int number, std::size_t arguments) {
  return r.catalogued && r.table == engine_table && r.number == number && r.args.size() == arguments;
}

// The valid spellings of what the record refuses, or null when it refuses nothing.
const std::vector<std::string>* choices_for(const standin::log_record& r) {
  static const std::vector<std::string> force = {"FREQ", "FREQUENCY", "INT", "INTERVAL"};
  static const std::vector<std::string> aggmode = {"STRICT", "RELAXED"};
  static const std::vector<std::string> outselect = {"ON", "OFF"};
  if (is_message(r, message_unknown_option, 1) || is_message(r, message_unknown_numeric_option, 1))
    return &libname_option_names();
  if (is_message(r, message_unknown_frequency, 1)) return &frequency_names();
  if (is_message(r, message_unknown_force, 1)) return &force;
  if (is_message(r, message_unknown_aggmode, 1)) return &aggmode;
  if (is_message(r, message_unknown_outselect, 1)) return &outselect;
  return nullptr;
}

// The reason the engine gives for a database that has no data in the START=/END= range: the
// options leave it out, as they leave out a database none of whose series pass the lists.
constexpr std::string_view no_data_in_range = "No observations found in specified range";

// The line the engine writes when a listing passes a database over: "WARNING: The database
// CCC.DAT is not listed as member CCC: it could not be opened." (a database the selection
// leaves out gets a note instead).
bool passed_over_line(const standin::log_record& r, std::string& database, std::string& reason) {
  static constexpr std::string_view head = "WARNING: The database ";
  static constexpr std::string_view middle = " is not listed as member ";
  const std::string_view line = r.text;
  if (r.catalogued || line.rfind(head, 0) != 0) return false;
  const std::size_t at = line.find(middle, head.size());
  if (at == std::string_view::npos) return false;
  const std::size_t colon = line.find(": ", at + middle.size());
  database = std::string(line.substr(head.size(), at - head.size()));
  reason = colon == std::string_view::npos ? std::string() : std::string(line.substr(colon + 2));
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  return true;
}

}  // namespace

standin::module_search find_module(const std::string& option) {
  return standin::find_module(option, standin::program_directory());
}

// ---- session ---------------------------------------------------------------------------------

session::session(const invocation& inv)
    : inv_(inv), client_(inv.checked_pools ? standin::pool_checking::on : standin::pool_checking::off) {
  for (const auto& [name, value] : inv.system_options) client_.host().set_system_option(name, value);
  // Custom intervals: data sets named without a libref are read from the current directory.
  std::error_code error;
  if (inv.system_options.count("INTERVALDS")) standin::set_work_library(client_.host(), fs::current_path(error));
}

// Covers paths that leave early. After an explicit finish this does nothing, as finished_ is
// already set.
session::~session() { finish(); }

int session::start() {
  const standin::module_search found = find_module(inv_.module_path);
  if (!found.exists) {
    std::fprintf(stderr, "tsdlx: the engine module %s was not found. Looked at:\n", standin::module_file_name);
    for (const auto& place : found.looked) std::fprintf(stderr, "  %s\n", place.c_str());
    std::fprintf(stderr, "Point at it with --module PATH or the environment variable TSDLX_MODULE.\n");
    finished_ = true;
    return exit_failure;
  }
  const standin::client_session::start_result started = client_.start(found.path);
  flush_log();
  if (!started.loaded) {
    std::fprintf(stderr, "tsdlx: the module %s cannot be loaded: %s\n", found.path.c_str(), started.error.c_str());
    finished_ = true;
    return exit_failure;
  }
  if (!started.ok) {
    failed("the engine in " + found.path + " could not be initialised (" + hex_code(started.code) +
           "); see the log above");
    return finish();
  }
  return exit_success;
}

standin::library* session::assign(const std::string& directory, const std::vector<std::string>& extra) {
  std::vector<std::string> options;
  for (const auto& option : inv_.libname_options) {
    const std::string name = option_name(option);
    if (std::none_of(extra.begin(), extra.end(), [&](const std::string& e) { return option_name(e) == name; }))
      options.push_back(option);
  }
  options.insert(options.end(), extra.begin(), extra.end());
  unknown_force_.clear();
  standin::library* lib = client_.assign("DB", directory, libname_statement(options));
  flush_log();
  if (!lib) {
    failed("the library " + directory + " could not be assigned (" + hex_code(client_.last_status()) +
           "); see the log above");
    return nullptr;
  }
  // The engine ignores a FORCE= value it does not know, and FREQ= then only selects the series
  // of that frequency: a slip that would quietly leave out every other series.
  if (!unknown_force_.empty() && std::any_of(options.begin(), options.end(), [](const std::string& o) {
        return is_frequency_option(option_name(o));
      })) {
    failed("FORCE=" + unknown_force_ +
           " is not a FORCE= value, and without FORCE=FREQ the FREQ= option only selects the series of its "
           "frequency; give FORCE=FREQ to convert every series, or leave FORCE= out");
    client_.deassign(lib);
    flush_log();
    return nullptr;
  }
  return lib;
}

void session::flush_log() {
  for (const standin::log_record& r : client_.take_log()) {
    std::string line = r.text;
    // After the line's severity word, if it has one.
    std::size_t at = 0;
    for (const char* prefix : {"NOTE: ", "WARNING: ", "ERROR: "})
      if (line.rfind(prefix, 0) == 0) at = std::strlen(prefix);
    // A line without a severity word is the text of an error the engine answered.
    if (inv_.quiet && at > 0 && r.level == standin::severity::note) continue;
    if (const std::vector<std::string>* choices = choices_for(r)) {
      const std::vector<std::string> near = closest_spellings(r.args[0], *choices);
      if (!near.empty())
        line += " Did you mean " + near[0] + (choices == &libname_option_names() ? "=" : "") + "?";
      if (is_message(r, message_unknown_force, 1)) unknown_force_ = r.args[0];
    }
    // Without START=, FORCE=FREQ takes the earliest series' frequency when it differs; START=
    // keeps the one asked for unless the data's is lower, so it is the way to a conversion to
    // a lower frequency only.
    if (is_message(r, message_frequency_changed, 3)) {
      if (!start_given(inv_.libname_options) && frequency_code_of(r.args[2]) > frequency_code_of(r.args[1]))
        line += " To convert to " + r.args[1] +
                ", give START= as well: without START=, FORCE=FREQ takes the frequency of the series that "
                "starts earliest.";
    }
    std::string database, reason;
    if (passed_over_line(r, database, reason) && reason != no_data_in_range) passed_over_.push_back({database, reason});
    if (names_member(line, r.member)) {
      std::fprintf(stderr, "%s\n", line.c_str());
      continue;
    }
    std::fprintf(stderr, "%sMember %s: %s\n", line.substr(0, at).c_str(), r.member.c_str(), line.c_str() + at);
  }
  std::fflush(stderr);
}

void session::progress(const std::string& what) {
  if (inv_.quiet) return;
  std::fprintf(stderr, "tsdlx: %s\n", what.c_str());
}

std::vector<session::passed_over> session::take_passed_over() { return std::exchange(passed_over_, {}); }

void session::member_failed(std::string_view member, const std::string& what) {
  flush_log();
  std::fprintf(stderr, "tsdlx: member %.*s: %s\n", static_cast<int>(member.size()), member.data(), what.c_str());
  status_ = exit_failure;
}

void session::failed(const std::string& what) {
  flush_log();
  std::fprintf(stderr, "tsdlx: %s\n", what.c_str());
  status_ = exit_failure;
}

int session::finish() {
  if (finished_) return status_;
  finished_ = true;
  client_.finish();
  flush_log();
  for (const auto& fault : client_.take_faults()) {
    std::fprintf(stderr, "tsdlx: host fault: %s\n", fault.c_str());
    status_ = exit_failure;
  }
  return status_;
}

// ---- reading members -------------------------------------------------------------------------

void fill_cell(cell& c, const variable_view& v, const char* record) {
  if (v.type == 2) {
    c.set_text(standin::trimmed_view(std::string_view(record + v.offset, static_cast<std::size_t>(v.length))));
    return;
  }
  double value;
  std::memcpy(&value, record + v.offset, sizeof value);
  if (v.format.empty())
    c.set_number(value);
  else
    c.set_date(value, v.format, v.format_width);
}

std::optional<long long> read_member_records(session& s, standin::member& m, const std::string& name,
                                             std::optional<long long> limit, member_view& view,
                                             const record_sink& sink) {
  view = member_view{};
  standin::client_session& client = s.client();
  switch (client.describe(m, name, view)) {
    case standin::describe_outcome::not_open:
      view.name = name;
      s.member_failed(name, "cannot be opened (" + hex_code(m.open_status()) + ")");
      return std::nullopt;
    case standin::describe_outcome::describe_failed:
      s.member_failed(name, "its variables cannot be described (" + hex_code(m.last_status()) + ")");
      return std::nullopt;
    case standin::describe_outcome::described: break;
  }
  s.flush_log();
  view.columns.reserve(view.delivered.size());
  for (std::size_t i : view.delivered) {
    const variable_view& v = view.variables[i];
    view.columns.push_back({v.name, v.type == 1 && v.format.empty()});
  }
  const standin::read_outcome read = client.read_records(m, name, limit ? *limit : -1, sink);
  s.flush_log();
  if (read.stopped) return std::nullopt;
  if (!read.complete) {
    s.member_failed(name, "reading ended after " + std::to_string(read.count) + " observations with " +
                              hex_code(read.last));
    return std::nullopt;
  }
  return read.count;
}

std::optional<long long> read_member(session& s, standin::member& m, const std::string& name,
                                     std::optional<long long> limit, member_view& view, const row_sink& sink) {
  // Each record walks the delivered variables only (a description member has one variable
  // per series that the record does not hold), refilling one row of cells in place.
  std::vector<cell> cells;
  return read_member_records(s, m, name, limit, view, [&](const char* record) {
    cells.resize(view.delivered.size());
    for (std::size_t k = 0; k < view.delivered.size(); ++k) fill_cell(cells[k], view.variables[view.delivered[k]], record);
    return sink(cells);
  });
}

bool for_each_listed_member(session& s, standin::library* lib,
                            const std::function<void(standin::member& m, const std::string& name)>& visit) {
  standin::client_session& client = s.client();
  standin::listing listing = client.begin_listing(lib);
  s.flush_log();
  if (!listing.handle) {
    s.failed("the members of the library cannot be listed (" + hex_code(listing.begin_status) + ")");
    return false;
  }
  std::string name;
  tsdlx::status code;
  while ((code = client.next_member(listing, &name)) == tsdlx::status_ok) {
    s.flush_log();
    // The member the listing has just opened: opening it now delivers it as listed.
    std::unique_ptr<standin::member> m = client.open(lib, name);
    visit(*m, name);
    client.close(std::move(m), name);
    s.flush_log();
  }
  s.flush_log();
  if (code != tsdlx::status_no_more) {
    client.end_listing(listing);
    s.flush_log();
    s.failed("the listing of the library ended with " + hex_code(code) + "; see the log above");
    return false;
  }
  return true;
}

// What to say of a name the library has no member of: that, and the closest names it has.
std::string no_member_text(session& s, standin::library* lib, const std::string& name) {
  standin::client_session& client = s.client();
  // The member names from a listing whose own log lines (about databases nobody asked for)
  // are not shown.
  const std::vector<std::string> names = client.members(lib);
  client.take_log();
  std::string text = "the library has no member of that name";
  const std::vector<std::string> near = closest_spellings(name, names, 3);
  for (std::size_t i = 0; i < near.size(); ++i) text += (i == 0 ? "; did you mean " : i + 1 == near.size() ? " or " : ", ") + near[i];
  return text + (near.empty() ? " (tsdlx members DIR lists them)" : "?");
}

void for_each_named_member(session& s, standin::library* lib, const std::vector<std::string>& names,
                           const std::function<void(standin::member& m, const std::string& name)>& visit) {
  standin::client_session& client = s.client();
  for (const auto& name : names) {
    if (!plain_member_name(name)) {
      s.member_failed(name,
                      "is not a plain member name (no path separators, \"..\" or control characters, "
                      "at most 32 characters)");
      continue;
    }
    std::unique_ptr<standin::member> m = client.open(lib, name);
    s.flush_log();
    if (!m->is_open() && client.driver().member_exists(lib, name) != tsdlx::status_ok) {
      client.close(std::move(m), name);
      s.flush_log();
      s.member_failed(name, no_member_text(s, lib, name));
      continue;
    }
    visit(*m, name);
    client.close(std::move(m), name);
    s.flush_log();
  }
}

}  // namespace tsdlx_cli
