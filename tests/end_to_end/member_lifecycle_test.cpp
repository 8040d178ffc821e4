// Every member of a library reads the same whichever way the host reaches it: during a
// listing (the host opens each member the listing names while the listing is under way), by
// name after the listing, and alone in a library of its own. The library is built in the test
// from CSV files with the database builder, and every value read is held against the CSV it
// was built from. Nothing may be left open or allocated once the library is deassigned.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "host/status.h"
#include "host/module_state.h"
#include "module/engine_init.h"
#include "standin/host/driver.h"
#include "standin/host/host_standin.h"
#include "standin/host/module_loader.h"
#include "standin/host/utility_files.h"
#include "tests/support/temporary_directory.h"
#include "tools/dlxdb/dlxdb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

double date_value(const std::string& iso) {
  const int y = std::stoi(iso.substr(0, 4));
  const unsigned m = static_cast<unsigned>(std::stoi(iso.substr(5, 2)));
  const unsigned d = static_cast<unsigned>(std::stoi(iso.substr(8, 2)));
  return static_cast<double>((sys_days{year{y} / month{m} / day{d}} - sys_days{year{1960} / January / 1}).count());
}

bool is_missing(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits == 0xFFFFD10000000000ull;
}

// One value as read: the host's missing value is kept as a flag, so that rows compare with ==.
struct cell {
  bool missing = false;
  double value = 0.0;
  bool operator==(const cell& other) const { return missing == other.missing && (missing || value == other.value); }
};

// A member as read: its variable names and its observations.
struct member_read {
  std::vector<std::string> names;
  std::vector<std::vector<cell>> rows;
  bool operator==(const member_read& other) const { return names == other.names && rows == other.rows; }
};

// A CSV file of the test library: a date column and one column per series.
struct csv_table {
  std::vector<std::string> series;
  std::vector<std::string> dates;
  std::vector<std::vector<std::string>> values;  // by row, by series; empty text = missing
};

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void write_csv(const fs::path& path, const csv_table& t) {
  std::ostringstream data;
  data << "date";
  for (const auto& s : t.series) data << ',' << s;
  data << '\n';
  for (std::size_t r = 0; r < t.dates.size(); ++r) {
    data << t.dates[r];
    for (const auto& v : t.values[r]) data << ',' << v;
    data << '\n';
  }
  write_file(path, data.str());
  std::ostringstream meta;
  meta << "series,description,source,geog1,geog2,shortsrc,longsrc,aggtype\n";
  for (const auto& s : t.series) meta << s << ",Series " << s << ",SRC,GEO,,S,Long source,AVG\n";
  fs::path meta_path = path;
  meta_path.replace_extension(".meta.csv");
  write_file(meta_path, meta.str());
}

