// One whole session of the engine over a small library, as the host runs it, with an optional
// injected failure: initialise, then for each pass of LIBNAME options assign, list the library
// opening and describing each member during the listing, check that members exist, open
// members by name, describe them, read every observation, note, read on, point back to the
// note, point to the current and the previous record, rewind, read again, reopen, read, close;
// deassign; finally terminate. Everything the session answers is recorded, so that a run with
// a failure injected can be compared with the run without.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "standin/host/utility_files.h"

namespace sweep {

// What fails in a run.
enum class failing { nothing, allocation, utility };

struct injection {
  failing what = failing::nothing;
  standin::utility_op op = standin::utility_op::create;  // for failing::utility
  std::uint64_t n = 0;                                   // the n-th attempt of the session
  bool from = false;                                     // and every later one
};

// One answer of the session: where it was given, the status, and for a record delivered its bytes.
struct step {
  std::string key;
  std::int32_t status = 0;
  bool logged = false;     // the log grew during the step
  bool delivered = false;  // a record (its bytes below) was delivered
  std::string bytes;
};

struct outcome {
  std::vector<step> steps;
  std::map<std::string, std::vector<std::string>> variables;  // key -> names, for each describe that succeeded
  std::vector<std::string> faults;                            // the host's contract faults
  std::vector<std::string> leftovers;                         // pool blocks, pools or files left at the end
  std::vector<std::string> log;                               // the whole log, for reports
  std::uint64_t allocations = 0;                              // allocation attempts of the session
  std::uint64_t utility_calls[standin::utility_op_count] = {};
  std::uint64_t injected = 0;  // failures actually injected
  // With a site recorder (below): the site of each allocation attempt and utility call, in order.
  std::vector<std::uint64_t> allocation_sites;
  std::vector<std::uint64_t> utility_sites[standin::utility_op_count];
};

struct session_options {
  bool listing_reads = true;  // open, describe and read each member while the listing runs
};

// Runs one session over the library directory. With record_sites, each allocation and utility
// call is tagged with a hash of its call stack (where the platform can say; else 0).
outcome run_session(const std::filesystem::path& library, const injection& inject, const session_options& options = {},
                    bool record_sites = false);

// The LIBNAME options of each pass.
const std::vector<std::string>& session_passes();

const char* op_name(standin::utility_op op);

}  // namespace sweep
