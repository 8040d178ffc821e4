// The client session over the built module (from TSDLX_MODULE) and the sample library: the
// module search order, members, variables with formats and record places, the frequency of
// each member as the engine answers it, records, and the log as structured records. This
// program links the host stand-in only, as the clients do.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "standin/host/client_session.h"

#ifndef TSDLX_SAMPLE_LIBRARY
#error "TSDLX_SAMPLE_LIBRARY must name the sample library directory"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Counts days from 1 January 1960, the scale in which records carry their dates, so earlier dates
// are negative: 1959-01-01 gives -365 and 1959-04-01, ninety days later, gives -275.
double date_value(int y, unsigned m, unsigned d) {
  return static_cast<double>((sys_days{year{y} / month{m} / day{d}} - sys_days{year{1960} / January / 1}).count());
}

// A null value means that the variable is to be absent. With _putenv_s an empty string removes the
// variable, so on Windows null and "" come to the same; with setenv an empty value stays set,
// which is why null goes to unsetenv there.
void set_environment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

// Sets an environment variable for one scope and puts the old value back.
class scoped_environment {
 public:
  // The old value is copied into a string before the change, since the pointer from getenv may no
  // longer hold once the environment is altered.
  scoped_environment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    set_environment(name, value);
  }
  // Restoring goes through had_, so a variable that was absent before is removed again instead of
  // being left behind as an empty one.
  ~scoped_environment() { set_environment(name_, had_ ? old_.c_str() : nullptr); }

 private:
  // Kept as a pointer without a copy, so the name must outlive the object; the callers here pass
  // string literals.
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// A directory of its own for one test or one round of a loop. The clock count in its name keeps
// successive objects apart, as a loop below makes a new one for each layout.
class temporary_directory {
 public:
  temporary_directory() {
    path_ = fs::temp_directory_path() /
            ("client_session_test_" + std::to_string(steady_clock::now().time_since_epoch().count()));
    fs::create_directories(path_);
  }
  ~temporary_directory() {
    // The overload with an error code does not throw when removal fails, which matters because an
    // exception leaving a destructor ends the program.
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Makes the parent directories first, because an ofstream does not create them and would fail
// without a word. The file holds one letter and cannot be loaded; that is enough for the tests
// using it, which look at the search result and start nothing.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

// ---- module lookup ---------------------------------------------------------------------------

TEST(module_search, finds_the_module_beside_installed_and_in_the_build_tree) {
  // The session tests need TSDLX_MODULE, so it may well be set when this runs. A set variable ends
  // the search at the path it names, hence it is taken away here and put back for the tests that
  // follow.
  const scoped_environment no_module("TSDLX_MODULE", nullptr);
  struct layout {
    const char* name;
    const char* anchor;  // the client's directory, under the temporary root
    const char* module;  // where the module is, or null for nowhere
  };
  // The rows cover three places relative to the anchor: the anchor itself, ../lib/tsdlx, and two
  // levels up. From prefix/bin the second gives prefix/lib/tsdlx; from build/tools/tsdlx the third
  // gives build, and from prefix/lib/tsdlx/python/tsdlx it gives prefix/lib/tsdlx.
  const layout layouts[] = {
      {"beside the client", "site/tsdlx", "site/tsdlx"},
      {"installed", "prefix/bin", "prefix/lib/tsdlx"},
      {"build tree", "build/tools/tsdlx", "build"},
      {"package under the installed module", "prefix/lib/tsdlx/python/tsdlx", "prefix/lib/tsdlx"},
      {"nowhere", "empty/bin", nullptr},
  };
  for (const layout& l : layouts) {
    SCOPED_TRACE(l.name);
    // A new root for each row, so a module put down for an earlier layout cannot be found by a
    // later one.
    temporary_directory root;
    const fs::path anchor = root.path() / l.anchor;
    fs::create_directories(anchor);
    if (l.module) touch(root.path() / l.module / standin::module_file_name);
    const standin::module_search found = standin::find_module("", anchor);
    EXPECT_FALSE(found.given);
    if (l.module) {
      EXPECT_TRUE(found.exists);
      // Compares the files and not their spelling: the temporary directory may be reached through
      // a symbolic link, and the path found may be written differently from the one built here.
      EXPECT_TRUE(fs::equivalent(found.path, root.path() / l.module / standin::module_file_name)) << found.path;
    } else {
      EXPECT_FALSE(found.exists);
      EXPECT_TRUE(found.path.empty());
      ASSERT_EQ(found.looked.size(), 3u);  // each place in the search order, first to last
      // The expected paths are normalised because the places are reached by going up from the
      // anchor; a path still holding ".." would not compare equal as text.
      EXPECT_EQ(fs::path(found.looked[0]), (anchor / standin::module_file_name).lexically_normal());
      EXPECT_EQ(fs::path(found.looked[1]),
                (root.path() / "empty/lib/tsdlx" / standin::module_file_name).lexically_normal());
      EXPECT_EQ(fs::path(found.looked[2]), (root.path() / standin::module_file_name).lexically_normal());
    }
  }
}

TEST(module_search, a_named_path_and_the_environment_come_first_existing_or_not) {
  temporary_directory root;
  touch(root.path() / standin::module_file_name);  // would be found beside the anchor
  const std::string missing = (root.path() / "nothing.so").string();
  {
    // The inner block ends this setting before the empty one below is made, so the two scoped
    // objects restore the environment in the right order.
    const scoped_environment module("TSDLX_MODULE", missing.c_str());
    const standin::module_search found = standin::find_module("", root.path());
    EXPECT_EQ(found.path, missing);
    EXPECT_TRUE(found.given);
    // A named path that does not exist is reported as missing. The search does not go on to the
    // file beside the anchor, so a mistyped path cannot quietly load another module.
    EXPECT_FALSE(found.exists);
    // The single entry is the named path followed by its origin in brackets, which lets a message
    // tell the user which setting to correct.
    ASSERT_EQ(found.looked.size(), 1u);
    EXPECT_NE(found.looked[0].find("(TSDLX_MODULE)"), std::string::npos);
    // A path the client names wins over the environment.
    const standin::module_search named = standin::find_module("/elsewhere/m.so", root.path());
    EXPECT_EQ(named.path, "/elsewhere/m.so");
    EXPECT_NE(named.looked[0].find("(--module)"), std::string::npos);
  }
  const scoped_environment empty("TSDLX_MODULE", "");  // empty counts as unset
  // Both the path argument and the variable are empty here, so the search reaches the anchor and
  // finds the file put there at the start.
  EXPECT_TRUE(standin::find_module("", root.path()).exists);
}

TEST(client_helpers, plain_names_hex_codes_and_trimmed_fields) {
  struct name_case {
    std::string name;
    bool plain;
  };
  // The limit is 32 bytes: 32 letters pass and 33 do not. A byte above 0x7F such as 0xE9 passes,
  // while the control characters 0x0A and 0x7F are refused, as are slash, backslash, colon and the
  // name "..", which could lead out of the library directory.
  const name_case names[] = {
      {"QUARTER", true},       {"CAF\xE9", true},        {std::string(32, 'X'), true}, {"", false},
      {std::string(33, 'X'), false}, {"../QUARTER", false}, {"A/B", false},              {"A\\B", false},
      {"C:X", false},          {"MON\nTHLY", false},     {"A\x7F", false},              {"..", false},
  };
  for (const name_case& c : names) EXPECT_EQ(standin::plain_member_name(c.name), c.plain) << c.name;
  // The value does not fit a positive 32-bit integer, so it is written unsigned and cast. The
  // answer must show the bit pattern, not a minus sign; the next line shows that short values are
  // filled with zeros to eight digits.
  EXPECT_EQ(standin::hex_code(static_cast<std::int32_t>(0x80403808u)), "0x80403808");
  EXPECT_EQ(standin::hex_code(0x801), "0x00000801");
  // The explicit length of 6 keeps the two zero bytes in the view; made from the bare literal it
  // would end before them. Trailing blanks and zero bytes both go, while leading and inner blanks
  // stay, as the next case shows.
  EXPECT_EQ(standin::trimmed(std::string_view("AB  \0\0", 6)), "AB");
  EXPECT_EQ(standin::trimmed(" A B "), " A B");
}

// ---- the session over the sample library -----------------------------------------------------

class client_session_test : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("TSDLX_MODULE");
    // Without a module there is nothing to test, so the test is skipped; a module that is named
    // but does not start is a failure. In both cases the test body does not run.
    if (!path || !*path) GTEST_SKIP() << "TSDLX_MODULE is not set";
    const standin::client_session::start_result started = session.start(path);
    ASSERT_TRUE(started.ok) << started.error;
  }

