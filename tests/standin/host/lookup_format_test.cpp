// The host stand-in's display formats, as ENGNAM asks for them.
#include <gtest/gtest.h>

#include <string>

#include "host/services.h"
#include "standin/host/host_standin.h"

namespace standin_host_tests {
namespace {

TEST(lookup_format, answers_handle_width_and_decimals_of_known_formats) {
  standin::host host;
  // g_module is global while the host is local, so each test installs its own host before the
  // first lookup.
  tsdlx::g_module.host = host.context();
  struct known {
    std::string name;
    std::int32_t width;
  };
  // The last row gives lower case and two trailing blanks, counted in its length of 6, and still
  // answers as DATE with width 7.
  const known cases[] = {{"YEAR", 4}, {"YYQ", 6}, {"MONYY", 5}, {"DATE", 7}, {"WEEKDATE", 29}, {"date  ", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* handle = nullptr;
    // No row expects -1, so a value left unwritten fails the checks, the 0 decimals included.
    std::int32_t width = -1, decimals = -1;
    EXPECT_EQ(tsdlx::lookup_format(c.name.data(), static_cast<std::int32_t>(c.name.size()), &handle, &width, &decimals),
              0);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(decimals, 0);
  }
  void* year = nullptr;
  void* again = nullptr;
  std::int32_t w = 0, d = 0;
  tsdlx::lookup_format("YEAR", 4, &year, &w, &d);
  tsdlx::lookup_format("YEARXX", 4, &again, &w, &d);  // only the counted characters count
  EXPECT_EQ(year, again);
  EXPECT_TRUE(host.faults().empty());
}

TEST(lookup_format, unknown_names_and_bad_arguments_answer_nonzero) {
  standin::host host;
  tsdlx::g_module.host = host.context();
  // Non-null at first, so the null check after the unknown name shows that the failed lookup
  // cleared it.
  void* handle = reinterpret_cast<void*>(1);
  std::int32_t width = 0, decimals = 0;
  EXPECT_NE(tsdlx::lookup_format("NOSUCHFMT", 9, &handle, &width, &decimals), 0);
  EXPECT_EQ(handle, nullptr);
  // Each of these calls breaks one argument: no characters, no name, a negative length, nowhere to
  // put the handle.
  EXPECT_NE(tsdlx::lookup_format("", 0, &handle, &width, &decimals), 0);
  EXPECT_NE(tsdlx::lookup_format(nullptr, 4, &handle, &width, &decimals), 0);
  EXPECT_NE(tsdlx::lookup_format("DATE", -1, &handle, &width, &decimals), 0);
  EXPECT_NE(tsdlx::lookup_format("DATE", 4, nullptr, &width, &decimals), 0);
}

}  // namespace
}  // namespace standin_host_tests
