// ENGASG: the library path, the library state and every LIBNAME option, through the routine
// itself with the host stand-in.
#include "tests/library/library_fixture.h"

#include <cmath>
#include <cstring>

#include "host/status.h"

namespace library_tests {
namespace {

using tsdlx::library_state;

// The value does not fit a signed 32-bit integer, so it is written as unsigned and cast. The
// status is therefore negative, while the one below is positive, and a test for failure must
// compare with 0 rather than look at the sign.
constexpr std::int32_t option_error = static_cast<std::int32_t>(0x80000805u);
// This status is also expected when the path or its length is missing altogether, not only when
// the path names something else.
constexpr std::int32_t not_a_directory = 0x00403808;

using assign_options = library_test;

// ---- Path and defaults -------------------------------------------------------------------

TEST_F(assign_options, no_options_gives_the_defaults_and_no_message) {
  // Sets the baseline for the other tests: with no option given, each field has to hold its
  // default and nothing may be reported.
  const assignment a = assign({});
  ASSERT_EQ(a.status, 0);
  // ASSERT is needed because the next line dereferences the state.
  ASSERT_NE(a.state, nullptr);
  const library_state& s = *a.state;
  // The state keeps the address of the caller's user area, not a copy of its contents.
  EXPECT_EQ(s.host_context, static_cast<void*>(user_area));
  EXPECT_EQ(s.member_list, nullptr);
  EXPECT_EQ(s.target_frequency, 0);
  EXPECT_EQ(s.frequency_name[0], '\0');
  // Both dates are 0 only when neither is given. Once one of them is set, the other becomes -1, as
  // the date tests below show.
  EXPECT_EQ(s.start_date, 0);
  EXPECT_EQ(s.end_date, 0);
  // Mode 1 is what AGGMODE=RELAXED stores, so relaxed is the default.
  EXPECT_EQ(s.aggregation_mode, 1);
  EXPECT_EQ(s.outselect, 0);
  EXPECT_EQ(s.force_frequency, 0);
  // A list that was not given is a null pointer with length 0, for the keep and the drop side
  // alike.
  for (int i = 0; i < tsdlx::list_count; ++i) {
    EXPECT_EQ(s.keep_list[i], nullptr);
    EXPECT_EQ(s.drop_list[i], nullptr);
    EXPECT_EQ(s.keep_length[i], 0);
    EXPECT_EQ(s.drop_length[i], 0);
  }
  // Messages 125 and 129 are left out when there are no options at all; the next test shows that a
  // single other option brings them on.
  EXPECT_TRUE(messages().empty());
  // The host chose the library's fileref; it names the directory.
  const std::string fileref(s.library_fileref, 8);
  // The fileref is eight characters padded with blanks, with no terminator to rely on, hence the
  // explicit length above. All blanks would mean that no name was assigned.
  EXPECT_NE(fileref, std::string(8, ' '));
  tsdlx::file_info_block info{};
  EXPECT_EQ(tsdlx::query_file_info(0, s.library_fileref, &host_handle_word, 64, 0, &info), 0);
  // The attributes are a set of bits, so the directory bit is picked out with a mask and the
  // others are ignored.
  EXPECT_TRUE(info.attributes & tsdlx::file_attribute_directory);
}

TEST_F(assign_options, options_without_aggmode_and_outselect_give_125_and_129_once_without_arguments) {
  // Three options in two rows, character and numeric, must still give the pair of messages only
  // once.
  const assignment a = assign({{{"KEEP", "A"}, {"DROP", "B"}}, {{"START", 20000101}}});
  ASSERT_EQ(a.status, 0);
  // An entry is the message number, followed by its arguments in brackets if it has any. Comparing
  // the whole vector also fixes the order and rules out extra messages.
  EXPECT_EQ(messages(), (std::vector<std::string>{"125", "129"}));
}

// The path gets a trailing separator in its buffer only: a backslash, or a forward slash for a
// path written with forward slashes alone.
TEST_F(assign_options, path_gets_a_trailing_separator_in_its_buffer_only) {
  const std::string plain = directory.path().string();
  // A backslash anywhere, or no separator at all, selects the backslash: /tmp/x gets "/", while
  // C:/a\b gets "\".
  const std::string separator =
      plain.find('\\') == std::string::npos && plain.find('/') != std::string::npos ? "/" : "\\";
  // Only the first call should change the buffer. A path that already ends in either kind of slash
  // must come back as it was, without a second one.
  EXPECT_EQ(assign({}, plain).path_after, plain + separator);
  EXPECT_EQ(assign({}, plain + "\\").path_after, plain + "\\");
  EXPECT_EQ(assign({}, plain + "/").path_after, plain + "/");
}

TEST_F(assign_options, path_with_backslashes_and_other_case_is_a_directory) {
  // Writing the file creates the directories Data and Inner, which the path below asks for as DATA
  // and inner.
  directory.write_file("Data/Inner/file.txt");
  std::string path = (directory.path() / "DATA" / "inner").string();
  // Converts every separator, so that the path is in backslash form even where the file system
  // library writes forward slashes.
  for (char& c : path)
    if (c == '/') c = '\\';
  const assignment a = assign({}, path);
  EXPECT_EQ(a.status, 0);
  EXPECT_NE(a.state, nullptr);
}

TEST_F(assign_options, path_that_is_not_a_directory_gives_message_9_and_no_state) {
  // The file really exists, so the first case fails for being a file and the second for being
  // absent. Both must give the same status and message.
  directory.write_file("plain.dat");
  struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"a file", (directory.path() / "plain.dat").string()},
      {"nothing there", (directory.path() / "missing").string()},
  };
  for (const auto& c : cases) {
    // The host keeps its messages from one assignment to the next, so they are cleared for each
    // case to be compared alone.
    host.clear_messages();
    const assignment a = assign({{{"KEEP", "A"}}}, c.path);
    EXPECT_EQ(a.status, not_a_directory) << c.name;
    EXPECT_EQ(a.state, nullptr) << c.name;
    // The message shows the path as it was passed, without the separator that an accepted path
    // receives.
    EXPECT_EQ(messages(), (std::vector<std::string>{"9(" + c.path + ")"})) << c.name;
    // A KEEP list is passed along with the bad path, and still nothing may remain allocated in the
    // engine pool.
    EXPECT_EQ(host.engine_pool()->live_count(), 0u) << c.name;
  }
}