std::string iso(int y, int m, int d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

// A value that tells its row and column apart from every other.
std::string value_text(std::size_t row, std::size_t column) {
  return std::to_string(static_cast<double>(row) * 10.0 + static_cast<double>(column) + 0.25);
}

csv_table monthly_table(int first_year, int months, int series_count, const std::string& prefix) {
  csv_table t;
  for (int s = 0; s < series_count; ++s) t.series.push_back(prefix + std::to_string(s + 1));
  for (int i = 0; i < months; ++i) {
    t.dates.push_back(iso(first_year + i / 12, i % 12 + 1, 1));
    std::vector<std::string> row;
    for (int s = 0; s < series_count; ++s) row.push_back((i + s) % 17 == 3 ? "" : value_text(i, s));
    t.values.push_back(row);
  }
  return t;
}

// The database of one CSV table, built with the database builder.
void build(const fs::path& directory, const std::string& name, const csv_table& t) {
  const fs::path csv = directory / (name + ".csv");
  write_csv(csv, t);
  dlxdb::build_options options;
  options.output = (directory / name).string();
  dlxdb::input_spec input;
  input.data = csv.string();
  options.inputs.push_back(input);
  options.modified = 1700000000;
  std::ostringstream log;
  std::string error;
  ASSERT_TRUE(dlxdb::build_database(options, log, error)) << name << ": " << error;
  fs::remove(csv);
  fs::path meta = csv;
  meta.replace_extension(".meta.csv");
  fs::remove(meta);
}

// What a member must hold: DATE and the series of its table, row for row.
member_read expected_of(const csv_table& t, const std::map<std::string, std::string>& renamed = {}) {
  member_read m;
  m.names.push_back("DATE");
  for (const auto& s : t.series) m.names.push_back(renamed.count(s) ? renamed.at(s) : s);
  for (std::size_t r = 0; r < t.dates.size(); ++r) {
    std::vector<cell> row{{false, date_value(t.dates[r])}};
    for (const auto& v : t.values[r]) row.push_back(v.empty() ? cell{true, 0.0} : cell{false, std::stod(v)});
    m.rows.push_back(row);
  }
  return m;
}

enum class engine_source { module, in_process };

class member_lifecycle : public ::testing::TestWithParam<engine_source> {
 protected:
  void SetUp() override {
    make_library();
    if (GetParam() == engine_source::module) {
      const char* path = std::getenv("TSDLX_MODULE");
      if (!path) GTEST_SKIP() << "TSDLX_MODULE is not set";
      loaded = standin::load_module(path, host);
      ASSERT_TRUE(loaded.ok) << loaded.error;
      driver = std::make_unique<standin::driver>(host);
      ASSERT_EQ(driver->initialise(*loaded.module.table), 0);
    } else {
      tsdlx::g_module.host = host.context();
      driver = std::make_unique<standin::driver>(host);
      ASSERT_EQ(driver->initialise(tsdlx::engine_initialise), 0);
    }
    engine_blocks = host.engine_pool()->live_count();
    work_blocks = host.work_pool()->live_count();
    task_blocks = host.task_pool()->live_count();
  }

  void TearDown() override {
    if (driver) {
      EXPECT_EQ(driver->terminate(), 0);
      driver.reset();
    }
    for (const auto& fault : host.faults()) ADD_FAILURE() << "host fault: " << fault;
    if (loaded.ok) standin::unload_module(loaded.module);
  }

  // The library: members of several frequencies and sizes, with the oddities a directory
  // holds in practice.
  void make_library() {
    const fs::path dir = library.path();
    tables["ANNUAL"] = {{"SA1", "SA2"}, {}, {}};
    for (int y = 1990; y < 1995; ++y) {
      tables["ANNUAL"].dates.push_back(iso(y, 1, 1));
      tables["ANNUAL"].values.push_back({value_text(static_cast<std::size_t>(y - 1990), 0),
                                         y == 1992 ? "" : value_text(static_cast<std::size_t>(y - 1990), 1)});
    }
    // Many more variables than the annual member, and many more observations.
    tables["MONTHLY"] = monthly_table(1990, 120, 40, "SM");
    // A quarterly member with a series named DATE among its series.
    csv_table quarterly{{"SQ1", "DATE"}, {}, {}};
    for (int i = 0; i < 14; ++i) {
      quarterly.dates.push_back(iso(1990 + i / 4, 3 * (i % 4) + 1, 1));
      quarterly.values.push_back(
          {value_text(static_cast<std::size_t>(i), 0), value_text(static_cast<std::size_t>(i), 1)});
    }
    tables["QUARTER"] = quarterly;
    csv_table daily{{"SD1"}, {}, {}};
    for (sys_days d = sys_days{year{2001} / January / 1}; daily.dates.size() < 30; d += days{1}) {
      if (weekday{d} == Saturday || weekday{d} == Sunday) continue;
      const year_month_day ymd{d};
      daily.dates.push_back(iso(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))));
      daily.values.push_back({value_text(daily.dates.size(), 0)});
    }
    tables["DAILY"] = daily;
    // A file name longer than a member name, and two that share their first eight characters.
    tables["LongDatabaseName"] = monthly_table(2000, 12, 2, "SL");
    tables["SHAREDNAME_A"] = monthly_table(2005, 6, 1, "SX");
    tables["SHAREDNAME_B"] = monthly_table(2006, 9, 3, "SY");
    // No series passes the library's KEEP= list.
    tables["NOKEEP"] = monthly_table(1990, 12, 2, "Z");
    for (const auto& [name, table] : tables) build(dir, name, table);
    // A damaged database: bytes that are not a database at all.
    write_file(dir / "BROKEN.DAT", std::string(300, '\x5A'));
    write_file(dir / "BROKEN.idx", std::string(100, '\x17'));

    // What the listing shows, with the member each table gives.
    members = {{"ANNUAL", "ANNUAL"},   {"DAILY", "DAILY"},     {"LONGDATA", "LongDatabaseName"},
               {"MONTHLY", "MONTHLY"}, {"QUARTER", "QUARTER"}, {"SHAREDNA", "SHAREDNAME_A"}};
  }

  standin::library* assign(const fs::path& path, const std::string& libref = "DB") {
    standin::library* lib = driver->assign(libref, path.string() + "/", options);
    EXPECT_NE(lib, nullptr) << (host.log_lines().empty() ? "" : host.log_lines().back());
    return lib;
  }

  // The variables of a described member and its records from where it stands to its end.
  static member_read rows_of(standin::member& m) {
    member_read result;
    for (const auto& v : m.variables()) result.names.push_back(v.name);
    while (m.read()) {
      std::vector<cell> row;
      for (const auto& v : m.variables()) {
        const double x = m.value(v.name);
        row.push_back(is_missing(x) ? cell{true, 0.0} : cell{false, x});
      }
      result.rows.push_back(row);
    }
    return result;
  }

  // Opens, describes and reads a member to its end, then closes it.
  member_read read_member(standin::library* lib, const std::string& name) {
    member_read result;
    auto m = driver->open(lib, name);
    EXPECT_TRUE(m->is_open()) << name;
    if (!m->is_open()) return result;
    EXPECT_EQ(m->describe(), tsdlx::status_described) << name;
    result = rows_of(*m);
    EXPECT_EQ(m->last_status(), tsdlx::status_no_more) << name;
    EXPECT_EQ(m->close(), 0);
    return result;
  }

  // Lists the library and reads every member the listing names while the listing is under
  // way, as the host does for a request that covers the whole library.
  std::map<std::string, member_read> read_during_listing(standin::library* lib, std::vector<std::string>* order) {
    std::map<std::string, member_read> result;
    standin::listing l = driver->begin_listing(lib);
    EXPECT_EQ(l.begin_status, tsdlx::status_directory_begun);
    std::string name;
    while (driver->next_member(l, &name) == 0) {
      order->push_back(name);
      result[name] = read_member(lib, name);
    }
    EXPECT_EQ(driver->last_status(), tsdlx::status_no_more);
    EXPECT_EQ(driver->end_listing(l), 0);
    return result;
  }

  void expect_nothing_left() {
    EXPECT_EQ(host.family_state<standin::utility_files>().open_count(), 0u);
    EXPECT_EQ(host.engine_pool()->live_count(), engine_blocks);
    EXPECT_EQ(host.work_pool()->live_count(), work_blocks);
    EXPECT_EQ(host.task_pool()->live_count(), task_blocks);
  }

  tsdlx_test::temporary_directory library{"tsdlx_lifecycle"};
  std::map<std::string, csv_table> tables;
  std::vector<std::pair<std::string, std::string>> members;  // member name, table
  std::string options = "KEEP='S*,DATE'";
  standin::host host;
  standin::load_result loaded;
  std::unique_ptr<standin::driver> driver;
  std::size_t engine_blocks = 0, work_blocks = 0, task_blocks = 0;
};

