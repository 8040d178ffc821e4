#include "tools/tsdlx/session.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "dlx/frequency.h"
#include "engine/member_record.h"
#include "shell/shell_records.h"
#include "standin/host/data_sets.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tsdlx_cli {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* module_file_name = "tsdlxeng.dll";
#else
constexpr const char* module_file_name = "tsdlxeng.so";
#endif

// The directory of this program, from the system rather than argv[0], which may be a bare name
// found through PATH.
fs::path program_directory() {
  std::error_code error;
#ifdef _WIN32
  wchar_t buffer[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  if (n > 0 && n < std::size(buffer)) return fs::path(std::wstring(buffer, n)).parent_path();
#else
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) return self.parent_path();
#endif
  return fs::current_path(error);
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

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

// The member's frequency as the engine names it, from the frequency code the engine keeps in
// the member's state.
std::string frequency_of(standin::member& m) {
  const tsdlx::member_record* record = m.record_of_member();
  if (!record || !record->state) return {};
  std::int32_t count = 0;
  const tsdlx::frequency_code_entry* table = tsdlx::frequency_code_table(&count);
  for (std::int32_t i = 0; i < count; ++i)
    if (table[i].code == record->state->frequency) return table[i].name;
  return "code " + std::to_string(record->state->frequency);
}

// The display format the engine gave variable i, from its descriptor.
void format_of(standin::member& m, std::size_t i, variable_view& v) {
  const tsdlx::member_record* record = m.record_of_member();
  if (!record || !record->descriptor_storage || static_cast<std::int32_t>(i) >= record->nvars) return;
  const tsdlx::variable_descriptor& d = record->descriptor_storage[i];
  if (!d.format_name || d.format_name_length <= 0) return;
  v.format = trimmed(std::string(d.format_name, static_cast<std::size_t>(std::min<int>(d.format_name_length, 32))));
  v.format_width = d.format_width;
}

}  // namespace