TEST_F(assign_options, missing_path_or_length_gives_message_8) {
  // The array is writable and has spare zero bytes after the x, as ENGASG may add a separator to
  // the path in its buffer.
  char buffer[] = "x\0\0";
  char* text = buffer;
  std::int32_t length = 1;
  void* out = nullptr;
  // The first call has a path but no length, the second a length but no path. Either gap must be
  // caught before the path is read.
  EXPECT_EQ(tsdlx::ENGASG(user_area, &out, nullptr, &text, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr),
            not_a_directory);
  EXPECT_EQ(tsdlx::ENGASG(user_area, &out, nullptr, nullptr, &length, 0, nullptr, nullptr, 0, nullptr, nullptr),
            not_a_directory);
  EXPECT_EQ(out, nullptr);
  // Each call reports once, and the message has no arguments, since there is no path to show.
  EXPECT_EQ(messages(), (std::vector<std::string>{"8", "8"}));
}

// ---- Keywords and aliases ----------------------------------------------------------------

TEST_F(assign_options, every_list_keyword_fills_its_list) {
  // Each index stands for one subject, with a keep list and a drop list. Several spellings lead to
  // the same slot: GROUP and KEEPGROUP both fill keep list 1.
  struct {
    const char* name;
    bool keep;
    int index;
  } cases[] = {
      {"KEEP", true, 0},          {"GROUP", true, 1},           {"KEEPGROUP", true, 1},
      {"SOURCE", true, 2},        {"KEEPSOURCE", true, 2},      {"GEOG1", true, 3},
      {"GEOGCODE1", true, 3},     {"KEEPGEOG1", true, 3},       {"KEEPGEOGCODE1", true, 3},
      {"GEOG2", true, 4},         {"GEOGCODE2", true, 4},       {"KEEPGEOG2", true, 4},
      {"KEEPGEOGCODE2", true, 4}, {"SHORTSOURCE", true, 5},     {"SHORT", true, 5},
      {"KEEPSHORT", true, 5},     {"KEEPSHORTSOURCE", true, 5}, {"LONGSOURCE", true, 6},
      {"LONG", true, 6},          {"KEEPLONG", true, 6},        {"KEEPLONGSOURCE", true, 6},
      {"KEEPFREQ", true, 7},      {"DROP", false, 0},           {"DROPGROUP", false, 1},
      {"DROPSOURCE", false, 2},   {"DROPGEOG1", false, 3},      {"DROPGEOGCODE1", false, 3},
      {"DROPGEOG2", false, 4},    {"DROPGEOGCODE2", false, 4},  {"DROPSHORTSOURCE", false, 5},
      {"DROPSHORT", false, 5},    {"DROPLONGSOURCE", false, 6}, {"DROPLONG", false, 6},
      {"DROPFREQ", false, 7},
  };
  for (const auto& c : cases) {
    // The value is given in lower case and expected as X1*, so each keyword is also checked for
    // upper-casing.
    const assignment a = assign({{{c.name, "x1*"}}});
    ASSERT_EQ(a.status, 0) << c.name;
    // Looks at all the lists, not only the expected one, so a keyword that fills a second list or
    // the wrong side is caught.
    for (int i = 0; i < tsdlx::list_count; ++i) {
      const bool here_keep = c.keep && i == c.index;
      const bool here_drop = !c.keep && i == c.index;
      // An unfilled list reads as "<null>", which keeps it apart from a list that exists but is
      // empty.
      EXPECT_EQ(list_text(a.state->keep_list[i]), here_keep ? "X1*" : "<null>") << c.name << " keep " << i;
      EXPECT_EQ(a.state->keep_length[i], here_keep ? 3 : 0) << c.name << " keep " << i;
      EXPECT_EQ(list_text(a.state->drop_list[i]), here_drop ? "X1*" : "<null>") << c.name << " drop " << i;
      EXPECT_EQ(a.state->drop_length[i], here_drop ? 3 : 0) << c.name << " drop " << i;
    }
  }
}

