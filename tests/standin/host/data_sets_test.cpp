// The host stand-in's data sets (typed-header CSV files), its shared registry and the format
// catalogue, through the services as the module calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/calendar_cache.h"
#include "host/format_catalog.h"
#include "host/services.h"
#include "standin/host/data_sets.h"
#include "standin/host/host_standin.h"
#include "tests/support/temporary_directory.h"

namespace {

// Builds a missing value as the host stores it: a NaN with 0xFFFF in its top 16 bits and a code in
// the next eight. A letter's code is its complement, so 'A' (0x41) gives 0xBE and the pattern
// 0xFFFFBE0000000000; '.' gives 0xFFFFD10000000000. Letters are to be passed in upper case.
double missing(char letter) {
  const std::uint8_t code = letter == '.' ? 0xD1 : letter == '_' ? 0xD2 : static_cast<std::uint8_t>(~letter);
  const std::uint64_t bits = 0xFFFF000000000000ULL | (static_cast<std::uint64_t>(code) << 40);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
// Missing values are NaNs, which compare unequal even to themselves, so the tests compare their
// bit patterns.
std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Gives each test a host of its own and a directory assigned as LIB. A test leaves nothing open
// and no faults behind; one that provokes faults on purpose clears them before it ends.
class data_sets : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module's service functions reach the host through this global pointer, so it must be set
    // before the first of them is called.
    tsdlx::g_module.host = host.context();
    standin::assign_data_library(host, "lib", directory.path());
  }
  void TearDown() override {
    const standin::data_set_counts open = standin::data_set_usage(host);
    EXPECT_EQ(open.open_data_sets, 0);
    EXPECT_EQ(open.open_infos, 0);
    // The message after << is evaluated when the check fails and not otherwise, so front() is not
    // called on an empty list.
    EXPECT_TRUE(host.faults().empty()) << host.faults().front();
  }
  // Names travel as pointer and length, as the module passes them, and need no terminating zero.
  std::int32_t open(const std::string& libref, const std::string& member, void** data_set) {
    return tsdlx::ds_open(libref.data(), static_cast<std::int32_t>(libref.size()), member.data(),
                          static_cast<std::int32_t>(member.size()), data_set);
  }
  standin::host host;
  tsdlx_test::temporary_directory directory{"tsdlx_data_sets"};
};

