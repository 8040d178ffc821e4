// One client session over the engine module, for every client of the host stand-in (the
// tsdlx command line, the Python package): it finds and loads the module, initialises the
// engine, assigns libraries with LIBNAME options, lists members, opens and describes them
// (variables with their display formats and places in the record, the member's frequency as
// the member attribute entry answers it) and reads their records, and hands the log over as
// structured records that name the member they concern. The clients keep only their own
// formatting and conventions.
//
//   standin::client_session s;
//   const standin::module_search found = standin::find_module("", program_directory);
//   if (!s.start(found.path).ok) ...
//   standin::library* lib = s.assign("DB", "/data", "FREQ=QTR");
//   auto m = s.open(lib, "USECON");
//   standin::member_description d;
//   if (s.describe(*m, "USECON", d) == standin::describe_outcome::described)
//     s.read_records(*m, "USECON", -1, [&](const char* record) { ...; return true; });
//   for (const standin::log_record& r : s.take_log()) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "standin/host/driver.h"
#include "standin/host/host_standin.h"
#include "standin/host/module_loader.h"

namespace standin {

#ifdef _WIN32
inline constexpr const char* module_file_name = "tsdlxeng.dll";
#else
inline constexpr const char* module_file_name = "tsdlxeng.so";
#endif

// Where a client lives, which decides where the engine module is looked for beside it.
enum class client_layout {
  program,         // a tool: ANCHOR is its own directory (PREFIX/bin, or build/tools/NAME)
  python_package,  // the Python package: ANCHOR is the package directory
};

// Where the engine module is, looked for in this order:
//   1. `named`, a path the client was given (tsdlx --module);
//   2. the environment variable TSDLX_MODULE;
//   3. ANCHOR/tsdlxeng.so: beside the client (a self-contained Python package, the build
//      tree's package, a Windows install with the DLLs beside the programs);
//   then, for a program:
//   4. ANCHOR/../lib/tsdlx/tsdlxeng.so: an installed layout, tools in PREFIX/bin and the
//      module in PREFIX/lib/tsdlx;
//   5. ANCHOR/../../tsdlxeng.so: the build tree (build/tools/tsdlx/tsdlx beside
//      build/tsdlxeng.so);
//   or, for the Python package:
//   4. ANCHOR/../../../tsdlx/tsdlxeng.so: a package installed in
//      PREFIX/lib/python3/dist-packages/tsdlx beside the module in PREFIX/lib/tsdlx.
// The installed places come before the build tree's, so that a stray module two levels above
// an installed program is never taken. ANCHOR is the directory the client passes. A path
// given by 1 or 2 is answered as it is, existing or not (`given` says so); the others only
// when the file exists.
struct module_search {
  std::string path;                 // empty: none found
  bool given = false;               // from 1 or 2
  bool exists = false;              // the file is there
  std::vector<std::string> looked;  // every place looked at, with "(--module)" or "(TSDLX_MODULE)"
};
module_search find_module(std::string_view named, const std::filesystem::path& anchor,
                          client_layout layout = client_layout::program);

// The directory of the running program, from the system rather than argv[0] (which may be a
// bare name found through PATH).
std::filesystem::path program_directory();

// "0x80403808": a status code as the log and the clients' messages show it.
std::string hex_code(std::int32_t code);

// A text field of the engine without its trailing blanks and NULs, as a view of the field and
// as a text of its own.
std::string_view trimmed_view(std::string_view text);
std::string trimmed(std::string_view text);

// A member name a client may hand to the engine and use in a file name: 1 to 32 bytes, no
// path separator (/ \ :), no "..", no control character.
bool plain_member_name(std::string_view name);

// One line of the log as a record. A catalogued message has its table, number and arguments;
// a line the engine or the shell wrote as it is has table and number 0 and the severity its
// prefix says. `member` is the member being worked on when the line was written (empty for
// the library or the engine).
struct log_record {
  int table = 0;
  int number = 0;
  std::vector<std::string> args;
  severity level = severity::note;
  bool catalogued = false;
  std::string member;
  std::string text;  // the line as the log has it ("NOTE: ...")
};

// One variable of a described member.
struct member_variable {
  std::string name;   // trailing blanks removed
  std::string label;  // trailing blanks removed
  std::int32_t number = 0;
  std::int32_t type = 1;  // 1 numeric, 2 character
  std::int32_t offset = 0;
  std::int32_t length = 0;
  std::string format;  // the display format the engine gave it (DATE only), else empty
  std::int32_t format_width = 0;
  bool dropped = false;         // removed from the host's table by a filter
  bool inside_record = true;    // offset and length lie within the observation record
  bool delivered = false;       // part of each record: length > 0, not dropped, inside, numeric of 8
};

// A described member: its frequency, its variables and which of them each record delivers.
struct member_description {
  std::string name;
  std::int32_t frequency_code = 0;  // as the member attribute entry answered it; 0 unknown
  std::string frequency;            // the engine's name for it ("QUARTERLY"), empty when unknown
  std::string interval;             // the host interval of it ("QTR"), empty when unknown
  std::int64_t observations = 0;    // as the member announces them
  // The member attribute entry's label and stamps. The creation stamp is a host date (days
  // since 1 January 1960), the modification stamp a host datetime (seconds since then); NaN
  // when the entry did not answer.
  std::string label;
  double creation_stamp = 0.0;
  double modification_stamp = 0.0;
  std::int32_t record_length = 0;
  std::vector<member_variable> variables;
  std::vector<std::size_t> delivered;  // indexes into variables, in order: listed once
};

enum class describe_outcome { described, not_open, describe_failed };

// How a read of a member's records ended.
struct read_outcome {
  std::int64_t count = 0;
  bool stopped = false;   // the client's callback asked to stop
  bool complete = false;  // every record was read, or `limit` of them
  tsdlx::status last = tsdlx::status_ok;
};

class client_session {
 public:
  explicit client_session(pool_checking checking = pool_checking::off);
  ~client_session();  // finishes the session when the client did not
  client_session(const client_session&) = delete;
  client_session& operator=(const client_session&) = delete;

