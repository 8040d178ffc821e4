// The two kinds of utility file (memory and disk) answer alike, memory files leave nothing on
// disk, and the process's scratch directory is private to it: renewed in a forked child, never
// removed by the child, removed on a terminating signal and, once its process is gone, by the
// next sweep. Memory files keep their answers across the edges of their chunks and reuse the
// chunks of closed files with none of their bytes showing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/services.h"
#include "standin/host/host_standin.h"
#include "standin/host/scratch_directory.h"
#include "standin/host/utility_files.h"
#include "tests/support/utility_file.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using standin::utility_op;

void* create_file() { return tsdlx_test::create_utility_file(); }

// One answer of a step of the script below, with the bytes a read gave.
struct step_result {
  std::int32_t code;
  std::int64_t position;
  std::vector<char> bytes;
  bool operator==(const step_result&) const = default;
};

// A random script of writes (appending and overwriting, small and large), seeks, reads and
// tells, with injected failures here and there, run on one host of the given memory limit.
std::vector<step_result> run_script(std::int64_t memory_limit, std::vector<char>& final_contents,
                                    std::uint64_t& spilled) {
  standin::host host;
  tsdlx::g_module.host = host.context();
  auto& files = host.family_state<standin::utility_files>();
  files.set_memory_limit(memory_limit);
  void* file = create_file();
  void* other = create_file();  // shares the memory limit
  std::mt19937 random(20261218);
  std::vector<step_result> results;
  std::vector<char> data(300000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + i / 977);
  std::int64_t size = 0;
  for (int step = 0; step < 1500; ++step) {
    const unsigned choice = random() % 100;
    const std::int64_t length = random() % 5 == 0 ? 70000 + random() % 10000 : random() % 600;
    if (random() % 40 == 0) files.fail_at(choice < 50 ? utility_op::write : utility_op::read, 1);
    step_result r{0, -1, {}};
    if (choice < 40) {
      const std::size_t from = random() % (data.size() - static_cast<std::size_t>(length));
      r.code = tsdlx::file_write(choice < 5 ? other : file, data.data() + from, length);
      if (choice >= 5) {
        std::int64_t at = 0;
        tsdlx::file_tell(file, &at);
        size = std::max(size, at);
      }
    } else if (choice < 60) {
      const std::int64_t to = random() % 7 == 0 ? tsdlx::file_position_end : static_cast<std::int64_t>(random() % (size + 1));
      r.code = tsdlx::file_seek(file, to);
    } else if (choice < 90) {
      r.bytes.assign(static_cast<std::size_t>(length), 0);
      r.code = tsdlx::file_read(file, r.bytes.data(), length);
    } else {
      r.code = tsdlx::file_tell(file, &r.position);
    }
    files.clear_failures();
    results.push_back(std::move(r));
  }
  final_contents = files.contents(file);
  spilled = files.spilled_count();
  EXPECT_EQ(tsdlx::file_close(file, 512), 0);
  EXPECT_EQ(tsdlx::file_close(other, 512), 0);
  EXPECT_EQ(files.memory_in_use(), 0);
  EXPECT_TRUE(host.faults().empty());
  return results;
}

TEST(utility_file_kinds, memory_disk_and_spilled_files_answer_alike) {
  struct kind {
    const char* name;
    std::int64_t limit;
    bool spills;
  };
  const kind kinds[] = {{"memory", std::int64_t{1} << 30, false}, {"spilling", 200000, true}};
  std::vector<char> disk_contents;
  std::uint64_t spilled = 0;
  const std::vector<step_result> disk = run_script(0, disk_contents, spilled);
  EXPECT_GT(disk_contents.size(), 200000u);
  for (const kind& k : kinds) {
    std::vector<char> contents;
    const std::vector<step_result> results = run_script(k.limit, contents, spilled);
    ASSERT_EQ(results.size(), disk.size()) << k.name;
    for (std::size_t i = 0; i < results.size(); ++i) ASSERT_EQ(results[i], disk[i]) << k.name << " step " << i;
    EXPECT_EQ(contents, disk_contents) << k.name;
    EXPECT_EQ(spilled > 0, k.spills) << k.name;
  }
}