TEST_F(data_sets, a_typed_header_gives_types_formats_and_values) {
  // The byte order mark is a literal of its own because the "be" of "begin" would otherwise be
  // read as more digits of the last hexadecimal escape. The content also has CRLF line ends, a
  // quoted field with a comma and doubled quotes, a blank line, and a last column with neither
  // type nor format.
  directory.write_file("Calendar.CSV",
                       "\xEF\xBB\xBF"
                       "begin:num:DATE9.,Stamp:num:datetime20.,At:num:TIME8.,Note:char:$20.,N:num:8.2,Plain\r\n"
                       "2020-07-01,2020-07-01T12:30,08:15:30,\"a, \"\"quoted\"\" note\",1.5e3,.\r\n"
                       "\r\n"
                       "  -3  ,2020-07-02,23:59,,  .a ,._\r\n");
  void* ds = nullptr;
  ASSERT_EQ(open("LIB", "calendar", &ds), 0) << "names in any case; the file found in any case";
  void* info = nullptr;
  ASSERT_EQ(tsdlx::ds_get_info(ds, &info), 0);
  // Two observations from three lines after the header, as the blank one does not count.
  EXPECT_EQ(static_cast<tsdlx::data_set_info*>(info)->observation_count, 2);
  EXPECT_EQ(static_cast<tsdlx::data_set_info*>(info)->variable_count, 6);
  std::int32_t begin = 0, stamp = 0, at = 0, note = 0, n = 0, plain = 0;
  EXPECT_EQ(tsdlx::ds_find_variable(info, "BEGIN", 5, &begin), 0);
  // Trailing blanks within the given length are ignored, so a name from a blank-padded field can
  // be passed as it is.
  EXPECT_EQ(tsdlx::ds_find_variable(info, "stamp   ", 8, &stamp), 0);
  EXPECT_EQ(tsdlx::ds_find_variable(info, "AT", 2, &at), 0);
  EXPECT_EQ(tsdlx::ds_find_variable(info, "NOTE", 4, &note), 0);
  EXPECT_EQ(tsdlx::ds_find_variable(info, "N", 1, &n), 0);
  EXPECT_EQ(tsdlx::ds_find_variable(info, "PLAIN", 5, &plain), 0);
  // Starts at -1 so that the zero checked below is known to have been written by the failing call.
  std::int32_t absent = -1;
  EXPECT_EQ(tsdlx::ds_find_variable(info, "END", 3, &absent), tsdlx::status_ds_no_variable);
  EXPECT_EQ(absent, 0);
  EXPECT_EQ(begin, 1);
  EXPECT_EQ(plain, 6);

  struct described {
    std::int32_t number = 0;
    const char* name = "";
    std::int32_t type = 0;
    const char* format = "";
    std::int32_t width = 0;
    std::int32_t decimals = 0;
  };
  // The name keeps the spelling of the header although lookups ignore case. A format without a
  // name, as 8.2, is described as F with width 8 and two decimals, and a character format as $. A
  // column with no type counts as numeric, with an empty format.
  for (const described& c :
       {described{.number = 1, .name = "begin", .type = 1, .format = "DATE", .width = 9, .decimals = 0},
        described{.number = 2, .name = "Stamp", .type = 1, .format = "DATETIME", .width = 20, .decimals = 0},
        described{.number = 3, .name = "At", .type = 1, .format = "TIME", .width = 8, .decimals = 0},
        described{.number = 4, .name = "Note", .type = 2, .format = "$", .width = 20, .decimals = 0},
        described{.number = 5, .name = "N", .type = 1, .format = "F", .width = 8, .decimals = 2},
        described{.number = 6, .name = "Plain", .type = 1, .format = "", .width = 0, .decimals = 0}}) {
    tsdlx::variable_description d{};
    ASSERT_EQ(tsdlx::describe_variable(ds, c.number, &d), 0);
    EXPECT_EQ(std::string(d.name, static_cast<std::size_t>(d.name_length)), c.name);
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(std::string(d.format_name, static_cast<std::size_t>(d.format_name_length)), c.format);
    EXPECT_EQ(d.format_width, c.width);
    EXPECT_EQ(d.format_decimals, c.decimals);
  }
  tsdlx::variable_description d{};
  // Variables are numbered from one, so with six columns 7 is the first number out of range.
  EXPECT_EQ(tsdlx::describe_variable(ds, 7, &d), tsdlx::status_ds_no_variable);

  double v = 0;
  // Opening does not place the reader on an observation; a value can be had after the first
  // ds_read_next.
  EXPECT_EQ(tsdlx::ds_variable_value(ds, begin, &v), tsdlx::status_ds_no_observation);
  ASSERT_EQ(tsdlx::ds_read_next(ds), 0);
  // The comma expression makes the call first and then yields v, so value and call fit in one
  // check; the status is dropped here.
  EXPECT_EQ((tsdlx::ds_variable_value(ds, begin, &v), v), 22097);  // days from 1 January 1960
  // Datetimes are seconds from the same origin as dates: 22097 days give 1909180800 and 12:30 adds
  // 45000, together 1909225800.
  EXPECT_EQ((tsdlx::ds_variable_value(ds, stamp, &v), v), 22097 * 86400.0 + 12 * 3600 + 30 * 60);
  EXPECT_EQ((tsdlx::ds_variable_value(ds, at, &v), v), 8 * 3600 + 15 * 60 + 30);
  EXPECT_EQ(tsdlx::ds_variable_value(ds, note, &v), tsdlx::status_ds_not_numeric);
  EXPECT_EQ((tsdlx::ds_variable_value(ds, n, &v), v), 1500);
  EXPECT_EQ((tsdlx::ds_variable_value(ds, plain, &v), bits(v)), bits(missing('.')));
  ASSERT_EQ(tsdlx::ds_read_next(ds), 0) << "a blank line is no observation";
  // A bare number is accepted in a date column and taken as the day count itself, with the blanks
  // around it ignored: -3 is 29 December 1959.
  EXPECT_EQ((tsdlx::ds_variable_value(ds, begin, &v), v), -3);
  EXPECT_EQ((tsdlx::ds_variable_value(ds, stamp, &v), v), 22098 * 86400.0) << "a date in a datetime column";
  EXPECT_EQ((tsdlx::ds_variable_value(ds, at, &v), v), 23 * 3600 + 59 * 60);
  // The file has ".a" in lower case, which must give the same bits as the upper-case letter.
  EXPECT_EQ((tsdlx::ds_variable_value(ds, n, &v), bits(v)), bits(missing('A')));
  EXPECT_EQ((tsdlx::ds_variable_value(ds, plain, &v), bits(v)), bits(missing('_')));
  EXPECT_EQ(tsdlx::ds_read_next(ds), tsdlx::status_no_more);
  // Asked again after the end, the reader repeats its answer instead of starting over.
  EXPECT_EQ(tsdlx::ds_read_next(ds), tsdlx::status_no_more);
  EXPECT_EQ(tsdlx::ds_end_read(ds), 0);
  // The information block is given back before the data set it came from is closed.
  EXPECT_EQ(tsdlx::ds_free_info(info), 0);
  EXPECT_EQ(tsdlx::ds_close(ds), 0);
}

