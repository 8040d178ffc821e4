// ENGNAM, data layout: DATE and one numeric variable per selected series, and the observation
// file built from their columns.
#include "tests/member/member_fixture.h"

namespace member_variables_tests {
namespace {

using data_layout = member_test;

// Consecutive values make every observation recognisable by its position, so a column shifted by
// one record shows up as a wrong number. A count of zero gives an empty list.
std::vector<double> counting(int n, double from = 1.0) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(from + i);
  return v;
}

TEST_F(data_layout, monthly_member_describes_date_and_series_and_fills_the_records) {
  // Exactly as long as the label slot, so this label has to arrive whole, with no padding behind
  // it.
  const std::string long_label(82, 'L');
  std::vector<double> beta = counting(7, 100.0);
  // The third value of a series that starts in April belongs to June, so June must come out as
  // missing although the series has an entry there.
  beta[2] = 1.0e9;  // the API's missing mark
  // Monthly periods are written as years since 1900 followed by the month, so 11701 is January
  // 2017. The last field, 7 and -3, is the attribute expected again in the variable descriptors.
  write_database("MONTHLY", {
                                {"ALPHA", 40, 11701, 11712, counting(12), "Alpha series", {}, {}, {}, {}, {}, 7},
                                {"BETA567890", 40, 11704, 11710, beta, long_label, {}, {}, {}, {}, {}, -3},
                            });
  assign();
  ASSERT_EQ(open_and_count("MONTHLY"), 2);
  // The arguments are frequency, first and last period, observations and variables. Three
  // variables are DATE and the two series; the tests further down pass a wrong count here on
  // purpose.
  make_member(40, 11701, 11712, 12, 3);

  ASSERT_EQ(run(), 0) << message_text();
  EXPECT_TRUE(messages().empty());
  // Three numeric variables of 8 bytes each.
  EXPECT_EQ(member->record_length, 24);

  // DATE.
  const tsdlx::variable_descriptor& date = variable(1);
  EXPECT_EQ(name_of(1), "DATE");
  EXPECT_EQ(std::string(date.name, 10), pad("DATE", 10));
  // The length counts the text alone, while the slot checked next is blank-padded to 82.
  EXPECT_EQ(date.label_length, 19);
  EXPECT_EQ(label_slot(1), pad("Date of Observation", 82));
  EXPECT_EQ(date.length, 8);
  EXPECT_EQ(date.type, 1);
  EXPECT_EQ(date.offset, 0);
  EXPECT_EQ(date.number, 1);
  EXPECT_EQ(date.series_attribute, 0);
  EXPECT_EQ(date.variable_flags, 15);
  EXPECT_EQ(std::string(date.format_name, 8), "MONYY   ");
  EXPECT_EQ(date.format_name_length, 5);
  EXPECT_EQ(date.format_width, 7);
  // DATE carries a resolved format. The series below must have a null handle and a blank format
  // name instead.
  EXPECT_NE(date.format_handle, nullptr);
  EXPECT_EQ(std::string(date.informat_name, 8), std::string(8, ' '));

  // The two series: names and labels blank-padded, offsets 8 x (k - 1), attributes.
  EXPECT_EQ(name_of(2), "ALPHA");
  EXPECT_EQ(std::string(variable(2).name, 10), pad("ALPHA", 10));
  EXPECT_EQ(label_slot(2), pad("Alpha series", 82));
  EXPECT_EQ(variable(2).label_length, 12);
  EXPECT_EQ(name_of(3), "BETA567890");
  EXPECT_EQ(variable(3).label_length, 82);
  EXPECT_EQ(label_slot(3), long_label);
  for (int k = 2; k <= 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(variable(k).length, 8);
    EXPECT_EQ(variable(k).type, 1);
    // Variables are numbered from 1, with DATE at offset 0, so the first series is number 2 at
    // offset 8 and the second is number 3 at offset 16.
    EXPECT_EQ(variable(k).offset, 8 * (k - 1));
    EXPECT_EQ(variable(k).number, k);
    EXPECT_EQ(variable(k).variable_flags, 0);
    EXPECT_EQ(variable(k).format_name_length, 0);
    EXPECT_EQ(variable(k).format_handle, nullptr);
    EXPECT_EQ(std::string(variable(k).format_name, 8), std::string(8, ' '));
    EXPECT_EQ(std::string(variable(k).informat_name, 8), std::string(8, ' '));
  }
  EXPECT_EQ(variable(2).series_attribute, 7);
  EXPECT_EQ(variable(3).series_attribute, -3);

  // Name list and position list.
  const char* expected_names[] = {"DATE    ", "ALPHA   ", "BETA5678"};
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    // This list is indexed from 0, unlike the variables and positions, and holds 8 characters per
    // name. BETA567890 is therefore cut to BETA5678 here, while its descriptor keeps all ten
    // characters.
    EXPECT_EQ(std::string(name_list[k - 1].name, 8), expected_names[k - 1]);
    EXPECT_EQ(name_list[k - 1].type, 1);
    EXPECT_EQ(position(k).offset, 8 * (k - 1));
    EXPECT_EQ(position(k).length, 8);
  }

