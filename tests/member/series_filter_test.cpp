// The series filter and its wildcard match, with hand-built series records and library states.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dlx/dlxapi.h"
#include "host/services.h"
#include "engine/library_state.h"
#include "member/series_filter.h"
#include "standin/host/host_standin.h"

namespace member_filter_tests {
namespace {

using tsdlx::library_state;
using tsdlx::pattern_match;
using tsdlx::series_filter;

// Copies a text into a record field without a NUL when it fills the field.
template <std::size_t N>
void put(char (&field)[N], const std::string& text) {
  ASSERT_LE(text.size(), N);
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size());
}

struct series {
  std::string name;
  std::int32_t frequency = 40;
  std::string source = "";
  std::string long_source = "";
  std::string group = "";
};

DLXRECORD record_of(const series& s) {
  DLXRECORD r{};
  put(r.VarName, s.name);
  put(r.Source, s.source);
  put(r.LongSource, s.long_source);
  put(r.Group, s.group);
  r.Frequency = s.frequency;
  return r;
}

class series_filter_test : public ::testing::Test {
 protected:
  series_filter_test() { tsdlx::g_module.host = host.context(); }
  void TearDown() override { EXPECT_TRUE(host.faults().empty()); }

  // Lists live in this fixture, not in a pool: the filter only reads and trims them.
  void keep(int index, const std::string& text) {
    texts.push_back(std::make_unique<std::string>(text));
    state.keep_list[index] = texts.back()->data();
    state.keep_length[index] = static_cast<std::int32_t>(text.size());
  }
  void drop(int index, const std::string& text) {
    texts.push_back(std::make_unique<std::string>(text));
    state.drop_list[index] = texts.back()->data();
    state.drop_length[index] = static_cast<std::int32_t>(text.size());
  }
  bool passes(const series& s) {
    DLXRECORD r = record_of(s);
    return series_filter(&r, &state) != 0;
  }
  // The names among `all` that pass, in order.
  std::vector<std::string> selected(const std::vector<series>& all) {
    std::vector<std::string> out;
    for (const auto& s : all)
      if (passes(s)) out.push_back(s.name);
    return out;
  }
  std::vector<int> messages() const { return host.message_numbers(736); }