TEST_F(data_sets, bad_input_answers_the_hosts_codes) {
  struct bad_case {
    const char* what;
    const char* libref;
    const char* member;
    const char* content;  // written as BAD.csv, or nothing
    std::int32_t code;
  };
  // A row with null content fails on its libref or member name, or on the absent file. The others
  // fail on the content, and they do so at open: in "A:num\n1\nxyz\n" the first observation is
  // good, yet the data set is refused, so values are checked before any is read. None of this
  // counts as a fault, which TearDown confirms.
  const bad_case cases[] = {
      {"unassigned libref", "NOLIB", "BAD", nullptr, tsdlx::status_ds_no_library},
      {"libref longer than 8", "LONGLIBREF", "BAD", nullptr, tsdlx::status_ds_bad_name},
      {"no such file", "LIB", "NOFILE", nullptr, tsdlx::status_ds_not_found},
      {"member with a separator", "LIB", "../BAD", nullptr, tsdlx::status_ds_bad_name},
      {"member with a backslash", "LIB", "A\\BAD", nullptr, tsdlx::status_ds_bad_name},
      {"empty file", "LIB", "BAD", "", tsdlx::status_ds_bad_header},
      {"unknown type", "LIB", "BAD", "BEGIN:int\n1\n", tsdlx::status_ds_bad_header},
      {"unknown format", "LIB", "BAD", "BEGIN:num:NOSUCH9.\n1\n", tsdlx::status_ds_bad_header},
      {"an informat only", "LIB", "BAD", "BEGIN:num:ANYDATE.\n1\n", tsdlx::status_ds_bad_header},
      {"character format on a number", "LIB", "BAD", "BEGIN:num:$8.\n1\n", tsdlx::status_ds_bad_header},
      {"numeric format on text", "LIB", "BAD", "NAME:char:DATE9.\nx\n", tsdlx::status_ds_bad_header},
      {"bad variable name", "LIB", "BAD", "1BEGIN:num\n1\n", tsdlx::status_ds_bad_header},
      {"a name twice", "LIB", "BAD", "A:num,a:num\n1,2\n", tsdlx::status_ds_bad_header},
      {"four parts", "LIB", "BAD", "A:num:DATE9.:x\n1\n", tsdlx::status_ds_bad_header},
      {"text in a numeric column", "LIB", "BAD", "A:num\n1\nxyz\n", tsdlx::status_ds_bad_value},
      {"hexadecimal number", "LIB", "BAD", "A:num\n0x10\n", tsdlx::status_ds_bad_value},
      {"infinity", "LIB", "BAD", "A:num\ninf\n", tsdlx::status_ds_bad_value},
      {"impossible date", "LIB", "BAD", "A:num\n2023-02-30\n", tsdlx::status_ds_bad_value},
      {"impossible time", "LIB", "BAD", "A:num\n25:00\n", tsdlx::status_ds_bad_value},
      {"too many values", "LIB", "BAD", "A:num\n1,2\n", tsdlx::status_ds_bad_value},
      {"unclosed quote", "LIB", "BAD", "A:char\n\"abc\n", tsdlx::status_ds_bad_value},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes away the file of the row before, so that a row without content does not find one.
    std::filesystem::remove(directory.path() / "BAD.csv");
    if (c.content) directory.write_file("BAD.csv", c.content);
    // Without this the lines of an earlier row would satisfy the log check below.
    host.clear_log();
    // A pointer that is not null to begin with, so that the null expected afterwards must come
    // from the failed open.
    void* ds = reinterpret_cast<void*>(1);
    EXPECT_EQ(open(c.libref, c.member, &ds), c.code);
    EXPECT_EQ(ds, nullptr);
    EXPECT_FALSE(host.log_lines().empty()) << "the log says what is wrong";
  }
  // A header and no observations opens as an empty data set.
  directory.write_file("EMPTY.csv", "BEGIN:num:DATE9.\n");
  void* ds = nullptr;
  // Having no observations is no error: the open succeeds and the first read answers that there
  // are no more.
  ASSERT_EQ(open("LIB", "EMPTY", &ds), 0);
  EXPECT_EQ(tsdlx::ds_read_next(ds), tsdlx::status_no_more);
  EXPECT_EQ(tsdlx::ds_end_read(ds), 0);
  EXPECT_EQ(tsdlx::ds_close(ds), 0);
}

