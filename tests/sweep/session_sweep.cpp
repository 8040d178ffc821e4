// The whole-session fault sweep. A session without failures is run first and counted: its
// allocation attempts and its calls of each utility-file operation (create, close, seek, read,
// write, tell). Then each point is failed in turn, in two ways: the N-th attempt alone, and
// every attempt from the N-th on. Every run must
//   - raise no host fault (pool misuse, a bad handle, an engine error without a message),
//   - answer only documented statuses, and log a message with every error it answers (but
//     0x80000803, memory the host could not give, which the host reports itself),
//   - deliver only records that the run without failures delivered at the same step, and
//     describe members only as that run did,
//   - leave no pool block, no pool and no open utility file behind (a close that fails every
//     time from some point on may leave open the files it could not close).
//
//   session_sweep [--all] [--verbose] [--no-listing-reads] [--library DIR]
//   session_sweep --point KIND:N[:from]  (one point in full; KIND allocation, create, close, ...)
//   session_sweep --write-library DIR    (writes the small library the sweep uses, and stops)
// Without --all a deterministic subset is run: for every distinct call stack at which an
// allocation or a utility call happens, its first point (alone and from there on), which takes
// every failure exit of every routine the session reaches; with --all every point.
// --no-listing-reads leaves out opening members while the listing runs. The counts
// are printed; the exit status is 1 when any run broke a rule.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/status.h"
#include "standin/host/utility_files.h"
#include "tests/support/small_library.h"
#include "tests/support/temporary_directory.h"
#include "tests/sweep/session.h"

namespace {

using sweep::failing;
using sweep::injection;
using sweep::outcome;

bool documented(std::int32_t code) {
  static const std::set<std::int32_t> codes = {
      tsdlx::status_ok, tsdlx::status_no_memory, tsdlx::status_engine_message, tsdlx::status_unusable_path,
      tsdlx::status_no_series, tsdlx::status_no_usable_series, tsdlx::status_output_refused,
      tsdlx::status_not_a_directory, tsdlx::status_member_absent, tsdlx::status_bad_point, tsdlx::status_no_previous,
      tsdlx::status_unsupported, tsdlx::status_bad_mode, tsdlx::status_assign_refused, tsdlx::status_library_unassigned,
      tsdlx::status_empty_path, tsdlx::status_option_syntax, tsdlx::status_path_library_unknown,
      tsdlx::status_lookup_failed, tsdlx::status_directory_begun, tsdlx::status_described, tsdlx::status_no_more,
      // The host's utility-file answers, which positioning passes on unchanged.
      standin::utility_error_create, standin::utility_error_write, standin::utility_error_read,
      standin::utility_short_read, standin::utility_error_seek, standin::utility_error_io};
  return codes.count(code) != 0;
}

std::string hex(std::int32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(code));
  return text;
}

std::string describe_point(const injection& i) {
  std::string what = i.what == failing::allocation ? "allocation" : std::string("utility ") + sweep::op_name(i.op);
  return what + (i.from ? " from " : " at ") + std::to_string(i.n);
}

// The rules of the header, for one run against the run without failures.
std::vector<std::string> broken_rules(const outcome& run, const outcome& baseline, const injection& i) {
  std::vector<std::string> broken;
  for (const auto& fault : run.faults) broken.push_back("host fault: " + fault);
  std::map<std::string, const sweep::step*> expected;
  for (const auto& s : baseline.steps) expected[s.key] = &s;
  for (const auto& s : run.steps) {
    if (!documented(s.status)) broken.push_back(s.key + ": undocumented status " + hex(s.status));
    // 0x80000803 is the host's own status for memory it could not give, which the host reports
    // itself; every other error needs a message in the log.
    if (tsdlx::is_error(s.status) && !s.logged && s.status != tsdlx::status_no_memory)
      broken.push_back(s.key + ": error " + hex(s.status) + " with no message");
    if (!s.delivered) continue;
    const auto it = expected.find(s.key);
    if (it == expected.end() || !it->second->delivered)
      broken.push_back(s.key + ": a record delivered where the run without failures delivered none");
    else if (it->second->bytes != s.bytes)
      broken.push_back(s.key + ": a record delivered that differs from the run without failures");
  }
  for (const auto& [key, names] : run.variables) {
    const auto it = baseline.variables.find(key);
    if (it == baseline.variables.end() || it->second != names) broken.push_back(key + ": variables differ");
  }
  const bool closes_keep_failing = i.what == failing::utility && i.op == standin::utility_op::close && i.from;
  for (const auto& left : run.leftovers) {
    if (closes_keep_failing && left.rfind("open utility files", 0) == 0) continue;
    broken.push_back("left behind: " + left);
  }
  return broken;
}

// The first point of each distinct site, in order. Where the platform cannot tell call sites
// apart (every site 0), points spread evenly over the session instead, the first and the last
// among them.
std::vector<std::uint64_t> first_of_each_site(const std::vector<std::uint64_t>& sites) {
  std::set<std::uint64_t> seen;
  std::vector<std::uint64_t> points;
  if (!sites.empty() && std::all_of(sites.begin(), sites.end(), [](std::uint64_t s) { return s == 0; })) {
    const std::size_t step = std::max<std::size_t>(1, sites.size() / 20);
    for (std::size_t k = 0; k < sites.size(); k += step) points.push_back(k + 1);
    if (points.back() != sites.size()) points.push_back(sites.size());
    return points;
  }
  for (std::size_t k = 0; k < sites.size(); ++k)
    if (seen.insert(sites[k]).second) points.push_back(k + 1);
  return points;
}

std::vector<std::uint64_t> every_point(std::uint64_t count) {
  std::vector<std::uint64_t> points;
  for (std::uint64_t k = 1; k <= count; ++k) points.push_back(k);
  return points;
}

}  // namespace