  standin::host host;
  library_state state{};
  std::vector<std::unique_ptr<std::string>> texts;
};

using names = std::vector<std::string>;

TEST(pattern_match_table, wildcards) {
  struct {
    const char* text;
    const char* pattern;
    int expected;
  } cases[] = {
      {"GDP", "GDP*", 1},
      {"GDPQ", "GDP*", 1},
      {"XGDP", "GDP*", 0},
      {"ABC", "A?C", 1},
      {"AC", "A?C", 0},
      {"X1", "X#", 1},
      {"XA", "X#", 0},
      {"X12", "X#", 0},
      {"", "", 1},
      {"A", "", 0},
      {"", "*", 1},
      {"", "?", 0},
      {"", "#", 0},
      {"ABC", "*", 1},
      {"ABC", "*C", 1},
      {"ABC", "*B", 0},
      {"ABCBC", "A*BC", 1},
      {"ABCBD", "A*BC", 0},
      {"A9Z", "?#?", 1},
      {"AAZ", "?#?", 0},
      {"MISSISSIPPI", "M*SS*PI", 1},
      {"MISSISSIPPI", "M*S*S*S*S*I", 1},
      {"MISSISSIPPI", "M*X*", 0},
      {"abc", "ABC", 0},
      {"A*C", "A*C", 1},
      {"GDP", "GDP**", 1},
      {"GDP", "**", 1},
      {"ABC", "ABC", 1},
      {"ABC", "ABCD", 0},
      {"ABCD", "ABC", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pattern_match(c.text, c.pattern, 0, 0), c.expected) << c.text << " ~ " << c.pattern;
  }
  EXPECT_EQ(pattern_match("XXGDP", "GDP", 2, 0), 1);
  EXPECT_EQ(pattern_match("GDP", "**GDP", 0, 1), 1);
}

TEST(pattern_match_table, many_stars_stay_fast) {
  const std::string text(70, 'A');
  const std::string pattern = "*A*A*A*A*A*A*A*A*A*A*A*A*A*A*B";
  EXPECT_EQ(pattern_match(text.c_str(), pattern.c_str(), 0, 0), 0);
}

TEST_F(series_filter_test, keep_and_drop_by_pattern) {
  const std::vector<series> all = {{"GDP"}, {"GDPQ"}, {"XGDP"}, {"ABC"}, {"AC"}, {"X1"}, {"XA"}};
  struct {
    bool keep;
    const char* list;
    names expected;
  } cases[] = {
      {true, "GDP*", {"GDP", "GDPQ"}},
      {true, "A?C", {"ABC"}},
      {true, "X#", {"X1"}},
      {false, "GDP*", {"XGDP", "ABC", "AC", "X1", "XA"}},
      {true, "A,B", {}},
      {true, "GDP,AC", {"GDP", "AC"}},
      {false, "GDP,AC,X*", {"GDPQ", "ABC"}},
      {true, ",GDP", {"GDP"}},
  };
  for (const auto& c : cases) {
    state = {};
    state.force_frequency = 1;
    if (c.keep)
      keep(0, c.list);
    else
      drop(0, c.list);
    EXPECT_EQ(selected(all), c.expected) << (c.keep ? "keep " : "drop ") << c.list;
  }
}

TEST_F(series_filter_test, keep_list_with_a_trailing_comma_rejects_the_rest_at_once) {
  state.force_frequency = 1;
  keep(0, "A,");
  keep(2, "S1");  // would select every series of source S1 by the replacement rule
  EXPECT_EQ(selected({{"A", 40, "S9"}, {"B", 40, "S1"}}), names{});  // A's source decides, B is rejected at once
  state = {};
  state.force_frequency = 1;
  keep(0, "A");
  keep(2, "S1");
  EXPECT_EQ(selected({{"A", 40, "S9"}, {"B", 40, "S1"}}), names{"B"});  // the source decides
}

TEST_F(series_filter_test, drop_list_with_an_empty_item_skips_the_later_attributes) {
  state.force_frequency = 1;
  drop(0, "A,,B");
  keep(2, "ZZ");
  // C: A does not match (kept, not settled), then the empty item: the source list is skipped.
  // A: matches, dropped (settled), then the source list decides: ZZ is not S1.
  EXPECT_EQ(selected({{"C", 40, "S1"}, {"A", 40, "S1"}, {"A", 40, "ZZ"}}), (names{"C", "A"}));
}

TEST_F(series_filter_test, first_item_width_cuts_the_first_item_before_a_comma) {
  state.force_frequency = 1;
  keep(0, "ABCDEFGHI,X");
  EXPECT_EQ(selected({{"ABCDEFGHI"}, {"X"}, {"ABCDEFGH"}}), (names{"ABCDEFGHI", "X"}));
  state = {};
  state.force_frequency = 1;
  keep(0, "ABCDEFGHIJK*,X");  // the first item is cut to ten characters: ABCDEFGHIJ
  EXPECT_EQ(selected({{"ABCDEFGHIJ"}, {"ABCDEFGHIK"}}), (names{"ABCDEFGHIJ"}));
  state = {};
  state.force_frequency = 1;
  keep(0, "ABCDEFGHIJK*");  // no comma: the whole list is the item
  EXPECT_EQ(selected({{"ABCDEFGHIJ"}}), names{});
}

TEST_F(series_filter_test, items_over_32_characters_are_cut_with_message_430) {
  state.force_frequency = 1;
  const std::string item40(40, 'L');
  keep(6, "X," + item40);
  EXPECT_TRUE(passes({"A", 40, "", std::string(32, 'L')}));
  EXPECT_EQ(state.item_cut, 1);
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].number, 430);
  EXPECT_EQ(host.messages()[0].args, std::vector<std::string>{std::string(32, 'L')});

  host.clear_messages();
  state.item_cut = 0;
  state.item_cut_noted = 1;
  EXPECT_FALSE(passes({"B", 40, "", "Y"}));
  EXPECT_EQ(state.item_cut, 1);
  EXPECT_TRUE(host.messages().empty());
}