TEST_P(member_lifecycle, every_member_reads_the_same_during_a_listing_by_name_and_alone) {
  standin::library* lib = assign(library.path());
  ASSERT_NE(lib, nullptr);

  std::vector<std::string> listed;
  const auto during = read_during_listing(lib, &listed);
  std::vector<std::string> expected_names;
  for (const auto& [member, table] : members) expected_names.push_back(member);
  EXPECT_EQ(listed, expected_names);
  // The listing said why the databases it passed over are not members.
  EXPECT_TRUE(host.log_contains("BROKEN.DAT is not listed as member BROKEN"));
  EXPECT_TRUE(host.log_contains("NOKEEP.DAT is not listed as member NOKEEP: none of its series"));
  EXPECT_TRUE(host.log_contains("SHAREDNAME_A.DAT and SHAREDNAME_B.DAT"));

  std::map<std::string, member_read> by_name;
  for (const auto& name : listed) by_name[name] = read_member(lib, name);
  EXPECT_EQ(driver->deassign(lib), 0);

  for (const auto& [member, table] : members) {
    SCOPED_TRACE(member);
    const std::map<std::string, std::string> renamed = member == "QUARTER"
                                                           ? std::map<std::string, std::string>{{"DATE", "DATE_1"}}
                                                           : std::map<std::string, std::string>{};
    const member_read expected = expected_of(tables.at(table), renamed);
    ASSERT_TRUE(during.count(member));
    EXPECT_EQ(during.at(member).names, expected.names);
    EXPECT_EQ(during.at(member).rows.size(), expected.rows.size());
    EXPECT_TRUE(during.at(member) == expected) << "during the listing";
    EXPECT_TRUE(by_name.at(member) == expected) << "by name";

    // Alone: the member's two files in a library of their own.
    tsdlx_test::temporary_directory alone{"tsdlx_alone"};
    for (const char* extension : {".DAT", ".idx"})
      fs::copy_file(library.path() / (table + extension), alone.path() / (table + extension));
    standin::library* own = assign(alone.path(), "ALONE");
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(read_member(own, member) == expected) << "alone";
    EXPECT_EQ(driver->deassign(own), 0);
  }
  EXPECT_TRUE(host.log_contains("The series DATE of member QUARTER is the variable DATE_1"));
  expect_nothing_left();
}