TEST(utility_file_kinds, memory_files_put_nothing_on_disk_until_they_spill) {
  standin::host host;
  tsdlx::g_module.host = host.context();
  auto& files = host.family_state<standin::utility_files>();
  files.set_memory_limit(200000);
  void* small = create_file();
  void* large = create_file();
  const std::vector<char> bytes(60000, 'x');
  ASSERT_EQ(tsdlx::file_write(small, bytes.data(), 30000), 0);
  ASSERT_EQ(tsdlx::file_write(large, bytes.data(), 60000), 0);
  ASSERT_EQ(tsdlx::file_write(large, bytes.data(), 60000), 0);
  EXPECT_TRUE(files.find(small)->path.empty());
  EXPECT_TRUE(files.find(large)->path.empty());
  EXPECT_TRUE(files.directory().empty());
  EXPECT_LE(files.memory_in_use(), 200000);
  // 30,000 + 180,000 bytes pass the limit: the file written last goes to disk.
  ASSERT_EQ(tsdlx::file_write(large, bytes.data(), 60000), 0);
  const fs::path spilled = files.find(large)->path;
  ASSERT_FALSE(spilled.empty());
  EXPECT_TRUE(fs::exists(spilled));
  EXPECT_TRUE(files.find(small)->path.empty());
  EXPECT_EQ(files.contents(large), std::vector<char>(180000, 'x'));
  EXPECT_EQ(fs::file_size(spilled), 180000u);  // the buffer was written back by the read
  EXPECT_EQ(spilled.parent_path().filename().string(), standin::scratch_directory_name());
  ASSERT_EQ(tsdlx::file_close(large, 512), 0);
  EXPECT_FALSE(fs::exists(spilled));
  EXPECT_FALSE(fs::exists(spilled.parent_path()));  // no file left on disk: no directory
  ASSERT_EQ(tsdlx::file_close(small, 512), 0);
  EXPECT_EQ(files.memory_in_use(), 0);
}

// Appends, overwrites and reads placed around the edges of a memory file's chunks (and of its
// small first chunk while it doubles), run on one file of a host of the given limit; answers
// every step's code, position and bytes, and the file's content at the end.
std::vector<step_result> run_chunk_edges(std::int64_t memory_limit, std::vector<char>& final_contents,
                                         std::uint64_t& spilled, std::int64_t& most_in_use) {
  constexpr std::int64_t c = standin::utility_memory_chunk;
  constexpr std::int64_t k = 64 * 1024;
  standin::host host;
  tsdlx::g_module.host = host.context();
  auto& files = host.family_state<standin::utility_files>();
  files.set_memory_limit(memory_limit);
  void* file = create_file();
  std::vector<char> data(static_cast<std::size_t>(4 * c));
  std::vector<char> other(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<char>(i * 131 + i / 977);
    other[i] = static_cast<char>(~(i * 29 + i / 4099));
  }
  std::vector<step_result> results;
  most_in_use = 0;
  const auto note = [&](std::int32_t code) {
    std::int64_t at = -1;
    const std::int32_t told = tsdlx::file_tell(file, &at);
    results.push_back({code, at, {}});
    results.push_back({told, at, {}});
    most_in_use = std::max(most_in_use, files.memory_in_use());
  };
  // Appends ending just before, on and just after each edge; one of them crosses two chunks.
  const std::int64_t ends[] = {1,         k - 1,     k + 1,     2 * k,     4 * k - 3, 4 * k + 3, 8 * k,
                               c - 1,     c + 1,     2 * c,     3 * c - 7, 3 * c + 12345};
  std::int64_t size = 0;
  for (const std::int64_t end : ends) {
    note(tsdlx::file_write(file, data.data() + size, end - size));
    size = end;
  }
  results.push_back({0, -1, files.contents(file)});
  struct span {
    std::int64_t at, length;
  };
  // Overwrites, the last running past the end of the file.
  const span overwrites[] = {{0, 1},       {k - 1, 2},          {2 * k - 3, 6}, {c - 1, 2},
                             {c, 1},       {c - 10, c + 20},    {2 * c - 1, 1}, {3 * c + 12340, 100}};
  for (const span& s : overwrites) {
    note(tsdlx::file_seek(file, s.at));
    note(tsdlx::file_write(file, other.data() + s.at, s.length));
  }
  size = 3 * c + 12440;
  // Reads within a chunk, across one and two edges, up to the end exactly, and past it.
  const span reads[] = {{0, size + 100}, {k - 1, 2},     {c - 1, 2},    {c, c},     {c - 5, 2 * c + 10},
                        {2 * c - 1, 1},  {size - 3, 3},  {size - 1, 10}, {size, 1}, {3 * c - 1, 1}};
  for (const span& s : reads) {
    note(tsdlx::file_seek(file, s.at));
    step_result r{0, -1, std::vector<char>(static_cast<std::size_t>(s.length) + 16, '\x55')};
    r.code = tsdlx::file_read(file, r.bytes.data(), s.length);  // the bytes past what was read stay
    results.push_back(std::move(r));
    note(0);
  }
  final_contents = files.contents(file);
  spilled = files.spilled_count();
  EXPECT_EQ(tsdlx::file_close(file, 512), 0);
  EXPECT_EQ(files.memory_in_use(), 0);
  EXPECT_TRUE(host.faults().empty());
  return results;
}

