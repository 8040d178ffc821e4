// The two kinds of utility file (memory and disk) answer alike, memory files leave nothing on
// disk, and the process's scratch directory is private to it: renewed in a forked child, never
// removed by the child, removed on a terminating signal and, once its process is gone, by the
// next sweep.
#include <gtest/gtest.h>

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