// What one member holds does not depend on the members opened before it: START= outside
// one member's data, or a frequency lowered for one member, holds for that member only.
TEST_P(member_lifecycle, options_dropped_for_one_member_hold_for_it_alone) {
  options = "KEEP='S*' START=19950101 END=19991231";
  standin::library* lib = assign(library.path());
  ASSERT_NE(lib, nullptr);
  const member_read monthly_first = read_member(lib, "MONTHLY");
  // Its data begin after END=: START= and END= are dropped for it alone, and it reads whole.
  EXPECT_EQ(read_member(lib, "DAILY").rows.size(), 30u);
  const member_read monthly_again = read_member(lib, "MONTHLY");
  EXPECT_EQ(monthly_first.rows.size(), 60u);
  EXPECT_TRUE(monthly_first == monthly_again);
  EXPECT_FALSE(host.log_contains("END=-1"));
  EXPECT_FALSE(host.log_contains(" -1 "));
  EXPECT_EQ(driver->deassign(lib), 0);
  expect_nothing_left();
}

// The host may end a listing at any point, or abandon one and start another; opens then open
// what they name, and nothing stays attached or open.
TEST_P(member_lifecycle, a_listing_ended_early_leaves_nothing_attached) {
  standin::library* lib = assign(library.path());
  ASSERT_NE(lib, nullptr);
  for (int stop_after = 1; stop_after <= 3; ++stop_after) {
    SCOPED_TRACE(stop_after);
    standin::listing l = driver->begin_listing(lib);
    std::string name;
    for (int i = 0; i < stop_after; ++i) ASSERT_EQ(driver->next_member(l, &name), 0);
    EXPECT_EQ(driver->end_listing(l), 0);
    EXPECT_TRUE(read_member(lib, "QUARTER").rows.size() == tables["QUARTER"].dates.size());
    EXPECT_EQ(read_member(lib, "ANNUAL").names, (std::vector<std::string>{"DATE", "SA1", "SA2"}));
  }
  // A listing abandoned without its end gives way to the next one.
  standin::listing abandoned = driver->begin_listing(lib);
  std::string name;
  ASSERT_EQ(driver->next_member(abandoned, &name), 0);
  std::vector<std::string> listed;
  (void)read_during_listing(lib, &listed);
  EXPECT_EQ(listed.size(), members.size());
  EXPECT_EQ(driver->deassign(lib), 0);
  expect_nothing_left();
}