  // Twelve records: the first of each month, ALPHA 1..12, BETA from April to October.
  const auto recs = records();
  // Fatal, because the loop below indexes twelve records without checking.
  ASSERT_EQ(recs.size(), 12u);
  for (int m = 0; m < 12; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(value_at(recs[m], 0), day_of(2017, m + 1, 1));
    EXPECT_EQ(value_at(recs[m], 1), m + 1.0);
    const double b = value_at(recs[m], 2);
    // BETA has no data before April (m = 3) or after October (m = 9), and June (m = 5) holds the
    // missing mark. Elsewhere the value follows the position in the series: July is m = 6, so 103.
    if (m < 3 || m > 9 || m == 5)
      EXPECT_TRUE(is_missing(b)) << b;
    else
      EXPECT_EQ(b, 100.0 + (m - 3));
  }
  // First, second and last record dates are kept in the state, and must match what the records
  // themselves contain.
  EXPECT_EQ(member->state->first_date_value, day_of(2017, 1, 1));
  EXPECT_EQ(member->state->second_date_value, day_of(2017, 2, 1));
  EXPECT_EQ(member->state->last_date_value, day_of(2017, 12, 1));
}

// One row per frequency. The list of expected dates also supplies the number of observations, so
// the two cannot disagree.
struct frequency_case {
  const char* title = "";
  std::int32_t frequency = 0;
  std::int32_t first = 0;
  std::int32_t last = 0;
  const char* format = "";
  std::int16_t width = 0;
  std::vector<double> dates = {};
};

