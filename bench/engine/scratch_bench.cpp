// The engine's build of a monthly member through the host's two kinds of utility file, side by
// side in one run: disk files (the test host's default) and memory files (what tsdlx and the
// Python package use). Runs alternate between the kinds; the medians and their ratio are printed.
//
//   scratch_bench [--series N] [--periods N] [--runs N] [scratch directory]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dlx/dlxapi.h"
#include "host/module_state.h"
#include "module/engine_init.h"
#include "standin/dlxapi/format.h"
#include "standin/host/driver.h"
#include "standin/host/host_standin.h"
#include "standin/host/scratch_directory.h"
#include "standin/host/utility_files.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A member M of `series` monthly series over `periods` months from January 1950, every value there.
void generate(const fs::path& directory, std::int32_t series, std::int32_t periods) {
  fs::create_directories(directory);
  std::vector<standin::series_entry> entries(static_cast<std::size_t>(series));
  std::vector<std::vector<double>> values(entries.size());
  const std::int32_t last = 600 + periods - 1;
  for (std::int32_t i = 0; i < series; ++i) {
    standin::series_entry& e = entries[static_cast<std::size_t>(i)];
    std::snprintf(e.name.data(), e.name.size(), "S%05d", i);
    e.frequency = 40;
    e.first_period = 50 * 100 + 1;
    e.last_period = (last / 12) * 100 + last % 12 + 1;
    e.count = static_cast<std::uint32_t>(periods);
    e.modified = 1000;
    std::memcpy(e.description.data(), "benchmark series", 16);
    auto& v = values[static_cast<std::size_t>(i)];
    v.resize(e.count);
    for (std::uint32_t k = 0; k < e.count; ++k) v[k] = 100.0 + i + 0.25 * k;
  }
  std::vector<std::uint8_t> idx, dat;
  standin::encode_database(entries, values, 1000, idx, dat);
  write_file(directory / "M.idx", idx);
  write_file(directory / "M.DAT", dat);
}

// One open, describe and read of every observation of M; seconds, or a negative number on failure.
double read_member(standin::host& host, standin::driver& d, const fs::path& directory, std::int64_t limit) {
  host.family_state<standin::utility_files>().set_memory_limit(limit);
  const auto t0 = clock_type::now();
  standin::library* lib = d.assign("DB", directory.string(), "");
  if (!lib) return -1;
  bool ok = false;
  {
    auto m = d.open(lib, "M");
    if (m->is_open() && m->describe() == tsdlx::status_described) {
      while (m->read()) {
      }
      ok = m->last_status() == tsdlx::status_no_more;
      m->close();
    }
  }
  d.deassign(lib);
  const double seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
  return ok ? seconds : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::int32_t series = 1000, periods = 900;
  int runs = 7;
  fs::path scratch = fs::temp_directory_path() / "tsdlx_scratch_bench";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--series" && i + 1 < argc)
      series = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--periods" && i + 1 < argc)
      periods = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--runs" && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "usage: scratch_bench [--series N] [--periods N] [--runs N] [scratch directory]\n");
      return 2;
    } else {
      scratch = arg;
    }
  }
  const fs::path directory = scratch / ("monthly_" + std::to_string(series));
  generate(directory, series, periods);

  standin::host host(standin::pool_checking::off);
  tsdlx::g_module.host = host.context();
  standin::driver d(host);
  if (d.initialise(tsdlx::engine_initialise) != tsdlx::status_ok) {
    std::fprintf(stderr, "scratch_bench: the engine could not be initialised\n");
    return 1;
  }
  const std::int64_t memory = standin::program_utility_memory_limit;
  // One warm-up of each kind, then the kinds alternate.
  read_member(host, d, directory, 0);
  read_member(host, d, directory, memory);
  std::vector<double> disk, in_memory;
  for (int r = 0; r < runs; ++r) {
    disk.push_back(read_member(host, d, directory, 0));
    in_memory.push_back(read_member(host, d, directory, memory));
  }
  d.terminate();
  if (*std::min_element(disk.begin(), disk.end()) < 0 || *std::min_element(in_memory.begin(), in_memory.end()) < 0) {
    std::fprintf(stderr, "scratch_bench: a read failed\n");
    return 1;
  }
  const double disk_ms = median(disk) * 1e3, memory_ms = median(in_memory) * 1e3;
  const double values = static_cast<double>(series) * periods;
  std::printf("member monthly %d x %d, medians of %d alternating runs\n", series, periods, runs);
  std::printf("%-22s %10s %12s\n", "utility files", "ms", "ns/value");
  std::printf("%-22s %10.2f %12.2f\n", "disk", disk_ms, disk_ms * 1e6 / values);
  std::printf("%-22s %10.2f %12.2f\n", "memory", memory_ms, memory_ms * 1e6 / values);
  std::printf("disk / memory         %10.2fx\n", disk_ms / memory_ms);
  std::error_code ec;
  fs::remove_all(directory, ec);
  return 0;
}
