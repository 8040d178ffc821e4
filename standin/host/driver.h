// The host's driver over an engine shell: it initialises an engine (through the module table
// of a loaded module, or any routine that fills an engine initialisation request), and then
// calls the shell's host entries exactly as the host does: LIBNAME options one by one, assign,
// listing, member existence, open, describe, read in every mode, note and point, rewind,
// close, reopen, deassign and terminate. It also checks what the shell hands the host: a
// shell record or capability record that contradicts the layout, or an engine error reported
// without any message, is recorded as a host fault.
//
//   standin::host h;
//   standin::driver d(h);
//   d.initialise(*loaded.module.table);
//   auto* lib = d.assign("DB", "/data", "FREQ=QTR KEEP='GDP*'");
//   for (const auto& name : d.members(lib)) ...
//   auto m = d.open(lib, "USECON");
//   m->describe();
//   while (m->read()) use(m->value("GDP"));
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/status.h"
#include "module/image.h"
#include "shell/shell_records.h"
#include "standin/host/statement.h"

namespace standin {

class host;
class driver;
class checked_pool;

// One library assigned through the driver.
class library {
 public:
  const std::string& libref() const { return libref_; }
  const std::string& path() const { return path_; }  // as the shell handed it back
  tsdlx::host_library_record* record() const { return record_; }
  tsdlx::library_entry* entry() const { return entry_; }  // the shell's entry, for inspection

 private:
  friend class driver;
  std::string libref_;
  std::string path_;
  tsdlx::host_library_record* record_ = nullptr;
  tsdlx::library_entry* entry_ = nullptr;
};

struct variable_info {
  std::string name;   // trailing blanks removed
  std::string label;  // trailing blanks removed
  std::int32_t number = 0;
  std::int32_t offset = 0;
  std::int32_t length = 0;
  std::int32_t type = 0;  // 1 numeric, 2 character
  bool dropped = false;   // removed from the host's table by the filter
};

using note_bytes = std::array<std::uint8_t, 8>;
// Answers true to drop the variable (name, 1-based number).
using variable_filter_fn = std::function<bool(std::string_view name, int number)>;

// One member opened through the driver. Its pool is the host's member pool, made for the open
// and destroyed with this object; an open member is closed first.
class member {
 public:
  ~member();
  member(const member&) = delete;
  member& operator=(const member&) = delete;

  tsdlx::status open_status() const { return open_status_; }
  bool is_open() const { return open_; }
  tsdlx::status last_status() const { return last_; }

  // Describe variables, optionally filtered; fills variables(). Answers the entry's code.
  tsdlx::status describe(const variable_filter_fn& filter = {});
  const std::vector<variable_info>& variables() const { return variables_; }
  const variable_info* variable(std::string_view name) const;

  std::int32_t variable_count() const { return handle_.variable_count; }
  // The member's DLX frequency code as the member attribute entry gave it at the open (item
  // 16); 0 when the engine did not say.
  std::int32_t frequency_code() const { return frequency_code_; }
  std::int64_t observation_count() const;
  std::int32_t record_length() const;

  // Record buffer entry: answers the buffer the host member handle now holds.
  void* record_buffer();
  // Read observation with a mode (9 next, 1 first, 2 at `position`, ...); true on 0.
  bool read(std::int32_t mode = tsdlx::mode_next, const tsdlx::point_request* position = nullptr);
  bool read_at(const note_bytes& note);  // mode 2 with a point request made from a note
  const void* record() const { return request_.record; }
  const void* note_pointer() const { return request_.note; }
  double value(std::string_view name) const;      // NaN when unknown or no record
  std::string text(std::string_view name) const;  // character variable, trailing blanks removed

  tsdlx::status note(note_bytes* out);  // note position
  tsdlx::status position(std::int32_t mode, const tsdlx::point_request* at = nullptr);
  tsdlx::status point(const note_bytes& note);  // position member, mode 2
  tsdlx::status rewind(std::int32_t* record_length = nullptr);
  tsdlx::status write(std::int32_t mode = 0);
  tsdlx::status reopen(std::int32_t open_mode);
  tsdlx::status close(std::int32_t close_code = 0);
  tsdlx::status attribute(std::int32_t item, void* value);

