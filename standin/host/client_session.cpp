/*
 * Drives an engine module from loading to unloading and gathers what it logs along the way. start
 * loads the module and initialises a driver on it; libraries are then assigned, their members
 * listed, opened, described and read, and finish undoes it all in reverse order. Driver calls are
 * followed by collect, which moves new host log lines into the session's records under the name of
 * the member concerned, until take_log hands them over. The listing and opening calls use the
 * driver unchecked, so they need a start that succeeded and no finish since.
 */
#include "standin/host/client_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <limits>
#include <iterator>

#include "dlx/frequency.h"
#include "engine/member_record.h"
#include "shell/shell_records.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace standin {
namespace {

namespace fs = std::filesystem;

// The catalogue key of the message whose single argument is the library version; start picks that
// argument out of the log.
constexpr int dlx_version_table = 736;
constexpr int dlx_version_number = 3;

// Used for lines that have no catalogued message behind them. A search from position 0 tests the
// start of the line only, and a line with neither prefix counts as a note.
severity severity_of_line(std::string_view line) {
  if (line.rfind("WARNING: ", 0) == 0) return severity::warning;
  if (line.rfind("ERROR: ", 0) == 0) return severity::error;
  return severity::note;
}

// The display format the engine gave variable `index`, from the descriptor the host reads.
void format_of(const member& m, std::size_t index, member_variable& v) {
  // The format fields of v keep their defaults when there is no descriptor for this index. A
  // negative nvars is raised to 0 before the cast, since it would otherwise become a huge unsigned
  // bound that every index passes.
  const tsdlx::member_record* record = m.record_of_member();
  if (!record || !record->descriptor_storage || index >= static_cast<std::size_t>(std::max(record->nvars, 0))) return;
  const tsdlx::variable_descriptor& d = record->descriptor_storage[index];
  if (!d.format_name || d.format_name_length <= 0) return;
  v.format = trimmed(std::string_view(d.format_name, static_cast<std::size_t>(std::min<int>(d.format_name_length, 32))));
  v.format_width = d.format_width;
}

}  // namespace

// ---- lookup and small helpers ----------------------------------------------------------------

fs::path program_directory() {
  std::error_code error;
#ifdef _WIN32
  wchar_t buffer[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  // A result equal to the buffer size means the path was cut short, so it is rejected along with
  // 0, the failure value.
  if (n > 0 && n < std::size(buffer)) return fs::path(std::wstring(buffer, n)).parent_path();
#else
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) return self.parent_path();
#endif
  // Fallback when the executable's own path cannot be had. With the error argument a failure here
  // gives an empty path, not an exception.
  return fs::current_path(error);
}

// Looks in order at the named path, the TSDLX_MODULE variable and the places around anchor. A path
// given by name or variable is final: it is returned even if it does not exist, with exists false,
// so a mistyped path does not silently load another module. For the program layout with anchor
// /opt/x/bin, the candidates lie in /opt/x/bin, /opt/x/lib/tsdlx and /opt. looked lists the places
// tried, for use in a message.
module_search find_module(std::string_view named, const fs::path& anchor, client_layout layout) {
  module_search found;
  std::error_code error;
  const auto given = [&](std::string path, const char* how) {
    found.looked.push_back(path + " (" + how + ")");
    found.given = true;
    found.exists = fs::exists(path, error);
    found.path = std::move(path);
    return found;
  };
  if (!named.empty()) return given(std::string(named), "--module");
  if (const char* env = std::getenv("TSDLX_MODULE"); env && *env) return given(env, "TSDLX_MODULE");
  std::vector<fs::path> candidates{anchor / module_file_name};
  if (layout == client_layout::program) {
    candidates.push_back(anchor.parent_path() / "lib" / "tsdlx" / module_file_name);
    candidates.push_back(anchor.parent_path().parent_path() / module_file_name);
  } else {
    candidates.push_back(anchor.parent_path().parent_path().parent_path() / "tsdlx" / module_file_name);
  }
  for (const fs::path& candidate : candidates) {
    const std::string place = candidate.lexically_normal().string();
    found.looked.push_back(place);
    if (fs::exists(candidate, error)) {
      found.path = place;
      found.exists = true;
      return found;
    }
  }
  return found;
}

