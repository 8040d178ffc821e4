// The member file index: what a walk of the library directory found, kept for the library so
// that opening a member by name and the member-existence check cost no walk while the
// directory stays as it was, and that changes after the walk are still seen.
#include <chrono>
#include <map>
#include <random>
#include <set>

#include "library/member_files.h"
#include "engine/host_requests.h"
#include "standin/host/file_services.h"
#include "tests/library/member_open_fixture.h"

namespace member_open_tests {
namespace {

using tsdlx::ENGCLS;
using tsdlx::ENGOPN;

const std::vector<series_spec> monthly_year = {{"GDP", 40, month(1990, 1), 12}};

class member_files_test : public member_open_test {
 protected:
  std::uint64_t walks() { return host.family_state<standin::file_service_counts>().walks.load(); }

  // Dates the library directory `days` before now; false where the file system does not let a
  // directory's time be set (Wine refuses it), and the test is then skipped.
  bool date_directory(int days) {
    std::error_code error;
    fs::last_write_time(directory.path(), fs::file_time_type::clock::now() - std::chrono::hours(24 * days), error);
    return !error;
  }

  // A whole listing, as the shell runs it: the listing's own opens, then its end, which
  // forgets the member list. Answers the member names listed.
  std::vector<std::string> list_all() {
    std::vector<std::string> names;
    tsdlx::member_record* m = new_member();
    for (std::int32_t code = ENGOPN(m, tsdlx::open_listing, nullptr, nullptr); code == 0;
         code = ENGOPN(m, tsdlx::open_next, nullptr, nullptr))
      names.push_back(member_name(m));
    EXPECT_EQ(ENGCLS(m, 15, 5, nullptr), 0);
    return names;
  }

  std::int32_t exists(const std::string& name) {
    tsdlx::member_query query{};
    query.name.length = static_cast<std::int16_t>(name.size());
    std::memset(query.name.text, ' ', sizeof query.name.text);
    std::memcpy(query.name.text, name.data(), std::min(name.size(), sizeof query.name.text));
    std::memcpy(query.member_type, "DATA    ", 8);
    return tsdlx::member_exists(state, &query);
  }

  std::int32_t open_by_name(const std::string& name) {
    tsdlx::member_record* m = new_member(name);
    const std::int32_t code = ENGOPN(m, tsdlx::open_named, nullptr, nullptr);
    EXPECT_EQ(ENGCLS(m, 0, 0, nullptr), 0);
    return code;
  }

  void remove_database(const std::string& base) {
    fs::remove(directory.path() / (base + ".DAT"));
    fs::remove(directory.path() / (base + ".idx"));
  }

  void rename_database(const std::string& from, const std::string& to) {
    fs::rename(directory.path() / (from + ".DAT"), directory.path() / (to + ".DAT"));
    fs::rename(directory.path() / (from + ".idx"), directory.path() / (to + ".idx"));
  }

  void empty_directory() {
    for (const auto& entry : fs::directory_iterator(directory.path())) fs::remove_all(entry.path());
  }
};

// One walk per listing; after it, neither an open by name nor an existence check walks the
// directory again while it stays as it was, also once the listing is over.
TEST_F(member_files_test, a_walked_library_answers_without_walking_again) {
  for (const char* name : {"a", "b", "LongDatabaseName"}) write_database(directory.path(), name, monthly_year);
  if (!date_directory(3)) GTEST_SKIP() << "this file system does not set a directory's time";
  assign();

  std::uint64_t before = walks();
  EXPECT_EQ(list_all(), (std::vector<std::string>{"LONGDATA", "A", "B"}));
  EXPECT_EQ(walks() - before, 1u) << "one walk for the listing";

  before = walks();
  const struct {
    const char* name;
    std::int32_t exists;
    std::int32_t opens;
  } cases[] = {
      {"A", tsdlx::status_ok, tsdlx::status_ok},
      {"b", tsdlx::status_ok, tsdlx::status_ok},
      {"LONGDATA", tsdlx::status_ok, tsdlx::status_ok},
      {"longdata", tsdlx::status_ok, tsdlx::status_ok},
      {"NOPE", tsdlx::status_member_absent, tsdlx::status_unusable_path},
      {"LONGDATX", tsdlx::status_member_absent, tsdlx::status_unusable_path},
  };
  for (int round = 0; round < 2; ++round)
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(exists(c.name), c.exists);
      EXPECT_EQ(open_by_name(c.name), c.opens);
    }
  EXPECT_EQ(walks() - before, 0u) << "the directory did not change: no walk";

