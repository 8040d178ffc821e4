// What the engine's fuzz targets share: a finding is printed and ends the process with abort(),
// which libFuzzer records with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "standin/host/host_standin.h"
#include "standin/host/utility_files.h"

namespace fuzz {

[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::abort();
}

// The host's contract faults are findings.
inline void check_faults(standin::host& h) {
  if (!h.faults().empty()) finding("host fault: " + h.faults().front());
}

// Counts of a host that must come back to what they were.
struct host_counts {
  std::size_t pools = 0, blocks = 0, open_files = 0;
  static host_counts of(standin::host& h) {
    return {h.pools().live_pool_count(), h.pools().live_block_count(),
            h.family_state<standin::utility_files>().open_count()};
  }
  void expect_again(standin::host& h, const char* when) const {
    const host_counts now = of(h);
    if (now.pools != pools || now.blocks != blocks || now.open_files != open_files)
      finding(std::string(when) + ": pools " + std::to_string(now.pools) + "/" + std::to_string(pools) + ", blocks " +
              std::to_string(now.blocks) + "/" + std::to_string(blocks) + ", open files " +
              std::to_string(now.open_files) + "/" + std::to_string(open_files));
  }
};

}  // namespace fuzz