TEST_F(assign_options, option_names_match_exactly_apart_from_trailing_blanks) {
  // Option names may come padded with blanks, and those at the end do not count.
  EXPECT_EQ(assign({{{"KEEP  ", "A"}}}).status, 0);
  host.clear_messages();
  const assignment lower = assign({{{"keep", "A"}}});
  EXPECT_EQ(lower.status, option_error);
  EXPECT_EQ(lower.state, nullptr);
  // The name is shown as typed, because it is not put in upper case before the comparison.
  EXPECT_EQ(messages(), (std::vector<std::string>{"13(keep)"}));
}

TEST_F(assign_options, unknown_character_option_gives_13) {
  // The valid KEEP comes first, yet the unknown option after it refuses the whole assignment, and
  // messages 125 and 129 do not follow.
  const assignment a = assign({{{"KEEP", "A"}, {"COLOUR", "red"}}});
  EXPECT_EQ(a.status, option_error);
  EXPECT_EQ(a.state, nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"13(COLOUR)"}));
}

TEST_F(assign_options, last_occurrence_wins_within_one_row) {
  // SOURCE and KEEPSOURCE are two names for keep list 2, so the later one replaces the earlier
  // just as the second KEEP replaces the first.
  const assignment a = assign({{{"KEEP", "A"}, {"SOURCE", "S1"}, {"KEEPSOURCE", "S2"}, {"KEEP", "BB"}}});
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(list_text(a.state->keep_list[0]), "BB");
  EXPECT_EQ(a.state->keep_length[0], 2);
  EXPECT_EQ(list_text(a.state->keep_list[2]), "S2");
  EXPECT_EQ(host.engine_pool()->live_count(), 3u);  // the state and two lists: replaced copies are freed
}