TEST_F(data_sets, a_member_alone_is_read_from_the_work_library) {
  std::filesystem::path work = standin::work_library(host);
  ASSERT_TRUE(std::filesystem::is_directory(work));
  // The stream is a temporary destroyed at the end of this statement, so the text is written out
  // and the file closed before the data set is opened.
  std::ofstream(work / "ALONE.csv") << "X:num\n7\n";
  void* ds = nullptr;
  // An empty libref and the libref WORK, in any case, lead to the same file; the second open below
  // shows the other way.
  ASSERT_EQ(open("", "ALONE", &ds), 0);
  ASSERT_EQ(tsdlx::ds_close(ds), 0);
  ASSERT_EQ(open("work", "alone", &ds), 0);
  ASSERT_EQ(tsdlx::ds_close(ds), 0);
}

TEST_F(data_sets, handles_the_host_did_not_give_are_faults) {
  // Its address is a valid pointer that the host never gave out, which is what the three calls
  // below must notice.
  int not_a_handle = 0;
  double v = 0;
  EXPECT_EQ(tsdlx::ds_read_next(&not_a_handle), tsdlx::status_ds_bad_handle);
  EXPECT_EQ(tsdlx::ds_variable_value(&not_a_handle, 1, &v), tsdlx::status_ds_bad_handle);
  EXPECT_EQ(tsdlx::ds_free_info(&not_a_handle), tsdlx::status_ds_bad_handle);
  // Each of the three refused calls is also recorded as a fault, besides the status it returned.
  EXPECT_EQ(host.faults().size(), 3u);
  // Closing a data set whose information block is still out is a fault too.
  directory.write_file("A.csv", "X:num\n1\n");
  void* ds = nullptr;
  void* info = nullptr;
  ASSERT_EQ(open("LIB", "A", &ds), 0);
  ASSERT_EQ(tsdlx::ds_get_info(ds, &info), 0);
  EXPECT_EQ(tsdlx::ds_free_info(info), 0);
  EXPECT_EQ(tsdlx::ds_close(ds), 0);
  EXPECT_EQ(host.faults().size(), 3u);
  // The faults were wanted here, and TearDown would otherwise fail the test for them.
  host.clear_faults();
}