TEST_F(data_layout, date_format_and_values_follow_the_frequency) {
  // Period codes change shape with the frequency: 117 is the year 2017, 1171 its first quarter and
  // 11711 its November. The monthly row crosses a year end, and the weekday row runs from Thursday
  // to Tuesday, so it must skip the 7th and 8th of January.
  const std::vector<frequency_case> cases = {
      {.title = "annual",
       .frequency = 10,
       .first = 117,
       .last = 119,
       .format = "YEAR",
       .width = 4,
       .dates = {day_of(2017, 1, 1), day_of(2018, 1, 1), day_of(2019, 1, 1)}},
      {.title = "quarterly",
       .frequency = 30,
       .first = 1171,
       .last = 1174,
       .format = "YYQ",
       .width = 6,
       .dates = {day_of(2017, 1, 1), day_of(2017, 4, 1), day_of(2017, 7, 1), day_of(2017, 10, 1)}},
      {.title = "monthly",
       .frequency = 40,
       .first = 11711,
       .last = 11802,
       .format = "MONYY",
       .width = 7,
       .dates = {day_of(2017, 11, 1), day_of(2017, 12, 1), day_of(2018, 1, 1), day_of(2018, 2, 1)}},
      {.title = "weekly from Monday",
       .frequency = 51,
       .first = ymd(2017, 1, 2),
       .last = ymd(2017, 1, 16),
       .format = "DATE",
       .width = 9,
       .dates = {day_of(2017, 1, 2), day_of(2017, 1, 9), day_of(2017, 1, 16)}},
      {.title = "weekdays",
       .frequency = 60,
       .first = ymd(2017, 1, 5),
       .last = ymd(2017, 1, 10),
       .format = "DATE",
       .width = 9,
       .dates = {day_of(2017, 1, 5), day_of(2017, 1, 6), day_of(2017, 1, 9), day_of(2017, 1, 10)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const auto n = static_cast<std::int32_t>(c.dates.size());
    // Checks the row against the library's own period count first, so a slip in the table is not
    // taken for a fault in the layout.
    ASSERT_EQ(GetObsNum(c.first, c.last, c.frequency), n);
    // Gives F10, F30 and so on, one database for each frequency.
    const std::string db = std::string(1, 'F').append(std::to_string(c.frequency));
    write_database(db, {{"S", c.frequency, c.first, c.last, counting(n, 10.0)}});
    assign();
    ASSERT_EQ(open_and_count(db), 1);
    make_member(c.frequency, c.first, c.last, n, 2);
    ASSERT_EQ(run(), 0) << message_text();

    EXPECT_EQ(member->record_length, 16);
    const std::string format = c.format;
    EXPECT_EQ(std::string(variable(1).format_name, 8), pad(format, 8));
    EXPECT_EQ(variable(1).format_name_length, static_cast<std::int16_t>(format.size()));
    EXPECT_EQ(variable(1).format_width, c.width);
    EXPECT_NE(variable(1).format_handle, nullptr);
    const auto recs = records();
    ASSERT_EQ(recs.size(), c.dates.size());
    for (std::size_t i = 0; i < recs.size(); ++i) {
      EXPECT_EQ(value_at(recs[i], 0), c.dates[i]) << i;
      EXPECT_EQ(value_at(recs[i], 1), 10.0 + static_cast<double>(i)) << i;
    }
    // The member and the library state are released on every turn, because the next one assigns a
    // new library. The pointer is cleared since the state it referred to is gone.
    close_member();
    tsdlx::ENGDAS(nullptr, library);
    library = nullptr;
  }
}

// The variables are found by a scan of their own, which has to agree with the count made at the
// open. X1 fails the name pattern; GQ matches it but is quarterly, so three of the five series
// remain.
TEST_F(data_layout, filter_selects_the_same_series_in_the_same_order_as_the_member_open) {
  write_database("MIXED", {
                              {"G1", 40, 11701, 11703, counting(3, 1.0)},
                              {"X1", 40, 11701, 11703, counting(3, 10.0)},
                              {"G2", 40, 11701, 11703, counting(3, 20.0)},
                              {"GQ", 30, 1171, 1171, counting(1, 30.0)},  // another frequency
                              {"G3", 40, 11702, 11703, counting(2, 40.0)},
                          });
  assign({{"KEEP", "G*"}});
  ASSERT_EQ(open_and_count("MIXED"), 3);
  make_member(40, 11701, 11703, 3, 4);
  ASSERT_EQ(run(), 0) << message_text();
  EXPECT_EQ(name_of(2), "G1");
  EXPECT_EQ(name_of(3), "G2");
  EXPECT_EQ(name_of(4), "G3");
  const auto recs = records();
  ASSERT_EQ(recs.size(), 3u);
  // The second series column must be G2. The values of X1 start at 10, so a series that slipped
  // through the filter would show here.
  EXPECT_EQ(value_at(recs[0], 2), 20.0);
  // G3 starts in February, which leaves January missing and puts its second value, 41, in March.
  EXPECT_TRUE(is_missing(value_at(recs[0], 3)));
  EXPECT_EQ(value_at(recs[2], 3), 41.0);
}

TEST_F(data_layout, scan_never_defines_more_variables_than_counted) {
  write_database("TWO", {{"A", 40, 11701, 11702, counting(2)}, {"B", 40, 11701, 11702, counting(2, 5.0)}});
  assign();
  ASSERT_EQ(open_and_count("TWO"), 2);
  make_member(40, 11701, 11702, 2, 2);  // room for DATE and one series only
  ASSERT_EQ(run(), 0) << message_text();
  // DATE and A fill the two variables that were counted, so B is left out although the filter
  // accepts it. Defining it as well would go past the space made for the member.
  EXPECT_EQ(member->record_length, 16);
  EXPECT_EQ(name_of(2), "A");
  const auto recs = records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(value_at(recs[1], 1), 2.0);
}

TEST_F(data_layout, fewer_series_than_counted_fails_instead_of_leaving_empty_variables) {
  write_database("TWO", {{"A", 40, 11701, 11702, counting(2)}, {"B", 40, 11701, 11702, counting(2, 5.0)}});
  assign();
  ASSERT_EQ(open_and_count("TWO"), 2);
  // DATE and three series, while the database holds two. The scan runs out before the last
  // variable is filled, and the call must report that instead of succeeding.
  make_member(40, 11701, 11702, 2, 4);  // one variable more than the database can give
  EXPECT_EQ(run(), tsdlx::status_no_series);
  EXPECT_EQ(messages(), std::vector<int>{41});
}

TEST_F(data_layout, no_selected_series_ends_the_search_with_the_dlx_result_message) {
  write_database("ONE", {{"A", 40, 11701, 11702, counting(2)}});
  assign({{"KEEP", "NOSUCH"}});
  ASSERT_EQ(open_and_count("ONE"), 0);
  // The member is built by hand with room for one series, so the scan really has to look for one
  // although the count was 0.
  make_member(40, 11701, 11702, 2, 2);
  EXPECT_EQ(run(), tsdlx::status_no_series);
  EXPECT_EQ(messages(), std::vector<int>{41});  // DLXGetNextVar answered 2 at the end
}

TEST_F(data_layout, column_failure_ends_with_the_loader_text_and_frees_the_column_buffer) {
  write_database("ONE", {{"A", 40, 11701, 11702, counting(2)}});
  assign();
  ASSERT_EQ(open_and_count("ONE"), 1);
  // The database itself is valid and its series is found, so the failure comes later, when the
  // first period is converted for the column.
  make_member(40, 5, 11702, 2, 2);  // 5 is not a monthly period
  EXPECT_EQ(run(), tsdlx::status_engine_message);
  EXPECT_EQ(message_text(), "Error in ConvertDlxDate routine");
  // One more than the 31 characters of the text.
  EXPECT_EQ(member->message_length, 32);
  // The order matters: 140 comes from the failed date conversion, and 41 follows it.
  EXPECT_EQ(messages(), (std::vector<int>{140, 41}));
  // TearDown checks that the work pool holds no block.
}

TEST_F(data_layout, weekday_member_ending_on_saturday_loses_one_observation) {
  write_database("DAILY", {{"D", 60, ymd(2017, 1, 2), ymd(2017, 1, 6), counting(5)}});
  assign();
  ASSERT_EQ(open_and_count("DAILY"), 1);
  // Monday 2 January to Saturday 7 January 2017, entered as six observations, although a weekday
  // series has five in that span.
  make_member(60, ymd(2017, 1, 2), ymd(2017, 1, 7), 6, 2);
  // These two dates are set by hand, before the run, so that the member ends on a Saturday in its
  // calendar dates as well as in its periods.
  member->state->first_date = day_of(2017, 1, 2);
  member->state->last_date = day_of(2017, 1, 7);
  ASSERT_EQ(run(), 0) << message_text();
  // The run itself lowers the count from 6 to 5, and the records and the last date value, Friday
  // the 6th, must follow it.
  EXPECT_EQ(member->nobs, 5);
  const auto recs = records();
  ASSERT_EQ(recs.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(value_at(recs[i], 0), day_of(2017, 1, 2 + i)) << i;
    EXPECT_EQ(value_at(recs[i], 1), 1.0 + i) << i;
  }
  EXPECT_EQ(member->state->last_date_value, day_of(2017, 1, 6));
}

// Fails the n-th allocation for n = 1, 2, ... until ENGNAM succeeds: each failure ends with
// the status and message of the step that lost its memory, and leaves no block behind.
TEST_F(data_layout, out_of_memory_at_every_allocation) {
  write_database("TWO", {{"A", 40, 11701, 11703, counting(3)}, {"B", 40, 11701, 11703, counting(3, 5.0)}});
  assign();
  std::vector<std::pair<std::int32_t, std::vector<int>>> outcomes;
  // The bound only stops the loop if success never comes; the check on the last outcome below
  // catches that case.
  for (std::uint64_t n = 1; n < 50; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(open_and_count("TWO"), 2);
    make_member(40, 11701, 11703, 3, 3);
    // Cleared after the open, so the recorded outcome holds nothing but the messages of this run.
    host.clear_messages();
    host.clear_log();
    // Armed after the member has been built, so that n counts the allocations of the run and not
    // those of the setup.
    host.pools().fail_at(n);
    const std::int32_t status = run();
    // Read before the failures are cleared. It separates an injected failure from one the run
    // produced by itself, which the check further down rejects.
    const bool injected = host.pools().injected_failures() > 0;
    host.pools().clear_failures();
    outcomes.emplace_back(status, messages());
    EXPECT_TRUE(host.faults().empty()) << host.faults().front();
    // Holds for the successful run as well: work and task memory must be back in their pools
    // before the member is closed.
    EXPECT_EQ(host.work_pool()->live_count(), 0u);
    EXPECT_EQ(host.task_pool()->live_count(), 0u);
    if (status == 0) {
      EXPECT_EQ(records().size(), 3u);
      close_member();
      break;
    }
    EXPECT_TRUE(injected);
    close_member();
  }
  ASSERT_FALSE(outcomes.empty());
  EXPECT_EQ(outcomes.back().first, 0);
  // The first three allocations are ENGNAM's own: column buffer, name block, label block.
  ASSERT_GE(outcomes.size(), 4u);
  // Outcome n - 1 belongs to the n-th allocation, so the order of these three checks fixes the
  // order in which ENGNAM allocates. Adding or moving an allocation there means changing these
  // lines.
  EXPECT_EQ(outcomes[0], (std::pair<std::int32_t, std::vector<int>>{tsdlx::status_no_memory, {80}}));
  EXPECT_EQ(outcomes[1], (std::pair<std::int32_t, std::vector<int>>{tsdlx::status_no_memory, {120}}));
  EXPECT_EQ(outcomes[2], (std::pair<std::int32_t, std::vector<int>>{tsdlx::status_no_memory, {121}}));
  // Every later failure belongs to the loader or the transposition, which report it to the
  // host themselves, and ENGNAM passes on their answer.
  for (std::size_t i = 3; i + 1 < outcomes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(outcomes[i].first == tsdlx::status_no_memory || outcomes[i].first == 3) << outcomes[i].first;
    EXPECT_TRUE(outcomes[i].second.empty());
  }
}

}  // namespace
}  // namespace member_variables_tests