  // The libref is DB in each call. A refused assignment comes back as null, as FREQ=FOO does
  // further down, so callers check the pointer before using it.
  standin::library* assign(std::string_view options = {}, const std::string& directory = TSDLX_SAMPLE_LIBRARY) {
    return session.assign("DB", directory, options);
  }

  // Opens and describes one member; the member stays open in `opened`.
  standin::member_description describe(standin::library* lib, const std::string& name) {
    // The new member is opened before the assignment lets go of the one held so far. A test that
    // must have the old member closed first, for instance before deassigning its library, resets
    // `opened` itself.
    opened = session.open(lib, name);
    standin::member_description d;
    EXPECT_EQ(session.describe(*opened, name, d), standin::describe_outcome::described) << name;
    return d;
  }

  // Declared before `opened` so that it is destroyed after it: a member left open at the end of a
  // test is closed while its session still exists.
  standin::client_session session;
  std::unique_ptr<standin::member> opened;
};

TEST_F(client_session_test, the_frequency_of_each_member_is_the_engines_answer) {
  struct frequency_case {
    const char* member;
    const char* options;
    const char* frequency;
    const char* interval;
  };
  // Rows without options show the member's own frequency. With FREQ= and START= a lower frequency
  // is taken, as WEEKWED asked for MONTH answers MONTHLY, but a higher one is not: QUARTER asked
  // for MONTH stays QUARTERLY.
  const frequency_case cases[] = {
      {"ANNUAL", "", "ANNUAL", "YEAR"},
      {"QUARTER", "", "QUARTERLY", "QTR"},
      {"MONTHLY", "", "MONTHLY", "MONTH"},
      {"WEEKLY", "", "WEEK.7", "WEEK.7"},  // weeks from Saturday
      {"WEEKWED", "", "WEEK.4", "WEEK.4"},
      {"WEEKFRI", "", "WEEK.6", "WEEK.6"},
      {"BUSINESS", "", "DAILY", "WEEKDAY"},
      {"CO2", "", "ANNUAL", "YEAR"},  // its first series decides
      {"NYSE", "", "WEEK.4", "WEEK.4"},
      {"MONTHLY", "FREQ=QTR FORCE=FREQ START=19590101", "QUARTERLY", "QTR"},
      // Without START= the asked frequency is lowered to the member's own (a warning says so).
      {"MONTHLY", "FREQ=QTR FORCE=FREQ", "MONTHLY", "MONTH"},
      {"WEEKWED", "FREQ=MONTH FORCE=FREQ START=19900101", "MONTHLY", "MONTH"},
      {"QUARTER", "FREQ=MONTH FORCE=FREQ START=19590101", "QUARTERLY", "QTR"},
      {"BUSINESS", "FREQ=WEEK.2 FORCE=FREQ START=20000103", "WEEK.2", "WEEK.2"},
      {"WEEKLY", "FREQ=WEEK FORCE=FREQ START=19600102", "WEEKLY", "WEEK.1"},  // Sunday weeks
  };
  for (const frequency_case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " " + c.options);
    standin::library* lib = assign(c.options);
    ASSERT_NE(lib, nullptr);
    const standin::member_description d = describe(lib, c.member);
    EXPECT_EQ(d.frequency, c.frequency);
    EXPECT_EQ(d.interval, c.interval);
    EXPECT_NE(d.frequency_code, 0);
    // The DATE format the engine chose agrees with the frequency it answered.
    const std::string interval = d.interval;
    // Weekly and weekday intervals have no format of their own and fall through to DATE: WEEK.4
    // matches none of the three names, so its first variable must carry DATE.
    const char* format = interval == "YEAR" ? "YEAR" : interval == "QTR" ? "YYQ" : interval == "MONTH" ? "MONYY" : "DATE";
    ASSERT_FALSE(d.variables.empty());
    EXPECT_EQ(d.variables[0].format, format);
    // The member is closed before its library is deassigned, and the next row can then assign DB
    // afresh with other options.
    opened.reset();
    session.deassign(lib);
  }
}

