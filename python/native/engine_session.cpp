#include "engine_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/member_record.h"
#include "standin/host/scratch_directory.h"

namespace tsdlxpy {
namespace {

constexpr const char* libref_prefix = "PY";
constexpr std::uint32_t libref_numbers = 1000000;  // six digits after the prefix

// The display format the engine gave variable `index`, from the descriptor the host reads.
std::string format_of(const standin::member& m, std::size_t index) {
  const tsdlx::member_record* record = m.record_of_member();
  if (!record || !record->descriptor_storage || index >= static_cast<std::size_t>(std::max(record->nvars, 0)))
    return {};
  const tsdlx::variable_descriptor& d = record->descriptor_storage[index];
  if (!d.format_name || d.format_name_length <= 0) return {};
  std::string name(d.format_name, static_cast<std::size_t>(std::min<int>(d.format_name_length, 32)));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return name;
}

}  // namespace

std::string hex_code(std::int32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

engine_session::engine_session() : host_(std::make_unique<standin::host>()) {
  standin::prepare_scratch_files({.memory_limit = standin::program_utility_memory_limit, .signals = true});
}

void engine_session::start(const std::string& module_path) {
  if (driver_) throw engine_failure("the engine is already started from " + module_path_, 0);
  module_path_ = module_path;
  standin::load_result loaded = standin::load_module(module_path, *host_);
  if (!loaded.ok) {
    throw engine_failure("the engine module " + module_path + " cannot be loaded: " + loaded.error, 0);
  }
  module_ = loaded.module;
  driver_ = std::make_unique<standin::driver>(*host_);
  const tsdlx::status code = driver_->initialise(*module_.table);
  if (code != tsdlx::status_ok) {
    driver_.reset();
    standin::unload_module(module_);
    module_ = {};
    throw engine_failure("the engine in " + module_path + " could not be initialised (" + hex_code(code) + ")", code);
  }
}

engine_session::~engine_session() { close(); }

void engine_session::close() {
  if (!driver_) return;
  for (const auto& [libref, lib] : libraries_) driver_->deassign(lib);
  libraries_.clear();
  driver_->terminate();
  driver_.reset();
  standin::unload_module(module_);
  module_ = {};
}

standin::library* engine_session::library_of(const std::string& libref) const {
  const auto found = libraries_.find(libref);
  if (found == libraries_.end()) throw engine_failure("the library " + libref + " is not assigned", 0);
  return found->second;
}

std::string engine_session::assign(const std::string& path, const std::string& options) {
  if (!driver_) throw engine_failure("the engine has been terminated", 0);
  // A libref of this session that is not in use: PY000001, PY000002, ...
  std::string libref;
  for (std::uint32_t tries = 0; tries < libref_numbers; ++tries) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%06u", libref_prefix, next_libref_);
    next_libref_ = next_libref_ + 1 < libref_numbers ? next_libref_ + 1 : 1;
    if (!libraries_.count(text)) {
      libref = text;
      break;
    }
  }
  if (libref.empty()) throw engine_failure("every libref of the session is in use", 0);
  standin::library* lib = driver_->assign(libref, path, options);
  if (!lib) {
    throw engine_failure("the library " + path + " could not be assigned (" + hex_code(driver_->last_status()) + ")",
                         driver_->last_status());
  }
  libraries_[libref] = lib;
  return libref;
}

void engine_session::deassign(const std::string& libref) {
  if (!driver_) return;
  const auto found = libraries_.find(libref);
  if (found == libraries_.end()) return;
  standin::library* lib = found->second;
  libraries_.erase(found);
  const tsdlx::status code = driver_->deassign(lib);
  if (code != tsdlx::status_ok)
    throw engine_failure("the library " + libref + " could not be deassigned (" + hex_code(code) + ")", code);
}

std::vector<std::string> engine_session::members(const std::string& libref) {
  standin::library* lib = library_of(libref);
  std::vector<std::string> names = driver_->members(lib);
  const tsdlx::status code = driver_->last_status();
  if (code != tsdlx::status_ok) throw engine_failure("the listing of the library ended with " + hex_code(code), code);
  return names;
}

void engine_session::read(const std::string& libref, const std::string& member_name, record_sink& sink,
                          std::int64_t limit) {
  standin::library* lib = library_of(libref);
  std::unique_ptr<standin::member> m = driver_->open(lib, member_name);
  if (!m->is_open()) {
    throw engine_failure("the member " + member_name + " cannot be opened (" + hex_code(m->open_status()) + ")",
                         m->open_status());
  }
  const tsdlx::status described = m->describe();
  if (described != tsdlx::status_described) {
    throw engine_failure(
        "the variables of the member " + member_name + " cannot be described (" + hex_code(described) + ")", described);
  }
  std::vector<variable> variables;
  variables.reserve(m->variables().size());
  for (std::size_t i = 0; i < m->variables().size(); ++i) {
    const standin::variable_info& v = m->variables()[i];
    if (v.dropped) continue;
    variable out;
    out.name = v.name;
    out.label = v.label;
    out.number = v.number;
    out.type = v.type;
    out.offset = v.offset;
    out.length = v.length;
    if (v.type == 1) out.format = format_of(*m, i);
    variables.push_back(std::move(out));
  }
  const std::int32_t record_length = m->record_length();
  for (const variable& v : variables) {
    if (v.length > 0 && (v.offset < 0 || v.offset + v.length > record_length))
      throw engine_failure("the variable " + v.name + " of the member " + member_name + " lies outside its record", 0);
  }
  sink.begin(variables, m->observation_count());
  std::int64_t count = 0;
  while ((limit < 0 || count < limit) && m->read()) {
    sink.record(static_cast<const char*>(m->record()), record_length);
    ++count;
  }
  const tsdlx::status end = m->last_status();
  m->close();
  if (limit >= 0 && count == limit) {
    sink.end();
    return;
  }
  if (end != tsdlx::status_no_more) {
    throw engine_failure("reading the member " + member_name + " ended with " + hex_code(end) + " after " +
                             std::to_string(count) + " observations",
                         end);
  }
  sink.end();
}

std::vector<std::string> engine_session::take_log() {
  if (!host_) return {};
  std::vector<std::string> lines = host_->log_lines();
  host_->clear_log();
  return lines;
}

std::vector<std::string> engine_session::take_faults() {
  if (!host_) return {};
  std::vector<std::string> faults = host_->faults();
  host_->clear_faults();
  return faults;
}

std::map<std::string, std::size_t> engine_session::live_blocks() const {
  if (!host_) return {};
  return {{"task", host_->task_pool()->live_count()},
          {"engine", host_->engine_pool()->live_count()},
          {"work", host_->work_pool()->live_count()}};
}

}  // namespace tsdlxpy