TEST_F(series_filter_test, the_attribute_examined_last_decides) {
  state.force_frequency = 1;
  keep(0, "GDP*");
  keep(2, "IMF");
  EXPECT_EQ(selected({{"GDP", 40, "IMF"}, {"CPI", 40, "IMF"}, {"GDPQ", 40, "OECD"}}), (names{"GDP", "CPI"}));
}

TEST_F(series_filter_test, keep_lengths_are_trimmed_and_stay_trimmed) {
  state.force_frequency = 1;
  keep(0, "GDP,CPI ");
  EXPECT_EQ(selected({{"GDP"}, {"CPI"}, {"X"}}), (names{"GDP", "CPI"}));
  EXPECT_EQ(state.keep_length[0], 7);
}

TEST_F(series_filter_test, keep_list_of_blanks_rejects_empty_fields_for_every_series) {
  state.force_frequency = 1;
  keep(1, "   ");
  EXPECT_EQ(selected({{"E1", 40, "", "", ""}, {"G1", 40, "", "", "AB"}, {"E2", 40, "", "", ""}}), (names{"G1"}));
  EXPECT_EQ(selected({{"E3", 40, "", "", ""}}), names{});  // still examined on later calls
}

TEST_F(series_filter_test, a_source_filling_its_field_is_read_no_further) {
  state.force_frequency = 1;
  const series full{"A", 40, "ABCDEF"};
  struct {
    const char* list;
    bool passes;
  } cases[] = {{"ABCDEF", true}, {"ABCDEF*", true}, {"ABCDEF?*", false}, {"ABCDEFXY", false}, {"??????", true}};
  for (const auto& c : cases) {
    state = {};
    state.force_frequency = 1;
    keep(2, c.list);
    DLXRECORD r = record_of(full);
    put(r.Geography1, "XY");  // right after the source, no NUL between them
    EXPECT_EQ(series_filter(&r, &state) != 0, c.passes) << c.list;
  }
}

TEST_F(series_filter_test, long_source_is_upper_cased_within_its_field) {
  state.force_frequency = 1;
  keep(6, "BUREAU OF *");
  DLXRECORD r = record_of({"A", 40, "", "bureau of statistics"});
  EXPECT_NE(series_filter(&r, &state), 0);
  EXPECT_STREQ(r.LongSource, "BUREAU OF STATISTICS");

  // Seventy characters, no NUL, and the word after the field untouched.
  const std::string seventy = std::string(60, 'a') + "0123456789";
  state = {};
  state.force_frequency = 1;
  keep(6, std::string(28, 'A') + "*789");  // 32 characters: not cut
  DLXRECORD full = record_of({"B", 40, "", seventy});
  full.Reserved244 = 0x61616161;  // "aaaa": would be upper-cased if the field were overrun
  EXPECT_NE(series_filter(&full, &state), 0);
  EXPECT_EQ(std::string(full.LongSource, 70), std::string(60, 'A') + "0123456789");
  EXPECT_EQ(full.Reserved244, 0x61616161);
  EXPECT_TRUE(host.messages().empty());
}

// Option values arrive upper-cased and without blanks; attribute values are stored as the
// vendor wrote them. Both sides are compared without regard to case and blanks.
TEST_F(series_filter_test, attribute_values_match_without_regard_to_case_and_blanks) {
  struct row {
    const char* kept;    // the keep list as the assignment leaves it
    const char* stored;  // the series' second geography code as stored
    bool selected;
  } rows[] = {
      {"ASWAN", "Aswan", true},    {"NINO3", "Nino 3", true}, {"NINO3", "nino3", true}, {"NINO*", "Nino 1+2", true},
      {"NINO3", "Nino 34", false}, {"A?WAN", "a swan", true}, {"NINO3", "Nino", false}, {"#3", "x 3", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.kept) + " ~ " + r.stored);
    state = {};
    state.force_frequency = 1;
    keep(4, r.kept);
    DLXRECORD record = record_of({"S"});
    put(record.Geography2, r.stored);
    EXPECT_EQ(series_filter(&record, &state) != 0, r.selected);
  }
}