TEST(memory_file_chunks, operations_across_chunk_edges_answer_as_a_disk_file) {
  constexpr std::int64_t c = standin::utility_memory_chunk;
  struct kind {
    const char* name;
    std::int64_t limit;
    bool spills;
  };
  // The spilling file goes to disk among the appends, with two full chunks written out.
  const kind kinds[] = {{"memory", std::int64_t{1} << 30, false}, {"spilling", 2 * c + c / 2, true}};
  std::vector<char> disk_contents;
  std::uint64_t spilled = 0;
  std::int64_t most_in_use = 0;
  const std::vector<step_result> disk = run_chunk_edges(0, disk_contents, spilled, most_in_use);
  ASSERT_EQ(disk_contents.size(), static_cast<std::size_t>(3 * c + 12440));
  for (const kind& k : kinds) {
    std::vector<char> contents;
    const std::vector<step_result> results = run_chunk_edges(k.limit, contents, spilled, most_in_use);
    ASSERT_EQ(results.size(), disk.size()) << k.name;
    for (std::size_t i = 0; i < results.size(); ++i) ASSERT_EQ(results[i], disk[i]) << k.name << " step " << i;
    EXPECT_EQ(contents, disk_contents) << k.name;
    EXPECT_EQ(spilled > 0, k.spills) << k.name;
    EXPECT_GT(most_in_use, 0) << k.name;
    EXPECT_LE(most_in_use, k.limit) << k.name;
  }
}