// Names that are not plain member names are refused before any file is looked for.
TEST_P(member_lifecycle, member_names_cannot_leave_the_library) {
  // A database outside the library, next to it.
  tsdlx_test::temporary_directory outside{"tsdlx_outside"};
  build(outside.path(), "SECRET", tables["ANNUAL"]);
  standin::library* lib = assign(library.path());
  ASSERT_NE(lib, nullptr);
  const std::string up = fs::relative(outside.path(), library.path()).generic_string();
  for (const std::string& name : {up + "/SECRET", std::string("../x"), std::string("..\\x"), std::string("A/B"),
                                  std::string("A:B"), std::string("TAB\tX")}) {
    SCOPED_TRACE(name);
    host.clear_log();
    auto m = driver->open(lib, name);
    EXPECT_FALSE(m->is_open());
    EXPECT_TRUE(host.log_contains("is not a plain member name"));
    EXPECT_NE(driver->member_exists(lib, name), 0);
  }
  // The long file name opens by its listed name, in any case.
  EXPECT_EQ(read_member(lib, "longdata").rows.size(), 12u);
  EXPECT_EQ(driver->member_exists(lib, "LONGDATA"), 0);
  EXPECT_EQ(driver->deassign(lib), 0);
  expect_nothing_left();
}

#ifndef _WIN32
// Entries named like databases that are not regular files are passed over with a note, and
// never opened (a pipe named X.DAT would hang any reader); so are databases in part only.
TEST_P(member_lifecycle, entries_that_are_not_databases_are_passed_over_with_a_note) {
  const fs::path dir = library.path();
  ASSERT_EQ(::mkfifo((dir / "PIPE.DAT").c_str(), 0600), 0);
  write_file(dir / "PIPE.idx", "x");
  fs::create_directory(dir / "FOLDER.DAT");
  write_file(dir / "FOLDER.idx", "x");
  fs::copy_file(dir / "ANNUAL.DAT", dir / "IDXPIPE.DAT");
  ASSERT_EQ(::mkfifo((dir / "IDXPIPE.idx").c_str(), 0600), 0);
  fs::create_symlink(dir / "nowhere.DAT", dir / "DANGLING.DAT");
  write_file(dir / "DANGLING.idx", "x");
  // Names and files that are databases only in part.
  fs::copy_file(dir / "ANNUAL.DAT", dir / "lower.dat");
  fs::copy_file(dir / "ANNUAL.idx", dir / "lower.idx");
  fs::copy_file(dir / "ANNUAL.DAT", dir / "NOINDEX.DAT");
  write_file(dir / "EMPTY.DAT", "");
  write_file(dir / "EMPTY.idx", "");
  standin::library* lib = assign(dir);
  ASSERT_NE(lib, nullptr);
  std::vector<std::string> listed;
  (void)read_during_listing(lib, &listed);
  EXPECT_EQ(listed.size(), members.size());
  for (const char* odd : {"PIPE", "FOLDER", "DANGLING"})
    EXPECT_TRUE(host.log_contains(std::string(odd) + ".DAT in the library is not a regular file")) << odd;
  EXPECT_TRUE(host.log_contains("lower.dat in the library is not a member: a database's extension is DAT"));
  EXPECT_TRUE(host.log_contains("NOINDEX.DAT in the library has no index file NOINDEX.idx"));
  EXPECT_TRUE(host.log_contains("EMPTY.DAT is not listed as member EMPTY"));
  for (const char* odd : {"PIPE", "FOLDER", "IDXPIPE", "DANGLING"}) {
    EXPECT_NE(driver->member_exists(lib, odd), 0) << odd;
    auto m = driver->open(lib, odd);
    EXPECT_FALSE(m->is_open()) << odd;
  }
  EXPECT_EQ(driver->deassign(lib), 0);
  expect_nothing_left();
}
#endif

