// The whole session of session.h, run through the host's driver over the engine linked into
// this program.
#include "tests/sweep/session.h"

#include <cstring>
#include <memory>

#if defined(__GLIBC__)
#include <execinfo.h>
#endif

#include "host/status.h"
#include "host/module_state.h"
#include "module/engine_init.h"
#include "shell/shell_records.h"
#include "standin/host/driver.h"
#include "standin/host/host_standin.h"

namespace sweep {
namespace {

// A hash of the call stack of the caller's caller onwards: the same call site on the same path
// gives the same hash in every run of this program. The sanitizer build keeps frame pointers
// everywhere (the module included), so the chain of frames is followed there; elsewhere the
// unwinder stops at the first module frame, which still tells the module's call sites apart.
std::uint64_t stack_site() {
  // Each address is mixed in by an exclusive or and then a multiplication, so the order of the
  // frames counts as well as their addresses.
  std::uint64_t hash = 1469598103934665603ULL;
  auto mix = [&](const void* address) {
    hash ^= reinterpret_cast<std::uintptr_t>(address);
    hash *= 1099511628211ULL;
  };
#if defined(__SANITIZE_ADDRESS__)
  // Follows the saved frame pointers: frame[0] holds the caller's frame and frame[1] the return
  // address. The first two return addresses are left out and at most ten are mixed in, at depths 2
  // to 11.
  auto* frame = static_cast<void* const*>(__builtin_frame_address(0));
  for (int depth = 0; frame && depth < 12; ++depth) {
    auto* next = static_cast<void* const*>(frame[0]);
    if (depth >= 2) mix(frame[1]);
    // The next frame must lie higher on the stack, be aligned for a pointer and be at most 1 MiB
    // away. Otherwise the chain has ended or is not a frame, and following it could read foreign
    // memory. A null pointer fails the first test.
    if (next <= frame || reinterpret_cast<std::uintptr_t>(next) % sizeof(void*) != 0 ||
        reinterpret_cast<const char*>(next) - reinterpret_cast<const char*>(frame) > (1 << 20))
      break;
    frame = next;
  }
  return hash;
#elif defined(__GLIBC__)
  void* frames[24];
  const int n = backtrace(frames, 24);
  // Entries 0 and 1 are this function and its caller, which would add nothing to tell sites apart.
  for (int i = 2; i < n; ++i) mix(frames[i]);
  return hash;
#else
  (void)mix;
  // Every site is then the same, which the sweep recognises and answers with evenly spread points.
  return 0;
#endif
}

// Plays the session once and appends each answer to the outcome it was given by reference, which
// must therefore outlive it. The calls all follow one pattern: note the log length, make the call,
// record its status under a key. Keys must stay unique and the same from run to run, since the
// sweep matches steps by key.
class session {
 public:
  session(const std::filesystem::path& library, const session_options& options, outcome& out)
      : library_(library), options_(options), out_(out) {}

  // Sets the engine's global host pointer, so sessions must run one after another. When
  // initialisation fails, its step is the only one recorded, and neither the passes nor the
  // termination run.
  void run() {
    tsdlx::g_module.host = host_.context();
    driver_ = std::make_unique<standin::driver>(host_);
    const std::size_t before = host_.log_lines().size();
    const tsdlx::status init = driver_->initialise(tsdlx::engine_initialise);
    record("init", init, before);
    if (init == tsdlx::status_ok) {
      for (std::size_t pass = 0; pass < session_passes().size(); ++pass) run_pass(pass);
      const std::size_t at = host_.log_lines().size();
      record("terminate", driver_->terminate(), at);
    }
    // The driver goes while the host stays, so the caller can still count what was left behind.
    driver_.reset();
  }

  standin::host& host() { return host_; }

 private:
  // The log length must be taken in a statement before the call: the order in which arguments are
  // evaluated is not fixed. With 7 lines before and 8 now, the step counts as logged.
  void record(const std::string& key, tsdlx::status status, std::size_t log_before) {
    step s;
    s.key = key;
    s.status = status;
    s.logged = host_.log_lines().size() > log_before;
    out_.steps.push_back(std::move(s));
  }

  // A read: records the delivered bytes.
  bool read(standin::member& m, const std::string& key, std::int32_t mode = tsdlx::mode_next) {
    const std::size_t before = host_.log_lines().size();
    const bool ok = m.read(mode);
    record(key, m.last_status(), before);
    if (ok && m.record()) {
      // This is the step that record() has just appended, so nothing may be recorded in between.
      // The bytes are copied, and a negative length counts as 0.
      step& s = out_.steps.back();
      s.delivered = true;
      s.bytes.assign(static_cast<const char*>(m.record()), static_cast<std::size_t>(std::max(m.record_length(), 0)));
    }
    return ok;
  }

