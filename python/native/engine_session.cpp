/*
 * Gives Python-facing calls a thin layer over one client session, turning its status codes into
 * engine_failure exceptions. After start(), assign() files the library pointer it gets under a
 * libref it makes up, and members() and read() find the pointer again by that libref. deassign()
 * and close() drop the entry before the client lets the library go. A read pushes the member
 * through a record_sink: begin, the records, then end. Nothing here takes mutex_, so the caller
 * must hold it around each call.
 */
#include "engine_session.h"

#include <cstdio>

#include "standin/host/scratch_directory.h"

namespace tsdlxpy {
namespace {

constexpr const char* libref_prefix = "PY";
constexpr std::uint32_t libref_numbers = 1000000;  // six digits after the prefix

}  // namespace

engine_session::engine_session() : client_(std::make_unique<standin::client_session>()) {
  standin::prepare_scratch_files({.memory_limit = standin::program_utility_memory_limit, .signals = true});
}

void engine_session::start(const std::string& module_path) {
  if (client_->started()) throw engine_failure("the engine is already started from " + module_path_, 0);
  // Set before the load is tried, so after a failed start module_path() names the module that
  // failed.
  module_path_ = module_path;
  const standin::client_session::start_result started = client_->start(module_path);
  // A module that did not load has no engine status, hence code 0; one that loaded but did not
  // start passes on its own code.
  if (!started.loaded)
    throw engine_failure("the engine module " + module_path + " cannot be loaded: " + started.error, 0);
  if (!started.ok) throw engine_failure("the engine in " + module_path + " " + started.error, started.code);
}

engine_session::~engine_session() { close(); }

void engine_session::close() {
  if (!client_->started()) return;
  // Cleared first, so that no libref still leads to a library that finish() has ended.
  libraries_.clear();
  client_->finish();  // deassigns what is still assigned
}

standin::library* engine_session::library_of(const std::string& libref) const {
  const auto found = libraries_.find(libref);
  if (found == libraries_.end()) throw engine_failure("the library " + libref + " is not assigned", 0);
  return found->second;
}

std::string engine_session::assign(const std::string& path, const std::string& options) {
  if (!client_->started()) throw engine_failure("the engine has been terminated", 0);
  // A libref of this session that is not in use: PY000001, PY000002, ...
  std::string libref;
  // The bound ends the search once every number has been tried and found in use.
  for (std::uint32_t tries = 0; tries < libref_numbers; ++tries) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%06u", libref_prefix, next_libref_);
    // After 999999 comes 1, so 0 is never given out. The counter moves on even if the assignment
    // then fails, so a refused libref is not the next one tried.
    next_libref_ = next_libref_ + 1 < libref_numbers ? next_libref_ + 1 : 1;
    if (!libraries_.count(text)) {
      libref = text;
      break;
    }
  }
  if (libref.empty()) throw engine_failure("every libref of the session is in use", 0);
  standin::library* lib = client_->assign(libref, path, options);
  if (!lib) {
    throw engine_failure("the library " + path + " could not be assigned (" + hex_code(client_->last_status()) + ")",
                         client_->last_status());
  }
  libraries_[libref] = lib;
  return libref;
}

void engine_session::deassign(const std::string& libref) {
  if (!client_->started()) return;
  const auto found = libraries_.find(libref);
  if (found == libraries_.end()) return;
  standin::library* lib = found->second;
  // Erased before the client is asked: even when the call below throws, the libref counts as
  // unassigned and its pointer is not used again.
  libraries_.erase(found);
  const tsdlx::status code = client_->deassign(lib);
  if (code != tsdlx::status_ok)
    throw engine_failure("the library " + libref + " could not be deassigned (" + hex_code(code) + ")", code);
}

std::vector<std::string> engine_session::members(const std::string& libref) {
  standin::library* lib = library_of(libref);
  std::vector<std::string> names = client_->members(lib);
  const tsdlx::status code = client_->last_status();
  // A listing that ended with an error is dropped whole, so a caller never takes a partial list
  // for the full one.
  if (code != tsdlx::status_ok) throw engine_failure("the listing of the library ended with " + hex_code(code), code);
  return names;
}

void engine_session::read(const std::string& libref, const std::string& member_name, record_sink& sink,
                          std::int64_t limit) {
  standin::library* lib = library_of(libref);
  std::unique_ptr<standin::member> m = client_->open(lib, member_name);
  standin::member_description described;
  switch (client_->describe(*m, member_name, described)) {
    case standin::describe_outcome::not_open:
      throw engine_failure("the member " + member_name + " cannot be opened (" + hex_code(m->open_status()) + ")",
                           m->open_status());
    case standin::describe_outcome::describe_failed:
      throw engine_failure("the variables of the member " + member_name + " cannot be described (" +
                               hex_code(m->last_status()) + ")",
                           m->last_status());
    case standin::describe_outcome::described: break;
  }
  std::vector<variable> variables;
  variables.reserve(described.variables.size());
  for (const standin::member_variable& v : described.variables) {
    if (v.dropped) continue;
    // Checked before the sink sees anything, because sinks copy from the record at these offsets
    // without a check of their own. A variable of length 0 has no bytes to copy and passes.
    if (v.length > 0 && !v.inside_record)
      throw engine_failure("the variable " + v.name + " of the member " + member_name + " lies outside its record", 0);
    variable out;
    out.name = v.name;
    out.label = v.label;
    out.format = v.format;
    out.number = v.number;
    out.type = v.type;
    out.offset = v.offset;
    out.length = v.length;
    variables.push_back(std::move(out));
  }
  sink.begin(std::move(variables), described.observations, described);
  const std::int32_t record_length = described.record_length;
  const standin::read_outcome outcome = client_->read_records(*m, member_name, limit, [&](const char* record) {
    sink.record(record, record_length);
    return true;
  });
  // Closed before the outcome is looked at, so a read that broke off closes its member too.
  client_->close(std::move(m), member_name);
  if (!outcome.complete) {
    throw engine_failure("reading the member " + member_name + " ended with " + hex_code(outcome.last) + " after " +
                             std::to_string(outcome.count) + " observations",
                         outcome.last);
  }
  // Reached only after a complete read; a sink whose read failed has had records but no end().
  sink.end();
}

std::vector<standin::log_record> engine_session::take_log() { return client_->take_log(); }

std::vector<std::string> engine_session::take_faults() { return client_->take_faults(); }

std::map<std::string, std::size_t> engine_session::live_blocks() const {
  standin::host& h = client_->host();
  return {{"task", h.task_pool()->live_count()},
          {"engine", h.engine_pool()->live_count()},
          {"work", h.work_pool()->live_count()}};
}

}  // namespace tsdlxpy