TEST(memory_file_chunks, a_later_file_reuses_freed_chunks_and_sees_none_of_their_bytes) {
  constexpr std::int64_t c = standin::utility_memory_chunk;
  standin::host host;
  tsdlx::g_module.host = host.context();
  auto& files = host.family_state<standin::utility_files>();
  files.set_memory_limit(std::int64_t{1} << 30);
  void* first = create_file();
  const std::vector<char> old_bytes(static_cast<std::size_t>(3 * c + 5), 'A');
  ASSERT_EQ(tsdlx::file_write(first, old_bytes.data(), 3 * c + 5), 0);
  ASSERT_EQ(tsdlx::file_close(first, 512), 0);
  EXPECT_EQ(files.memory_kept(), 4 * c);

  struct later_file {
    const char* name;
    std::int64_t size;
    std::int64_t kept_after;  // the free chunks left once it is written
  };
  const later_file cases[] = {{"ten bytes", 10, 3 * c}, {"a chunk and a half", c + c / 2 + 3, c}};
  std::vector<void*> open;
  for (const later_file& l : cases) {
    void* file = create_file();
    open.push_back(file);
    std::vector<char> bytes(static_cast<std::size_t>(l.size));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
    ASSERT_EQ(tsdlx::file_write(file, bytes.data(), l.size), 0) << l.name;
    EXPECT_EQ(files.memory_kept(), l.kept_after) << l.name;
    EXPECT_EQ(files.contents(file), bytes) << l.name;
    // A read past the end gives the file's bytes only and leaves the rest of the buffer alone.
    std::vector<char> back(static_cast<std::size_t>(2 * c), '\x55');
    ASSERT_EQ(tsdlx::file_seek(file, 0), 0) << l.name;
    EXPECT_EQ(tsdlx::file_read(file, back.data(), 2 * c), standin::utility_short_read) << l.name;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), back.begin())) << l.name;
    EXPECT_EQ(std::count(back.begin() + l.size, back.end(), '\x55'), 2 * c - l.size) << l.name;
    EXPECT_EQ(tsdlx::file_read(file, back.data(), 1), standin::utility_end_of_file) << l.name;
    std::int64_t at = -1;
    EXPECT_EQ(tsdlx::file_tell(file, &at), standin::utility_end_of_file) << l.name;
    EXPECT_EQ(at, l.size) << l.name;
    EXPECT_EQ(tsdlx::file_seek(file, l.size + 1), standin::utility_error_seek) << l.name;
    EXPECT_EQ(host.faults().size(), 1u) << l.name;
    host.clear_faults();
  }
  for (void* file : open) ASSERT_EQ(tsdlx::file_close(file, 512), 0);
  EXPECT_EQ(files.memory_in_use(), 0);
}

TEST(memory_file_chunks, the_free_chunks_stay_within_the_limit_beside_the_open_files) {
  constexpr std::int64_t c = standin::utility_memory_chunk;
  standin::host host;
  tsdlx::g_module.host = host.context();
  auto& files = host.family_state<standin::utility_files>();
  const std::int64_t limit = 3 * c + c / 2;
  files.set_memory_limit(limit);
  std::vector<char> bytes(static_cast<std::size_t>(4 * c));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 1021);
  void* kept = create_file();
  void* grown = create_file();
  std::int64_t kept_size = 0, grown_size = 0;
  struct step {
    const char* name;
    void* file;
    std::int64_t write;  // bytes appended, or 0 to close the file
    std::int64_t in_use, free;
  };
  const step steps[] = {
      {"two chunks", kept, 2 * c, 2 * c, 0},
      {"beside them, a second chunk cut short by the limit", grown, c + c / 4, 3 * c + c / 2, 0},
      {"the first file closed, its chunks kept", kept, 0, c + c / 2, 2 * c},
      {"the short chunk made full from the free ones", grown, c / 2, 2 * c, c},
      {"past the limit: to disk, its chunks kept", grown, 2 * c, 0, 3 * c},
      {"the file on disk closed", grown, 0, 0, 3 * c},
  };
  for (const step& s : steps) {
    std::int64_t& size = s.file == kept ? kept_size : grown_size;
    if (s.write > 0) {
      ASSERT_EQ(tsdlx::file_write(s.file, bytes.data() + size, s.write), 0) << s.name;
      size += s.write;
      EXPECT_EQ(files.contents(s.file), std::vector<char>(bytes.begin(), bytes.begin() + size)) << s.name;
    } else {
      ASSERT_EQ(tsdlx::file_close(s.file, 512), 0) << s.name;
    }
    EXPECT_EQ(files.memory_in_use(), s.in_use) << s.name;
    EXPECT_EQ(files.memory_kept(), s.free) << s.name;
  }
  EXPECT_EQ(files.spilled_count(), 1u);
  files.set_memory_limit(c + c / 2);
  EXPECT_EQ(files.memory_kept(), c);

  // A limit lowered below what the open files hold keeps none of their chunks when they close
  // until they are back under it.
  files.set_memory_limit(4 * c);
  void* first = create_file();
  void* second = create_file();
  ASSERT_EQ(tsdlx::file_write(first, bytes.data(), 2 * c), 0);
  ASSERT_EQ(tsdlx::file_write(second, bytes.data(), 2 * c), 0);
  files.set_memory_limit(2 * c);
  EXPECT_EQ(files.memory_kept(), 0);
  ASSERT_EQ(tsdlx::file_close(second, 512), 0);
  EXPECT_EQ(files.memory_kept(), 0);
  ASSERT_EQ(tsdlx::file_close(first, 512), 0);
  EXPECT_EQ(files.memory_kept(), 2 * c);
  files.set_memory_limit(0);
  EXPECT_EQ(files.memory_kept(), 0);
  EXPECT_TRUE(host.faults().empty());
}