  before = walks();
  EXPECT_EQ(list_all().size(), 3u);
  EXPECT_EQ(walks() - before, 1u) << "every listing walks once";
}

// A database added, removed or renamed after the walk is found or refused, by the existence
// check and by an open by name: when the directory's time moves, and when the change comes
// so soon after the walk that the time stays as it was (put back here, as a change within the
// same second leaves it).
TEST_F(member_files_test, changes_after_the_walk_are_seen) {
  struct flavour {
    const char* name;
    int days_back;    // the directory's last change before the walk
    bool time_kept;   // the change leaves the directory's time as it was
  };
  const flavour flavours[] = {{"the directory's time moves", 3, false}, {"the time stays as it was", 0, true}};
  enum class change { add_d, remove_a, rename_b_to_e };
  const struct {
    change what;
    const char* asked;
    bool found;
  } rows[] = {
      {change::add_d, "D", true},           {change::remove_a, "A", false},
      {change::rename_b_to_e, "B", false},  {change::rename_b_to_e, "E", true},
      {change::add_d, "C", true},           {change::remove_a, "C", true},
  };
  for (const flavour& f : flavours)
    for (const auto& row : rows)
      for (const bool by_open : {false, true}) {
        SCOPED_TRACE(std::string(f.name) + ", asked " + row.asked + (by_open ? " by an open" : " if it exists"));
        empty_directory();
        for (const char* name : {"a", "b", "c"}) write_database(directory.path(), name, monthly_year);
        if (!date_directory(f.days_back)) GTEST_SKIP() << "this file system does not set a directory's time";
        assign();
        ASSERT_EQ(list_all(), (std::vector<std::string>{"A", "B", "C"}));
        const auto walked_at = fs::last_write_time(directory.path());
        switch (row.what) {
          case change::add_d: write_database(directory.path(), "d", monthly_year); break;
          case change::remove_a: remove_database("a"); break;
          case change::rename_b_to_e: rename_database("b", "e"); break;
        }
        if (f.time_kept) fs::last_write_time(directory.path(), walked_at);
        if (by_open)
          EXPECT_EQ(open_by_name(row.asked), row.found ? tsdlx::status_ok : tsdlx::status_unusable_path);
        else
          EXPECT_EQ(exists(row.asked), row.found ? tsdlx::status_ok : tsdlx::status_member_absent);
        release_library();
      }
}

// Which file goes by which member name, with many names: the first file in byte order of
// those that share a member name (a long name cut, or names that differ in case only) is the
// member, in the listing (in byte order of the file names), by the existence check and by
// an open; each other one is named in a warning.
TEST_F(member_files_test, many_files_resolve_to_the_first_in_byte_order) {
  std::mt19937 random(20261218);
#ifdef _WIN32
  const std::string letters = "ab";  // file names differing in case only are one file here
#else
  const std::string letters = "abAB";
#endif
  std::set<std::string> files;
  while (files.size() < 300) {
    std::string name;
    const std::size_t length = 1 + random() % 11;
    for (std::size_t i = 0; i < length; ++i) name += letters[random() % letters.size()];
    files.insert(name);
  }
  // The expected member of each member name: the first file in byte order.
  std::map<std::string, std::string> member_of;
  for (const std::string& file : files) {  // a std::set is in byte order
    std::string key = file.substr(0, 8);
    for (char& ch : key) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    member_of.emplace(key, file);
  }
  std::vector<std::string> files_shuffled(files.begin(), files.end());
  std::shuffle(files_shuffled.begin(), files_shuffled.end(), random);
  for (const std::string& file : files_shuffled) write_database(directory.path(), file, monthly_year);
  // An index file in another case still serves its database; a database without one is not a member.
  write_database(directory.path(), "zIndexCase", monthly_year);
  fs::rename(directory.path() / "zIndexCase.idx", directory.path() / "zIndexCase.IDX");
  member_of.emplace("ZINDEXCA", "zIndexCase");
  write_database(directory.path(), "zNoIndex", monthly_year, /*with_index=*/false);
  assign();

  tsdlx::member_record* m = new_member();
  ASSERT_EQ(ENGOPN(m, tsdlx::open_listing, nullptr, nullptr), 0);
  std::vector<std::string> expected_list;
  for (const auto& [key, file] : member_of) expected_list.push_back(file);
  std::sort(expected_list.begin(), expected_list.end());
  EXPECT_EQ(list_names(), expected_list);
  std::size_t warnings = 0;
  for (const std::string& line : host.log_lines()) warnings += line.find("both go by the member name") != std::string::npos;
  EXPECT_EQ(warnings, files.size() + 1 - member_of.size());
  EXPECT_TRUE(host.log_contains("zNoIndex.DAT in the library has no index file"));
  EXPECT_EQ(ENGCLS(m, 15, 5, nullptr), 0);

  for (const auto& [key, file] : member_of) {
    SCOPED_TRACE(key);
    std::string lower = key;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(exists(lower), tsdlx::status_ok);
    char* found = nullptr;
    ASSERT_EQ(tsdlx::find_member_file(state, database_directory.c_str(), key.data(), static_cast<std::int32_t>(key.size()),
                                      &found),
              tsdlx::status_ok);
    EXPECT_EQ(std::string(found), file);
    tsdlx::pool_free(tsdlx::work_pool(), found, -1, tsdlx::pool_flags_unsized);
  }
  EXPECT_EQ(exists("ZNOINDEX"), tsdlx::status_member_absent);
}

}  // namespace
}  // namespace member_open_tests