TEST_F(client_session_test, a_listing_gives_each_member_as_opening_it_by_name_does) {
  standin::library* lib = assign();
  ASSERT_NE(lib, nullptr);
  const std::vector<std::string> names = session.members(lib);
  // Compared as an ordered list, so the names must come in alphabetical order as well as be
  // complete.
  EXPECT_EQ(names, (std::vector<std::string>{"ANNUAL", "BUSINESS", "CO2", "MONTHLY", "NYSE", "QUARTER", "WEEKFRI",
                                             "WEEKLY", "WEEKWED"}));
  standin::listing listing = session.begin_listing(lib);
  ASSERT_NE(listing.handle, nullptr);
  std::string name;
  std::vector<std::string> listed;
  // Any status other than ok ends the loop, an error included. The comparison of `listed` with
  // `names` after it is what shows that the listing ran to its end.
  while (session.next_member(listing, &name) == tsdlx::status_ok) {
    listed.push_back(name);
    // Opened while the listing is between two members, which checks that an open by name neither
    // disturbs the listing nor is disturbed by it.
    std::unique_ptr<standin::member> m = session.open(lib, name);
    standin::member_description during;
    ASSERT_EQ(session.describe(*m, name, during), standin::describe_outcome::described);
    session.close(std::move(m), name);
    // The same member is opened a second time once the first has been closed. Both descriptions
    // must agree on frequency, observations and number of variables.
    const standin::member_description alone = describe(lib, name);
    opened.reset();
    EXPECT_EQ(during.frequency, alone.frequency) << name;
    EXPECT_EQ(during.observations, alone.observations) << name;
    EXPECT_EQ(during.variables.size(), alone.variables.size()) << name;
  }
  EXPECT_EQ(listed, names);
}