// ---- Values: upper-casing, blanks, commas ------------------------------------------------

TEST_F(assign_options, values_are_upper_cased_and_lose_their_blanks_except_long_sources) {
  struct {
    const char* name;
    const char* value;
    int list;
    bool keep;
    // Blanks are moved out, not cut off: the stored text keeps the length of the value. "gdp, cpi"
    // has 8 characters and becomes "GDP,CPI" plus one blank. Long sources keep their blanks in
    // place because they are part of the wording.
    std::string stored;
  } cases[] = {
      {"KEEP", "gdp, cpi", 0, true, "GDP,CPI "},
      {"SOURCE", " a b ", 2, true, "AB   "},
      {"DROPSHORT", "x y", 5, false, "XY "},
      {"LONGSOURCE", "bureau of stats", 6, true, "BUREAU OF STATS"},
      {"LONG", "a  b", 6, true, "A  B"},
      {"KEEPLONG", "a b", 6, true, "A B"},
      {"KEEPLONGSOURCE", "a b", 6, true, "A B"},
      {"DROPLONGSOURCE", "one two", 6, false, "ONE TWO"},
      {"DROPLONG", "one two", 6, false, "ONE TWO"},
  };
  for (const auto& c : cases) {
    const assignment a = assign({{{c.name, c.value}}});
    ASSERT_EQ(a.status, 0) << c.name;
    const char* list = c.keep ? a.state->keep_list[c.list] : a.state->drop_list[c.list];
    const std::int32_t length = c.keep ? a.state->keep_length[c.list] : a.state->drop_length[c.list];
    EXPECT_EQ(list_text(list), c.stored) << c.name;
    // The stored length counts the blanks at the end, so code that uses a list must not expect its
    // last character to be part of a name.
    EXPECT_EQ(length, static_cast<std::int32_t>(c.stored.size())) << c.name;
  }
}

TEST_F(assign_options, empty_items_between_commas_are_refused_with_35) {
  // Two commas with nothing or only blanks between them are refused, at the start and end of a
  // value too. A single comma at either end is accepted: "A,," fails but "A," passes. The rule
  // also holds for long sources, whose blanks stay, and for FREQ.
  struct {
    const char* name;
    const char* value;
    bool refused;
  } cases[] = {
      {"KEEP", "A,,B", true},         {"KEEP", "A, ,B", true},         {"KEEP", "A,   ,B", true},
      {"KEEP", ",,A", true},          {"KEEP", "A,,", true},           {"KEEP", "A,", false},
      {"KEEP", ",A", false},          {"KEEP", "A , B", false},        {"KEEP", "A,B,C", false},
      {"LONGSOURCE", "A , ,B", true}, {"LONGSOURCE", "A ,B,C", false}, {"LONGSOURCE", "A , B", false},
      {"FREQ", "MONTHLY,,", true},
  };
  for (const auto& c : cases) {
    host.clear_messages();
    const assignment a = assign({{{c.name, c.value}}});
    if (c.refused) {
      EXPECT_EQ(a.status, option_error) << c.name << "=" << c.value;
      EXPECT_EQ(a.state, nullptr) << c.value;
      ASSERT_FALSE(messages().empty()) << c.value;
      EXPECT_EQ(messages().front().substr(0, 3), "35(") << c.value;
      // One message alone shows that processing stops there: 125 and 129 are given only when the
      // options are accepted.
      EXPECT_EQ(messages().size(), 1u) << c.value;
    } else {
      EXPECT_EQ(a.status, 0) << c.name << "=" << c.value;
    }
  }
}

TEST_F(assign_options, message_35_shows_the_value) {
  assign({{{"KEEP", "a, ,b"}}});
  // The text shown is the converted value, in upper case and with its inner blank gone, and
  // without the padding at its end.
  EXPECT_EQ(messages(), (std::vector<std::string>{"35(A,,B)"}));
}

