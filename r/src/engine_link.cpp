// The engine link over the host stand-in's client session, which the command line and the
// Python package use too: it loads the module, assigns libraries, lists, describes and reads
// members and hands over the log as records. What is left here is the R package's own shape
// of a member read whole.
#include "engine_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "standin/host/client_session.h"
#include "standin/host/scratch_directory.h"

namespace tsdlxr {
namespace {

// Turns calls on librefs and member names into calls on one client session, and turns each failure
// into a thrown failure carrying a message and a status code. The session must be started before a
// library is assigned; assigning yields a libref, which listing, reading and deassigning look up
// in a map shared by these calls. Reading opens a member, describes it, plans its columns from the
// description, fills them record by record and closes it. Closing the link forgets every libref.
constexpr const char* libref_prefix = "RL";
constexpr std::uint32_t libref_numbers = 1000000;  // six digits after the prefix
constexpr std::int32_t numeric_type = 1;
constexpr std::int32_t character_type = 2;

// A log line without its "NOTE: ", "WARNING: " or "ERROR: " prefix.
std::string without_prefix(const std::string& line) {
  // Only a prefix at the very start is cut, and only one: "NOTE: ERROR: x" becomes "ERROR: x". A
  // line shorter than the prefix simply compares unequal.
  for (const char* prefix : {"NOTE: ", "WARNING: ", "ERROR: "}) {
    const std::size_t n = std::strlen(prefix);
    if (line.compare(0, n, prefix) == 0) return line.substr(n);
  }
  return line;
}

severity severity_of(const standin::log_record& r) {
  switch (r.level) {
    case standin::severity::note: return severity::note;
    case standin::severity::warning: return severity::warning;
    case standin::severity::error: return severity::error;
  }
  // Reached for a level that matches none of the cases above, so an unfamiliar level is still
  // passed on.
  return severity::other;
}

}  // namespace

std::string hex_code(std::int32_t code) { return standin::hex_code(code); }

struct engine_link::state {
  standin::client_session session;
  // Libref to the pointer the session handed out. An entry exists only between a successful assign
  // and its deassign or close.
  std::map<std::string, standin::library*> libraries;
  std::uint32_t next_libref = 1;

  standin::library* library_of(const std::string& libref) const {
    const auto found = libraries.find(libref);
    // Throws before the session is touched, so a stale or mistyped libref never reaches the
    // engine.
    if (found == libraries.end()) throw failure("the library " + libref + " is not assigned", 0);
    return found->second;
  }
};

engine_link::engine_link() : state_(std::make_unique<state>()) {
  // Utility files in memory up to the limit the other clients use, stale scratch directories
  // swept. R keeps its own signal handling: the scratch directory goes at exit, and a
  // directory left by a killed session is swept by the next one.
  standin::prepare_scratch_files({.memory_limit = standin::program_utility_memory_limit, .signals = false});
}

engine_link::~engine_link() { close(); }

bool engine_link::started() const { return state_->session.started(); }

const std::string& engine_link::module_path() const { return state_->session.module_path(); }

std::string engine_link::find_module(const std::string& anchor) {
  return standin::find_module("", std::filesystem::path(anchor)).path;
}

void engine_link::start(const std::string& module_path) {
  state& s = *state_;
  if (s.session.started()) throw failure("the engine is already started from " + s.session.module_path(), 0);
  const standin::client_session::start_result started = s.session.start(module_path);
  if (!started.ok) {
    // Two kinds of failure: a module that did not load has no engine status, so the code is 0; one
    // that loaded but did not start passes on the engine's own code.
    if (!started.loaded) throw failure("the engine module " + module_path + " cannot be loaded: " + started.error, 0);
    throw failure("the engine in " + module_path + " " + started.error, started.code);
  }
}

void engine_link::close() {
  // The pointers in the map belong to the session's libraries, so they are dropped before the
  // session ends. next_libref is left alone, so numbering continues after a restart.
  state_->libraries.clear();
  state_->session.finish();
}

std::string engine_link::assign(const std::string& path, const std::string& options) {
  state& s = *state_;
  if (!s.session.started()) throw failure("the engine is not started", 0);
  std::string libref;
  // Looks for a free libref, trying at most as many times as there are numbers, so a full map ends
  // the loop with an empty libref.
  for (std::uint32_t tries = 0; tries < libref_numbers && libref.empty(); ++tries) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%06u", libref_prefix, s.next_libref);
    // Runs from 1 to 999999 and then back to 1, so the number always fits six digits: RL000001,
    // RL000002, up to RL999999. It advances even when the assignment later fails.
    s.next_libref = s.next_libref + 1 < libref_numbers ? s.next_libref + 1 : 1;
    if (!s.libraries.count(text)) libref = text;
  }
  if (libref.empty()) throw failure("every libref of the session is in use", 0);
  standin::library* lib = s.session.assign(libref, path, options);
  if (!lib) {
    throw failure("the library " + path + " could not be assigned (" + hex_code(s.session.last_status()) + ")",
                  s.session.last_status());
  }
  s.libraries[libref] = lib;
  return libref;
}

