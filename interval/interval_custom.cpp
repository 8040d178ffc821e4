// Custom intervals: names defined by the data sets that the host system option "INTERVALDS"
// lists. This build reads the option but loads no definitions yet, so no custom name is ever
// found: with the option unset there is nothing to find, and with it set the definitions
// cannot be read. The parser then answers "unknown interval name" (103), and advancing and
// counting a descriptor that claims intcode 65 answer the missing value.
#include "host/services.h"
#include "interval/interval_internal.h"

namespace tsdlx::interval_detail {
namespace {

constexpr char option_name[] = "INTERVALDS";
constexpr std::int32_t option_value_size = 1024;

// True when the host has "INTERVALDS" set.
bool custom_option_set() {
  char value[option_value_size];
  std::int32_t value_length = 0;
  return get_system_option(option_name, value, option_value_size, &value_length) == 0;
}

}  // namespace

std::int32_t custom_interval_lookup(const char* name, std::int32_t length) {
  if (!name || length < 1) return 0;
  if (!custom_option_set()) return 0;
  // The option names definitions, but reading them is not supported in this build.
  return 0;
}

double custom_next(const interval_descriptor*, double, double) { return missing_value(); }

double custom_count(const interval_descriptor*, double, double) { return missing_value(); }

}  // namespace tsdlx::interval_detail