// File names with blanks, a per-cent sign or characters beyond ASCII are members like any
// other; a member name never ends inside a UTF-8 character.
TEST_P(member_lifecycle, unusual_file_names_open_by_their_listed_names) {
  tsdlx_test::temporary_directory dir{"tsdlx_names"};
  const csv_table t = monthly_table(1990, 6, 1, "SN");
  std::vector<std::pair<std::string, std::string>> files = {
      {"MY DB", "MY DB"}, {"%S%N%I", "%S%N%I"}, {std::string(200, 'W'), "WWWWWWWW"}};
#ifndef _WIN32
  // File names are bytes here; on Windows a narrow name is not UTF-8.
  files.push_back({"\xC3\x84RGER", "\xC3\x84RGER"});
  files.push_back({"ABCDEFG\xC3\x84X", "ABCDEFG"});
#endif
  for (const auto& [file, member] : files) build(dir.path(), file, t);
  standin::library* lib = assign(dir.path());
  ASSERT_NE(lib, nullptr);
  std::vector<std::string> listed;
  const auto during = read_during_listing(lib, &listed);
  EXPECT_EQ(listed.size(), files.size());
  for (const auto& [file, member] : files) {
    SCOPED_TRACE(member);
    ASSERT_TRUE(during.count(member));
    EXPECT_TRUE(during.at(member) == expected_of(t));
    EXPECT_EQ(driver->member_exists(lib, member), 0);
  }
  EXPECT_EQ(driver->deassign(lib), 0);
  expect_nothing_left();
}

// Deassign with members open answers 0 and detaches the library at once; its state stays for
// the open members (they read to the end) and goes when the last of them closes. With the
// pools releasing each block at once, a read of a freed state would be seen by the sanitizer.
TEST_P(member_lifecycle, deassign_with_members_open_releases_the_library_at_the_last_close) {
  standin::library* lib = assign(library.path());
  ASSERT_NE(lib, nullptr);
  auto a = driver->open(lib, "ANNUAL");
  ASSERT_TRUE(a->is_open());
  ASSERT_EQ(a->describe(), tsdlx::status_described);
  auto m = driver->open(lib, "ANNUAL");  // a second handle (a member of another frequency
                                         // would not pass while the first holds its frequency)
  ASSERT_TRUE(m->is_open());
  ASSERT_EQ(m->describe(), tsdlx::status_described);
  const std::size_t engine_live = host.engine_pool()->live_count();
  EXPECT_EQ(driver->deassign(lib), 0);
  EXPECT_EQ(host.engine_pool()->live_count(), engine_live);  // not yet released

  // The libref can be assigned again while the old library's members are still open.
  standin::library* again = assign(library.path());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(driver->member_exists(again, "ANNUAL"), 0);
  EXPECT_EQ(driver->deassign(again), 0);

  int rows = 0;
  while (a->read()) ++rows;
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(a->reopen(0), tsdlx::status_library_unassigned);  // no reopen of a deassigned library
  EXPECT_EQ(a->close(), 0);
  EXPECT_EQ(host.engine_pool()->live_count(), engine_live);  // the second is still open
  rows = 0;
  while (m->read()) ++rows;
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(m->close(), 0);
  EXPECT_EQ(a->close(), 0);  // a second close finds nothing left to release
  expect_nothing_left();
  EXPECT_TRUE(host.faults().empty());
}

// The DLX API holds one database for the process: a member whose database another member's
// open took is refused at describe rather than built from the other's database; the member
// that took it describes and reads, and a reopen takes the database back.
TEST_P(member_lifecycle, describe_after_another_members_open_is_refused) {
  standin::library* lib = assign(library.path());
  ASSERT_NE(lib, nullptr);
  auto first = driver->open(lib, "ANNUAL");
  ASSERT_TRUE(first->is_open());
  auto second = driver->open(lib, "ANNUAL");
  ASSERT_TRUE(second->is_open());
  EXPECT_NE(first->describe(), tsdlx::status_described);
  ASSERT_EQ(second->describe(), tsdlx::status_described);
  int rows = 0;
  while (second->read()) ++rows;
  EXPECT_EQ(rows, 5);
  ASSERT_EQ(first->reopen(0), 0);
  rows = 0;
  while (first->read()) ++rows;
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(first->close(), 0);
  EXPECT_EQ(second->close(), 0);
  EXPECT_EQ(driver->deassign(lib), 0);
  expect_nothing_left();
}

