// The engine as the R package sees it: one link per process, over the host stand-in's client
// session, that loads the engine module, assigns libraries with LIBNAME options, lists their
// members and reads a member whole, and hands over what the host logged meanwhile. Nothing
// here knows R; r_interface.cpp turns these answers into R values.
//
//   tsdlxr::engine_link link;
//   link.start("/library/tsdlx/libs/tsdlxeng.so");
//   std::string lib = link.assign("/data/library", "FREQ='QTR' KEEP='GDP*'");
//   tsdlxr::member_data m = link.read(lib, "USECON");
//   link.deassign(lib);
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tsdlxr {

// A failure of the engine or of the host: what failed and the status code the engine
// answered (0 when the failure is not a code, such as a module that cannot be loaded).
class failure : public std::runtime_error {
 public:
  failure(const std::string& what, std::int32_t code) : std::runtime_error(what), code_(code) {}
  std::int32_t code() const { return code_; }

 private:
  std::int32_t code_;
};

enum class severity { note, warning, error, other };

// One line of the host's log and how severe it is.
struct log_record {
  severity level = severity::other;
  std::string text;    // without its "NOTE: ", "WARNING: " or "ERROR: " prefix
  std::string member;  // the member being worked on when it was written; empty when none
};

// One variable of a member as the host sees it.
struct variable {
  std::string name;
  std::string label;
  std::string format;     // display format the engine chose (the DATE variable), else empty
  std::int32_t type = 1;  // 1 numeric, 2 character
  std::int32_t length = 0;
};

// A member read whole. numeric[i] is the column of the i-th numeric variable of length 8, in
// the variables' order, with every missing value (any of the host's missing values) as NaN;
// text[i] the column of the i-th character variable, trailing blanks removed.
struct member_data {
  std::vector<variable> variables;
  std::string frequency;  // the engine's name for the member's frequency ("QUARTERLY")
  std::vector<std::string> numeric_names;
  std::vector<std::vector<double>> numeric;
  std::vector<std::string> text_names;
  std::vector<std::vector<std::string>> text;
  std::int64_t observations = 0;
};

class engine_link {
 public:
  engine_link();
  ~engine_link();
  engine_link(const engine_link&) = delete;
  engine_link& operator=(const engine_link&) = delete;

  // The engine module to load, by the client session's module search from `anchor` (the
  // directory of the package's own shared object): the file TSDLX_MODULE names when it is
  // set, else the module beside the package's shared object. Empty when none is found.
  static std::string find_module(const std::string& anchor);

  // Loads and initialises the engine from `module_path`; throws failure when it cannot.
  void start(const std::string& module_path);
  bool started() const;
  const std::string& module_path() const;

  // Assigns `path` with LIBNAME options written as in the statement; answers its libref.
  std::string assign(const std::string& path, const std::string& options);
  void deassign(const std::string& libref);
  std::vector<std::string> members(const std::string& libref);
  member_data read(const std::string& libref, const std::string& member);

  // The host's log lines and contract faults since the last call; each call empties them.
  std::vector<log_record> take_log();
  std::vector<std::string> take_faults();

  // Terminates the engine and unloads the module; start() may be called again.
  void close();

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// "0x80403808": a status code as the log and the error texts show it.
std::string hex_code(std::int32_t code);

}  // namespace tsdlxr