TEST_F(assign_options, empty_value_gives_160_and_goes_on) {
  // An empty value is a note and not an error, unlike an empty item, so DROP after it must still
  // take effect.
  const assignment a = assign({{{"KEEP", ""}, {"DROP", "X"}}});
  ASSERT_EQ(a.status, 0);
  // 160 comes first because it is given while the options are read; 125 and 129 follow once they
  // have all been seen.
  EXPECT_EQ(messages(), (std::vector<std::string>{"160(KEEP)", "125", "129"}));
  EXPECT_EQ(a.state->keep_length[0], 0);
  EXPECT_EQ(list_text(a.state->drop_list[0]), "X");
}

TEST_F(assign_options, values_of_256_characters_are_kept_whole) {
  std::string name_list;
  while (name_list.size() < 256) name_list += "ab,";
  // 86 copies of "ab," make 258 characters, and the cut to 256 leaves the list ending in ",a", so
  // no comma stands at its end.
  name_list.resize(256, 'c');
  std::string long_source;
  while (long_source.size() < 256) long_source += "word ";
  // 52 copies of "word " make 260 characters, and the cut to 256 ends the text in a letter, so no
  // blank at the end could blur the comparison of lengths.
  long_source.resize(256, 'z');
  const assignment a = assign({{{"KEEP", name_list}, {"LONGSOURCE", long_source}}});
  ASSERT_EQ(a.status, 0);
  auto upper = [](std::string s) {
    // std::toupper is defined only for values of unsigned char and EOF, so a plain char, which may
    // be negative, is cast first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  EXPECT_EQ(a.state->keep_length[0], 256);
  EXPECT_EQ(list_text(a.state->keep_list[0]), upper(name_list));
  EXPECT_EQ(a.state->keep_length[6], 256);
  EXPECT_EQ(list_text(a.state->keep_list[6]), upper(long_source));
}

// ---- Frequency and FORCE -----------------------------------------------------------------

TEST_F(assign_options, frequency_values_map_to_codes_and_names) {
  // WEEK.2 to WEEK.7 run from 51 to 56, one less than their digit plus 50, and WEEK.1 comes last
  // with 57, so the code can't be worked out by adding the digit. WEEKDAY is taken as daily, and
  // "mon thly" shows that blanks are removed before the value is looked up.
  struct {
    const char* value;
    std::int32_t code;
    const char* name;
  } cases[] = {
      {"annual", 10, "ANNUAL"},       {"YEAR", 10, "ANNUAL"},      {"YEARLY", 10, "ANNUAL"},
      {"QTR", 30, "QUARTERLY"},       {"QTRLY", 30, "QUARTERLY"},  {"QUARTER", 30, "QUARTERLY"},
      {"QUARTERLY", 30, "QUARTERLY"}, {"MON", 40, "MONTHLY"},      {"MONTH", 40, "MONTHLY"},
      {"monthly", 40, "MONTHLY"},     {"WEEK", 50, "WEEKLY"},      {"WEEKLY", 50, "WEEKLY"},
      {"WEEK.1", 57, "WEEK.1"},       {"WEEK.2", 51, "WEEK.2"},    {"WEEK.3", 52, "WEEK.3"},
      {"WEEK.4", 53, "WEEK.4"},       {"WEEK.5", 54, "WEEK.5"},    {"WEEK.6", 55, "WEEK.6"},
      {"week.7", 56, "WEEK.7"},       {"DAY", 60, "DAILY"},        {"DAILY", 60, "DAILY"},
      {"WEEKDAY", 60, "DAILY"},       {"mon thly", 40, "MONTHLY"},
  };
  // Each spelling of the option goes through the whole table of values, so all of them must behave
  // the same.
  for (const char* alias : {"FREQ", "TYPE", "FREQUENCY", "INT", "INTERVAL"}) {
    for (const auto& c : cases) {
      const assignment a = assign({{{alias, c.value}}});
      ASSERT_EQ(a.status, 0) << alias << "=" << c.value;
      EXPECT_EQ(a.state->target_frequency, c.code) << alias << "=" << c.value;
      // The state holds the standard name and not the spelling given: QTR is stored as QUARTERLY.
      EXPECT_STREQ(a.state->frequency_name, c.name) << alias << "=" << c.value;
      // Without FORCE a frequency also acts as a filter, so keep list 7 must not be empty.
      EXPECT_GT(a.state->keep_length[7], 0) << alias << "=" << c.value;
    }
  }
}

TEST_F(assign_options, freq_without_force_fills_keep_list_7_and_with_force_does_not) {
  const assignment plain = assign({{{"FREQ", "monthly"}}});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.state->target_frequency, 40);
  EXPECT_STREQ(plain.state->frequency_name, "MONTHLY");
  // The list holds the value as typed, in upper case, and not the standard name. Here the two are
  // the same; FREQ=QTR further down leaves QTR in the list.
  EXPECT_EQ(list_text(plain.state->keep_list[7]), "MONTHLY");
  EXPECT_EQ(plain.state->keep_length[7], 7);
  EXPECT_EQ(plain.state->force_frequency, 0);

  for (const char* force : {"FREQ", "frequency", "INT", "INTERVAL"}) {
    host.clear_messages();
    const assignment forced = assign({{{"FREQ", "monthly"}, {"FORCE", force}}});
    ASSERT_EQ(forced.status, 0) << force;
    EXPECT_EQ(forced.state->target_frequency, 40) << force;
    EXPECT_EQ(forced.state->force_frequency, 1) << force;
    // With FORCE the frequency is a target for conversion and no longer a filter, so list 7 must
    // be empty, or it would restrict the members as well.
    EXPECT_EQ(forced.state->keep_list[7], nullptr) << force;
    EXPECT_EQ(forced.state->keep_length[7], 0) << force;
    EXPECT_EQ(messages(), (std::vector<std::string>{"125", "129"})) << force;
  }
}

