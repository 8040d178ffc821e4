// Describe variables through the shell, as the host calls it: the member open counts the
// series and the describe entry hands ENGNAM the descriptors it allocated.
#include "module/engine_init.h"
#include "standin/host/driver.h"
#include "tests/member/member_fixture.h"

namespace member_variables_tests {
namespace {

// Starts the engine for each test before its body runs. A failed ASSERT in SetUp skips the body,
// so no test opens a member on an engine that did not initialise. The host handed to the driver is
// not declared here but comes from the base class, which is constructed before the driver.
class shell_describe : public member_test {
 protected:
  void SetUp() override { ASSERT_EQ(engine.initialise(tsdlx::engine_initialise), 0); }
  standin::driver engine{host};
};

TEST_F(shell_describe, data_layout_through_the_describe_entry) {
  write_database("USECON", {
                               {"GDPA", 30, 1171, 1174, {1, 2, 3, 4}, "Gross product"},
                               {"CPI", 30, 1171, 1174, {1, 2, 3, 4}, "Prices"},
                               {"GDPB", 30, 1172, 1173, {5, 6}, "Another product"},
                           });
  // KEEP='GDP*' matches GDPA and GDPB but not CPI, so with DATE in front three variables are
  // expected, the series in database order.
  standin::library* lib = engine.assign("DB", directory.string(), "FREQ=QTR KEEP='GDP*'");
  ASSERT_NE(lib, nullptr);
  auto m = engine.open(lib, "USECON");
  ASSERT_EQ(m->open_status(), 0);
  ASSERT_EQ(m->describe(), tsdlx::status_described);
  const auto& vars = m->variables();
  // Fatal on purpose, because the checks below index vars[0] to vars[2].
  ASSERT_EQ(vars.size(), 3u);
  EXPECT_EQ(vars[0].name, "DATE");
  EXPECT_EQ(vars[0].label, "Date of Observation");
  EXPECT_EQ(vars[1].name, "GDPA");
  EXPECT_EQ(vars[1].label, "Gross product");
  EXPECT_EQ(vars[2].name, "GDPB");
  for (int i = 0; i < 3; ++i) {
    // Numeric variables of 8 bytes sit back to back at offsets 0, 8 and 16, which gives the record
    // length of 24 checked below.
    EXPECT_EQ(vars[i].offset, 8 * i);
    EXPECT_EQ(vars[i].length, 8);
    EXPECT_EQ(vars[i].type, 1);
  }
  EXPECT_EQ(m->record_length(), 24);
  const tsdlx::variable_descriptor* date = m->record_of_member()->descriptors[0];
  // The format name is built from its stored length, so the check does not count on a terminating
  // null.
  EXPECT_EQ(std::string(date->format_name, date->format_name_length), "YYQ");
  EXPECT_EQ(date->format_width, 6);
}

TEST_F(shell_describe, description_layout_through_the_describe_entry) {
  write_database("USECON", {
                               {"GDPA", 30, 1171, 1174, {1, 2, 3, 4}, "Gross product", "BEA"},
                               {"CPI", 30, 1171, 1174, {1, 2, 3, 4}, "Prices", "BLS"},
                           });
  // With no KEEP both series are described, after six descriptive columns and without DATE: 6 + 2
  // = 8 variables.
  standin::library* lib = engine.assign("DB", directory.string(), "OUTSELECT=ON");
  ASSERT_NE(lib, nullptr);
  auto m = engine.open(lib, "USECON");
  ASSERT_EQ(m->open_status(), 0);
  ASSERT_EQ(m->describe(), tsdlx::status_described);
  const auto& vars = m->variables();
  ASSERT_EQ(vars.size(), 8u);
  const char* names[] = {"NAME", "SOURCE", "GEOG1", "GEOG2", "SHORTSRC", "LONGSRC", "GDPA", "CPI"};
  // The two series have length 0 here, so the record length below comes from the first six alone:
  // 10 + 6 + 8 + 8 + 10 + 70 = 112.
  const std::int32_t lengths[] = {10, 6, 8, 8, 10, 70, 0, 0};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(vars[i].name, names[i]);
    EXPECT_EQ(vars[i].length, lengths[i]);
    EXPECT_EQ(vars[i].type, 2);
  }
  EXPECT_EQ(vars[7].label, "Prices");
  EXPECT_EQ(m->record_length(), 112);
  EXPECT_EQ(m->observation_count(), 3);
}

}  // namespace
}  // namespace member_variables_tests