// The count of option changes: grows with every set and clear, even to the same value, and is
// answered as unset by a host told to keep none.
TEST_F(data_sets, the_count_of_option_changes) {
  // Answers -1 when the host does not give the option. The digits are cut at the returned length,
  // so no terminating zero is relied on.
  const auto count = [] {
    char digits[tsdlx::system_option_changes_size];
    std::int32_t length = 0;
    if (tsdlx::get_system_option(tsdlx::system_option_changes_name, digits, sizeof digits, &length) != 0) return -1LL;
    return std::stoll(std::string(digits, static_cast<std::size_t>(length)));
  };
  // The checks are relative to this value, since setting up the host may have counted changes
  // already.
  const long long before = count();
  ASSERT_GE(before, 0);
  host.set_system_option("INTERVALDS", "A=B");
  host.set_system_option("INTERVALDS", "A=B");
  host.clear_system_option("INTERVALDS");
  EXPECT_EQ(count(), before + 3);
  host.answer_option_changes(false);
  EXPECT_EQ(count(), -1);
  host.answer_option_changes(true);
  // Switching the answer off and on neither resets the count nor adds to it: it is still three
  // above the start.
  EXPECT_EQ(count(), before + 3);
}

// Readers of the registry take no lock: while one thread adds and replaces entries, readers
// find every entry they know is there, with one of the words it has held.
TEST_F(data_sets, registry_readers_see_whole_entries_while_a_writer_changes_them) {
  void* registry = nullptr;
  ASSERT_EQ(tsdlx::registry_open(&registry), 0);
  // The registry holds addresses, and these two serve as tokens to compare; the numbers stored in
  // them play no part.
  static int words[2];
  ASSERT_EQ(tsdlx::registry_add(registry, "_KEPT_", 6, &words[0]), 0);
  std::atomic<bool> done{false};
  // Readers count what goes wrong in an atomic, and the main thread checks the sum once they have
  // ended.
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!done) {
        void* value = nullptr;
        // _KEPT_ is added before the readers start and is replaced but not removed, so a failed
        // lookup is as wrong as an unknown word.
        if (tsdlx::registry_find(registry, "_KEPT_", 6, &value) != 0 || (value != &words[0] && value != &words[1]))
          ++wrong;
      }
    });
  }
  // Each round adds a new key, which makes the registry grow under the readers, switches _KEPT_
  // between the two words, and in one round of three removes the key just added.
  for (int i = 0; i < 300; ++i) {
    const std::string key = "_K" + std::to_string(i) + "_";
    tsdlx::registry_add(registry, key.data(), static_cast<std::int32_t>(key.size()), &words[0]);
    tsdlx::registry_set_entry(registry, "_KEPT_", 6, &words[i % 2]);
    if (i % 3 == 0)
      host.tables().core.registry_remove_entry(registry, key.data(), static_cast<std::int32_t>(key.size()));
  }
  // The readers loop until this is set, so it must come before the joins. The joins in turn must
  // come before the locals that the threads hold by reference go away.
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
  void* value = nullptr;
  // 299 leaves a remainder of 2 when divided by 3, so its key stays; 297 is a multiple of 3, so
  // its key was removed in its own round.
  EXPECT_EQ(tsdlx::registry_find(registry, "_K299_", 6, &value), 0);
  EXPECT_EQ(tsdlx::registry_find(registry, "_K297_", 6, &value), tsdlx::status_entry_absent);
}

