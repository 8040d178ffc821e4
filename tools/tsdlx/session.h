// One run of tsdlx against the engine, over the host stand-in's client session: the tool's
// conventions only (its exit statuses, its messages, the log on standard error naming the
// member each line concerns, cells for the output formats).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/host/client_session.h"
#include "tools/tsdlx/command_line.h"
#include "tools/tsdlx/output.h"

namespace tsdlx_cli {

// Exit statuses.
constexpr int exit_success = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

using standin::hex_code;
using standin::plain_member_name;

// Where the module is: --module, else TSDLX_MODULE, else the places the client session looks
// at from this program's directory.
standin::module_search find_module(const std::string& option);

class session {
 public:
  explicit session(const invocation& inv);
  ~session();
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // Finds and loads the module and initialises the engine. Answers exit_success, or the exit
  // status after saying what went wrong.
  int start();
  const standin::loaded_module& module() const { return client_.module(); }
  const std::string& module_path() const { return client_.module_path(); }
  standin::client_session& client() { return client_; }

  // The version the DLX API reported when the engine started.
  std::string dlx_version() const { return client_.dlx_version(); }

  // Assigns the directory with the invocation's LIBNAME options (and `extra`, which replace
  // options of the same name). Null, after saying why, when the library cannot be assigned.
  standin::library* assign(const std::string& directory, const std::vector<std::string>& extra = {});

  // Writes the log lines not yet written to standard error. A line about a member names it,
  // unless it does already; a refused option or value is followed by the closest valid
  // spelling; with --quiet the notes are left out.
  void flush_log();

  // A progress line of the tool's own ("tsdlx: member X: 203 observations written"), left out
  // with --quiet.
  void progress(const std::string& what);

  // The databases a listing passed over because they could not be opened as members (not
  // those the options left out: no series selected, or no data in the range), each with the
  // reason the log gave: "CCC.DAT", "it could
  // not be opened". Taken once.
  struct passed_over {
    std::string database;
    std::string reason;
  };
  std::vector<passed_over> take_passed_over();

  // Says on standard error that something about a member failed; the status becomes 1.
  void member_failed(std::string_view member, const std::string& what);
  void failed(const std::string& what);
  int status() const { return status_; }

  // Ends the run: deassigns, terminates the engine, unloads the module, reports host faults.
  int finish();

 private:
  const invocation& inv_;
  standin::client_session client_;
  int status_ = exit_success;
  bool finished_ = false;
  std::vector<passed_over> passed_over_;
  std::string unknown_force_;  // a FORCE= value the engine did not take, seen at assignment
};

// ---- Reading members -------------------------------------------------------------------------

using variable_view = standin::member_variable;

// A described member, and the output columns of the variables each record delivers.
struct member_view : standin::member_description {
  std::vector<column> columns;
};

using row_sink = std::function<bool(const std::vector<cell>& cells)>;  // false: stop with failure
using record_sink = std::function<bool(const char* record)>;            // false: stop with failure

// The cell of a delivered variable in a record: its trimmed text, its number, or its date.
void fill_cell(cell& c, const variable_view& v, const char* record);

// Describes the open member and reads its observations, up to `limit`, handing each record
// (view.record_length bytes) to `sink` as it is. Answers as read_member does.
std::optional<long long> read_member_records(session& s, standin::member& m, const std::string& name,
                                             std::optional<long long> limit, member_view& view,
                                             const record_sink& sink);

// Describes the open member and reads its observations, up to `limit`, handing each one to
// `sink` as the cells of the delivered variables. Answers the number read, or nothing after
// reporting the failure (naming the member) through the session.
std::optional<long long> read_member(session& s, standin::member& m, const std::string& name,
                                     std::optional<long long> limit, member_view& view, const row_sink& sink);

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