#ifndef _WIN32

// Runs `child` in a forked process and answers its exit status (a signal number as 1000 + n).
template <typename Child>
int in_child(Child child) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int code = child();
    std::fflush(nullptr);
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(scratch_directory_processes, a_forked_child_has_files_of_its_own_and_leaves_the_parents) {
  standin::host host;
  tsdlx::g_module.host = host.context();
  auto& files = host.family_state<standin::utility_files>();
  void* disk = create_file();
  files.set_memory_limit(1 << 20);
  void* memory = create_file();
  ASSERT_EQ(tsdlx::file_write(disk, "parent", 6), 0);
  ASSERT_EQ(tsdlx::file_write(memory, "parent", 6), 0);
  const fs::path parent_file = files.find(disk)->path;
  const fs::path parent_directory = parent_file.parent_path();

  // Each check of the child is one bit of its exit status.
  const int failed = in_child([&] {
    int bad = 0;
    char back[6] = {};
    if (tsdlx::file_write(disk, "child!", 6) != standin::utility_error_write) bad |= 1;
    if (tsdlx::file_seek(memory, 0) != 0 || tsdlx::file_read(memory, back, 6) != 0 ||
        std::memcmp(back, "parent", 6) != 0)
      bad |= 2;
    if (tsdlx::file_seek(memory, 0) != 0 || tsdlx::file_write(memory, "child!", 6) != 0) bad |= 4;
    files.set_memory_limit(0);
    void* own = create_file();
    if (!own || tsdlx::file_write(own, "own", 3) != 0) return bad | 8;
    const fs::path own_directory = files.find(own)->path.parent_path();
    if (own_directory == parent_directory || own_directory.filename().string() != standin::scratch_directory_name() ||
        standin::scratch_directory_name().find("-" + std::to_string(::getpid()) + "-") == std::string::npos)
      bad |= 16;
    if (tsdlx::file_close(disk, 512) != 0) bad |= 32;  // lets go of the parent's file only
    std::exit(bad);  // the exit handlers run: they must leave the parent's directory alone
  });
  EXPECT_EQ(failed, 0);
  EXPECT_TRUE(fs::exists(parent_file));
  EXPECT_TRUE(fs::is_directory(parent_directory));
  std::vector<char> expected(6);
  std::memcpy(expected.data(), "parent", 6);
  EXPECT_EQ(files.contents(disk), expected);
  EXPECT_EQ(files.contents(memory), expected);
  ASSERT_EQ(tsdlx::file_close(disk, 512), 0);
  ASSERT_EQ(tsdlx::file_close(memory, 512), 0);
  EXPECT_TRUE(host.faults().empty());
}