// Long-source option values keep their inner blanks, so the long source keeps its own: "?"
// stands for one blank, and words must be spaced as stored. Case still does not count.
TEST_F(series_filter_test, long_source_matches_with_its_blanks_kept) {
  struct row {
    const char* kept;    // the keep list as the assignment leaves it (upper case, blanks kept)
    const char* stored;  // the series' long source as stored
    bool selected;
  } rows[] = {
      {"LONG?SOURCE?ONE", "Long source one", true},
      {"LONG SOURCE ONE", "long source one", true},
      {"LONG SOURCE ONE", "Long source one  ", true},  // trailing blanks do not count
      {"LONG*ONE", "Long source one", true},
      {"LONG?SOURCE?ONE", "Longsourceone", false},
      {"LONGSOURCEONE", "Long source one", false},
      {"LONG SOURCE?ONE", "Long sourceXone", true},
      {"LONG SOURCE ONE", "Long  source one", false},
      {"OTHER,LONG?SOURCE?ONE", "Long source one", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.kept) + " ~ " + r.stored);
    state = {};
    state.force_frequency = 1;
    keep(6, r.kept);
    DLXRECORD record = record_of({"S", 40, "", r.stored});
    EXPECT_EQ(series_filter(&record, &state) != 0, r.selected);
  }
}

TEST_F(series_filter_test, long_source_is_left_alone_when_not_examined) {
  state.force_frequency = 1;
  keep(0, "A");
  DLXRECORD r = record_of({"A", 40, "", "lower"});
  series_filter(&r, &state);
  EXPECT_STREQ(r.LongSource, "lower");
}

TEST_F(series_filter_test, without_freq_the_first_passing_series_fixes_the_frequency) {
  keep(0, "A*");
  EXPECT_EQ(selected({{"X", 10}, {"A1", 30}, {"A2", 40}, {"A3", 30}}), (names{"A1", "A3"}));
  EXPECT_EQ(state.adopted_frequency, 30);
}

TEST_F(series_filter_test, with_force_every_frequency_passes_and_nothing_is_adopted) {
  state.force_frequency = 1;
  state.target_frequency = 40;
  EXPECT_EQ(selected({{"A", 10}, {"B", 30}, {"C", 57}}), (names{"A", "B", "C"}));
  EXPECT_EQ(state.adopted_frequency, 0);
}

TEST_F(series_filter_test, requested_frequency_selects_its_series) {
  state.target_frequency = 40;
  keep(7, "MONTHLY");
  EXPECT_EQ(selected({{"A", 30}, {"B", 40}, {"C", 57}}), names{"B"});
  EXPECT_EQ(state.adopted_frequency, 0);
}

TEST_F(series_filter_test, freq_week_takes_every_weekly_code) {
  state.target_frequency = 50;
  keep(7, "WEEK");
  EXPECT_EQ(selected({{"A", 50}, {"B", 51}, {"C", 57}, {"D", 40}, {"E", 60}}), (names{"A", "B", "C"}));
  state = {};
  state.target_frequency = 50;  // without keep list 7 the weekly rule keeps nothing
  EXPECT_EQ(selected({{"A", 50}, {"B", 51}}), names{});
}

TEST_F(series_filter_test, weekly_frequency_taken_from_a_series_keeps_that_series) {
  EXPECT_EQ(selected({{"A", 50}, {"B", 51}, {"C", 50}}), (names{"A", "C"}));
  EXPECT_EQ(state.adopted_frequency, 50);
}

TEST_F(series_filter_test, a_rejected_series_adopts_nothing) {
  keep(0, "B");
  EXPECT_EQ(selected({{"A", 10}, {"B", 40}}), names{"B"});
  EXPECT_EQ(state.adopted_frequency, 40);
}

}  // namespace
}  // namespace member_filter_tests
