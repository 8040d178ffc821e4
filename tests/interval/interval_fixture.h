// Shared pieces of the interval tests: a host stand-in made current for the module, civil
// dates from the standard library's calendar (independent of the host's date services), and
// small helpers for descriptors and missing values.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "interval/interval.h"
#include "host/module_state.h"
#include "standin/host/host_standin.h"
#include "tests/support/dates.h"

namespace interval_test {

// Day value of a calendar date (days from 1 January 1960), and the calendar date of one.
inline constexpr auto day_of = &tsdlx_test::host_date;
using tsdlx_test::civil;
using tsdlx_test::civil_of;

inline std::uint64_t bits_of(double v) { return std::bit_cast<std::uint64_t>(v); }
inline bool is_ordinary_missing(double v) { return bits_of(v) == tsdlx::missing_bits_ordinary; }

// A value printed for failure messages: the number, or "." for the ordinary missing value.
inline std::string show(double v) {
  if (is_ordinary_missing(v)) return ".";
  if (tsdlx::is_missing(v)) return std::string(".") + tsdlx::missing_letter(v);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

// Parses a name that must parse.
inline tsdlx::interval_descriptor parsed(const std::string& name) {
  tsdlx::interval_descriptor d{};
  const std::int32_t status = tsdlx::zintparse(name.data(), static_cast<std::int32_t>(name.size()), &d);
  EXPECT_EQ(status, 0) << name;
  return d;
}

// A host stand-in that the module reaches through g_module, for the duration of a test.
class interval_test : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = tsdlx::g_module.host;
    tsdlx::g_module.host = host_.context();
  }
  void TearDown() override {
    EXPECT_TRUE(host_.faults().empty()) << host_.faults().front();
    tsdlx::g_module.host = saved_;
  }
  standin::host host_;
  tsdlx::host_context* saved_ = nullptr;
};

}  // namespace interval_test
