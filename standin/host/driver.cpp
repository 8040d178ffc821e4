/*
 * Plays the host's side against an engine: it builds requests, calls the engine through the
 * entries of its shell record, and reports broken interface rules as faults of the host. Control
 * starts with initialise, which obtains the shell record; assign then yields a library and open a
 * member, whose handle and request carry state from one call to the next. The driver shares shell_
 * with its members, and once it is null the member calls no longer enter the engine. A driver has
 * to outlive its members, because each holds a reference to it and leaves its set on destruction.
 */
#include "standin/host/driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "standin/host/host_standin.h"
#include "standin/host/library_registry.h"
#include "standin/host/pools.h"

namespace standin {
namespace {

// Placed in the result word before the engine is initialised. If it is still there afterwards, the
// engine wrote no result code.
constexpr std::int32_t no_result = static_cast<std::int32_t>(0x7EEEEEEE);

std::string hex(std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", value);
  return buffer;
}

// Drops trailing blanks and NULs together, so the four bytes 'A', 'B', ' ', NUL give "AB" and an
// all-blank field gives an empty string. Leading and inner blanks stay.
std::string trimmed(const char* text, std::size_t length) {
  if (!text) return {};
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0')) --length;
  return std::string(text, length);
}

// The field is blank-padded and not NUL-terminated, so `length` carries the real size. A name
// longer than the field is cut, and `length` then counts the cut name.
void fill_name(tsdlx::member_name_field& field, std::string_view name) {
  std::memset(field.text, ' ', sizeof field.text);
  const std::size_t n = std::min(name.size(), sizeof field.text);
  std::memcpy(field.text, name.data(), n);
  field.length = static_cast<std::int16_t>(n);
}

// Copies the word out with memcpy, which needs no alignment and no knowledge of the field's type.
// The caller must keep offset plus the pointer size inside the record.
const void* word_at(const void* record, std::int32_t offset) {
  const void* word;
  std::memcpy(&word, static_cast<const char*>(record) + offset, sizeof word);
  return word;
}

// Tells whether an offset belongs to one of the known entry groups. check_shell demands that the
// other words of the host interface be zero.
bool is_entry_offset(std::int32_t offset) {
  for (auto o : tsdlx::shell_entries_always)
    if (o == offset) return true;
  for (auto o : tsdlx::shell_entries_read)
    if (o == offset) return true;
  for (auto o : tsdlx::shell_entries_write)
    if (o == offset) return true;
  for (auto o : tsdlx::shell_entries_update)
    if (o == offset) return true;
  return offset == tsdlx::shell_entry_note;
}

// The filter trampoline: the shell calls a plain routine with the driver's context.
std::int32_t filter_trampoline(void* context, const char* name, std::int16_t length, tsdlx::variable_entry* entries,
                               std::int32_t number) {
  (void)entries;
  // The context is the address of the caller's filter, as describe passes it. It is used while
  // that call runs, so the filter need not live longer.
  const auto& fn = *static_cast<const variable_filter_fn*>(context);
  // A null name or a length of zero or less becomes an empty view, so the filter is still asked,
  // with the number alone to go by.
  const std::string_view text(name ? name : "", name && length > 0 ? static_cast<std::size_t>(length) : 0);
  return fn(text, number) ? 1 : 0;
}

}  // namespace

// ---- driver --------------------------------------------------------------------------------
driver::driver(host& h) : host_(h) {}

// terminate clears shell_, so a driver that was terminated by hand does not enter the engine again
// here.
driver::~driver() {
  if (shell_) terminate();
}

tsdlx::status driver::initialise(const tsdlx::module_table& table) { return initialise(table.initialise); }

tsdlx::status driver::initialise(tsdlx::engine_init_routine routine) {
  if (!routine) {
    host_.fault("driver: no engine initialisation routine");
    return set(tsdlx::status_service_missing);
  }
  // The routine's own return value is separate from the result code it writes through the request.
  // A nonzero return is recorded as a fault, but the outcome is still decided by the result code.
  return initialise([routine](tsdlx::engine_init_request* request) {
    const std::int32_t answer = routine(nullptr, request);
    if (answer != 0) host::current().fault("engine initialisation routine answered " + hex(answer) + ", not 0");
  });
}

// The other overloads end here. `build` receives a cleared request whose result pointer is already
// set, and must fill in the shell and capability records. A second initialisation without a
// terminate in between is refused and leaves the running engine alone.
tsdlx::status driver::initialise(const std::function<void(tsdlx::engine_init_request*)>& build) {
  if (shell_) {
    host_.fault("driver: the engine is already initialised");
    return set(tsdlx::status_service_missing);
  }
  init_request_ = {};
  init_result_ = no_result;
  init_request_.result = &init_result_;
  // Taken before the engine runs, so that check_engine_message can tell whether the call added a
  // line to the log.
  const std::size_t log_before = host_.log_lines().size();
  build(&init_request_);
  if (init_result_ == no_result) {
    host_.fault("engine initialisation wrote no result code");
    init_result_ = tsdlx::status_service_missing;
  }
  check_engine_message(init_result_, log_before, "engine initialisation");
  if (init_result_ != tsdlx::status_ok) {
    release_failed_shell();
    return set(init_result_);
  }
  shell_ = init_request_.shell;
  capabilities_ = init_request_.capabilities;
  if (!shell_ || !capabilities_) {
    host_.fault("engine initialisation answered 0 without a shell record and a capability record");
    // Cleared before the release, so the driver counts as uninitialised and its destructor will
    // not terminate the same record a second time.
    shell_ = nullptr;
    release_failed_shell();
    return set(tsdlx::status_service_missing);
  }
  if (init_request_.shell_early != shell_) host_.fault("the early shell word differs from the shell record");
  // Departures from the expected record layout are reported one by one but do not fail the
  // initialisation. The engine stays usable and the status is still ok.
  for (const auto& problem : check_shell(shell_, capabilities_)) host_.fault(problem);
  return set(tsdlx::status_ok);
}

// A failed initialisation may leave a shell record behind (its early word): the host releases
// it through its terminate entry.
void driver::release_failed_shell() {
  // The early word is used because shell_ is not set on a failed start. The record may be only
  // partly filled, hence the test of its terminate entry before the call.
  tsdlx::shell_record* early = init_request_.shell_early;
  if (early && early->terminate) early->terminate(early, nullptr, nullptr);
  capabilities_ = nullptr;
}

// Safe to repeat: without a shell it answers ok and does nothing. Library pointers handed out by
// assign are invalid afterwards, while member objects live on as closed members.
tsdlx::status driver::terminate() {
  if (!shell_) return set(tsdlx::status_ok);
  // Members are closed while shell_ is still set, since member::close answers ok without calling
  // the engine once it is null. The loop runs over a copy, so it does not depend on members_
  // staying unchanged during the closes.
  for (member* m : std::set<member*>(members_))
    if (m->open_) m->close();
  tsdlx::shell_record* shell = shell_;
  shell_ = nullptr;
  capabilities_ = nullptr;
  const tsdlx::status code = shell->terminate(shell, nullptr, nullptr);
  // The host's library records stay registered until the engine's terminate has returned, and are
  // released before the library objects that point to them.
  for (auto& lib : libraries_) unregister_library(host_, lib->record_);
  libraries_.clear();
  return set(code);
}

// A status that says "see the message" is only kept honest by a new log line, so the log size from
// before the call is compared with the size now. The code is passed through unchanged, which lets
// callers wrap the engine call directly.
tsdlx::status driver::check_engine_message(tsdlx::status code, std::size_t log_before, const char* entry) {
  if (code == tsdlx::status_engine_message && host_.log_lines().size() == log_before)
    host_.fault(std::string(entry) + " answered 0x80000805 but no message reached the log");
  return code;
}

// Gathers every deviation it finds instead of stopping at the first; only a null record ends the
// check early. An empty answer means that the checks passed.
std::vector<std::string> driver::check_shell(const tsdlx::shell_record* shell, const tsdlx::capability_record* caps) {
  std::vector<std::string> problems;
  if (!shell || !caps) {
    problems.push_back("no shell record or no capability record");
    return problems;
  }
  auto entry = [&](std::int32_t offset) { return word_at(shell, offset) != nullptr; };
  for (auto o : tsdlx::shell_entries_always)
    if (!entry(o)) problems.push_back("shell record: the host entry at " + hex(o) + " is missing");
  int read_present = 0;
  for (auto o : tsdlx::shell_entries_read) read_present += entry(o) ? 1 : 0;
  // The read entries come as a set: none at all is accepted, and so is the full set, but any count
  // between is a problem.
  if (read_present != 0 && read_present != static_cast<int>(std::size(tsdlx::shell_entries_read)))
    problems.push_back("shell record: the read entries are installed only in part");
  // The output-variable entries must agree with bit 0 in both directions: each present when
  // writing is announced, each null when it is not. The update entries below follow the same rule
  // with the value 5.
  const bool write = (caps->write_bits & 1u) != 0;
  for (auto o : tsdlx::shell_entries_write)
    if (entry(o) != write)
      problems.push_back("shell record: the output-variable entry at " + hex(o) +
                         (write ? " is missing although" : " is installed although not") +
                         " the capability record announces writing");
  const bool update = caps->update_bits == 5;
  for (auto o : tsdlx::shell_entries_update)
    if (entry(o) != update)
      problems.push_back("shell record: the update entry at " + hex(o) + " contradicts the capability record");
  if (caps->positioning == 3 && !entry(tsdlx::shell_entry_note))
    problems.push_back("shell record: positioning is announced but the note entry is missing");
  // Steps through the interface one 8-byte word at a time, so offsets 0, 8, 16 and so on are
  // visited. A nonzero word outside the entry lists is reported.
  for (std::int32_t o = 0; o < tsdlx::shell_interface_size; o += 8)
    if (!is_entry_offset(o) && entry(o))
      problems.push_back("shell record: the word at " + hex(o) + " of the host interface is not zero");

  // Values are widened to long long, so one helper serves fields from a single byte up to 64 bits
  // without narrowing them.
  auto expect = [&](const char* what, long long actual, long long wanted) {
    if (actual != wanted)
      problems.push_back(std::string("capability record: ") + what + " is " + std::to_string(actual) + ", not " +
                         std::to_string(wanted));
  };
  expect("word 10", caps->word_10, 5);
  expect("word 12", caps->word_12, 7);
  expect("word 14", caps->word_14, 3);
  expect("byte 26", caps->byte_26, 4);
  expect("byte 27", caps->byte_27, 1);
  expect("bit 0 of word 34", caps->word_34 & 1, 1);
  expect("word 4", caps->word_4, 0);
  expect("word 6", caps->word_6, 0);
  expect("word 36", caps->word_36, 0);
  expect("word 48", caps->dword_48, 0);
  expect("word 52", caps->dword_52, 32);
  expect("word 56", caps->dword_56, 0x7FFFFFFF);
  expect("word 60", caps->dword_60, 0);
  expect("word 64", caps->qword_64, std::numeric_limits<std::int64_t>::max());
  expect("word 72", caps->qword_72, 0);
  expect("word 80", caps->qword_80, 0);
  for (auto b : caps->bytes_16) expect("a byte of 16 to 25", b, 0);
  for (auto b : caps->bytes_28) expect("a byte of 28 to 33", b, 0);
  if (caps->write_bits > 1) problems.push_back("capability record: word 0 holds bits other than bit 0");
  if (caps->update_bits != 0 && caps->update_bits != 5)
    problems.push_back("capability record: word 2 is neither 0 nor 5");
  if (caps->positioning != 2 && caps->positioning != 3)
    problems.push_back("capability record: word 8 is neither 2 nor 3");
  expect("the second name limit", caps->name_limit_again, caps->name_limit);
  const bool short_names =
      caps->member_name_limit == 8 && caps->label_limit == 40 && caps->name_limit == 8 && caps->length_limit == 200;
  const bool long_limits =
      caps->member_name_limit > 0 && caps->label_limit > 0 && caps->name_limit > 0 && caps->length_limit > 0;
  if (!short_names && !long_limits)
    problems.push_back("capability record: the limits are neither the short-name limits nor valid limits");
  return problems;
}

// ---- libraries -----------------------------------------------------------------------------
library* driver::assign(const std::string& libref, const std::string& path, std::string_view options,
                        std::int32_t assign_flags) {
  if (!shell_) {
    host_.fault("driver: assign without an initialised engine");
    set(tsdlx::status_service_missing);
    return nullptr;
  }
  // Registered before the options are read, because the library option entry already takes the
  // record. From here on each failure has to go through `fail`, which unregisters it again.
  tsdlx::host_library_record* record = register_library(host_, libref);
  auto fail = [&](tsdlx::status code) -> library* {
    unregister_library(host_, record);
    set(code);
    return nullptr;
  };
  statement st(options);
  if (!st.ok()) {
    host_.log("ERROR: The LIBNAME options cannot be read: " + st.error() + ".");
    return fail(tsdlx::status_option_syntax);
  }
  tsdlx::library_entry* entry = nullptr;
  // The engine consumes the options piece by piece: it reports how much it took, and the statement
  // moves on by that count. A count of 2 skips two and the rest is offered again; zero or less
  // ends the loop, which would otherwise repeat the same call forever.
  while (!st.at_end()) {
    std::int32_t count = 0;
    tsdlx::library_entry* out = nullptr;
    const std::size_t log_before = host_.log_lines().size();
    const tsdlx::status code =
        check_engine_message(shell_->library_option(shell_, record, &st, &count, &out), log_before, "library option");
    if (code != tsdlx::status_ok) return fail(code);
    // A call may leave this null, so an entry from an earlier option is kept. If several calls
    // answer one, the last is passed to assign library.
    if (out) entry = out;
    if (count <= 0) break;  // the engine takes no options
    st.advance(static_cast<std::size_t>(count));
  }
  // A writable copy of the path with two NULs after it, which path_length leaves out: "/a" has
  // length 2 in a buffer of 4 bytes.
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  buffer.push_back('\0');
  char* path_pointer = buffer.data();
  auto path_length = static_cast<std::int32_t>(path.size());
  std::int32_t flags = assign_flags;
  const std::size_t log_before = host_.log_lines().size();
  const tsdlx::status code =
      check_engine_message(shell_->assign_library(shell_, record, nullptr, &path_pointer, &path_length, entry, &flags),
                           log_before, "assign library");
  if (code != tsdlx::status_ok) return fail(code);
  // The buffer dies when this function returns, so an engine that hands it back would be left with
  // a dangling path. The path is copied into the library below while the buffer is still alive.
  if (path_pointer == buffer.data()) host_.fault("assign library handed back the host's own path buffer");
  auto lib = std::make_unique<library>();
  lib->libref_ = libref;
  lib->record_ = record;
  lib->path_ = path_pointer ? std::string(path_pointer, static_cast<std::size_t>(std::max(path_length, 0))) : "";
  // Finds the engine's own entry by comparing all 8 bytes of the libref, padding included. entry_
  // keeps its initial value if none matches.
  for (tsdlx::library_entry* e = shell_->entries; e; e = e->next)
    if (std::memcmp(e->library_record_copy, record->libref, 8) == 0) lib->entry_ = e;
  libraries_.push_back(std::move(lib));
  set(tsdlx::status_ok);
  return libraries_.back().get();
}

// On success the library object is destroyed, so the caller's pointer must not be used again. On
// refusal the object and its record remain as they were.
tsdlx::status driver::deassign(library* lib) {
  if (!shell_ || !lib) return set(tsdlx::status_assign_refused);
  const tsdlx::status code = shell_->deassign_library(shell_, lib->record_);
  // A refused deassign leaves the library assigned, as the host keeps a library in use.
  if (code != tsdlx::status_ok) return set(code);
  unregister_library(host_, lib->record_);
  libraries_.remove_if([&](const auto& p) { return p.get() == lib; });
  return set(code);
}

tsdlx::status driver::deassign(const std::string& libref) {
  // Returns at once on a match, because the inner call removes the element this loop stands on.
  for (auto& lib : libraries_)
    if (lib->libref_ == libref) return deassign(lib.get());
  if (!shell_) return set(tsdlx::status_assign_refused);
  // No library of this name is held, so a record is registered just for the call. This lets the
  // engine give its own answer for a libref that was not assigned through this driver.
  tsdlx::host_library_record* record = register_library(host_, libref);
  const tsdlx::status code = shell_->deassign_library(shell_, record);
  unregister_library(host_, record);
  return set(code);
}

listing driver::begin_listing(library* lib) {
  listing l;
  if (!shell_ || !lib) {
    l.begin_status = set(tsdlx::status_unusable_path);
    return l;
  }
  tsdlx::directory_request request{lib->record_, &l.handle};
  // Success here is the directory-begun status, not ok. With any other answer the handle is
  // cleared, and next_member and end_listing then treat the listing as already finished.
  l.begin_status = set(shell_->begin_directory(shell_, &request));
  if (l.begin_status != tsdlx::status_directory_begun) l.handle = nullptr;
  return l;
}

tsdlx::status driver::next_member(listing& l, std::string* name, std::string* type) {
  if (!l.handle) return set(tsdlx::status_no_more);
  tsdlx::member_name_field field{};
  char type_text[8] = {};
  const std::size_t log_before = host_.log_lines().size();
  const tsdlx::status code = check_engine_message(shell_->next_directory_member(l.handle, &field, type_text),
                                                  log_before, "next directory member");
  if (code == tsdlx::status_ok) {
    if (field.length < 0 || field.length > 32) host_.fault("next directory member gave a name length out of range");
    // An out-of-range length is reported above and then clamped, so -1 reads no characters and 40
    // reads 32. The type is handed over as all 8 characters, padding included.
    if (name) *name = std::string(field.text, static_cast<std::size_t>(std::clamp<int>(field.length, 0, 32)));
    if (type) *type = std::string(type_text, 8);
  }
  return set(code);
}

tsdlx::status driver::end_listing(listing& l, std::int32_t close_code) {
  // Ending a listing that never began, or has already ended, answers ok. A listing must be ended
  // before terminate, since the engine is called here through shell_.
  if (!l.handle) return set(tsdlx::status_ok);
  const tsdlx::status code = shell_->end_directory(l.handle, close_code);
  l.handle = nullptr;
  return set(code);
}

std::vector<std::string> driver::members(library* lib) {
  std::vector<std::string> names;
  listing l = begin_listing(lib);
  if (!l.handle) return names;
  tsdlx::status code;
  std::string name;
  while ((code = next_member(l, &name)) == tsdlx::status_ok) names.push_back(name);
  // end_listing overwrites the driver's status, so the code that stopped the loop is put back
  // afterwards. Running out of members counts as ok, and any other code is kept although the names
  // gathered so far are returned.
  end_listing(l, 0);
  set(code == tsdlx::status_no_more ? tsdlx::status_ok : code);
  return names;
}

tsdlx::status driver::member_exists(library* lib, std::string_view name, std::string_view type) {
  if (!shell_ || !lib) return set(tsdlx::status_unusable_path);
  tsdlx::member_query query{};
  std::memcpy(query.libref, lib->record_->libref, 8);
  query.library_handle = lib->record_->handle;
  fill_name(query.name, name);
  // Both texts are fixed-width: the type is padded with blanks to 8 characters and cut if longer.
  std::memset(query.member_type, ' ', 8);
  std::memcpy(query.member_type, type.data(), std::min<std::size_t>(type.size(), 8));
  return set(shell_->member_exists(shell_, &query));
}

// Answers a member object even when the open fails, so the caller must look at its open status
// rather than test for null. A failed member refuses later calls because open_ stays false.
std::unique_ptr<member> driver::open(library* lib, std::string_view name, std::int32_t open_mode) {
  std::unique_ptr<member> m(new member(*this));
  if (!shell_ || !lib) {
    m->open_status_ = set(tsdlx::status_library_unassigned);
    return m;
  }
  tsdlx::open_request& request = m->open_request_;
  std::memcpy(request.libref, lib->record_->libref, 8);
  request.library_handle = lib->record_->handle;
  fill_name(request.member_name, name);
  request.open_mode = open_mode;
  request.pool = m->pool_;
  const std::size_t log_before = host_.log_lines().size();
  m->open_status_ =
      set(check_engine_message(shell_->open_member(shell_, &m->handle_, &request), log_before, "open member"));
  m->last_ = m->open_status_;
  if (m->open_status_ == tsdlx::status_ok) {
    m->open_ = true;
    m->request_.handle = &m->handle_;
    if (!m->handle_.member) host_.fault("open member answered 0 without a member record in the handle");
    m->prepare_entries();
    // The frequency the member was opened with, as the member attribute entry answers it.
    std::int64_t frequency = 0;
    // Called straight through the shell, so neither the member's last status nor the driver's is
    // disturbed. If the engine has no answer, the frequency code keeps its initial value.
    if (shell_->member_attribute(&m->handle_, tsdlx::item_member_frequency, &frequency) == tsdlx::status_ok)
      m->frequency_code_ = static_cast<std::int32_t>(frequency);
  }
  return m;
}

// ---- member --------------------------------------------------------------------------------
member::member(driver& d) : driver_(d) {
  // Each member owns a pool, which open passes to the engine in the request. It lives until the
  // member is destroyed, not just until it is closed.
  pool_ = d.host_.pools().create_unchecked("member", false);
  driver_.members_.insert(this);
}

member::~member() {
  // The close comes before the pool is destroyed, because the engine was given that pool for its
  // work on this member. After terminate there is no engine left to call.
  if (open_ && driver_.shell_) close();
  driver_.members_.erase(this);
  driver_.host_.pools().destroy(pool_);
}

tsdlx::memory_pool* member::pool() const { return pool_; }

// Sizes the entry array to the handle's variable count, with a negative count taken as none.
// assign may move the storage, so the handle's pointer has to be set again each time.
void member::prepare_entries() {
  entries_.assign(static_cast<std::size_t>(std::max(handle_.variable_count, 0)), tsdlx::variable_entry{});
  handle_.variable_entries = entries_.empty() ? nullptr : entries_.data();
}

tsdlx::status member::checked(tsdlx::status code, std::size_t log_before, const char* entry) {
  last_ = driver_.check_engine_message(code, log_before, entry);
  driver_.set(last_);
  return last_;
}

std::int64_t member::observation_count() const { return handle_.observation_count ? *handle_.observation_count : 0; }

std::int32_t member::record_length() const {
  return handle_.member && handle_.member->attributes ? handle_.member->attributes->record_length : 0;
}

tsdlx::status member::describe(const variable_filter_fn& filter) {
  if (!open_ || !driver_.shell_) return last_ = tsdlx::status_library_unassigned;
  // The variable count may differ from the one seen at open, and the handle must offer one entry
  // per variable before the engine fills them in.
  if (static_cast<std::size_t>(std::max(handle_.variable_count, 0)) != entries_.size()) prepare_entries();
  const std::size_t log_before = driver_.host_.log_lines().size();
  tsdlx::shell_record* shell = driver_.shell_;
  // The trampoline and the filter's address go together: without a filter both are null.
  const tsdlx::status code = shell->describe_variables(&handle_, filter ? filter_trampoline : nullptr,
                                                       filter ? const_cast<variable_filter_fn*>(&filter) : nullptr);
  checked(code, log_before, "describe variables");
  // Describing succeeds with its own status rather than ok. With any other answer the variables
  // from an earlier describe are left in place.
  if (code == tsdlx::status_described) collect_variables();
  return code;
}

void member::collect_variables() {
  variables_.clear();
  const tsdlx::member_record* m = handle_.member;
  // The list is already cleared, so a member without descriptors ends with no variables rather
  // than stale ones.
  if (!m || !m->descriptor_storage) return;
  for (std::int32_t i = 0; i < std::max(m->nvars, 0); ++i) {
    const tsdlx::variable_descriptor& d = m->descriptor_storage[i];
    variable_info v;
    v.name = trimmed(d.name, d.name && d.name_length > 0 ? static_cast<std::size_t>(d.name_length) : 0);
    v.label = trimmed(d.label, d.label && d.label_length > 0 ? static_cast<std::size_t>(d.label_length) : 0);
    v.number = d.number;
    v.offset = d.offset;
    v.length = d.length;
    v.type = d.type;
    // A variable counts as dropped when its slot in the handle's table is null, or when there is
    // no table. It stays in the list, so its name and offset can still be looked up.
    v.dropped = !handle_.variable_table || handle_.variable_table[i] == nullptr;
    variables_.push_back(std::move(v));
  }
}

// Compares names exactly, case included. The pointer lasts until the list is rebuilt by a
// successful describe or reopen.
const variable_info* member::variable(std::string_view name) const {
  for (const auto& v : variables_)
    if (v.name == name) return &v;
  return nullptr;
}

void* member::record_buffer() {
  if (!open_ || !driver_.shell_) return nullptr;
  // The status is kept in last_ but does not decide the result: the caller gets whatever the
  // handle holds, which may be null.
  last_ = driver_.shell_->record_buffer(&handle_);
  return handle_.record_buffer;
}

// Answers true only for an ok read. False covers errors and every other status alike, so the
// caller looks at last_ to tell them apart.
bool member::read(std::int32_t mode, const tsdlx::point_request* position) {
  if (!open_ || !driver_.shell_) {
    last_ = tsdlx::status_library_unassigned;
    return false;
  }
  request_.handle = &handle_;
  request_.mode = mode;
  request_.position = position;
  const std::size_t log_before = driver_.host_.log_lines().size();
  return checked(driver_.shell_->read_observation(&request_), log_before, "read observation") == tsdlx::status_ok;
}

bool member::read_at(const note_bytes& note) {
  // The note is copied into the member, since the request keeps the position pointer after this
  // call returns.
  std::memcpy(&point_, note.data(), sizeof point_);
  return read(tsdlx::mode_point, &point_);
}

double member::value(std::string_view name) const {
  const variable_info* v = variable(name);
  // The field must be 8 bytes wide and lie inside the record: with a record length of 24, offset
  // 16 is accepted (16 + 8 = 24) and offset 20 is not. The variable's type is not looked at, and
  // NaN stands for every refusal.
  if (!v || !request_.record || v->length != 8 || v->offset < 0 || v->offset + 8 > record_length())
    return std::numeric_limits<double>::quiet_NaN();
  double value;
  std::memcpy(&value, static_cast<const char*>(request_.record) + v->offset, sizeof value);
  return value;
}

std::string member::text(std::string_view name) const {
  const variable_info* v = variable(name);
  if (!v || !request_.record || v->offset < 0 || v->length < 0 || v->offset + v->length > record_length()) return {};
  return trimmed(static_cast<const char*>(request_.record) + v->offset, static_cast<std::size_t>(v->length));
}

tsdlx::status member::note(note_bytes* out) {
  if (!open_ || !driver_.shell_) return last_ = tsdlx::status_library_unassigned;
  request_.handle = &handle_;
  const std::size_t log_before = driver_.host_.log_lines().size();
  const tsdlx::status code = checked(driver_.shell_->note_position(&request_), log_before, "note position");
  if (out) {
    // Zeroed first, so a failed call leaves no old position behind and a note shorter than the
    // array is followed by zeros. A longer note is cut to the array's size.
    out->fill(0);
    if (code == tsdlx::status_ok && request_.note) {
      const std::size_t n =
          std::min<std::size_t>(out->size(), static_cast<std::size_t>(std::max(handle_.note_length, 0)));
      std::memcpy(out->data(), request_.note, n);
    }
  }
  return code;
}

tsdlx::status member::position(std::int32_t mode, const tsdlx::point_request* at) {
  if (!open_ || !driver_.shell_) return last_ = tsdlx::status_library_unassigned;
  request_.handle = &handle_;
  request_.mode = mode;
  request_.position = at;
  last_ = driver_.shell_->position_member(&request_);
  return driver_.set(last_);
}

tsdlx::status member::point(const note_bytes& note) {
  std::memcpy(&point_, note.data(), sizeof point_);
  return position(tsdlx::mode_point, &point_);
}

tsdlx::status member::rewind(std::int32_t* record_length) {
  if (!open_ || !driver_.shell_) return last_ = tsdlx::status_library_unassigned;
  // The length stays -1 if the engine writes none, which the caller can tell from a real length of
  // 0.
  std::int32_t length = -1;
  last_ = driver_.shell_->rewind_member(&handle_, &length);
  if (record_length) *record_length = length;
  return driver_.set(last_);
}

tsdlx::status member::write(std::int32_t mode) {
  if (!open_ || !driver_.shell_) return last_ = tsdlx::status_library_unassigned;
  // This entry is null in an engine that does not announce writing, so it is tested before use.
  // That refusal is recorded in the member alone, not in the driver's status.
  if (!driver_.shell_->observation_write) return last_ = tsdlx::status_unsupported;
  request_.handle = &handle_;
  request_.mode = mode;
  // Clears the position left by an earlier read or point, so it is not passed along with the
  // write.
  request_.position = nullptr;
  const std::size_t log_before = driver_.host_.log_lines().size();
  return checked(driver_.shell_->observation_write(&request_), log_before, "observation write");
}

tsdlx::status member::reopen(std::int32_t open_mode) {
  if (!open_ || !driver_.shell_) return last_ = tsdlx::status_library_unassigned;
  const std::size_t log_before = driver_.host_.log_lines().size();
  const tsdlx::status code = checked(driver_.shell_->reopen_member(&handle_, open_mode), log_before, "reopen member");
  // The variables are copied again from the engine's descriptors, which makes pointers from
  // variable() invalid. A refused reopen keeps the old list.
  if (code == tsdlx::status_ok) collect_variables();
  return code;
}

tsdlx::status member::close(std::int32_t close_code) {
  if (!open_ || !driver_.shell_) return last_ = tsdlx::status_ok;
  // Cleared before the engine is called, so a close that fails is not tried again by terminate or
  // the destructor. Closing a member twice answers ok.
  open_ = false;
  last_ = driver_.shell_->close_member(&handle_, close_code);
  if (last_ != tsdlx::status_ok) driver_.host_.fault("close member answered " + hex(last_) + ", not 0");
  return driver_.set(last_);
}

tsdlx::status member::attribute(std::int32_t item, void* value) {
  if (!open_ || !driver_.shell_) return last_ = tsdlx::status_library_unassigned;
  last_ = driver_.shell_->member_attribute(&handle_, item, value);
  return driver_.set(last_);
}

}  // namespace standin