TEST_F(assign_options, force_before_freq_still_forces) {
  // The same pair in reverse order. What FORCE does can be settled only after all the options are
  // read, because the frequency may come later.
  const assignment a = assign({{{"FORCE", "FREQ"}, {"FREQ", "QTR"}}});
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.state->force_frequency, 1);
  EXPECT_EQ(a.state->keep_length[7], 0);
}

TEST_F(assign_options, force_without_a_frequency_gives_17_and_is_dropped) {
  const assignment a = assign({{{"FORCE", "FREQ"}}});
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.state->force_frequency, 0);
  // 17 comes after 125 and 129, since a missing frequency is known only at the end. The assignment
  // succeeds with the flag back at 0.
  EXPECT_EQ(messages(), (std::vector<std::string>{"125", "129", "17"}));
}

TEST_F(assign_options, unknown_force_value_gives_18_and_changes_nothing) {
  const assignment a = assign({{{"FREQ", "QTR"}, {"FORCE", "always"}}});
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.state->force_frequency, 0);
  EXPECT_EQ(list_text(a.state->keep_list[7]), "QTR");
  // 18 comes before 125 and 129 because a bad value is noticed as soon as the option is read. The
  // frequency then works as a plain filter.
  EXPECT_EQ(messages(), (std::vector<std::string>{"18(ALWAYS)", "125", "129"}));
}

TEST_F(assign_options, unknown_frequency_gives_11) {
  // An unknown frequency refuses the assignment, whereas an unknown FORCE value is only reported.
  const assignment a = assign({{{"FREQ", "hourly"}}});
  EXPECT_EQ(a.status, option_error);
  EXPECT_EQ(a.state, nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"11(HOURLY)"}));
}