TEST_F(data_sets, the_registry_keeps_the_first_entry_and_attaches_calsetex) {
  void* registry = nullptr;
  ASSERT_EQ(tsdlx::registry_open(&registry), 0);
  int first = 1, second = 2;
  void* value = nullptr;
  EXPECT_EQ(tsdlx::registry_find(registry, "_KEY_", 5, &value), tsdlx::status_entry_absent);
  EXPECT_EQ(tsdlx::registry_add(registry, "_KEY_", 5, &first), 0);
  // Adding refuses a key that is present and leaves its value alone, while registry_set_entry
  // below replaces it. Code that must not displace another's entry therefore uses the first.
  EXPECT_EQ(tsdlx::registry_add(registry, "_KEY_", 5, &second), tsdlx::status_entry_exists);
  EXPECT_EQ((tsdlx::registry_find(registry, "_KEY_", 5, &value), value), &first);
  EXPECT_EQ(tsdlx::registry_set_entry(registry, "_KEY_", 5, &second), 0);
  EXPECT_EQ((tsdlx::registry_find(registry, "_KEY_", 5, &value), value), &second);

  void* handle = nullptr;
  EXPECT_NE(tsdlx::registry_attach(host.extension_object(), "nosuchext", &handle), 0);
  ASSERT_EQ(tsdlx::registry_attach(host.extension_object(), "calsetex", &handle), 0);
  // The attached handle is a table of functions, and its `self` goes back as the first argument of
  // each call.
  auto* cache = static_cast<tsdlx::calendar_cache*>(handle);
  const double begins[] = {1, 5, 9};
  // Zeroed first, so fields not filled in, such as `end`, are null and must come back null from
  // the stored copy.
  tsdlx::calendar_table content{};
  content.count = 3;
  content.begin = begins;
  content.format_name_length = 4;
  std::memcpy(content.format_name, "DATE", 4);
  const tsdlx::calendar_table* stored = nullptr;
  const tsdlx::calendar_table* again = nullptr;
  ASSERT_EQ(cache->store(cache->self, "LIB.X", 5, &content, &stored), 0);
  EXPECT_NE(stored->begin, begins) << "the host keeps its own copy";
  EXPECT_EQ(stored->begin[2], 9);
  EXPECT_EQ(stored->end, nullptr);
  const double other[] = {2};
  content.begin = other;
  content.count = 1;
  // The second content differs, with one begin instead of three, so equal pointers show that the
  // key decides and the new content is dropped.
  ASSERT_EQ(cache->store(cache->self, "LIB.X", 5, &content, &again), 0);
  EXPECT_EQ(again, stored) << "the table stored first is kept";
  // Each store hands out a reference, also when it answers with the table already there, so each
  // needs a release of its own.
  EXPECT_EQ(standin::calendar_cache_usage(host).held, 2);
  EXPECT_EQ(cache->release(cache->self, stored), 0);
  EXPECT_EQ(cache->release(cache->self, again), 0);
  // Two stores allow two releases. The third is refused with a status and recorded as a fault.
  EXPECT_EQ(cache->release(cache->self, again), tsdlx::status_ds_bad_handle);
  EXPECT_EQ(host.faults().size(), 1u) << "a release without a reference";
  // The fault was provoked, so it is cleared before TearDown looks.
  host.clear_faults();
}

TEST(format_catalogue, classifies_the_telling_names_and_answers_lookup_format) {
  struct telling {
    const char* name;
    tsdlx::format_category category;
  };
  for (const telling& t :
       {telling{"DATE", tsdlx::format_category::date}, telling{"MONYY", tsdlx::format_category::date},
        telling{"YYQ", tsdlx::format_category::date}, telling{"YEAR", tsdlx::format_category::date},
        telling{"WEEKV", tsdlx::format_category::date}, telling{"DATETIME", tsdlx::format_category::datetime},
        telling{"DTDATE", tsdlx::format_category::datetime}, telling{"TIME", tsdlx::format_category::time},
        telling{"HHMM", tsdlx::format_category::time}, telling{"BEST", tsdlx::format_category::number},
        telling{"COMMA", tsdlx::format_category::number}, telling{"DOLLAR", tsdlx::format_category::curr}}) {
    // The first row with the name decides, so the order of rows in the catalogue matters wherever
    // a name occurs more than once.
    const tsdlx::format_catalog_row* first = nullptr;
    for (const auto& row : tsdlx::format_catalog) {
      if (row.name == t.name) {
        first = &row;
        break;
      }
    }
    ASSERT_NE(first, nullptr) << t.name;
    EXPECT_EQ(first->category, t.category) << t.name;
  }
  standin::host host;
  // This test does not use the fixture, so it connects the module to its own host before the
  // lookups.
  tsdlx::g_module.host = host.context();
  void* handle = nullptr;
  std::int32_t width = 0, decimals = 0;
  EXPECT_EQ(tsdlx::lookup_format("DTDATE", 6, &handle, &width, &decimals), 0);
  // The name was given without a width, so the answer is the format's default width.
  EXPECT_EQ(width, 16);
  EXPECT_NE(tsdlx::lookup_format("ANYDATE", 7, &handle, &width, &decimals), 0) << "an informat is no display format";
}

}  // namespace