std::string hex(std::int32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

std::string find_module(const std::string& option, std::vector<std::string>* looked) {
  std::error_code error;
  if (!option.empty()) {
    if (looked) looked->push_back(option + " (--module)");
    return fs::exists(option, error) ? option : std::string();
  }
  if (const char* env = std::getenv("TSDLX_MODULE"); env && *env) {
    if (looked) looked->push_back(std::string(env) + " (TSDLX_MODULE)");
    return fs::exists(env, error) ? std::string(env) : std::string();
  }
  // Beside the program, the installed layout (PREFIX/bin/tsdlx with the module in
  // PREFIX/lib/tsdlx), and the build tree's root (tools/tsdlx/tsdlx). The installed layout
  // comes before the build tree's: for an installed program, the build tree's candidate is a
  // directory two levels up (the home directory for ~/.local/bin), where a stray file must not
  // win over the installed module.
  const fs::path here = program_directory();
  for (const fs::path& candidate : {here / module_file_name, here.parent_path() / "lib" / "tsdlx" / module_file_name,
                                    here.parent_path().parent_path() / module_file_name}) {
    if (looked) looked->push_back(candidate.lexically_normal().string());
    if (fs::exists(candidate, error)) return candidate.lexically_normal().string();
  }
  return {};
}

// ---- session ---------------------------------------------------------------------------------

session::session(const invocation& inv)
    : inv_(inv), host_(inv.checked_pools ? standin::pool_checking::on : standin::pool_checking::off) {
  for (const auto& [name, value] : inv.system_options) host_.set_system_option(name, value);
  // Custom intervals: data sets named without a libref are read from the current directory.
  std::error_code error;
  if (inv.system_options.count("INTERVALDS")) standin::set_work_library(host_, fs::current_path(error));
}

session::~session() { finish(); }

int session::start() {
  std::vector<std::string> looked;
  module_path_ = find_module(inv_.module_path, &looked);
  if (module_path_.empty()) {
    std::fprintf(stderr, "tsdlx: the engine module %s was not found. Looked at:\n", module_file_name);
    for (const auto& place : looked) std::fprintf(stderr, "  %s\n", place.c_str());
    std::fprintf(stderr, "Point at it with --module PATH or the environment variable TSDLX_MODULE.\n");
    finished_ = true;
    return exit_failure;
  }
  loaded_ = standin::load_module(module_path_, host_);
  if (!loaded_.ok) {
    std::fprintf(stderr, "tsdlx: the module %s cannot be loaded: %s\n", module_path_.c_str(), loaded_.error.c_str());
    finished_ = true;
    return exit_failure;
  }
  driver_ = std::make_unique<standin::driver>(host_);
  const tsdlx::status init = driver_->initialise(*loaded_.module.table);
  flush_log();
  if (init != tsdlx::status_ok) {
    failed("the engine in " + module_path_ + " could not be initialised (" + hex(init) + "); see the log above");
    return finish();
  }
  return exit_success;
}

std::string session::dlx_version() const {
  for (const auto& message : host_.messages())
    if (message.table == 736 && message.number == 3 && !message.args.empty()) return message.args[0];
  return {};
}

standin::library* session::assign(const std::string& directory, const std::vector<std::string>& extra) {
  std::vector<std::string> options;
  for (const auto& option : inv_.libname_options) {
    const std::string name = option_name(option);
    if (std::none_of(extra.begin(), extra.end(), [&](const std::string& e) { return option_name(e) == name; }))
      options.push_back(option);
  }
  options.insert(options.end(), extra.begin(), extra.end());
  standin::library* lib = driver_->assign("DB", directory, libname_statement(options));
  flush_log();
  if (!lib) {
    failed("the library " + directory + " could not be assigned (" + hex(driver_->last_status()) +
           "); see the log above");
    return nullptr;
  }
  libraries_.push_back(lib);
  return lib;
}

void session::flush_log(std::string_view member) {
  const auto& lines = host_.log_lines();
  for (; logged_ < lines.size(); ++logged_) {
    const std::string& line = lines[logged_];
    if (member.empty() || names_member(line, member)) {
      std::fprintf(stderr, "%s\n", line.c_str());
      continue;
    }
    // After the line's severity word, if it has one.
    std::size_t at = 0;
    for (const char* prefix : {"NOTE: ", "WARNING: ", "ERROR: "})
      if (line.rfind(prefix, 0) == 0) at = std::strlen(prefix);
    std::fprintf(stderr, "%sMember %.*s: %s\n", line.substr(0, at).c_str(), static_cast<int>(member.size()),
                 member.data(), line.c_str() + at);
  }
  std::fflush(stderr);
}

void session::member_failed(std::string_view member, const std::string& what) {
  flush_log(member);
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
  if (driver_) {
    for (standin::library* lib : libraries_) driver_->deassign(lib);
    libraries_.clear();
    driver_->terminate();
    driver_.reset();
  }
  flush_log();
  if (loaded_.ok) standin::unload_module(loaded_.module);
  for (const auto& fault : host_.faults()) {
    std::fprintf(stderr, "tsdlx: host fault: %s\n", fault.c_str());
    status_ = exit_failure;
  }
  return status_;
}

// ---- reading members -------------------------------------------------------------------------

bool plain_member_name(std::string_view name) {
  if (name.empty() || name.size() > 32 || name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

std::optional<long long> read_member(session& s, standin::member& m, const std::string& name,
                                     std::optional<long long> limit, member_view& view, const row_sink& sink) {
  view = member_view{};
  view.name = name;
  if (!m.is_open()) {
    s.member_failed(name, "cannot be opened (" + hex(m.open_status()) + ")");
    return std::nullopt;
  }
  const tsdlx::status described = m.describe();
  s.flush_log(name);
  if (described != tsdlx::status_described) {
    s.member_failed(name, "its variables cannot be described (" + hex(described) + ")");
    return std::nullopt;
  }
  view.frequency = frequency_of(m);
  view.observations = m.observation_count();
  for (std::size_t i = 0; i < m.variables().size(); ++i) {
    const standin::variable_info& info = m.variables()[i];
    variable_view v;
    v.name = info.name;
    v.label = info.label;
    v.number = info.number;
    v.type = info.type;
    v.offset = info.offset;
    v.length = info.length;
    // The description layout's series variables have no place in the record.
    v.delivered = info.length > 0 && !info.dropped && info.offset >= 0 &&
                  info.offset + info.length <= m.record_length() && (info.type != 1 || info.length == 8);
    if (v.type == 1) format_of(m, i, v);
    if (v.delivered) view.columns.push_back({v.name, v.type == 1 && v.format.empty()});
    view.variables.push_back(std::move(v));
  }

  long long count = 0;
  std::vector<cell> cells;
  while ((!limit || count < *limit) && m.read()) {
    const char* record = static_cast<const char*>(m.record());
    cells.clear();
    for (const variable_view& v : view.variables) {
      if (!v.delivered) continue;
      if (v.type == 2) {
        cells.push_back(cell::of_text(trimmed(std::string(record + v.offset, static_cast<std::size_t>(v.length)))));
        continue;
      }
      double value;
      std::memcpy(&value, record + v.offset, sizeof value);
      cells.push_back(v.format.empty() ? cell::number(value) : cell::date(value, v.format, v.format_width));
    }
    ++count;
    if (!sink(cells)) {
      s.flush_log(name);
      return std::nullopt;
    }
  }
  s.flush_log(name);
  if (limit && count >= *limit) return count;
  if (m.last_status() != tsdlx::status_no_more) {
    s.member_failed(name,
                    "reading ended after " + std::to_string(count) + " observations with " + hex(m.last_status()));
    return std::nullopt;
  }
  return count;
}

bool for_each_listed_member(session& s, standin::library* lib,
                            const std::function<void(standin::member& m, const std::string& name)>& visit) {
  standin::driver& d = s.driver();
  standin::listing listing = d.begin_listing(lib);
  s.flush_log();
  if (!listing.handle) {
    s.failed("the members of the library cannot be listed (" + hex(listing.begin_status) + ")");
    return false;
  }
  std::string name;
  tsdlx::status code;
  while ((code = d.next_member(listing, &name)) == tsdlx::status_ok) {
    s.flush_log(name);
    // The member the listing has just opened: opening it now delivers it as listed.
    std::unique_ptr<standin::member> m = d.open(lib, name);
    visit(*m, name);
    m.reset();  // closes it
    s.flush_log(name);
  }
  s.flush_log();
  if (code != tsdlx::status_no_more) {
    d.end_listing(listing);
    s.flush_log();
    s.failed("the listing of the library ended with " + hex(code) + "; see the log above");
    return false;
  }
  return true;
}

void for_each_named_member(session& s, standin::library* lib, const std::vector<std::string>& names,
                           const std::function<void(standin::member& m, const std::string& name)>& visit) {
  for (const auto& name : names) {
    if (!plain_member_name(name)) {
      s.member_failed(name,
                      "is not a plain member name (no path separators, \"..\" or control characters, "
                      "at most 32 characters)");
      continue;
    }
    std::unique_ptr<standin::member> m = s.driver().open(lib, name);
    s.flush_log(name);
    visit(*m, name);
    m.reset();
    s.flush_log(name);
  }
}

}  // namespace tsdlx_cli