// The cast shows negative codes as their 32-bit pattern: -1 gives 0xFFFFFFFF. The ten characters
// and the NUL fit the buffer.
std::string hex_code(std::int32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

// Removes blanks and NULs from the end in any mixture and leaves leading ones. The result points
// into the caller's text and must not outlive it.
std::string_view trimmed_view(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

std::string trimmed(std::string_view text) { return std::string(trimmed_view(text)); }

bool plain_member_name(std::string_view name) {
  if (name.empty() || name.size() > 32 || name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

// ---- the session -----------------------------------------------------------------------------

client_session::client_session(pool_checking checking) : host_(checking) {}

client_session::~client_session() { finish(); }

client_session::start_result client_session::start(const std::string& path) {
  start_result result;
  module_path_ = path;
  loaded_ = load_module(path, host_);
  if (!loaded_.ok) {
    result.error = loaded_.error;
    collect();
    return result;
  }
  result.loaded = true;
  driver_ = std::make_unique<standin::driver>(host_);
  result.code = driver_->initialise(*loaded_.module.table);
  // Must come before the search below, which reads records_. The version is copied out, so it
  // survives a later take_log.
  collect();
  for (const log_record& r : records_)
    if (r.table == dlx_version_table && r.number == dlx_version_number && !r.args.empty()) dlx_version_ = r.args[0];
  if (result.code != tsdlx::status_ok) {
    result.error = "could not be initialised (" + hex_code(result.code) + ")";
    // The driver was initialised with the module's table, so it goes before the module is
    // unloaded.
    driver_.reset();
    unload_module(loaded_.module);
    loaded_ = {};
    return result;
  }
  result.ok = true;
  return result;
}

std::string client_session::dlx_version() const { return dlx_version_; }

library* client_session::assign(const std::string& libref, const std::string& directory, std::string_view options) {
  if (!driver_) return nullptr;
  library* lib = driver_->assign(libref, directory, options);
  collect();
  // Remembered so that finish can deassign libraries the caller leaves assigned.
  if (lib) libraries_.push_back(lib);
  return lib;
}

tsdlx::status client_session::deassign(library* lib) {
  if (!driver_ || !lib) return tsdlx::status_ok;
  // Forgotten before the driver call and whatever its status, so finish does not deassign the same
  // library twice.
  std::erase(libraries_, lib);
  const tsdlx::status code = driver_->deassign(lib);
  collect();
  return code;
}

listing client_session::begin_listing(library* lib) {
  listing l = driver_->begin_listing(lib);
  collect();
  return l;
}

tsdlx::status client_session::next_member(listing& l, std::string* name) {
  std::string listed;
  const tsdlx::status code = driver_->next_member(l, &listed);
  // What the engine writes while it finds the next member is about the databases it passes
  // over on the way (each line names its database) or about the library, never about the
  // member it then lists: that member's own lines come when it is opened.
  collect();
  // Replaced whatever the status, so a caller must check the status before using the name.
  if (name) *name = std::move(listed);
  return code;
}

tsdlx::status client_session::end_listing(listing& l) {
  const tsdlx::status code = driver_->end_listing(l);
  collect();
  return code;
}

std::vector<std::string> client_session::members(library* lib) {
  std::vector<std::string> names = driver_->members(lib);
  collect();
  return names;
}

// Messages of a failed open are filed under the member's name too. Whether the open succeeded is
// asked of the member itself, as describe does.
std::unique_ptr<member> client_session::open(library* lib, const std::string& name) {
  std::unique_ptr<member> m = driver_->open(lib, name);
  collect(name);
  return m;
}

namespace {

// The member's label and its creation and modification stamps, from the member attribute
// entry (items 14, 6 and 7). The label item is a 16-bit length and the text after it.
void member_stamps(member& m, member_description& out) {
  std::array<char, 2 + 256> label{};
  if (m.attribute(tsdlx::item_label, label.data()) == tsdlx::status_ok) {
    std::int16_t length = 0;
    std::memcpy(&length, label.data(), sizeof length);
    // A negative length counts as 0 and one above 256 as 256, so the view stays inside the buffer.
    const std::size_t shown = std::clamp<std::size_t>(static_cast<std::size_t>(std::max<std::int16_t>(length, 0)), 0, 256);
    out.label = trimmed(std::string_view(label.data() + 2, shown));
  }
  // NaN marks a stamp the engine did not supply, which keeps it apart from a real value of 0.
  const double unknown = std::numeric_limits<double>::quiet_NaN();
  out.creation_stamp = unknown;
  out.modification_stamp = unknown;
  double stamp = 0.0;
  if (m.attribute(tsdlx::item_creation, &stamp) == tsdlx::status_ok) out.creation_stamp = stamp;
  if (m.attribute(tsdlx::item_modification, &stamp) == tsdlx::status_ok) out.modification_stamp = stamp;
}

}  // namespace

// Clears out first, so an early return leaves nothing of an earlier member but the new name.
// Success is status_described here, not status_ok. A frequency code that is not found leaves the
// frequency and interval texts empty.
describe_outcome client_session::describe(member& m, const std::string& name, member_description& out) {
  out = member_description{};
  out.name = name;
  if (!m.is_open()) return describe_outcome::not_open;
  const tsdlx::status described = m.describe();
  collect(name);
  if (described != tsdlx::status_described) return describe_outcome::describe_failed;
  out.frequency_code = m.frequency_code();
  if (const tsdlx::frequency_code_entry* entry = tsdlx::find_frequency_code(out.frequency_code)) {
    out.frequency = entry->name;
    out.interval = entry->interval_name;
  }
  out.observations = m.observation_count();
  member_stamps(m, out);
  out.record_length = m.record_length();
  out.variables.reserve(m.variables().size());
  for (std::size_t i = 0; i < m.variables().size(); ++i) {
    const variable_info& info = m.variables()[i];
    member_variable v;
    v.name = info.name;
    v.label = info.label;
    v.number = info.number;
    v.type = info.type;
    v.offset = info.offset;
    v.length = info.length;
    v.dropped = info.dropped;
    // With a record of 16 bytes, offset 8 and length 8 end at 16 and fit; offset 12 would end at
    // 20 and does not. The record length must therefore be set before this loop.
    v.inside_record = info.offset >= 0 && info.offset + info.length <= out.record_length;
    // The description layout's series variables (length 0) have no place in the record.
    v.delivered = info.length > 0 && !info.dropped && v.inside_record && (info.type != 1 || info.length == 8);
    if (v.type == 1) format_of(m, i, v);
    // Stores the index v is about to get, so it must precede the push into variables.
    if (v.delivered) out.delivered.push_back(out.variables.size());
    out.variables.push_back(std::move(v));
  }
  return describe_outcome::described;
}

// A negative limit reads to the end and 0 reads nothing. The record on which the callback answers
// false is still counted.
read_outcome client_session::read_records(member& m, const std::string& name, std::int64_t limit,
                                          const std::function<bool(const char* record)>& each) {
  read_outcome outcome;
  while (limit < 0 || outcome.count < limit) {
    if (!m.read()) break;
    ++outcome.count;
    if (!each(static_cast<const char*>(m.record()))) {
      outcome.stopped = true;
      break;
    }
  }
  outcome.last = m.last_status();
  // Reaching the limit counts as complete although the end was not seen; stopping earlier needs
  // the no-more status, which separates the end of the data from a failed read. A callback that
  // stops is never complete, even on the last record allowed.
  outcome.complete =
      !outcome.stopped && ((limit >= 0 && outcome.count >= limit) || outcome.last == tsdlx::status_no_more);
  collect(name);
  return outcome;
}

void client_session::close(std::unique_ptr<member> m, const std::string& name) {
  // Destroyed before collecting, so lines written while the member closes are still filed under
  // its name.
  m.reset();
  collect(name);
}

// Gives every line not yet seen the one member name passed in, so it has to run right after the
// call that wrote the lines. Two cursors walk the host's lines and messages: a line equal to the
// next message takes that message's number, arguments and severity and advances both, while any
// other line advances the line cursor alone.
void client_session::collect(std::string_view member) {
  const std::vector<std::string>& lines = host_.log_lines();
  const std::vector<issued_message>& messages = host_.messages();
  for (; lines_seen_ < lines.size(); ++lines_seen_) {
    const std::string& line = lines[lines_seen_];
    log_record r;
    r.member = std::string(member);
    r.text = line;
    // A catalogued message is logged as it is recorded, so the two run in step.
    if (messages_seen_ < messages.size() && messages[messages_seen_].text == line) {
      const issued_message& message = messages[messages_seen_++];
      r.table = message.table;
      r.number = message.number;
      r.args = message.args;
      r.level = message.level;
      r.catalogued = message.known;
    } else {
      r.level = severity_of_line(line);
    }
    records_.push_back(std::move(r));
  }
}

std::vector<log_record> client_session::take_log() {
  collect();
  std::vector<log_record> out = std::move(records_);
  records_.clear();
  host_.clear_log();
  host_.clear_messages();
  // The cursors index the lists just cleared. Left at 40, say, they would make collect pass over
  // the next 40 lines.
  lines_seen_ = 0;
  messages_seen_ = 0;
  return out;
}

std::vector<std::string> client_session::take_faults() {
  std::vector<std::string> faults = host_.faults();
  host_.clear_faults();
  return faults;
}

// Libraries are deassigned before the driver terminates, and the module is unloaded last because
// the calls before it run its code. The final collect keeps the closing messages for a later
// take_log. The destructor calls this as well, and a repeated call finds no driver left to shut
// down.
void client_session::finish() {
  if (driver_) {
    for (library* lib : libraries_) driver_->deassign(lib);
    libraries_.clear();
    driver_->terminate();
    driver_.reset();
    collect();
  }
  if (loaded_.ok) {
    unload_module(loaded_.module);
    loaded_ = {};
  }
}

}  // namespace standin
