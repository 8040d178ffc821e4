// One run of tsdlx against the engine: the host stand-in, the loaded module, the host's driver,
// and the log, which goes to standard error naming the member each message concerns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/host/driver.h"
#include "standin/host/host_standin.h"
#include "standin/host/module_loader.h"
#include "tools/tsdlx/command_line.h"
#include "tools/tsdlx/output.h"

namespace tsdlx_cli {

// Exit statuses.
constexpr int exit_success = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

std::string hex(std::int32_t code);

// Where the module is: --module, else TSDLX_MODULE, else next to this program (or at the top
// of the build tree that holds it). Empty, with the places looked at in `looked`, when none
// of them holds one.
std::string find_module(const std::string& option, std::vector<std::string>* looked);

class session {
 public:
  explicit session(const invocation& inv);
  ~session();
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // Finds and loads the module and initialises the engine. Answers exit_success, or the exit
  // status after saying what went wrong.
  int start();
  const standin::loaded_module& module() const { return loaded_.module; }
  const std::string& module_path() const { return module_path_; }
  standin::driver& driver() { return *driver_; }
  standin::host& host() { return host_; }

  // The version the DLX API reported when the engine started.
  std::string dlx_version() const;

  // Assigns the directory with the invocation's LIBNAME options (and `extra`, which replace
  // options of the same name). Null, after saying why, when the library cannot be assigned.
  standin::library* assign(const std::string& directory, const std::vector<std::string>& extra = {});

  // Writes the log lines not yet written to standard error. A line issued while `member` was
  // being worked on names it, unless it does already.
  void flush_log(std::string_view member = {});

  // Says on standard error that something about a member failed; the status becomes 1.
  void member_failed(std::string_view member, const std::string& what);
  void failed(const std::string& what);
  int status() const { return status_; }

  // Ends the run: deassigns, terminates the engine, unloads the module, reports host faults.
  int finish();

 private:
  const invocation& inv_;
  standin::host host_;
  std::string module_path_;
  standin::load_result loaded_;
  std::unique_ptr<standin::driver> driver_;
  std::vector<standin::library*> libraries_;
  std::size_t logged_ = 0;
  int status_ = exit_success;
  bool finished_ = false;
};

// ---- Reading members -------------------------------------------------------------------------

struct variable_view {
  std::string name;
  std::string label;
  int number = 0;
  int type = 1;  // 1 numeric, 2 character
  int offset = 0;
  int length = 0;
  std::string format;  // the display format the engine gave it (DATE)
  int format_width = 0;
  bool delivered = true;  // false: not part of the observation record (or dropped)
};

struct member_view {
  std::string name;
  std::string frequency;       // the member's frequency as the engine names it
  long long observations = 0;  // as the member announces them
  std::vector<variable_view> variables;
  std::vector<column> columns;  // the delivered variables
};

using row_sink = std::function<bool(const std::vector<cell>& cells)>;  // false: stop with failure

// Describes the open member and reads its observations, up to `limit`, handing each one to
// `sink` as the cells of the delivered variables. Answers the number read, or nothing after
// reporting the failure (naming the member) through the session.
std::optional<long long> read_member(session& s, standin::member& m, const std::string& name,
                                     std::optional<long long> limit, member_view& view, const row_sink& sink);

// A member name the tool may hand to the engine and use in a file name: 1 to 32 characters,
// no path separator, no "..", no control character.
bool plain_member_name(std::string_view name);

// Visits every member of the library during one listing, the way the host makes a library-wide
// request: begin directory; for each member, next directory member, then open the listed
// member while the listing is under way, visit it and close it; end directory. Answers false
// when the listing itself failed.
bool for_each_listed_member(session& s, standin::library* lib,
                            const std::function<void(standin::member& m, const std::string& name)>& visit);

// Opens the named members one after another (outside any listing) and visits each.
void for_each_named_member(session& s, standin::library* lib, const std::vector<std::string>& names,
                           const std::function<void(standin::member& m, const std::string& name)>& visit);

}  // namespace tsdlx_cli
