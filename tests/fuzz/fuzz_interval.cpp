// libFuzzer target over the interval library: the input's text is an interval name, parsed by
// zintparse; a name that parses is advanced (zintnx2) and counted (zintck2) from a few dates
// and by a few increments, some of them taken from the input. Every answer is a number or the
// missing value; advancing and counting back must agree with each other.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "interval/interval.h"
#include "host/module_state.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static standin::host* h = [] {
    auto* host = new standin::host();
    tsdlx::g_module.host = host->context();
    return host;
  }();
  if (size > 64) return 0;  // names are short; longer texts only slow the search down
  tsdlx::interval_descriptor interval{};
  const std::int32_t parsed =
      tsdlx::zintparse(reinterpret_cast<const char*>(data), static_cast<std::int32_t>(size), &interval);
  fuzz::check_faults(*h);
  if (parsed != tsdlx::zint_ok) return 0;

  // A date from the input's last bytes, kept where doubles still count single seconds (the
  // second, minute and hour intervals have no range of their own).
  double extra = 0;
  if (size >= 8) std::memcpy(&extra, data + size - 8, 8);
  if (!(std::fabs(extra) < 1e12)) extra = 12345;
  const double dates[] = {0, -21914, 14610, 14624.5, 2936549, -138061, 6589335, extra};
  const double increments[] = {0, 1, -1, 7, -53, 1000, std::trunc(std::fmod(extra, 1e6))};
  for (double date : dates) {
    for (double by : increments) {
      const double next = tsdlx::zintnx2(&interval, date, by);
      if (std::isinf(next)) fuzz::finding("zintnx2 answered an infinity");
      const double start = tsdlx::zintnx2(&interval, date, 0);
      if (std::isnan(next) || std::isnan(start)) continue;
      // From the start of the interval that holds the date, `by` intervals reach `next`.
      const double counted = tsdlx::zintck2(&interval, start, next);
      if (!std::isnan(counted) && std::fabs(by) < 1e6 && counted != std::trunc(by))
        fuzz::finding("zintck2 counts " + std::to_string(counted) + " from " + std::to_string(start) + " to " +
                      std::to_string(next) + ", which zintnx2 reached from " + std::to_string(date) + " by " +
                      std::to_string(by));
    }
  }
  fuzz::check_faults(*h);
  h->clear_log();  // the host lives for the whole run: what one input logs must not pile up
  h->clear_messages();
  return 0;
}