  standin::host& host() { return host_; }
  const standin::host& host() const { return host_; }

  // Loads the module at `path` and initialises the engine. On failure `loaded` says whether
  // the module loaded (and only the engine's initialisation failed, with `code`), `error` why.
  struct start_result {
    bool ok = false;
    bool loaded = false;
    tsdlx::status code = tsdlx::status_ok;
    std::string error;
  };
  start_result start(const std::string& path);
  bool started() const { return driver_ != nullptr; }
  const std::string& module_path() const { return module_path_; }
  const loaded_module& module() const { return loaded_.module; }
  standin::driver& driver() { return *driver_; }

  // The version the DLX API reported when the engine started (empty when it did not).
  std::string dlx_version() const;

  // Assigns a directory with LIBNAME options written as in the statement. Null on failure,
  // the engine's answer in last_status().
  library* assign(const std::string& libref, const std::string& directory, std::string_view options);
  tsdlx::status deassign(library* lib);
  tsdlx::status last_status() const { return driver_ ? driver_->last_status() : tsdlx::status_ok; }

  // A listing, step by step. The lines written while the next member is found concern the
  // databases passed over on the way (each line names its own) or the library: no member.
  listing begin_listing(library* lib);
  tsdlx::status next_member(listing& l, std::string* name);
  tsdlx::status end_listing(listing& l);
  // The whole listing; the status in last_status().
  std::vector<std::string> members(library* lib);

  // Opens a member (the listed one, during a listing); is_open() says whether it opened.
  std::unique_ptr<member> open(library* lib, const std::string& name);
  // Describes the open member; fills `out` when it answers described.
  describe_outcome describe(member& m, const std::string& name, member_description& out);
  // Reads records, up to `limit` when it is not negative, handing each to `each`, which
  // answers false to stop.
  read_outcome read_records(member& m, const std::string& name, std::int64_t limit,
                            const std::function<bool(const char* record)>& each);
  // Closes the member (destroying it), naming it in the lines the close writes.
  void close(std::unique_ptr<member> m, const std::string& name);

  // The log records (and the host's contract faults) since the last call; each call empties
  // them.
  std::vector<log_record> take_log();
  std::vector<std::string> take_faults();

  // Deassigns what is still assigned, terminates the engine and unloads the module.
  void finish();

 private:
  // Turns the log lines written since the last call into records naming `member`.
  void collect(std::string_view member = {});

  standin::host host_;
  std::string module_path_;
  load_result loaded_;
  std::unique_ptr<standin::driver> driver_;
  std::vector<library*> libraries_;
  std::vector<log_record> records_;
  std::string dlx_version_;
  std::size_t lines_seen_ = 0;
  std::size_t messages_seen_ = 0;
};

}  // namespace standin