  bool describe(standin::member& m, const std::string& key) {
    const std::size_t before = host_.log_lines().size();
    const tsdlx::status code = m.describe();
    record(key, code, before);
    // Success here is status_described, not status_ok. Variables are stored on success only, as
    // name@offset: CPI at offset 8 becomes "CPI@8".
    if (code != tsdlx::status_described) return false;
    std::vector<std::string> names;
    for (const auto& v : m.variables()) names.push_back(v.name + "@" + std::to_string(v.offset));
    out_.variables[key] = names;
    return true;
  }

  // Reads to the end (at most a bound): false when a read failed with an error.
  bool read_all(standin::member& m, const std::string& key) {
    // The bound ends the loop even if an injected failure keeps the end from being reported. The
    // read that finds the end is recorded as a step too.
    for (int i = 0; i < 64; ++i) {
      if (!read(m, key + "/" + std::to_string(i))) return m.last_status() == tsdlx::status_no_more;
    }
    return true;
  }

  // Returns the member even when opening failed, so callers must ask is_open() before using it.
  std::unique_ptr<standin::member> open(standin::library* lib, const std::string& name, const std::string& key) {
    const std::size_t before = host_.log_lines().size();
    auto m = driver_->open(lib, name);
    record(key, m->open_status(), before);
    return m;
  }

  // Everything a member is read with; stops at the first failure, as a host gives up a step.
  void read_member(standin::member& m, const std::string& key) {
    // Each step depends on the position left by the one before, so the order matters. The note is
    // taken after the second read and used only after the rest is read, which makes point() go
    // back from the end.
    if (!describe(m, key + "/describe")) return;
    if (!read(m, key + "/first")) return;
    if (!read(m, key + "/second")) return;
    standin::note_bytes note{};
    std::size_t before = host_.log_lines().size();
    record(key + "/note", m.note(&note), before);
    // record() returns nothing, so the status is taken back from the step it appended.
    if (out_.steps.back().status != tsdlx::status_ok) return;
    if (!read_all(m, key + "/rest")) return;
    before = host_.log_lines().size();
    record(key + "/point", m.point(note), before);
    if (out_.steps.back().status != tsdlx::status_ok) return;
    if (!read(m, key + "/noted")) return;
    before = host_.log_lines().size();
    record(key + "/current", m.position(tsdlx::mode_current), before);
    if (out_.steps.back().status != tsdlx::status_ok) return;
    if (!read(m, key + "/again")) return;
    before = host_.log_lines().size();
    record(key + "/previous", m.position(tsdlx::mode_previous), before);
    // Unlike the checks above, this one lets a status that is neither 0 nor an error pass.
    if (tsdlx::is_error(out_.steps.back().status)) return;
    if (!read(m, key + "/before")) return;
    before = host_.log_lines().size();
    // The status is only recorded: the reread below follows whatever it was.
    record(key + "/rewind", m.rewind(), before);
    if (!read_all(m, key + "/reread")) return;
    before = host_.log_lines().size();
    record(key + "/reopen", m.reopen(0), before);
    if (out_.steps.back().status != tsdlx::status_ok) return;
    read_all(m, key + "/reopened");
  }

  void close(standin::member& m, const std::string& key) {
    // A member that did not open adds no close step.
    if (!m.is_open()) return;
    const std::size_t before = host_.log_lines().size();
    record(key + "/close", m.close(), before);
  }

  void run_pass(std::size_t pass) {
    // The pass number starts each key, as in "p1/MONTHLY/rest/0", and keeps the same call in
    // different passes apart.
    const std::string p = std::string(1, 'p').append(std::to_string(pass));
    std::size_t before = host_.log_lines().size();
    standin::library* lib = driver_->assign("DB", library_.string(), session_passes()[pass]);
    record(p + "/assign", driver_->last_status(), before);
    // Gives up this pass only; run() goes on to the next.
    if (!lib) return;

    // The listing, with each member opened, described and read a little while it runs.
    before = host_.log_lines().size();
    standin::listing l = driver_->begin_listing(lib);
    record(p + "/list", l.begin_status, before);
    std::vector<std::string> listed;
    // Without a handle the loop is skipped. The bound of 16 leaves room for the small library's
    // six members and stops a listing that would not end.
    for (int i = 0; l.handle && i < 16; ++i) {
      std::string name;
      before = host_.log_lines().size();
      const tsdlx::status code = driver_->next_member(l, &name);
      record(p + "/list/" + std::to_string(i), code, before);
      if (code != tsdlx::status_ok) break;
      listed.push_back(name);
      if (!options_.listing_reads) continue;
      // "listed" keeps these keys apart from those of the members opened by name below.
      const std::string key = p + "/listed/" + name;
      auto m = open(lib, name, key + "/open");
      if (m->is_open() && describe(*m, key + "/describe")) read(*m, key + "/first");
      if (m) close(*m, key);
    }
    before = host_.log_lines().size();
    // Called however the loop ended, so a listing broken off by a failure is ended as well.
    record(p + "/list/end", driver_->end_listing(l, 0), before);

    // The members by name.
    for (const char* name : {"MONTHLY", "DAILY", "OLDDAYS", "NOSUCH"}) {
      before = host_.log_lines().size();
      record(p + "/exists/" + name, driver_->member_exists(lib, name), before);
    }
    for (const char* name : {"ANNUAL", "QUARTER", "MONTHLY", "WEEKLY", "DAILY", "OLDDAYS"}) {
      const std::string key = p + "/" + name;
      auto m = open(lib, name, key + "/open");
      if (m->is_open()) read_member(*m, key);
      // Reached also when read_member() gave up early, so an open member is closed before the
      // library is deassigned.
      close(*m, key);
    }
    before = host_.log_lines().size();
    record(p + "/deassign", driver_->deassign(lib), before);
  }

