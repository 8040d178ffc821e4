// ENGNAM, description layout (OUTSELECT=ON): the six attribute variables, one zero-length
// variable per series, the heading record and one 112-byte record per series.
#include "member/description_layout.h"
#include "tests/member/member_fixture.h"

namespace member_variables_tests {
namespace {

using description_layout = member_test;

// The record is laid out by field width, not by separators. SOURCE fills its 6 bytes, so GEOG1
// follows it with no blank between. The widths 10, 6, 8, 8, 10 and 70 add up to 112.
const std::string heading = pad("NAME      SOURCEGEOG1   GEOG2   SHORTSRC  LONGSRC", 112);

// GDP has ordinary values and an empty second geography. CPI fills every text field after its name
// to the last character. QTR1 must be left out of a monthly member, and NAME bears the name of one
// of the attribute variables. A monthly member without other filters therefore selects three.
std::vector<series_spec> attribute_series() {
  return {
      {"GDP",
       40,
       11701,
       11702,
       {1, 2},
       "Gross domestic product",
       "BEA",
       "US",
       "",
       "BEA",
       "bureau of economic analysis"},
      {"CPI",
       40,
       11701,
       11702,
       {1, 2},
       std::string(82, 'd'),
       "BLSXYZ",
       "ABCDEFGH",
       "12345678",
       "0123456789",
       std::string(70, 'z')},
      {"QTR1", 30, 1171, 1171, {1}, "Quarterly, another frequency"},
      {"NAME", 40, 11701, 11702, {1, 2}, "A series called NAME", "SRC"},
  };
}

// Takes every byte of the record, so a NUL where a blank belongs makes the comparison fail.
std::string text_of(const std::vector<std::uint8_t>& record) { return std::string(record.begin(), record.end()); }

TEST_F(description_layout, variables_heading_and_series_records) {
  write_database("DESC", attribute_series());
  assign({{"OUTSELECT", "ON"}});
  ASSERT_EQ(library->outselect, 1);
  const std::int32_t nsel = open_and_count("DESC");
  ASSERT_EQ(nsel, 3);
  // One record more than the series, for the heading, and six variables more, for the attributes:
  // 4 records and 9 variables here.
  make_member(40, 11701, 11702, nsel + 1, nsel + 6);

  ASSERT_EQ(run(), 0) << message_text();
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(member->record_length, 112);

  // Each offset is the sum of the lengths before it: GEOG1 starts at 10 + 6 = 16, and LONGSRC at
  // 42 ends the record at 112.
  struct fixed {
    const char* name;
    const char* label;
    std::int32_t length;
    std::int32_t offset;
  };
  const fixed expected[] = {
      {"NAME", "DLXRECORD.VarName", 10, 0},          {"SOURCE", "DLXRECORD.Source", 6, 10},
      {"GEOG1", "DLXRECORD.Geography1", 8, 16},      {"GEOG2", "DLXRECORD.Geography2", 8, 24},
      {"SHORTSRC", "DLXRECORD.ShortSource", 10, 32}, {"LONGSRC", "DLXRECORD.LongSource", 70, 42},
  };
  for (int i = 1; i <= 6; ++i) {
    const fixed& e = expected[i - 1];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(name_of(i), e.name);
    EXPECT_EQ(label_slot(i), pad(e.label, 82));
    EXPECT_EQ(variable(i).label_length, static_cast<std::int16_t>(std::strlen(e.label)));
    EXPECT_EQ(variable(i).length, e.length);
    EXPECT_EQ(variable(i).offset, e.offset);
    EXPECT_EQ(variable(i).type, 2);
    EXPECT_EQ(variable(i).variable_flags, 2);
    EXPECT_EQ(variable(i).number, i);
    EXPECT_EQ(variable(i).series_attribute, 0);
    EXPECT_EQ(std::string(variable(i).format_name, 8), std::string(8, ' '));
    // SHORTSRC is the longest of the six names and just fits the 8 characters of the name list.
    EXPECT_EQ(std::string(name_list[i - 1].name, 8), pad(e.name, 8));
    EXPECT_EQ(name_list[i - 1].type, 2);
    EXPECT_EQ(position(i).offset, e.offset);
    EXPECT_EQ(position(i).length, e.length);
  }
  // The series variables: zero length at offset 0, labelled by the description; a series
  // called NAME is no exception.
  const char* series_names[] = {"GDP", "CPI", "NAME"};
  const std::string series_labels[] = {"Gross domestic product", std::string(82, 'd'), "A series called NAME"};
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(name_of(6 + k), series_names[k - 1]);
    EXPECT_EQ(label_slot(6 + k), pad(series_labels[k - 1], 82));
    // With no length of their own, the series variables add nothing to the record, which stays at
    // 112 bytes however many series are selected.
    EXPECT_EQ(variable(6 + k).length, 0);
    EXPECT_EQ(variable(6 + k).offset, 0);
    EXPECT_EQ(variable(6 + k).type, 2);
    EXPECT_EQ(variable(6 + k).number, 6 + k);
    EXPECT_EQ(position(6 + k).length, 0);
  }

