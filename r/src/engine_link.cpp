// The engine link over the host stand-in's driver: the host, the engine module loaded from its
// file as the host loads it, and the driver that calls the shell's host entries.
#include "engine_link.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "engine/member_record.h"
#include "standin/host/driver.h"
#include "standin/host/host_standin.h"
#include "standin/host/module_loader.h"

namespace tsdlxr {
namespace {

constexpr const char* libref_prefix = "RL";
constexpr std::uint32_t libref_numbers = 1000000;  // six digits after the prefix
constexpr std::int32_t numeric_type = 1;
constexpr std::int32_t character_type = 2;
constexpr std::int32_t numeric_length = 8;

// The engine's names of its frequency codes, as its notes and the command line show them.
struct frequency_name {
  std::int32_t code;
  const char* name;
};
constexpr frequency_name frequency_names[] = {
    {10, "ANNUAL"}, {30, "QUARTERLY"}, {40, "MONTHLY"}, {50, "WEEKLY"}, {51, "WEEK.2"}, {52, "WEEK.3"},
    {53, "WEEK.4"}, {54, "WEEK.5"},    {55, "WEEK.6"},  {56, "WEEK.7"}, {57, "WEEK.1"}, {60, "DAILY"},
};

std::string trimmed(const char* text, std::size_t length) {
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0')) --length;
  return std::string(text, length);
}

std::string frequency_of(const standin::member& m) {
  const tsdlx::member_record* record = m.record_of_member();
  if (!record || !record->state) return {};
  for (const frequency_name& f : frequency_names)
    if (f.code == record->state->frequency) return f.name;
  return {};
}

// The display format the engine gave variable `index`, from the descriptor the host reads.
std::string format_of(const standin::member& m, std::size_t index) {
  const tsdlx::member_record* record = m.record_of_member();
  if (!record || !record->descriptor_storage || index >= static_cast<std::size_t>(std::max(record->nvars, 0)))
    return {};
  const tsdlx::variable_descriptor& d = record->descriptor_storage[index];
  if (!d.format_name || d.format_name_length <= 0) return {};
  return trimmed(d.format_name, static_cast<std::size_t>(std::min<int>(d.format_name_length, 32)));
}

log_record classified(const std::string& line) {
  static const std::pair<const char*, severity> prefixes[] = {
      {"NOTE: ", severity::note}, {"WARNING: ", severity::warning}, {"ERROR: ", severity::error}};
  for (const auto& [prefix, level] : prefixes) {
    const std::size_t n = std::strlen(prefix);
    if (line.compare(0, n, prefix) == 0) return {level, line.substr(n)};
  }
  return {severity::other, line};
}

}  // namespace

std::string engine_link::find_module(const std::string& anchor) {
  const char* named = std::getenv("TSDLX_MODULE");
  if (named && *named) return named;
  std::error_code error;
  const std::filesystem::path beside = std::filesystem::path(anchor) / "tsdlxeng.so";
  return std::filesystem::is_regular_file(beside, error) ? beside.string() : std::string();
}

std::string hex_code(std::int32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

struct engine_link::state {
  std::string module_path;
  std::unique_ptr<standin::host> host = std::make_unique<standin::host>();
  standin::loaded_module module{};
  std::unique_ptr<standin::driver> driver;
  std::map<std::string, standin::library*> libraries;
  std::uint32_t next_libref = 1;

  standin::library* library_of(const std::string& libref) const {
    const auto found = libraries.find(libref);
    if (found == libraries.end()) throw failure("the library " + libref + " is not assigned", 0);
    return found->second;
  }
};

engine_link::engine_link() : state_(std::make_unique<state>()) {}

engine_link::~engine_link() { close(); }

bool engine_link::started() const { return state_->driver != nullptr; }

const std::string& engine_link::module_path() const { return state_->module_path; }

void engine_link::start(const std::string& module_path) {
  state& s = *state_;
  if (s.driver) throw failure("the engine is already started from " + s.module_path, 0);
  standin::load_result loaded = standin::load_module(module_path, *s.host);
  if (!loaded.ok) throw failure("the engine module " + module_path + " cannot be loaded: " + loaded.error, 0);
  s.module = loaded.module;
  s.driver = std::make_unique<standin::driver>(*s.host);
  const tsdlx::status code = s.driver->initialise(*s.module.table);
  if (code != tsdlx::status_ok) {
    s.driver.reset();
    standin::unload_module(s.module);
    s.module = {};
    throw failure("the engine in " + module_path + " could not be initialised (" + hex_code(code) + ")", code);
  }
  s.module_path = module_path;
}

void engine_link::close() {
  state& s = *state_;
  if (!s.driver) return;
  for (const auto& [libref, lib] : s.libraries) s.driver->deassign(lib);
  s.libraries.clear();
  s.driver->terminate();
  s.driver.reset();
  standin::unload_module(s.module);
  s.module = {};
}

std::string engine_link::assign(const std::string& path, const std::string& options) {
  state& s = *state_;
  if (!s.driver) throw failure("the engine is not started", 0);
  std::string libref;
  for (std::uint32_t tries = 0; tries < libref_numbers && libref.empty(); ++tries) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%06u", libref_prefix, s.next_libref);
    s.next_libref = s.next_libref + 1 < libref_numbers ? s.next_libref + 1 : 1;
    if (!s.libraries.count(text)) libref = text;
  }
  if (libref.empty()) throw failure("every libref of the session is in use", 0);
  standin::library* lib = s.driver->assign(libref, path, options);
  if (!lib) {
    throw failure("the library " + path + " could not be assigned (" + hex_code(s.driver->last_status()) + ")",
                  s.driver->last_status());
  }
  s.libraries[libref] = lib;
  return libref;
}

void engine_link::deassign(const std::string& libref) {
  state& s = *state_;
  if (!s.driver) return;
  const auto found = s.libraries.find(libref);
  if (found == s.libraries.end()) return;
  standin::library* lib = found->second;
  s.libraries.erase(found);
  const tsdlx::status code = s.driver->deassign(lib);
  if (code != tsdlx::status_ok)
    throw failure("the library " + libref + " could not be deassigned (" + hex_code(code) + ")", code);
}

std::vector<std::string> engine_link::members(const std::string& libref) {
  state& s = *state_;
  standin::library* lib = s.library_of(libref);
  std::vector<std::string> names = s.driver->members(lib);
  const tsdlx::status code = s.driver->last_status();
  if (code != tsdlx::status_ok) throw failure("the listing of the library ended with " + hex_code(code), code);
  return names;
}

member_data engine_link::read(const std::string& libref, const std::string& member_name) {
  state& s = *state_;
  standin::library* lib = s.library_of(libref);
  std::unique_ptr<standin::member> m = s.driver->open(lib, member_name);
  if (!m->is_open()) {
    throw failure("the member " + member_name + " cannot be opened (" + hex_code(m->open_status()) + ")",
                  m->open_status());
  }
  const tsdlx::status described = m->describe();
  if (described != tsdlx::status_described) {
    throw failure("the variables of the member " + member_name + " cannot be described (" + hex_code(described) + ")",
                  described);
  }
  member_data out;
  out.frequency = frequency_of(*m);
  const std::int32_t record_length = m->record_length();
  std::vector<std::int32_t> numeric_offsets;
  std::vector<std::pair<std::int32_t, std::int32_t>> text_fields;
  for (std::size_t i = 0; i < m->variables().size(); ++i) {
    const standin::variable_info& v = m->variables()[i];
    if (v.dropped) continue;
    if (v.length > 0 && (v.offset < 0 || v.offset + v.length > record_length))
      throw failure("the variable " + v.name + " of the member " + member_name + " lies outside its record", 0);
    variable described_variable{v.name, v.label, v.type == numeric_type ? format_of(*m, i) : std::string(), v.type,
                                v.length};
    out.variables.push_back(described_variable);
    if (v.type == numeric_type && v.length == numeric_length) {
      out.numeric_names.push_back(v.name);
      numeric_offsets.push_back(v.offset);
    } else if (v.type == character_type && v.length > 0) {
      out.text_names.push_back(v.name);
      text_fields.emplace_back(v.offset, v.length);
    }
  }
  out.numeric.resize(numeric_offsets.size());
  out.text.resize(text_fields.size());
  const std::int64_t announced = std::max<std::int64_t>(m->observation_count(), 0);
  for (auto& column : out.numeric) column.reserve(static_cast<std::size_t>(announced));
  std::int64_t count = 0;
  while (m->read()) {
    const char* bytes = static_cast<const char*>(m->record());
    for (std::size_t c = 0; c < numeric_offsets.size(); ++c) {
      double value;
      std::memcpy(&value, bytes + numeric_offsets[c], sizeof value);
      out.numeric[c].push_back(value);
    }
    for (std::size_t c = 0; c < text_fields.size(); ++c)
      out.text[c].push_back(trimmed(bytes + text_fields[c].first, static_cast<std::size_t>(text_fields[c].second)));
    ++count;
  }
  const tsdlx::status end = m->last_status();
  m->close();
  if (end != tsdlx::status_no_more) {
    throw failure("reading the member " + member_name + " ended with " + hex_code(end) + " after " +
                      std::to_string(count) + " observations",
                  end);
  }
  out.observations = count;
  return out;
}

std::vector<log_record> engine_link::take_log() {
  std::vector<log_record> records;
  for (const std::string& line : state_->host->log_lines()) records.push_back(classified(line));
  state_->host->clear_log();
  return records;
}

std::vector<std::string> engine_link::take_faults() {
  std::vector<std::string> faults = state_->host->faults();
  state_->host->clear_faults();
  return faults;
}

}  // namespace tsdlxr
