// One engine inside the Python process, over the host stand-in's client session: Python's
// conventions only (librefs of its own, failures as exceptions, members handed to a record
// sink). The Python package keeps one session for the process; everything it reads goes
// through here.
//
//   tsdlxpy::engine_session s;
//   s.start("/path/tsdlxeng.so");
//   std::string lib = s.assign("/data/library", "FREQ=QTR KEEP='GDP*'");
//   for (const auto& name : s.members(lib)) ...
//   s.read(lib, "USECON", sink);
//   s.deassign(lib);
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin/host/client_session.h"

namespace tsdlxpy {

// A failure of the engine or of the host: what failed, and the status code the engine
// answered (0 when the failure is not a code, such as a module that cannot be loaded). The
// messages that explain it are in the session's log.
class engine_failure : public std::runtime_error {
 public:
  engine_failure(const std::string& what, std::int32_t code) : std::runtime_error(what), code_(code) {}
  std::int32_t code() const { return code_; }

 private:
  std::int32_t code_;
};

// One variable of a described member, as the host sees it.
struct variable {
  std::string name;
  std::string label;
  std::string format;  // display format the engine chose (DATE only), else empty
  std::int32_t number = 0;
  std::int32_t type = 1;  // 1 numeric, 2 character
  std::int32_t offset = 0;
  std::int32_t length = 0;
};

// Receives a member's observations. The session tells it the variables (the sink may keep
// them: they are its own) and the number of observations the member announces, then hands it
// every record in order.
class record_sink {
 public:
  virtual ~record_sink() = default;
  virtual void begin(std::vector<variable>&& variables, std::int64_t announced_observations,
                     const standin::member_description& member) = 0;
  virtual void record(const char* bytes, std::int32_t record_length) = 0;
  virtual void end() = 0;
};

class engine_session {
 public:
  engine_session();
  // Loads and initialises the engine; throws engine_failure when it cannot, and the log then
  // holds what the host and the engine said about it.
  void start(const std::string& module_path);
  ~engine_session();
  engine_session(const engine_session&) = delete;
  engine_session& operator=(const engine_session&) = delete;

  const std::string& module_path() const { return module_path_; }

  // Assigns `path` as a library with LIBNAME options written as in the statement; answers
  // the libref the library got. Throws engine_failure when the engine refuses.
  std::string assign(const std::string& path, const std::string& options);
  void deassign(const std::string& libref);
  bool assigned(const std::string& libref) const { return libraries_.count(libref) != 0; }

  std::vector<std::string> members(const std::string& libref);

  // Opens, describes and reads one member to its end (or `limit` observations when it is
  // not negative), closing it whatever happens.
  void read(const std::string& libref, const std::string& member, record_sink& sink, std::int64_t limit = -1);

  // The host's log records and contract faults since the last call; each call empties them.
  std::vector<standin::log_record> take_log();
  std::vector<std::string> take_faults();

  // Live blocks of the host's long-lived pools, by pool name.
  std::map<std::string, std::size_t> live_blocks() const;

  // Terminates the engine and unloads the module; the session is unusable afterwards.
  void close();
  bool is_open() const { return client_ && client_->started(); }

  // Held by whoever drives the session, so that one thread at a time does (the engine runs on
  // one thread; its callers may have many).
  std::mutex& mutex() { return mutex_; }

 private:
  standin::library* library_of(const std::string& libref) const;

  std::string module_path_;
  std::unique_ptr<standin::client_session> client_;
  std::map<std::string, standin::library*> libraries_;
  std::uint32_t next_libref_ = 1;
  std::mutex mutex_;
};

using standin::hex_code;

}  // namespace tsdlxpy