  const auto recs = records();
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(text_of(recs[0]), heading);
  // The long source is stored in upper case, although the database has it in lower case. The
  // descriptions used as labels above keep their case.
  EXPECT_EQ(text_of(recs[1]), pad("GDP", 10) + pad("BEA", 6) + pad("US", 8) + pad("", 8) + pad("BEA", 10) +
                                  pad("BUREAU OF ECONOMIC ANALYSIS", 70));
  // Fields that fill their whole DLX field (no NUL) arrive whole, and no further.
  EXPECT_EQ(text_of(recs[2]),
            pad("CPI", 10) + "BLSXYZ" + "ABCDEFGH" + "12345678" + "0123456789" + std::string(70, 'Z'));
  // Only the name and source are set. The 96 blanks are the other four fields: 8 + 8 + 10 + 70.
  EXPECT_EQ(text_of(recs[3]), pad("NAME", 10) + pad("SRC", 6) + std::string(96, ' '));
}

// KEEP=A* leaves out B1 and DROPSOURCE=S leaves out AZ, so both an include and an exclude filter
// take part. The names from the data layout serve as the expected result for the description
// layout.
TEST_F(description_layout, same_keep_list_gives_the_same_series_as_the_data_layout) {
  std::vector<series_spec> series = {
      {"AX", 40, 11701, 11702, {1, 2}, "first"},
      {"B1", 40, 11701, 11702, {1, 2}, "dropped"},
      {"AY", 40, 11701, 11702, {1, 2}, "second"},
      {"AZ", 40, 11701, 11702, {1, 2}, "third", "S"},
  };
  write_database("KEEP", series);

  assign({{"KEEP", "A*"}, {"DROPSOURCE", "S"}});
  const std::int32_t n = open_and_count("KEEP");
  // In the data layout the series are columns: two monthly observations, and DATE before the n
  // series.
  make_member(40, 11701, 11702, 2, n + 1);
  ASSERT_EQ(run(), 0) << message_text();
  std::vector<std::string> data_names;
  for (int k = 2; k <= n + 1; ++k) data_names.push_back(name_of(k));
  close_member();
  // OUTSELECT belongs to the library state, so changing the layout takes a new assignment, and the
  // old state is freed first.
  tsdlx::ENGDAS(nullptr, library);
  library = nullptr;

  assign({{"KEEP", "A*"}, {"DROPSOURCE", "S"}, {"OUTSELECT", "ON"}});
  ASSERT_EQ(open_and_count("KEEP"), n);
  make_member(40, 11701, 11702, n + 1, n + 6);
  ASSERT_EQ(run(), 0) << message_text();
  std::vector<std::string> description_names;
  const auto recs = records();
  ASSERT_EQ(recs.size(), static_cast<std::size_t>(n + 1));
  // Record 0 is the heading and the first six variables are the attributes, so series k is record
  // k and variable 6 + k.
  for (int k = 1; k <= n; ++k) {
    std::string name = text_of(recs[k]).substr(0, 10);
    // Cuts the padding after the name. For an all-blank field the search gives npos, npos + 1
    // wraps to 0, and the whole text is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    description_names.push_back(name);
    EXPECT_EQ(name_of(6 + k), name);
  }
  // Comparing the lists as they stand checks the order of the series as well as the selection.
  EXPECT_EQ(description_names, data_names);
}

TEST_F(description_layout, more_series_than_counted_are_not_written_past_the_record_area) {
  write_database("DESC", attribute_series());
  assign({{"OUTSELECT", "ON"}});
  ASSERT_EQ(open_and_count("DESC"), 3);
  // Three records are the heading and two series, and eight variables are the six attributes and
  // two series. The database still offers three.
  make_member(40, 11701, 11702, 3, 8);  // room for two series
  ASSERT_EQ(run(), 0) << message_text();
  const auto recs = records();
  ASSERT_EQ(recs.size(), 3u);
  // The last variable is the second selected series. The third, NAME, is dropped without an error.
  EXPECT_EQ(name_of(8), "CPI");
}

TEST_F(description_layout, no_selected_series) {
  write_database("DESC", attribute_series());
  assign({{"OUTSELECT", "ON"}, {"KEEP", "NOSUCH"}});
  ASSERT_EQ(open_and_count("DESC"), 0);
  // Room for the heading and one series, although none was counted, so that the scan itself has to
  // report the empty selection.
  make_member(40, 11701, 11702, 2, 7);
  EXPECT_EQ(run(), tsdlx::status_no_series);
  EXPECT_EQ(messages(), std::vector<int>{41});
}

TEST_F(description_layout, out_of_memory_at_every_allocation) {
  write_database("DESC", attribute_series());
  assign({{"OUTSELECT", "ON"}});
  std::vector<std::pair<std::int32_t, std::vector<int>>> outcomes;
  for (std::uint64_t n = 1; n < 50; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(open_and_count("DESC"), 3);
    make_member(40, 11701, 11702, 4, 9);
    host.clear_messages();
    host.clear_log();
    // Armed only after the open and the member set-up, so the count starts with the first
    // allocation of run().
    host.pools().fail_at(n);
    const std::int32_t status = run();
    host.pools().clear_failures();
    outcomes.emplace_back(status, messages());
    EXPECT_TRUE(host.faults().empty()) << host.faults().front();
    EXPECT_EQ(host.work_pool()->live_count(), 0u);
    EXPECT_EQ(host.task_pool()->live_count(), 0u);
    if (status == 0) {
      EXPECT_EQ(records().size(), 4u);
      close_member();
      break;
    }
    // A memory failure without an engine message must at least have reached the host's log, or the
    // user would get no explanation at all.
    if (status == tsdlx::status_no_memory && messages().empty()) {
      EXPECT_TRUE(host.log_contains("Memory could not be obtained"));
    }
    close_member();
  }
  ASSERT_FALSE(outcomes.empty());
  // The last run succeeded, so every allocation the layout makes has been refused once.
  EXPECT_EQ(outcomes.back().first, 0);
  std::vector<std::vector<int>> no_memory;
  bool copy_failure_reported = false;
  for (const auto& o : outcomes) {
    // Every failure is an error code the host sees as one: memory, or an engine error.
    EXPECT_TRUE(o.first == 0 || o.first == tsdlx::status_no_memory || o.first == tsdlx::status_engine_message)
        << o.first;
    // The successful run and the engine errors carry no memory message to collect.
    if (o.first != tsdlx::status_no_memory) continue;
    if (o.second.empty())
      copy_failure_reported = true;  // the copy's work area, reported by the host's memory message
    else
      no_memory.push_back(o.second);
  }
  // The order is that of the allocations: names, labels, then the block behind message 80, which
  // comes first in the data layout. The exact comparison also requires that each is reported once.
  EXPECT_EQ(no_memory, (std::vector<std::vector<int>>{{120}, {121}, {80}}));
  // The copy into the observation file does not report success when its work area is lost.
  EXPECT_TRUE(copy_failure_reported);
}

}  // namespace
}  // namespace member_variables_tests