TEST_F(client_session_test, variables_have_their_formats_and_places_in_the_record) {
  struct date_case {
    const char* member;
    const char* format;
    int width;
  };
  // The widths are those of a full text with a four-digit year: 1959, 1959Q1, JAN1959 and
  // 01JAN1959 take 4, 6, 7 and 9 characters.
  for (const date_case& c : {date_case{"ANNUAL", "YEAR", 4}, date_case{"QUARTER", "YYQ", 6},
                             date_case{"MONTHLY", "MONYY", 7}, date_case{"WEEKLY", "DATE", 9},
                             date_case{"BUSINESS", "DATE", 9}}) {
    SCOPED_TRACE(c.member);
    standin::library* lib = assign();
    const standin::member_description d = describe(lib, c.member);
    ASSERT_FALSE(d.variables.empty());
    const standin::member_variable& date = d.variables[0];
    EXPECT_EQ(date.name, "DATE");
    EXPECT_EQ(date.format, c.format);
    EXPECT_EQ(date.format_width, c.width);
    // Variables are eight-byte numbers packed without gaps. With three of them the offsets are 0,
    // 8 and 16 and the record is 24 bytes long.
    EXPECT_EQ(d.record_length, static_cast<std::int32_t>(8 * d.variables.size()));
    ASSERT_EQ(d.delivered.size(), d.variables.size());
    for (std::size_t k = 0; k < d.variables.size(); ++k) {
      const standin::member_variable& v = d.variables[k];
      // `delivered` holds indexes into `variables`, counted from zero, while a variable's own
      // number counts from one. In this layout nothing is left out, so entry k is k.
      EXPECT_EQ(d.delivered[k], k);
      EXPECT_EQ(v.number, static_cast<std::int32_t>(k + 1));
      EXPECT_EQ(v.offset, static_cast<std::int32_t>(8 * k));
      EXPECT_EQ(v.length, 8);
      EXPECT_EQ(v.type, 1);
      EXPECT_TRUE(v.inside_record && v.delivered && !v.dropped);
      if (k > 0) {
        EXPECT_TRUE(v.format.empty()) << v.name;
      }
    }
    opened.reset();
    session.deassign(lib);
  }
  // The description layout: the series' own variables have no place in the record and are
  // not delivered; the attribute columns are, and are listed once.
  standin::library* lib = assign("OUTSELECT=ON");
  const standin::member_description d = describe(lib, "QUARTER");
  std::vector<std::string> delivered;
  for (std::size_t i : d.delivered) delivered.push_back(d.variables[i].name);
  EXPECT_EQ(delivered, (std::vector<std::string>{"NAME", "SOURCE", "GEOG1", "GEOG2", "SHORTSRC", "LONGSRC"}));
  std::size_t series = 0;
  for (const standin::member_variable& v : d.variables) {
    // Length zero marks a variable without a place in the record; here those are the series
    // themselves.
    if (v.length != 0) continue;
    ++series;
    EXPECT_FALSE(v.delivered) << v.name;
    EXPECT_FALSE(v.label.empty()) << v.name;  // the series description
  }
  // The two groups must add up to the whole list, so a variable that has a length but is not
  // delivered, or one delivered twice, would show. The next check keeps the loop from passing
  // without having met a series.
  EXPECT_EQ(series + delivered.size(), d.variables.size());
  EXPECT_GT(series, 0u);
}