  std::filesystem::path library_;
  session_options options_;
  outcome& out_;
  // Must stay before the driver, which is built on it and has to be destroyed first.
  standin::host host_;
  std::unique_ptr<standin::driver> driver_;
};

// Arms the chosen failure. With n = 5, fail_at makes the fifth attempt fail alone, while fail_from
// makes the fifth and all later ones fail.
void apply(standin::host& h, const injection& inject) {
  auto& files = h.family_state<standin::utility_files>();
  switch (inject.what) {
    case failing::nothing: break;
    case failing::allocation:
      if (inject.from)
        h.pools().fail_from(inject.n);
      else
        h.pools().fail_at(inject.n);
      break;
    case failing::utility:
      if (inject.from)
        files.fail_from(inject.op, inject.n);
      else
        files.fail_at(inject.op, inject.n);
      break;
  }
}

}  // namespace

const std::vector<std::string>& session_passes() {
  // A pass is known by its index, so reordering or inserting entries changes the keys of the
  // steps.
  static const std::vector<std::string> passes = {
      "",
      "OUTSELECT=ON",
      "FREQ=QTR FORCE=FREQ KEEP='GDP*,CPI*,CLOSE'",
  };
  return passes;
}

// The sweep also compares these names with the KIND given to --point, so changing one changes its
// command line.
const char* op_name(standin::utility_op op) {
  switch (op) {
    case standin::utility_op::create: return "create";
    case standin::utility_op::close: return "close";
    case standin::utility_op::seek: return "seek";
    case standin::utility_op::read: return "read";
    case standin::utility_op::write: return "write";
    case standin::utility_op::tell: return "tell";
  }
  return "?";
}

outcome run_session(const std::filesystem::path& library, const injection& inject, const session_options& options,
                    bool record_sites) {
  outcome out;
  {
    session s(library, options, out);
    standin::host& h = s.host();
    auto& files = h.family_state<standin::utility_files>();
    // Counted before the engine is initialised, so what initialisation takes must be back after
    // termination as well.
    const std::size_t pools_at_start = h.pools().live_pool_count();
    const std::size_t engine_blocks = h.engine_pool()->live_count();
    const std::size_t work_blocks = h.work_pool()->live_count();
    const std::size_t task_blocks = h.task_pool()->live_count();
    const std::uint64_t allocations_at_start = h.pools().allocations();
    if (record_sites) {
      // One entry per attempt, in order: entry k belongs to attempt k + 1, which is how the sweep
      // turns a site into a point.
      h.pools().observe_attempts([&](std::uint64_t) { out.allocation_sites.push_back(stack_site()); });
      files.observe_calls([&](standin::utility_op op, std::uint64_t) {
        out.utility_sites[static_cast<std::size_t>(op)].push_back(stack_site());
      });
    }
    // Armed before run(), so initialisation can be hit too.
    apply(h, inject);
    s.run();
    h.pools().clear_failures();
    files.clear_failures();
    // The observers hold a reference to the outcome, so they are detached once the session is
    // over.
    h.pools().observe_attempts({});
    files.observe_calls({});

    // A difference, so attempts made before the session do not count: 3 before and 103 after give
    // 100.
    out.allocations = h.pools().allocations() - allocations_at_start;
    for (std::size_t i = 0; i < standin::utility_op_count; ++i)
      out.utility_calls[i] = files.calls(static_cast<standin::utility_op>(i));
    out.injected = h.pools().injected_failures();
    out.faults = h.faults();
    out.log = h.log_lines();
    // Reports a count that fell as well as one that grew, for example "pools: 3 at the end, 2 at
    // the start".
    auto left = [&](const char* what, std::size_t now, std::size_t then) {
      if (now != then)
        out.leftovers.push_back(std::string(what) + ": " + std::to_string(now) + " at the end, " +
                                std::to_string(then) + " at the start");
    };
    left("engine pool blocks", h.engine_pool()->live_count(), engine_blocks);
    left("work pool blocks", h.work_pool()->live_count(), work_blocks);
    left("task pool blocks", h.task_pool()->live_count(), task_blocks);
    left("pools", h.pools().live_pool_count(), pools_at_start);
    left("open utility files", files.open_count(), 0);
  }
  return out;
}

}  // namespace sweep