  tsdlx::host_member_handle& handle() { return handle_; }
  tsdlx::open_request& open_request() { return open_request_; }
  tsdlx::observation_request& observation() { return request_; }
  tsdlx::member_record* record_of_member() const { return handle_.member; }
  tsdlx::memory_pool* pool() const;

 private:
  friend class driver;
  explicit member(driver& d);
  void collect_variables();
  void prepare_entries();
  tsdlx::status checked(tsdlx::status code, std::size_t log_before, const char* entry);

  driver& driver_;
  checked_pool* pool_ = nullptr;
  tsdlx::host_member_handle handle_{};
  tsdlx::open_request open_request_{};
  tsdlx::observation_request request_{};
  std::vector<tsdlx::variable_entry> entries_;
  std::vector<variable_info> variables_;
  tsdlx::point_request point_{};
  tsdlx::status open_status_ = tsdlx::status_ok;
  tsdlx::status last_ = tsdlx::status_ok;
  std::int32_t frequency_code_ = 0;
  bool open_ = false;
};

// A listing under way, for callers that step through it.
struct listing {
  tsdlx::directory_handle* handle = nullptr;
  tsdlx::status begin_status = tsdlx::status_ok;
};

class driver {
 public:
  explicit driver(host& h);
  ~driver();  // terminates the engine when it is still initialised
  driver(const driver&) = delete;
  driver& operator=(const driver&) = delete;

  // ---- Initialisation ----
  tsdlx::status initialise(const tsdlx::module_table& table);
  tsdlx::status initialise(tsdlx::engine_init_routine routine);
  // Any routine that fills the request (e.g. a shell built in-process from a test descriptor).
  tsdlx::status initialise(const std::function<void(tsdlx::engine_init_request*)>& build);
  bool initialised() const { return shell_ != nullptr; }
  tsdlx::shell_record* shell() const { return shell_; }
  const tsdlx::capability_record* capabilities() const { return capabilities_; }
  const tsdlx::engine_init_request& init_request() const { return init_request_; }
  tsdlx::status terminate();

  // ---- Libraries ----
  // Registers the host library record, passes the options one by one to the library option
  // entry and assigns the path. Null on failure (see last_status()).
  library* assign(const std::string& libref, const std::string& path, std::string_view options = {},
                  std::int32_t assign_flags = 0);
  tsdlx::status deassign(library* lib);
  tsdlx::status deassign(const std::string& libref);  // a libref the shell may not know
  std::vector<std::string> members(library* lib);     // the whole listing; status in last_status()
  listing begin_listing(library* lib);
  tsdlx::status next_member(listing& l, std::string* name, std::string* type = nullptr);
  tsdlx::status end_listing(listing& l, std::int32_t close_code = 0);
  tsdlx::status member_exists(library* lib, std::string_view name, std::string_view type = "DATA");

  // ---- Members ----
  std::unique_ptr<member> open(library* lib, std::string_view name, std::int32_t open_mode = 0);

  tsdlx::status last_status() const { return last_; }
  host& owner() { return host_; }

  // Checks a shell record and capability record against the layout the host relies on;
  // answers one text per contradiction (empty: none).
  static std::vector<std::string> check_shell(const tsdlx::shell_record* shell, const tsdlx::capability_record* caps);

  // Records a host fault when `code` is 0x80000805 and nothing was logged since `log_before`.
  tsdlx::status check_engine_message(tsdlx::status code, std::size_t log_before, const char* entry);

 private:
  friend class member;
  tsdlx::status set(tsdlx::status code) { return last_ = code; }
  void release_failed_shell();

  host& host_;
  tsdlx::shell_record* shell_ = nullptr;
  tsdlx::capability_record* capabilities_ = nullptr;
  tsdlx::engine_init_request init_request_{};
  std::int32_t init_result_ = 0;
  std::list<std::unique_ptr<library>> libraries_;
  std::set<member*> members_;
  tsdlx::status last_ = tsdlx::status_ok;
};

}  // namespace standin