// The opens a listing makes to find its members issue no catalogue messages: the host opens
// each listed member again by name, and that open says them once.
TEST_P(member_lifecycle, a_listing_holds_back_the_catalogue_messages_of_its_opens) {
  standin::library* lib = assign(library.path());
  ASSERT_NE(lib, nullptr);
  host.clear_messages();
  standin::listing l = driver->begin_listing(lib);
  std::string name;
  int listed = 0;
  while (driver->next_member(l, &name) == 0) ++listed;
  driver->end_listing(l);
  EXPECT_GT(listed, 1);
  EXPECT_TRUE(host.message_numbers(736).empty()) << testing::PrintToString(host.message_numbers(736));
  auto m = driver->open(lib, "ANNUAL");
  ASSERT_TRUE(m->is_open());
  EXPECT_FALSE(host.message_numbers(736).empty()) << "an open by name says its messages";
  EXPECT_EQ(m->close(), 0);
  EXPECT_EQ(driver->deassign(lib), 0);
  expect_nothing_left();
}

// Long sessions give back what each listing and each reopen took.
TEST_P(member_lifecycle, listings_and_reopens_do_not_pile_up_blocks) {
  standin::library* lib = assign(library.path());
  ASSERT_NE(lib, nullptr);
  std::vector<std::string> listed;
  (void)read_during_listing(lib, &listed);
  const std::size_t shell_blocks = host.pools().find(driver->shell()->pool)->live_count();
  for (int i = 0; i < 20; ++i) {
    standin::listing l = driver->begin_listing(lib);
    std::string name;
    while (driver->next_member(l, &name) == 0) {}
    driver->end_listing(l);
  }
  EXPECT_EQ(host.pools().find(driver->shell()->pool)->live_count(), shell_blocks);

  auto m = driver->open(lib, "MONTHLY");
  ASSERT_TRUE(m->is_open());
  ASSERT_EQ(m->describe(), tsdlx::status_described);
  ASSERT_EQ(m->reopen(0), 0);
  const std::size_t member_blocks = host.pools().find(m->pool())->live_count();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(m->reopen(0), 0);
  EXPECT_EQ(host.pools().find(m->pool())->live_count(), member_blocks);
  int rows = 0;
  while (m->read()) ++rows;
  EXPECT_EQ(rows, 120);
  EXPECT_EQ(m->close(), 0);
  EXPECT_EQ(driver->deassign(lib), 0);
  expect_nothing_left();
}

// A reopen after the database gained series describes into storage that fits it.
TEST_P(member_lifecycle, a_reopen_after_the_database_grew_fits_its_new_variables) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows does not replace a database file that the DLX API holds open";
#endif
  tsdlx_test::temporary_directory growing{"tsdlx_growing"};
  const csv_table small = monthly_table(1990, 24, 2, "SG");
  build(growing.path(), "GROW", small);
  standin::library* lib = assign(growing.path());
  ASSERT_NE(lib, nullptr);
  auto m = driver->open(lib, "GROW");
  ASSERT_TRUE(m->is_open());
  ASSERT_EQ(m->describe(), tsdlx::status_described);
  EXPECT_EQ(m->variables().size(), 3u);
  const csv_table large = monthly_table(1990, 24, 30, "SG");
  build(growing.path(), "GROW", large);
  ASSERT_EQ(m->reopen(0), 0);
  EXPECT_EQ(m->variables().size(), 31u);
  EXPECT_TRUE(rows_of(*m) == expected_of(large));
  EXPECT_EQ(m->close(), 0);
  EXPECT_EQ(driver->deassign(lib), 0);
  expect_nothing_left();
}

// A whole listing-and-read of a small library, with each allocation failing in turn, and then
// each scratch-file operation: every run ends with an answer, no member delivers a value that
// is not its own, and once the library is deassigned nothing is left allocated or open.
class lifecycle_sweep : public member_lifecycle {
 protected:
  // One session; answers the number of failures the host reported to it (any nonzero answer).
  int session(const fs::path& path, std::map<std::string, member_read>* read) {
    int failures = 0;
    standin::library* lib = driver->assign("SW", path.string() + "/", options);
    if (!lib) return 1;
    standin::listing l = driver->begin_listing(lib);
    if (l.begin_status != tsdlx::status_directory_begun) ++failures;
    std::string name;
    while (l.handle && driver->next_member(l, &name) == 0) {
      member_read result;
      auto m = driver->open(lib, name);
      if (m->is_open() && m->describe() == tsdlx::status_described) {
        result = rows_of(*m);
        if (m->last_status() != tsdlx::status_no_more) ++failures;
      } else {
        ++failures;
      }
      m.reset();  // closes the member
      (*read)[name] = result;
    }
    if (l.handle && driver->last_status() != tsdlx::status_no_more) ++failures;
    if (l.handle) driver->end_listing(l);
    EXPECT_EQ(driver->deassign(lib), 0);
    return failures;
  }

