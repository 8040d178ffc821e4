// The host stand-in's file references, file information and directory listings, reached
// through the module's own wrappers as the engine reaches them.
#include "tests/library/library_fixture.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "standin/host/file_services.h"

namespace standin_host_tests {
namespace {

namespace fs = std::filesystem;
using file_services = library_tests::library_test;

std::string blank_fileref() { return std::string(8, ' '); }

// Assigns a path to a fileref (blank: the host chooses); answers the fileref's 8 characters.
std::string assign_path(const std::string& path, std::string fileref = blank_fileref()) {
  // The buffer goes both ways, with the requested name in and the host's answer out. It has no
  // room for a terminator, so the result is built from an explicit count of 8, and a shorter name
  // must come padded with blanks.
  char buffer[8];
  std::memcpy(buffer, fileref.data(), 8);
  EXPECT_EQ(tsdlx::assign_fileref(buffer, nullptr, "DISK    ", path.data(), static_cast<std::int32_t>(path.size()), 0),
            0);
  return std::string(buffer, 8);
}

std::string with_backslashes(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

TEST_F(file_services, a_blank_fileref_gets_a_fresh_name_from_the_host) {
  const std::string first = assign_path(directory.path().string());
  const std::string second = assign_path(directory.path().string());
  EXPECT_NE(first, blank_fileref());
  EXPECT_NE(second, blank_fileref());
  EXPECT_NE(first, second);
  EXPECT_EQ(assign_path(directory.path().string(), "MYREF   "), "MYREF   ");
}

TEST_F(file_services, file_information_of_directories_and_files) {
  directory.write_file("data.dat", std::string(1234, 'x'));
  // Taken after the file is written, in whole seconds since the epoch like the field it is
  // compared with; the 120 seconds below absorb a slow run or coarse file times.
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The later rows vary only the spelling: DATA.Dat with backslashes must still find the 1234
  // bytes of data.dat, even where the file system tells case apart, and a trailing separator or
  // dot component must still give the directory.
  struct {
    std::string path;
    std::uint8_t attributes;
    std::int64_t size;
  } cases[] = {
      {directory.path().string(), tsdlx::file_attribute_directory, 0},
      {(directory.path() / "data.dat").string(), tsdlx::file_attribute_file, 1234},
      {with_backslashes((directory.path() / "DATA.Dat").string()), tsdlx::file_attribute_file, 1234},
      {directory.path().string() + "/", tsdlx::file_attribute_directory, 0},
      {directory.path().string() + "\\.\\", tsdlx::file_attribute_directory, 0},
  };
  for (const auto& c : cases) {
    const std::string ref = assign_path(c.path);
    tsdlx::file_info_block info;
    // Filled with 0xEE so that a field the query leaves unwritten differs from the expected value
    // instead of passing as a zero.
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(tsdlx::query_file_info(0, ref.data(), nullptr, 64, 0, &info), 0) << c.path;
    EXPECT_EQ(info.attributes, c.attributes) << c.path;
    EXPECT_EQ(info.size, c.size) << c.path;
    EXPECT_LE(std::llabs(info.modified - now), 120) << c.path;
    EXPECT_EQ(tsdlx::test_fileref(ref.data(), nullptr), 0) << c.path;
  }
}

TEST_F(file_services, missing_files_and_unknown_filerefs) {
  // Assigning a path that does not exist succeeds, since assign_path expects 0; the absence shows
  // only when the fileref is queried or tested.
  const std::string ref = assign_path((directory.path() / "nothing.idx").string());
  tsdlx::file_info_block info;
  std::memset(&info, 0xEE, sizeof info);
  EXPECT_NE(tsdlx::query_file_info(0, ref.data(), nullptr, 64, 0, &info), 0);
  EXPECT_EQ(info.attributes, 0) << "a failed query leaves no directory bit behind";
  EXPECT_NE(tsdlx::test_fileref(ref.data(), nullptr), 0);
  EXPECT_NE(tsdlx::test_fileref("NEVER   ", nullptr), 0);
  EXPECT_NE(tsdlx::query_file_info(0, "NEVER   ", nullptr, 64, 0, &info), 0);
}

TEST_F(file_services, a_named_fileref_is_reassigned_and_compared_without_case) {
  directory.write_file("USECON.idx");
  const std::string dir = with_backslashes(directory.path().string()) + "\\";
  assign_path(dir + "USECON.idx", "DLXIDX  ");
  EXPECT_EQ(tsdlx::test_fileref("DLXIDX  ", nullptr), 0);
  // This literal holds six letters and a terminator, so the match must stop there instead of
  // reading eight characters, and must ignore case.
  EXPECT_EQ(tsdlx::test_fileref("dlxidx", nullptr), 0);
  // Points the same name at a file that does not exist, so the nonzero answer proves the new path
  // replaced the old. The next assignment returns to the existing file, spelled in the opposite
  // case.
  assign_path(dir + "OTHER.idx", "DLXIDX  ");
  EXPECT_NE(tsdlx::test_fileref("DLXIDX  ", nullptr), 0);
  assign_path(dir + "usecon.IDX", "DLXIDX  ");
  EXPECT_EQ(tsdlx::test_fileref("DLXIDX  ", nullptr), 0);
}

TEST_F(file_services, wrong_access_method_is_a_fault) {
  char ref[8];
  std::memset(ref, ' ', 8);
  const std::string path = directory.path().string();
  // Only the access method differs from what assign_path passes. The call must answer nonzero and
  // record one fault, cleared once counted because it was expected.
  EXPECT_NE(tsdlx::assign_fileref(ref, nullptr, "TEMP    ", path.data(), static_cast<std::int32_t>(path.size()), 0), 0);
  EXPECT_EQ(host.faults().size(), 1u);
  host.clear_faults();
}

// The split is at the last dot, so a.b.c gives a.b and c, but a leading dot starts no extension,
// so .hidden stays whole. Directories are split the same way, and sub.dir is reported as sub.
TEST_F(file_services, directory_listing_splits_names_and_extensions) {
  directory.write_file("usecon.DAT");
  directory.write_file("usecon.idx");
  directory.write_file("noext");
  directory.write_file("a.b.c");
  directory.write_file(".hidden");
  fs::create_directories(directory.path() / "sub.dir");
  const std::string ref = assign_path(with_backslashes(directory.path().string()) + "\\");

  void* listing = nullptr;
  ASSERT_EQ(tsdlx::open_directory(&listing, ref.data(), nullptr), 0);
  ASSERT_NE(listing, nullptr);
  // The caller owns the iteration state: zeroed before the first call, then handed back untouched
  // to each later one.
  alignas(8) std::uint8_t state[tsdlx::directory_iteration_state_size] = {};
  std::set<std::pair<std::string, std::string>> entries;
  std::set<std::string> directories;
  // Six entries need seven calls, the last giving the end status; the cap of 100 stops a listing
  // that never ends from hanging the test.
  for (int guard = 0; guard < 100; ++guard) {
    char name[260];
    char extension[tsdlx::directory_extension_size];
    std::int32_t length = -1;
    tsdlx::file_info_block info{};
    const std::int32_t status = tsdlx::next_directory_entry(state, listing, name, &length, extension, 2, &info);
    if (status == tsdlx::status_directory_end) break;
    ASSERT_EQ(status, 0);
    EXPECT_EQ(length, static_cast<std::int32_t>(std::strlen(name)));
    entries.insert({name, extension});
    if (info.attributes & tsdlx::file_attribute_directory) directories.insert(name);
  }
  EXPECT_EQ(entries,
            (std::set<std::pair<std::string, std::string>>{
                {"usecon", "DAT"}, {"usecon", "idx"}, {"noext", ""}, {"a.b", "c"}, {".hidden", ""}, {"sub", "dir"}}));
  EXPECT_EQ(directories, std::set<std::string>{"sub"});
  char name[260], extension[16];
  std::int32_t length = 0;
  EXPECT_EQ(tsdlx::next_directory_entry(state, listing, name, &length, extension, 2, nullptr),
            tsdlx::status_directory_end);
  EXPECT_EQ(tsdlx::close_directory(listing), 0);
  EXPECT_TRUE(host.faults().empty());
  EXPECT_NE(tsdlx::close_directory(listing), 0);  // closed twice
  EXPECT_EQ(host.faults().size(), 1u);
  host.clear_faults();
}

TEST_F(file_services, listing_a_file_or_an_unknown_fileref_fails) {
  directory.write_file("plain.txt");
  // Starts as a non-null value so that the null check shows the failed open cleared it.
  void* listing = reinterpret_cast<void*>(0x1);
  const std::string ref = assign_path((directory.path() / "plain.txt").string());
  EXPECT_NE(tsdlx::open_directory(&listing, ref.data(), nullptr), 0);
  EXPECT_EQ(listing, nullptr);
  EXPECT_NE(tsdlx::open_directory(&listing, "NEVER   ", nullptr), 0);
}

// A listing asks the file system nothing for an entry whose directory entry tells its kind,
// and once for any other (a link, or a file system that does not say); in the mode that asks
// for kinds only it stops there, in any other the sizes come too, still at most one question
// per entry. Each file information costs one question.
TEST_F(file_services, a_listing_asks_the_file_system_at_most_once_per_entry) {
  // File i holds i bytes, so f0 is empty and a size identifies the file it came from.
  for (int i = 0; i < 20; ++i) directory.write_file("f" + std::to_string(i) + ".DAT", std::string(i, 'x'));
  fs::create_directories(directory.path() / "sub.dir");
  std::map<std::string, std::pair<std::uint8_t, std::int64_t>> expected;  // name: attributes, size
  for (int i = 0; i < 20; ++i) expected["f" + std::to_string(i)] = {tsdlx::file_attribute_file, i};
  expected["sub"] = {tsdlx::file_attribute_directory, 0};
#ifndef _WIN32
  fs::create_symlink(directory.path() / "f3.DAT", directory.path() / "link.DAT");
  fs::create_symlink(directory.path() / "nowhere", directory.path() / "dangling.DAT");
  // Links are reported by their target: link.DAT has the file attribute and the 3 bytes of f3.DAT.
  // A link to nothing is still listed, with attributes and size 0, and must not end the walk.
  expected["link"] = {tsdlx::file_attribute_file, 3};
  expected["dangling"] = {0, 0};
#endif
  const std::string ref = assign_path(directory.path().string());
  auto& counts = host.family_state<standin::file_service_counts>();
  for (const std::int32_t mode : {2, 0}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const std::uint64_t walks = counts.walks, queries = counts.entry_queries;
    void* listing = nullptr;
    ASSERT_EQ(tsdlx::open_directory(&listing, ref.data(), nullptr), 0);
    alignas(8) std::uint8_t state[tsdlx::directory_iteration_state_size] = {};
    std::map<std::string, std::pair<std::uint8_t, std::int64_t>> seen;
    char name[260], extension[tsdlx::directory_extension_size];
    std::int32_t length = 0;
    tsdlx::file_info_block info{};
    // One info block serves every call, so an entry such as the dangling link must overwrite what
    // the one before it left. Any nonzero status ends the loop; the comparison with wanted then
    // exposes entries lost to an early stop.
    while (tsdlx::next_directory_entry(state, listing, name, &length, extension, mode, &info) == 0)
      seen[name] = {info.attributes, mode == 2 ? std::int64_t{0} : info.size};
    EXPECT_EQ(tsdlx::close_directory(listing), 0);
    for (auto& [entry, kind] : seen)
      if (mode == 2) kind.second = 0;
    auto wanted = expected;
    if (mode == 2)
      for (auto& [entry, kind] : wanted) kind.second = 0;
    EXPECT_EQ(seen, wanted);
    EXPECT_EQ(counts.walks - walks, 1u);
    // The bound is 21 entries, the 20 files and the directory, or 23 where the two links are made.
    EXPECT_LE(counts.entry_queries - queries, expected.size());
  }
  // Read before the assignment, so the difference of 1 covers assigning the path as well as
  // querying it.
  const std::uint64_t before = counts.file_queries;
  const std::string file = assign_path((directory.path() / "f7.DAT").string());
  tsdlx::file_info_block info{};
  ASSERT_EQ(tsdlx::query_file_info(0, file.data(), nullptr, 64, 0, &info), 0);
  EXPECT_EQ(info.size, 7);
  EXPECT_EQ(counts.file_queries - before, 1u);
}

}  // namespace
}  // namespace standin_host_tests