TEST_F(client_session_test, records_are_read_to_the_end_to_a_limit_or_until_the_client_stops) {
  // KEEP= leaves DATE and one series, so a record is two doubles in 16 bytes, which the reading
  // callback below relies on.
  standin::library* lib = assign("KEEP=REALGDP");
  standin::member_description d = describe(lib, "QUARTER");
  ASSERT_EQ(d.variables.size(), 2u);
  std::vector<std::pair<double, double>> rows;
  // The record arrives as plain bytes with no promise of alignment, hence the copies. Returning
  // true asks for the next record; false stops the reading.
  const auto keep = [&](const char* record) {
    double date, value;
    std::memcpy(&date, record, 8);
    std::memcpy(&value, record + 8, 8);
    rows.emplace_back(date, value);
    return true;
  };
  // A limit of -1 means no limit. Reading then ends with the no-more status, and the count must
  // equal the number of observations described beforehand.
  standin::read_outcome all = session.read_records(*opened, "QUARTER", -1, keep);
  EXPECT_TRUE(all.complete);
  EXPECT_FALSE(all.stopped);
  EXPECT_EQ(all.last, tsdlx::status_no_more);
  EXPECT_EQ(all.count, d.observations);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(d.observations));
  EXPECT_EQ(rows[0], std::make_pair(date_value(1959, 1, 1), 2710.349));
  EXPECT_EQ(rows[1], std::make_pair(date_value(1959, 4, 1), 2778.801));

  // Describing opens the member anew, so the next reading starts again at the first record and not
  // at the end reached above.
  d = describe(lib, "QUARTER");
  rows.clear();
  const standin::read_outcome two = session.read_records(*opened, "QUARTER", 2, keep);
  // Reaching the limit counts as complete, unlike a stop asked for by the callback, which sets
  // `stopped` instead.
  EXPECT_TRUE(two.complete);
  EXPECT_EQ(two.count, 2);
  EXPECT_EQ(rows.size(), 2u);

  d = describe(lib, "QUARTER");
  int seen = 0;
  // The callback answers false on its third call. The record it was given then has been delivered,
  // so the count is 3 and not 2.
  const standin::read_outcome stopped =
      session.read_records(*opened, "QUARTER", -1, [&](const char*) { return ++seen < 3; });
  EXPECT_TRUE(stopped.stopped);
  EXPECT_FALSE(stopped.complete);
  EXPECT_EQ(stopped.count, 3);
}