  // What a run under failure read must be a beginning of what the member holds.
  static void expect_prefix(const std::string& name, const member_read& got, const member_read& whole) {
    if (got.names.empty()) return;
    EXPECT_EQ(got.names, whole.names) << name;
    ASSERT_LE(got.rows.size(), whole.rows.size()) << name;
    for (std::size_t r = 0; r < got.rows.size(); ++r) EXPECT_TRUE(got.rows[r] == whole.rows[r]) << name << " row " << r;
  }

  void small_library(const fs::path& dir) {
    for (const char* table : {"ANNUAL", "QUARTER", "LongDatabaseName", "NOKEEP"}) {
      for (const char* extension : {".DAT", ".idx"})
        fs::copy_file(library.path() / (std::string(table) + extension), dir / (std::string(table) + extension));
    }
    for (const char* extension : {".DAT", ".idx"})
      fs::copy_file(library.path() / (std::string("BROKEN") + extension), dir / (std::string("BROKEN") + extension));
  }
};

TEST_P(lifecycle_sweep, every_allocation_and_scratch_file_failure_is_survived) {
  tsdlx_test::temporary_directory dir{"tsdlx_sweep"};
  small_library(dir.path());
  std::map<std::string, member_read> whole;
  ASSERT_EQ(session(dir.path(), &whole), 0);
  ASSERT_EQ(whole.size(), 3u);
  expect_nothing_left();

  auto& pools = host.pools();
  int points = 0;
  // The n-th allocation fails; then the n-th and every later one.
  for (const bool from_on : {false, true})
    for (std::uint64_t n = 1;; ++n) {
      const auto before = pools.injected_failures();
      if (from_on)
        pools.fail_from(n);
      else
        pools.fail_at(n);
      std::map<std::string, member_read> read;
      session(dir.path(), &read);
      pools.clear_failures();
      if (pools.injected_failures() == before) break;  // the whole session ran untouched
      ++points;
      for (const auto& [name, got] : read)
        if (whole.count(name)) expect_prefix(name, got, whole.at(name));
      expect_nothing_left();
      ASSERT_TRUE(host.faults().empty()) << "allocation " << n << ": " << host.faults().front();
      if (HasFailure()) {
        ADD_FAILURE() << "first failing allocation: " << n << (from_on ? " and every later one" : "");
        return;
      }
    }
  auto& files = host.family_state<standin::utility_files>();
  for (const auto op : {standin::utility_op::create, standin::utility_op::write, standin::utility_op::read,
                        standin::utility_op::seek, standin::utility_op::tell}) {
    const std::uint64_t calls_before = files.calls(op);
    std::map<std::string, member_read> read;
    session(dir.path(), &read);
    const std::uint64_t calls = files.calls(op) - calls_before;
    for (std::uint64_t n = 1; n <= calls; ++n) {
      files.fail_at(op, n);
      read.clear();
      session(dir.path(), &read);
      files.clear_failures();
      ++points;
      for (const auto& [name, got] : read)
        if (whole.count(name)) expect_prefix(name, got, whole.at(name));
      expect_nothing_left();
      ASSERT_TRUE(host.faults().empty()) << "file operation " << static_cast<int>(op) << " call " << n << ": "
                                         << host.faults().front();
    }
  }
  std::printf("lifecycle sweep: %d failure points survived\n", points);
}

INSTANTIATE_TEST_SUITE_P(engine, lifecycle_sweep, ::testing::Values(engine_source::module, engine_source::in_process),
                         [](const ::testing::TestParamInfo<engine_source>& info) {
                           return info.param == engine_source::module ? "module" : "in_process";
                         });

INSTANTIATE_TEST_SUITE_P(engine, member_lifecycle, ::testing::Values(engine_source::module, engine_source::in_process),
                         [](const ::testing::TestParamInfo<engine_source>& info) {
                           return info.param == engine_source::module ? "module" : "in_process";
                         });

}  // namespace