void engine_link::deassign(const std::string& libref) {
  state& s = *state_;
  const auto found = s.libraries.find(libref);
  // An unknown libref or a stopped engine is no error here, so deassigning twice is harmless to
  // the caller.
  if (found == s.libraries.end() || !s.session.started()) return;
  standin::library* lib = found->second;
  // Erased before the engine is asked: if deassigning fails, the libref is gone all the same and
  // cannot be used again.
  s.libraries.erase(found);
  const tsdlx::status code = s.session.deassign(lib);
  if (code != tsdlx::status_ok)
    throw failure("the library " + libref + " could not be deassigned (" + hex_code(code) + ")", code);
}

std::vector<std::string> engine_link::members(const std::string& libref) {
  state& s = *state_;
  std::vector<std::string> names = s.session.members(s.library_of(libref));
  // An empty list can be a genuine answer, so the status, not the list, tells whether the listing
  // failed.
  const tsdlx::status code = s.session.last_status();
  if (code != tsdlx::status_ok) throw failure("the listing of the library ended with " + hex_code(code), code);
  return names;
}

member_data engine_link::read(const std::string& libref, const std::string& member_name) {
  state& s = *state_;
  if (!standin::plain_member_name(member_name)) throw failure(member_name + " is not a plain member name", 0);
  std::unique_ptr<standin::member> m = s.session.open(s.library_of(libref), member_name);
  if (!m->is_open()) {
    throw failure("the member " + member_name + " cannot be opened (" + hex_code(m->open_status()) + ")",
                  m->open_status());
  }
  standin::member_description d;
  if (s.session.describe(*m, member_name, d) != standin::describe_outcome::described) {
    // Taken before the close, because the member is moved away there and can no longer be asked.
    const tsdlx::status code = m->last_status();
    s.session.close(std::move(m), member_name);
    throw failure("the variables of the member " + member_name + " cannot be described", code);
  }
  member_data out;
  out.frequency = d.frequency;
  std::vector<std::int32_t> numeric_offsets;
  std::vector<std::pair<std::int32_t, std::int32_t>> text_fields;
  for (const standin::member_variable& v : d.variables) {
    if (v.dropped) continue;
    // Checked before any record is read, since the offsets kept below are used to read straight
    // from the record's bytes. A variable of length 0 passes.
    if (v.length > 0 && !v.inside_record) {
      s.session.close(std::move(m), member_name);
      throw failure("the variable " + v.name + " of the member " + member_name + " lies outside its record", 0);
    }
    out.variables.push_back({v.name, v.label, v.format, v.type, v.length});
    // A variable that is not delivered stays in the variables list but gets no column, so that
    // list can be longer than the numeric and text names together.
    if (!v.delivered) continue;
    if (v.type == numeric_type) {
      out.numeric_names.push_back(v.name);
      numeric_offsets.push_back(v.offset);
    } else if (v.type == character_type) {
      out.text_names.push_back(v.name);
      text_fields.emplace_back(v.offset, v.length);
    }
  }
  out.numeric.resize(numeric_offsets.size());
  out.text.resize(text_fields.size());
  // The described count only sizes the reservation; a negative one becomes 0 instead of turning
  // into a huge unsigned size.
  for (auto& column : out.numeric) column.reserve(static_cast<std::size_t>(std::max<std::int64_t>(d.observations, 0)));
  const standin::read_outcome outcome = s.session.read_records(*m, member_name, -1, [&](const char* bytes) {
    for (std::size_t c = 0; c < numeric_offsets.size(); ++c) {
      double value;
      // Copied bytewise because the offset need not be aligned for a double.
      std::memcpy(&value, bytes + numeric_offsets[c], sizeof value);
      out.numeric[c].push_back(value);
    }
    for (std::size_t c = 0; c < text_fields.size(); ++c)
      out.text[c].push_back(standin::trimmed(std::string_view(bytes + text_fields[c].first,
                                                              static_cast<std::size_t>(text_fields[c].second))));
    return true;
  });
  // Closed before the outcome is judged, so a read that broke off also releases its member.
  s.session.close(std::move(m), member_name);
  if (!outcome.complete) {
    throw failure("reading the member " + member_name + " ended with " + hex_code(outcome.last) + " after " +
                      std::to_string(outcome.count) + " observations",
                  outcome.last);
  }
  // The count of records actually read, not the one from the description.
  out.observations = outcome.count;
  return out;
}

std::vector<log_record> engine_link::take_log() {
  std::vector<log_record> records;
  for (const standin::log_record& r : state_->session.take_log())
    records.push_back({severity_of(r), without_prefix(r.text), r.member});
  return records;
}

std::vector<std::string> engine_link::take_faults() { return state_->session.take_faults(); }

}  // namespace tsdlxr
