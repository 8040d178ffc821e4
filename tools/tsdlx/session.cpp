#include "tools/tsdlx/session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "standin/host/data_sets.h"

namespace tsdlx_cli {
namespace {

namespace fs = std::filesystem;

// True when the line names the member already: as the last part of a database path, or as
// "member NAME".
bool names_member(std::string_view line, std::string_view member) {
  if (member.empty()) return true;
  auto is_name_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t at = line.find(member); at != std::string_view::npos; at = line.find(member, at + 1)) {
    const std::size_t end = at + member.size();
    if (end < line.size() && is_name_char(line[end])) continue;
    if (at > 0 && (line[at - 1] == '/' || line[at - 1] == '\\')) return true;
    if (at >= 7 && (line.substr(at - 7, 7) == "member " || line.substr(at - 7, 7) == "Member ")) return true;
  }
  return false;
}

std::string option_name(std::string_view option) { return std::string(option.substr(0, option.find('='))); }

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
  standin::library* lib = client_.assign("DB", directory, libname_statement(options));
  flush_log();
  if (!lib) {
    failed("the library " + directory + " could not be assigned (" + hex_code(client_.last_status()) +
           "); see the log above");
    return nullptr;
  }
  return lib;
}

void session::flush_log() {
  for (const standin::log_record& r : client_.take_log()) {
    const std::string& line = r.text;
    if (names_member(line, r.member)) {
      std::fprintf(stderr, "%s\n", line.c_str());
      continue;
    }
    // After the line's severity word, if it has one.
    std::size_t at = 0;
    for (const char* prefix : {"NOTE: ", "WARNING: ", "ERROR: "})
      if (line.rfind(prefix, 0) == 0) at = std::strlen(prefix);
    std::fprintf(stderr, "%sMember %s: %s\n", line.substr(0, at).c_str(), r.member.c_str(), line.c_str() + at);
  }
  std::fflush(stderr);
}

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

std::optional<long long> read_member(session& s, standin::member& m, const std::string& name,
                                     std::optional<long long> limit, member_view& view, const row_sink& sink) {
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
  for (std::size_t i : view.delivered) {
    const variable_view& v = view.variables[i];
    view.columns.push_back({v.name, v.type == 1 && v.format.empty()});
  }

  // Each record walks the delivered variables only: a description member has one variable
  // per series that the record does not hold.
  std::vector<cell> cells;
  cells.reserve(view.delivered.size());
  const standin::read_outcome read =
      client.read_records(m, name, limit ? *limit : -1, [&](const char* record) {
        cells.clear();
        for (std::size_t i : view.delivered) {
          const variable_view& v = view.variables[i];
          if (v.type == 2) {
            cells.push_back(cell::of_text(
                standin::trimmed(std::string_view(record + v.offset, static_cast<std::size_t>(v.length)))));
            continue;
          }
          double value;
          std::memcpy(&value, record + v.offset, sizeof value);
          cells.push_back(v.format.empty() ? cell::number(value) : cell::date(value, v.format, v.format_width));
        }
        return sink(cells);
      });
  s.flush_log();
  if (read.stopped) return std::nullopt;
  if (!read.complete) {
    s.member_failed(name, "reading ended after " + std::to_string(read.count) + " observations with " +
                              hex_code(read.last));
    return std::nullopt;
  }
  return read.count;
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
    visit(*m, name);
    client.close(std::move(m), name);
    s.flush_log();
  }
}

}  // namespace tsdlx_cli