TEST(scratch_directory_processes, a_terminating_signal_removes_the_directory) {
  struct signal_case {
    const char* name;
    int signal;
    void (*before)(int);  // the disposition in place before the handlers are installed
    int status;           // the child's end: 1000 + signal when the signal ended it
    bool removed;
  };
  static volatile sig_atomic_t handled = 0;
  const signal_case cases[] = {
      {"SIGTERM, default action", SIGTERM, SIG_DFL, 1000 + SIGTERM, true},
      {"SIGINT, default action", SIGINT, SIG_DFL, 1000 + SIGINT, true},
      {"SIGINT, a handler of the program", SIGINT, [](int) { handled = 1; }, 7, false},
      {"SIGTERM, ignored", SIGTERM, SIG_IGN, 7, false},
  };
  for (const signal_case& c : cases) {
    const fs::path marker = fs::temp_directory_path() / ("tsdlx-signal-test-" + std::to_string(::getpid()));
    const int status = in_child([&] {
      ::signal(c.signal, c.before);
      standin::remove_scratch_on_signals();
      standin::host host;
      tsdlx::g_module.host = host.context();
      void* file = create_file();
      if (!file || tsdlx::file_write(file, "data", 4) != 0) return 3;
      std::ofstream(marker) << host.family_state<standin::utility_files>().find(file)->path.parent_path().string();
      ::raise(c.signal);
      // The process went on: an ignored signal removes nothing; after the program's handler the
      // directory is gone, but the open file still works and a new one can be made.
      auto& files = host.family_state<standin::utility_files>();
      const bool went_on = c.before == SIG_IGN || handled == 1;
      if (c.before == SIG_IGN && !fs::is_directory(files.find(file)->path.parent_path())) return 5;
      char back[4] = {};
      if (tsdlx::file_seek(file, 0) != 0 || tsdlx::file_read(file, back, 4) != 0 || std::memcmp(back, "data", 4) != 0)
        return 6;
      void* next = create_file();
      if (!next || tsdlx::file_write(next, "more", 4) != 0 || !fs::exists(files.find(next)->path)) return 8;
      tsdlx::file_close(next, 512);
      tsdlx::file_close(file, 512);
      ::_exit(went_on ? 7 : 9);
    });
    EXPECT_EQ(status, c.status) << c.name;
    std::string directory;
    std::getline(std::ifstream(marker), directory);
    fs::remove(marker);
    ASSERT_FALSE(directory.empty()) << c.name;
    if (c.removed) {
      EXPECT_FALSE(fs::exists(directory)) << c.name;
    }
    fs::remove_all(directory);
  }
}

TEST(scratch_directory_processes, the_sweep_removes_only_our_directories_of_dead_processes) {
  const fs::path base = fs::temp_directory_path() / ("tsdlx-sweep-test-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  // This process's name, less its pid: "<start>-<boot>".
  const std::string own = standin::scratch_directory_name();
  const std::string token = own.substr(own.find('-', std::string("tsdlx-scratch-").size()) + 1);
  const std::string boot = token.substr(token.find('-') + 1);
  const std::string live_pid = std::to_string(::getpid());
  struct sweep_case {
    std::string name;
    bool link;  // a symbolic link to a directory of someone else's files
    bool removed;
  };
  const sweep_case cases[] = {
      {"tsdlx-scratch-" + std::to_string(dead) + "-12345-" + boot, false, true},  // its process is gone
      {"tsdlx-scratch-" + live_pid + "-1-" + boot, false, true},                 // the pid reused since
      {"tsdlx-scratch-" + live_pid + "-" + token.substr(0, token.find('-')) + "-ffffffff", false, true},  // another boot
      {"tsdlx-scratch-" + std::to_string(::getppid()) + "-0-" + boot, false, false},  // alive (no token)
      {"tsdlx-scratch-" + std::to_string(dead) + "-12346-" + boot, true, false},      // a link: never followed
      {"tsdlx-scratch-" + std::to_string(dead) + "-x-" + boot, false, false},         // not of our form
      {"tsdlx-scratch-" + std::to_string(dead), false, false},
      {"tsdlx-utility-" + std::to_string(dead) + "-12345-" + boot, false, false},
  };
  const fs::path target = base / "target";
  fs::create_directories(target);
  std::ofstream(target / "keep.txt") << "keep";
  for (const sweep_case& c : cases) {
    if (c.link) {
      fs::create_directory_symlink(target, base / c.name);
    } else {
      fs::create_directories(base / c.name);
      std::ofstream(base / c.name / "u1.tmp") << "left";
    }
  }
  EXPECT_TRUE(standin::scratch_owner_alive(own));
  EXPECT_EQ(standin::remove_stale_scratch(base), 3);
  for (const sweep_case& c : cases) EXPECT_EQ(fs::exists(fs::symlink_status(base / c.name)), !c.removed) << c.name;
  EXPECT_TRUE(fs::exists(target / "keep.txt"));
  fs::remove_all(base);
}

#endif

}  // namespace
