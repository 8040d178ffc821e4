// Failure sweeps: an operation is run again and again with its n-th allocation (or file
// operation) failing, n = 1, 2, ..., until a run shows that every failure point was reached.
// The sweep has no cap of its own that could end it early and leave later points untried; a
// sweep that never ends is reported as a test failure after `guard` runs, far more than any
// operation of the engine makes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

namespace tsdlx_test {

inline constexpr std::uint64_t sweep_guard = 100000;

enum class sweep_step { next, done };

// Runs step(n) for n = 1, 2, ... until it answers sweep_step::done; answers that last n.
template <typename Step>
std::uint64_t sweep(Step step, std::uint64_t guard = sweep_guard) {
  for (std::uint64_t n = 1; n <= guard; ++n) {
    if (step(n) == sweep_step::done) return n;
  }
  ADD_FAILURE() << "the failure sweep did not end within " << guard << " runs";
  return guard;
}

// Fails the n-th allocation of `pools` from now (with from_on, that one and every later one)
// while attempt() runs, for n = 1, 2, ... until a run meets no injected failure: the
// operation's allocations were all tried. check(n, outcome) checks each run that met one.
// Answers the number of runs that met a failure.
template <typename Pools, typename Attempt, typename Check>
std::uint64_t sweep_allocation_failures(Pools& pools, Attempt attempt, Check check, bool from_on = false) {
  std::uint64_t failed_runs = 0;
  sweep([&](std::uint64_t n) {
    const auto injected_before = pools.injected_failures();
    if (from_on)
      pools.fail_from(n);
    else
      pools.fail_at(n);
    const auto outcome = attempt();
    pools.clear_failures();
    if (pools.injected_failures() == injected_before) return sweep_step::done;  // ran untouched
    ++failed_runs;
    check(n, outcome);
    return sweep_step::next;
  });
  return failed_runs;
}

}  // namespace tsdlx_test