TEST_F(assign_options, keepfreq_after_freq_replaces_keep_list_7) {
  // Both options write keep list 7 and the later one wins, but KEEPFREQ leaves the target
  // frequency from FREQ alone.
  const assignment a = assign({{{"FREQ", "QTR"}, {"KEEPFREQ", "x"}}});
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.state->target_frequency, 30);
  EXPECT_EQ(list_text(a.state->keep_list[7]), "X");
}

// ---- AGGMODE and OUTSELECT ---------------------------------------------------------------

TEST_F(assign_options, aggmode_sequences) {
  // A wrong value is reported only while no valid one has been accepted: FOO then STRICT gives
  // 125(FOO), STRICT then FOO gives nothing for it. Either way it leaves the mode unchanged. 125
  // without arguments stands for the option not being given, so it does not appear here.
  struct {
    std::vector<std::string> values;
    std::int32_t mode;
    std::vector<std::string> messages;
  } cases[] = {
      {{"STRICT"}, 0, {"129"}},
      {{"relaxed"}, 1, {"129"}},
      {{"FOO"}, 1, {"125(FOO)", "129"}},
      {{"STRICT", "FOO"}, 0, {"129"}},
      {{"FOO", "STRICT"}, 0, {"125(FOO)", "129"}},
      {{"STRICT", "RELAXED"}, 1, {"129"}},
  };
  for (const auto& c : cases) {
    host.clear_messages();
    options opts;
    // Each value becomes another AGGMODE option in the same row, so the order of the values is the
    // order in which they are read.
    for (const auto& v : c.values) opts.character.push_back({"AGGMODE", v});
    const assignment a = assign(opts);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.state->aggregation_mode, c.mode) << testing::PrintToString(c.values);
    EXPECT_EQ(messages(), c.messages) << testing::PrintToString(c.values);
  }
}

TEST_F(assign_options, outselect_sequences) {
  // The rules are those of AGGMODE, with 129 for a wrong value. For FOO then ON, both 155 notes
  // come before 129(FOO), so they are not mixed in with the messages about the values.
  struct {
    std::vector<std::string> values;
    std::int32_t outselect;
    std::vector<std::string> messages;
  } cases[] = {
      // 155 notes every OUTSELECT option given, whatever its value.
      {{"ON"}, 1, {"155(OUTSELECT)", "125"}},
      {{"off"}, 0, {"155(OUTSELECT)", "125"}},
      {{"FOO"}, 0, {"155(OUTSELECT)", "129(FOO)", "125"}},
      {{"ON", "FOO"}, 1, {"155(OUTSELECT)", "155(OUTSELECT)", "125"}},
      {{"FOO", "ON"}, 1, {"155(OUTSELECT)", "155(OUTSELECT)", "129(FOO)", "125"}},
      {{"OFF", "ON"}, 1, {"155(OUTSELECT)", "155(OUTSELECT)", "125"}},
  };
  for (const auto& c : cases) {
    host.clear_messages();
    options opts;
    for (const auto& v : c.values) opts.character.push_back({"OUTSELECT", v});
    const assignment a = assign(opts);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.state->outselect, c.outselect) << testing::PrintToString(c.values);
    EXPECT_EQ(messages(), c.messages) << testing::PrintToString(c.values);
  }
}

// ---- Dates -------------------------------------------------------------------------------