TEST_F(client_session_test, the_log_comes_as_records_naming_their_member) {
  EXPECT_FALSE(session.dlx_version().empty());
  // Starting the session in SetUp has already written to the log, so the first record is there
  // before any library is assigned.
  std::vector<standin::log_record> start = session.take_log();
  ASSERT_FALSE(start.empty());
  EXPECT_EQ(start[0].table, 736);
  EXPECT_EQ(start[0].number, 3);
  EXPECT_EQ(start[0].args, std::vector<std::string>{session.dlx_version()});
  EXPECT_TRUE(start[0].member.empty());

  // A catalogued error of the assignment: table, number, argument and severity.
  EXPECT_EQ(assign("FREQ=FOO"), nullptr);
  std::vector<standin::log_record> refused = session.take_log();
  // Looked up by number and not by position, since the log may hold other records around it.
  const auto unknown = std::find_if(refused.begin(), refused.end(), [](const auto& r) { return r.number == 11; });
  ASSERT_NE(unknown, refused.end());
  EXPECT_EQ(unknown->table, 736);
  EXPECT_TRUE(unknown->catalogued);
  EXPECT_EQ(unknown->level, standin::severity::error);
  EXPECT_EQ(unknown->args, std::vector<std::string>{"FOO"});
  // rfind with position 0 can match at the beginning alone, so this is a test of the prefix; the
  // rest of the message is left free.
  EXPECT_EQ(unknown->text.rfind("ERROR: The frequency FOO is not recognised", 0), 0u) << unknown->text;
  EXPECT_TRUE(unknown->member.empty());

  // A note of the open names the member it concerns, and carries its frequency argument.
  standin::library* lib = assign();
  // Throws away what the assignment wrote, so that the records taken below come from opening and
  // closing the member.
  session.take_log();
  describe(lib, "MONTHLY");
  opened.reset();
  std::vector<standin::log_record> opening = session.take_log();
  const auto first_series =
      std::find_if(opening.begin(), opening.end(), [](const auto& r) { return r.table == 736 && r.number == 12; });
  ASSERT_NE(first_series, opening.end());
  EXPECT_EQ(first_series->member, "MONTHLY");
  EXPECT_EQ(first_series->level, standin::severity::note);
  EXPECT_EQ(first_series->args, std::vector<std::string>{"MONTHLY"});
  EXPECT_TRUE(session.take_log().empty());  // taken once

  // A line the engine writes as it is: no table or number, the severity of its prefix, and
  // during a listing the member listed at the time.
  temporary_directory tmp;
  // A member needs both its files. QUARTER is copied as a pair, while LONE gets a .DAT without an
  // index, so the listing must leave it out and mention it in the log.
  for (const char* extension : {".DAT", ".idx"})
    fs::copy_file(fs::path(TSDLX_SAMPLE_LIBRARY) / (std::string("QUARTER") + extension),
                  tmp.path() / (std::string("QUARTER") + extension));
  fs::copy_file(fs::path(TSDLX_SAMPLE_LIBRARY) / "ANNUAL.DAT", tmp.path() / "LONE.DAT");
  standin::library* odd = assign("", tmp.path().string());
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(session.members(odd), std::vector<std::string>{"QUARTER"});
  std::vector<standin::log_record> listing = session.take_log();
  // A plain line has neither table nor number to search by, so it is found by the file name in its
  // text.
  const auto lone = std::find_if(listing.begin(), listing.end(),
                                 [](const auto& r) { return r.text.find("LONE.DAT") != std::string::npos; });
  ASSERT_NE(lone, listing.end());
  EXPECT_EQ(lone->table, 0);
  EXPECT_EQ(lone->number, 0);
  EXPECT_FALSE(lone->catalogued);
  EXPECT_EQ(lone->level, standin::severity::note);
}

}  // namespace