int main(int argc, char** argv) {
  bool all = false, verbose = false;
  std::string point_arg;
  sweep::session_options options;
  std::string library_arg;
  for (int a = 1; a < argc; ++a) {
    if (!std::strcmp(argv[a], "--all"))
      all = true;
    else if (!std::strcmp(argv[a], "--verbose"))
      verbose = true;
    else if (!std::strcmp(argv[a], "--no-listing-reads"))
      options.listing_reads = false;
    else if (!std::strcmp(argv[a], "--point") && a + 1 < argc)
      point_arg = argv[++a];
    else if (!std::strcmp(argv[a], "--library") && a + 1 < argc)
      library_arg = argv[++a];
    else if (!std::strcmp(argv[a], "--write-library") && a + 1 < argc) {
      std::filesystem::create_directories(argv[a + 1]);
      tsdlx_test::write_small_library(argv[a + 1]);
      return 0;
    } else {
      std::fprintf(
          stderr,
          "usage: session_sweep [--all] [--verbose] [--no-listing-reads] [--library DIR] | --write-library DIR\n");
      return 2;
    }
  }
  tsdlx_test::temporary_directory scratch("tsdlx_sweep");
  std::filesystem::path library = library_arg.empty() ? scratch.path() : std::filesystem::path(library_arg);
  if (library_arg.empty()) tsdlx_test::write_small_library(library);

  const auto started = std::chrono::steady_clock::now();
  const outcome baseline = sweep::run_session(library, {}, options, true);
  const auto baseline_rules = broken_rules(baseline, baseline, {});
  std::size_t records = 0;
  for (const auto& s : baseline.steps) records += s.delivered ? 1 : 0;
  std::printf("session without failures: %zu steps, %zu records delivered, %llu allocations", baseline.steps.size(),
              records, static_cast<unsigned long long>(baseline.allocations));
  for (std::size_t o = 0; o < standin::utility_op_count; ++o)
    std::printf(", %llu %s", static_cast<unsigned long long>(baseline.utility_calls[o]),
                sweep::op_name(static_cast<standin::utility_op>(o)));
  std::printf("\n");
  int failures = 0;
  for (const auto& rule : baseline_rules) {
    std::printf("  without failures: %s\n", rule.c_str());
    ++failures;
  }
  if (records == 0) {
    std::printf("  without failures: no record was delivered\n");
    ++failures;
  }
  // Errors the session meets without failures (a member no series of which passes a pass's
  // selection) are part of the session: shown, not counted against it.
  for (const auto& s : baseline.steps)
    if (tsdlx::is_error(s.status))
      std::printf("  without failures: %s answers %s\n", s.key.c_str(), hex(s.status).c_str());

  struct family {
    failing what;
    standin::utility_op op;
    std::vector<std::uint64_t> points;
  };
  std::vector<family> families;
  if (!point_arg.empty()) {
    // One point, shown in full: KIND:N or KIND:N:from, KIND "allocation" or a utility operation.
    const std::size_t colon = point_arg.find(':');
    const std::string kind = point_arg.substr(0, colon);
    const std::string rest = colon == std::string::npos ? "" : point_arg.substr(colon + 1);
    injection i{kind == "allocation" ? failing::allocation : failing::utility, standin::utility_op::create,
                std::strtoull(rest.c_str(), nullptr, 10), rest.find(":from") != std::string::npos};
    for (std::size_t o = 0; o < standin::utility_op_count; ++o)
      if (kind == sweep::op_name(static_cast<standin::utility_op>(o))) i.op = static_cast<standin::utility_op>(o);
    verbose = true;
    for (const auto& f : {i}) families.push_back({f.what, f.op, {f.n}});
  } else {
    families.push_back({failing::allocation, standin::utility_op::create,
                        all ? every_point(baseline.allocations) : first_of_each_site(baseline.allocation_sites)});
    for (std::size_t o = 0; o < standin::utility_op_count; ++o)
      families.push_back(
          {failing::utility, static_cast<standin::utility_op>(o),
           all ? every_point(baseline.utility_calls[o]) : first_of_each_site(baseline.utility_sites[o])});
  }

  std::size_t runs = 0, broken_runs = 0;
  for (const auto& f : families) {
    std::size_t family_runs = 0, family_broken = 0;
    for (std::uint64_t n : f.points) {
      for (bool from : {false, true}) {
        injection i{f.what, f.op, n, from};
        const outcome run = sweep::run_session(library, i, options);
        ++runs;
        ++family_runs;
        const auto broken = broken_rules(run, baseline, i);
        if (broken.empty()) continue;
        ++broken_runs;
        ++family_broken;
        std::printf("FAILED %s:\n", describe_point(i).c_str());
        const std::size_t shown = verbose ? broken.size() : std::min<std::size_t>(broken.size(), 5);
        for (std::size_t k = 0; k < shown; ++k) std::printf("  %s\n", broken[k].c_str());
        if (shown < broken.size()) std::printf("  ... %zu more\n", broken.size() - shown);
        if (verbose)
          for (const auto& line : run.log) std::printf("    | %s\n", line.c_str());
      }
    }
    const std::string name =
        f.what == failing::allocation ? "allocations" : std::string("utility ") + sweep::op_name(f.op);
    std::printf("%-16s %5zu points, %5zu runs, %zu broken\n", name.c_str(), f.points.size(), family_runs,
                family_broken);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s sweep: %zu runs, %zu broke a rule, %.1f s\n", all ? "exhaustive" : "subset", runs, broken_runs,
              seconds);
  return failures + broken_runs == 0 ? 0 : 1;
}