TEST_F(assign_options, start_and_end_rules) {
  // A date not given is -1 once the other is set. A start after the end is exchanged with it and
  // 31 shows the two as given, but 14610 with -5 stays as it is. Fractions are cut towards zero,
  // so -20000101.9 gives -20000101. Values beyond 32 bits stop at the limits, so 1e12 gives
  // 2147483647. NaN counts as 0, and a start of 0 alone leaves both dates 0. Of two STARTs the
  // later one counts, before the order is checked.
  struct {
    std::vector<numeric_option> numbers;
    std::int32_t start, end;
    std::vector<std::string> messages;
  } cases[] = {
      {{{"START", 20000101}}, 20000101, -1, {"125", "129"}},
      {{{"END", 19990101}}, -1, 19990101, {"125", "129"}},
      {{{"START", 20000101}, {"END", 19990101}}, 19990101, 20000101, {"125", "129", "31(20000101|19990101)"}},
      {{{"START", 19990101}, {"END", 20000101}}, 19990101, 20000101, {"125", "129"}},
      {{{"STARTDATE", 20000101.9}}, 20000101, -1, {"125", "129"}},
      {{{"STDATE", -20000101.9}}, -20000101, -1, {"125", "129"}},
      {{{"BEGIN", 20000101}, {"ENDDATE", 20010101}}, 20000101, 20010101, {"125", "129"}},
      {{{"START", 20000101}, {"ENDATE", 20010101}, {"START", 20020101}},
       20010101,
       20020101,
       {"125", "129", "31(20020101|20010101)"}},
      {{{"START", 14610}, {"END", -5}}, 14610, -5, {"125", "129"}},
      {{{"START", 1e12}}, 2147483647, -1, {"125", "129"}},
      {{{"END", -1e12}}, -1, -2147483647 - 1, {"125", "129"}},
      {{{"START", std::nan("")}}, 0, 0, {"125", "129"}},
      {{{"START", 0}, {"END", 0}}, 0, 0, {"125", "129"}},
  };
  for (const auto& c : cases) {
    host.clear_messages();
    options opts;
    opts.numeric = c.numbers;
    const assignment a = assign(opts);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.state->start_date, c.start) << c.numbers.size() << " " << c.numbers[0].name;
    EXPECT_EQ(a.state->end_date, c.end) << c.numbers[0].name;
    EXPECT_EQ(messages(), c.messages) << c.numbers[0].name;
  }
}

TEST_F(assign_options, dates_with_character_values_are_refused_with_26) {
  // The value is made of digits only, but it arrives as text and is not converted: dates must come
  // in the numeric row.
  for (const char* name : {"START", "STARTDATE", "STDATE", "BEGIN", "END", "ENDDATE", "ENDATE"}) {
    host.clear_messages();
    const assignment a = assign({{{name, "20000101"}}});
    EXPECT_EQ(a.status, option_error) << name;
    EXPECT_EQ(a.state, nullptr) << name;
    EXPECT_EQ(messages(), (std::vector<std::string>{"26(" + std::string(name) + ")"})) << name;
  }
}

TEST_F(assign_options, numeric_values_for_character_options_are_refused) {
  // 25 is for a name known as a character option, and 24 for the other names here, KEEPFREQ among
  // them. "start" gets 24 because numeric option names, too, must match in case.
  struct {
    const char* name;
    int message;
  } cases[] = {
      {"KEEP", 25},  {"FREQ", 25},     {"DROPLONG", 25}, {"AGGMODE", 25},
      {"FORCE", 25}, {"KEEPFREQ", 24}, {"WIDTH", 24},    {"start", 24},
  };
  for (const auto& c : cases) {
    host.clear_messages();
    // The character row is left empty, so the single message can only come from the numeric
    // option.
    const assignment a = assign({{}, {{c.name, 5}}});
    EXPECT_EQ(a.status, option_error) << c.name;
    EXPECT_EQ(a.state, nullptr) << c.name;
    EXPECT_EQ(messages(), (std::vector<std::string>{std::to_string(c.message) + "(" + c.name + ")"})) << c.name;
  }
}

TEST_F(assign_options, a_failed_option_leaves_nothing_allocated) {
  // The faulty START comes last, after three lists have been accepted, so the failure has to
  // release the copies already made for them.
  const assignment a = assign({{{"KEEP", "a b"}, {"DROPSOURCE", "x"}, {"LONG", "p q"}, {"START", "1"}}});
  EXPECT_EQ(a.status, option_error);
  EXPECT_EQ(a.state, nullptr);
  EXPECT_EQ(host.engine_pool()->live_count(), 0u);
  // Both pools are checked, because memory used while the values are converted must be given back
  // as well as the state and its lists.
  EXPECT_EQ(host.work_pool()->live_count(), 0u);
}

}  // namespace
}  // namespace library_tests
