// The engine end to end, in-process through the host's driver: for each generated member,
// open + describe + read every observation, beside the two floors of the same work measured in
// the same run: reading the member's DAT file into memory (the input) and copying the bytes the
// engine delivers (the output). Prints, for each member, the time, nanoseconds per value, the
// ratios to the floors, the peak of the host's pools, the process's peak resident memory and
// the bytes the engine wrote to and read from its scratch files.
//
// Then, for each monthly member, the memory budget on both sides: the member read with a budget
// of twice its records (built in memory) and with budgets of half and an eighth of them (the
// records beyond the first chunk through the column file), the runs interleaved; it prints the
// cost per value of each and the ratio of each spilled build to the build in memory, the bytes
// that went through the column file and the pool peaks.
//
//   engine_bench [--quick] [--checked] [--memory SIZE] [--memory-files] [--runs N] [--only NAME] [--no-budgets]
//                [--keep] [--csv DIR] [scratch directory]
//
// --quick      the members up to 1,000 series only
// --checked    the host's checked pools (guards, poison, quarantine) instead of plain ones
// --memory     the engine's memory budget of the first table (the TSDLXMEMORY system option:
//              bytes, or K, M, G; by default the engine's default)
// --runs       timed runs of each member (the median is printed; default 5, 3 above 5,000 series)
// --only NAME  that member alone (monthly_1000, daily_500, outselect_10000, ...), e.g. to profile
// --no-budgets without the members read on both sides of the memory budget
// --memory-files the host's utility files in memory, up to the limit the command line and
//              Python give them (spilling to disk past it), instead of files on disk
// --keep       leave the generated databases in the scratch directory (each member's directory
//              a library of one member, M), e.g. for tsdlx
// --csv DIR    also write each monthly member up to 10,000 series as DIR/NAME.csv (DATE and
//              one column per series, missing values empty), for pandas_side.py
//
// The databases are generated: monthly members of 900 periods with 10 to 20,000 series (20%
// of the series start late, 20% end early, 2% of the values are missing), a business-daily
// member of 500 series over 20 years, and the 10,000-series member again with OUTSELECT=ON.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "dlx/dlxapi.h"
#include "host/module_state.h"
#include "member/record_builder.h"
#include "module/engine_init.h"
#include "standin/dlxapi/format.h"
#include "standin/host/driver.h"
#include "standin/host/host_standin.h"
#include "standin/host/scratch_directory.h"
#include "standin/host/utility_files.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// ---- Generated databases ---------------------------------------------------------------------

struct member_spec {
  std::string name;  // the case's name, also its directory
  std::int32_t series = 0;
  std::int32_t periods = 0;
  std::int32_t frequency = 40;
  bool outselect = false;
  std::string data_of;  // another case whose database this one reads
};

// Monthly periods count months from January 1950; daily periods are weekdays from Monday
// 3 January 2000.
std::int32_t monthly_period(std::int32_t index) {
  const std::int32_t months = 50 * 12 + index;
  return (months / 12) * 100 + months % 12 + 1;
}

std::int32_t daily_period(std::int32_t index) {
  // Day of the index-th weekday from Monday 3 January 2000, as a civil date.
  const std::int64_t days = (index / 5) * 7 + index % 5;
  using namespace std::chrono;
  const sys_days d = sys_days{year{2000} / January / 3} + std::chrono::days{days};
  const year_month_day ymd{d};
  return (static_cast<int>(ymd.year()) - 1900) * 10000 + static_cast<int>(static_cast<unsigned>(ymd.month())) * 100 +
         static_cast<int>(static_cast<unsigned>(ymd.day()));
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string date_text(const member_spec& m, std::int32_t index) {
  char text[48];
  if (m.frequency == 40) {
    const std::int32_t p = monthly_period(index);
    std::snprintf(text, sizeof text, "%04d-%02d-01", p / 100 + 1900, p % 100);
  } else {
    const std::int32_t p = daily_period(index);
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", p / 10000 + 1900, (p / 100) % 100, p % 100);
  }
  return text;
}

// Writes NAME.DAT and NAME.idx of a member (and its CSV when asked). 20% of the series start
// up to a third of the span late, 20% end up to a third early, 2% of the values are missing.
void generate(const member_spec& m, const fs::path& directory, const fs::path& csv) {
  fs::create_directories(directory);
  std::mt19937 random(static_cast<std::uint32_t>(m.series * 7919 + m.periods));
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<standin::series_entry> entries(static_cast<std::size_t>(m.series));
  std::vector<std::vector<double>> values(entries.size());
  std::vector<std::int32_t> first_index(entries.size()), count(entries.size());
  auto period = [&](std::int32_t index) { return m.frequency == 40 ? monthly_period(index) : daily_period(index); };
  for (std::int32_t i = 0; i < m.series; ++i) {
    standin::series_entry& e = entries[static_cast<std::size_t>(i)];
    std::snprintf(e.name.data(), e.name.size(), "S%05d", i);
    const double u = unit(random);
    std::int32_t first = 0, last = m.periods - 1;
    if (u < 0.2)
      first = 1 + static_cast<std::int32_t>(unit(random) * (m.periods / 3));
    else if (u < 0.4)
      last = m.periods - 2 - static_cast<std::int32_t>(unit(random) * (m.periods / 3));
    e.frequency = m.frequency;
    e.first_period = period(first);
    e.last_period = period(last);
    e.count = static_cast<std::uint32_t>(last - first + 1);
    e.aggregation = 0;
    e.modified = 1000;
    std::memcpy(e.description.data(), "benchmark series", 16);
    std::vector<double>& v = values[static_cast<std::size_t>(i)];
    v.resize(e.count);
    for (std::uint32_t k = 0; k < e.count; ++k)
      v[k] = unit(random) < 0.02 ? dlx_missing
                                 : std::round((100.0 + i + 0.25 * (first + static_cast<std::int32_t>(k))) * 100) / 100;
    first_index[static_cast<std::size_t>(i)] = first;
    count[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(e.count);
  }
  std::vector<std::uint8_t> idx, dat;
  standin::encode_database(entries, values, 1000, idx, dat);
  write_file(directory / "M.idx", idx);
  write_file(directory / "M.DAT", dat);

  if (csv.empty()) return;
  std::FILE* out = std::fopen(csv.string().c_str(), "w");
  if (!out) return;
  std::fputs("DATE", out);
  for (const auto& e : entries) std::fprintf(out, ",%s", e.name.data());
  std::fputc('\n', out);
  for (std::int32_t r = 0; r < m.periods; ++r) {
    std::fputs(date_text(m, r).c_str(), out);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::int32_t k = r - first_index[i];
      std::fputc(',', out);
      if (k >= 0 && k < count[i] && values[i][static_cast<std::size_t>(k)] != dlx_missing)
        std::fprintf(out, "%.2f", values[i][static_cast<std::size_t>(k)]);
    }
    std::fputc('\n', out);
  }
  std::fclose(out);
}

// ---- Process figures ---------------------------------------------------------------------------

// Starts a new peak of the process's resident memory (Linux; elsewhere nothing), after handing
// the C heap's free memory back, so that the peak is that of what follows.
void reset_resident_peak() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
#ifdef __linux__
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
#endif
}

// Peak resident memory since the last reset, in bytes; -1 where it cannot be read.
std::int64_t resident_peak() {
#ifdef __linux__
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
#endif
  return -1;
}

// ---- Time in the host's file services --------------------------------------------------------

// The host's utility-file services, wrapped so that the time spent in them is counted: the
// engine's own cost of a run is its time less that. (The host decides what a utility file is;
// these figures keep the engine's work apart from the host's.)
struct file_service_clock {
  tsdlx::library_services original{};
  double seconds = 0;
  std::uint64_t calls = 0;
};
file_service_clock file_clock;

template <typename F, typename... A>
std::int32_t timed_service(F service, A... args) {
  const auto t0 = clock_type::now();
  const std::int32_t result = service(args...);
  file_clock.seconds += seconds_since(t0);
  ++file_clock.calls;
  return result;
}

void time_file_services(standin::host& host) {
  tsdlx::library_services& table = host.tables().library;
  file_clock.original = table;
  table.file_create = [](void** file, const tsdlx::file_create_request* request) {
    return timed_service(file_clock.original.file_create, file, request);
  };
  table.file_close = [](void* file, std::int32_t mode) {
    return timed_service(file_clock.original.file_close, file, mode);
  };
  table.file_seek = [](void* file, std::int64_t position) {
    return timed_service(file_clock.original.file_seek, file, position);
  };
  table.file_read = [](void* file, void* buffer, std::int64_t size) {
    return timed_service(file_clock.original.file_read, file, buffer, size);
  };
  table.file_write = [](void* file, const void* buffer, std::int64_t size) {
    return timed_service(file_clock.original.file_write, file, buffer, size);
  };
  table.file_tell = [](void* file, std::int64_t* position) {
    return timed_service(file_clock.original.file_tell, file, position);
  };
}

// ---- One member through the engine -------------------------------------------------------------

struct engine_run {
  double seconds = 0;
  double open_seconds = 0, describe_seconds = 0, read_seconds = 0;  // the phases of seconds
  std::int64_t observations = 0;
  std::int32_t record_length = 0;
  std::int32_t variables = 0;
  std::int64_t pool_peak = 0;
  std::int64_t resident_peak = -1;
  std::uint64_t scratch_written = 0;
  std::uint64_t scratch_read = 0;
  double file_seconds = 0;  // of seconds, in the host's file services
  std::uint64_t file_calls = 0;
  double checksum = 0;
  bool ok = false;
};

// One open + describe + read of every observation. With fresh_memory the C heap first gives
// its free memory back, so that the run takes its memory anew, as a new process would, and the
// peak of resident memory is that of this run; otherwise the run reuses what the last one freed.
engine_run read_member(standin::host& host, standin::driver& d, const fs::path& directory, bool outselect,
                       bool fresh_memory) {
  engine_run run;
  auto& files = host.family_state<standin::utility_files>();
  const std::uint64_t written0 = files.bytes_written(), read0 = files.bytes_read();
  host.pools().reset_peak();
  const std::int64_t live0 = host.pools().live_bytes();
  if (fresh_memory) reset_resident_peak();
  const double file_seconds0 = file_clock.seconds;
  const std::uint64_t file_calls0 = file_clock.calls;
  const auto t0 = clock_type::now();
  standin::library* lib = d.assign("DB", directory.string(), outselect ? "OUTSELECT=ON" : "");
  if (!lib) return run;
  {
    const auto t_open = clock_type::now();
    auto m = d.open(lib, "M");
    run.open_seconds = seconds_since(t_open);
    const auto t_describe = clock_type::now();
    const bool described = m->is_open() && m->describe() == tsdlx::status_described;
    run.describe_seconds = seconds_since(t_describe);
    const auto t_read = clock_type::now();
    if (described) {
      run.record_length = m->record_length();
      run.variables = m->variable_count();
      while (m->read()) {
        double first;
        std::memcpy(&first, m->record(), sizeof first);
        run.checksum += first;
        ++run.observations;
      }
      run.ok = m->last_status() == tsdlx::status_no_more;
      m->close();
    }
    run.read_seconds = seconds_since(t_read);
  }
  d.deassign(lib);
  run.seconds = seconds_since(t0);
  run.file_seconds = file_clock.seconds - file_seconds0;
  run.file_calls = file_clock.calls - file_calls0;
  run.pool_peak = host.pools().peak_bytes() - live0;
  run.resident_peak = resident_peak();
  run.scratch_written = files.bytes_written() - written0;
  run.scratch_read = files.bytes_read() - read0;
  return run;
}

// The input floor: the DAT file read into memory.
double read_floor(const fs::path& path, std::vector<char>& buffer) {
  const auto t0 = clock_type::now();
  std::FILE* f = std::fopen(path.string().c_str(), "rb");
  if (!f) return 0;
  buffer.resize(static_cast<std::size_t>(fs::file_size(path)));
  const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
  std::fclose(f);
  (void)got;
  return seconds_since(t0);
}

// The output floor: the bytes the engine delivers, copied once.
double copy_floor(const std::vector<char>& from, std::vector<char>& to) {
  const auto t0 = clock_type::now();
  std::memcpy(to.data(), from.data(), from.size());
  return seconds_since(t0);
}

struct result_row {
  member_spec spec;
  engine_run run;
  double seconds = 0, input = 0, output = 0;
  std::int64_t values = 0;
};

std::string mib(std::int64_t bytes) {
  if (bytes < 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// ---- The memory budget: spilled against in memory ----------------------------------------------

// The budgets each monthly member is read with, as fractions of its bytes of records: twice
// them (built in memory), and below them, so that the records beyond the first chunk go through
// the column file (half of them, and seven eighths).
constexpr double budget_modes[] = {2.0, 0.5, 0.125};
constexpr std::size_t budget_mode_count = sizeof budget_modes / sizeof budget_modes[0];

struct budget_row {
  member_spec spec;
  std::int64_t records_bytes = 0;
  std::int64_t values = 0;
  double seconds[budget_mode_count] = {};
  double own_seconds[budget_mode_count] = {};  // less the time in the host's file services
  std::uint64_t file_calls[budget_mode_count] = {};
  std::uint64_t column_file_bytes[budget_mode_count] = {};  // written to the scratch files beyond the records
  std::int64_t pool_peak[budget_mode_count] = {};
  bool ok = true;
};

// Reads each monthly member with each budget, the runs of the budgets interleaved, so that the
// ratios are measured side by side; restores the budget the run was given (or none).
std::vector<budget_row> budget_sweep(standin::host& host, standin::driver& d, const std::vector<member_spec>& specs,
                                     const fs::path& scratch, int runs_option, const std::string& memory) {
  std::vector<budget_row> rows;
  for (const member_spec& m : specs) {
    if (m.outselect || m.frequency != 40 || !m.data_of.empty()) continue;
    budget_row row;
    row.spec = m;
    row.records_bytes = static_cast<std::int64_t>(m.series + 1) * m.periods * 8;
    row.values = static_cast<std::int64_t>(m.series + 1) * m.periods;
    const fs::path directory = scratch / m.name;
    const int runs = runs_option > 0 ? runs_option : (m.series > 5000 ? 3 : 5);
    std::vector<double> times[budget_mode_count], own_times[budget_mode_count];
    for (int r = -1; r < runs; ++r) {  // run -1 warms up, untimed
      for (std::size_t k = 0; k < budget_mode_count; ++k) {
        const auto budget = static_cast<std::int64_t>(static_cast<double>(row.records_bytes) * budget_modes[k]);
        host.set_system_option("TSDLXMEMORY", std::to_string(std::max<std::int64_t>(budget, 1)));
        const engine_run run = read_member(host, d, directory, false, false);
        row.ok = row.ok && run.ok;
        if (r < 0) continue;
        times[k].push_back(run.seconds);
        own_times[k].push_back(run.seconds - run.file_seconds);
        row.file_calls[k] = run.file_calls;
        const std::uint64_t records =
            static_cast<std::uint64_t>(run.observations) * static_cast<std::uint64_t>(run.record_length);
        row.column_file_bytes[k] = run.scratch_written > records ? run.scratch_written - records : 0;
        row.pool_peak[k] = run.pool_peak;
      }
    }
    for (std::size_t k = 0; k < budget_mode_count; ++k) {
      row.seconds[k] = median(times[k]);
      row.own_seconds[k] = median(own_times[k]);
    }
    if (!row.ok) std::fprintf(stderr, "engine_bench: %s was not read to its end with every budget\n", m.name.c_str());
    std::fprintf(stderr, "  %s with budgets of 2x, 1/2 and 1/8 of its records: %.2f, %.2f, %.2f ms\n", m.name.c_str(),
                 row.seconds[0] * 1e3, row.seconds[1] * 1e3, row.seconds[2] * 1e3);
    rows.push_back(row);
  }
  if (memory.empty())
    host.clear_system_option("TSDLXMEMORY");
  else
    host.set_system_option("TSDLXMEMORY", memory);
  return rows;
}

void print_budget_sweep(const std::vector<budget_row>& rows) {
  std::printf(
      "\nThe memory budget: each monthly member with a budget of twice its records (in memory) and of\n"
      "half and an eighth of them (the records beyond the first chunk through the column file),\n"
      "median of interleaved runs. ns/value of the whole open, describe and read, and ratio to the\n"
      "build in memory; then the engine's own ns/value (less the time in the host's file services):\n");
  std::printf("%-16s %7s %8s | %8s %8s %6s %8s %6s | %8s %8s %6s %8s %6s | %7s %7s %6s %6s %7s\n", "member", "series",
              "rec MiB", "memory", "1/2", "x", "1/8", "x", "own mem", "own 1/2", "x", "own 1/8", "x", "col MB",
              "col MB", "calls", "calls", "pool");
  std::printf("%-16s %7s %8s | %8s %8s %6s %8s %6s | %8s %8s %6s %8s %6s | %7s %7s %6s %6s %7s\n", "", "", "",
              "ns/value", "", "", "", "", "", "", "", "", "", "1/2", "1/8", "mem", "1/8", "1/8 MiB");
  for (const budget_row& r : rows) {
    const double v = static_cast<double>(r.values);
    auto per_value = [v](double seconds) { return seconds * 1e9 / v; };
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    std::printf(
        "%-16s %7d %8s | %8.2f %8.2f %6.2f %8.2f %6.2f | %8.2f %8.2f %6.2f %8.2f %6.2f | %7.1f %7.1f %6llu %6llu %7s\n",
        r.spec.name.c_str(), r.spec.series, mib(r.records_bytes).c_str(), per_value(r.seconds[0]),
        per_value(r.seconds[1]), ratio(r.seconds[1], r.seconds[0]), per_value(r.seconds[2]),
        ratio(r.seconds[2], r.seconds[0]), per_value(r.own_seconds[0]), per_value(r.own_seconds[1]),
        ratio(r.own_seconds[1], r.own_seconds[0]), per_value(r.own_seconds[2]),
        ratio(r.own_seconds[2], r.own_seconds[0]), static_cast<double>(r.column_file_bytes[1]) / 1e6,
        static_cast<double>(r.column_file_bytes[2]) / 1e6, static_cast<unsigned long long>(r.file_calls[0]),
        static_cast<unsigned long long>(r.file_calls[2]), mib(r.pool_peak[2]).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, checked = false, keep = false, skip_budgets = false, memory_files = false;
  int runs_option = 0;
  std::string memory, only;
  fs::path csv_directory;
  fs::path scratch = fs::temp_directory_path() / "tsdlx_engine_bench";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick")
      quick = true;
    else if (arg == "--checked")
      checked = true;
    else if (arg == "--keep")
      keep = true;
    else if (arg == "--no-budgets")
      skip_budgets = true;
    else if (arg == "--memory-files")
      memory_files = true;
    else if (arg == "--memory" && i + 1 < argc)
      memory = argv[++i];
    else if (arg == "--runs" && i + 1 < argc)
      runs_option = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--csv" && i + 1 < argc)
      csv_directory = argv[++i];
    else if (arg == "--only" && i + 1 < argc)
      only = argv[++i];
    else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr,
                   "usage: engine_bench [--quick] [--checked] [--memory SIZE] [--memory-files] [--runs N] [--only "
                   "NAME] [--no-budgets] [--keep] "
                   "[--csv DIR] [scratch directory]\n");
      return 2;
    } else
      scratch = arg;
  }

  if (memory_files) standin::prepare_scratch_files({.memory_limit = standin::program_utility_memory_limit});

  std::vector<member_spec> specs;
  for (std::int32_t n : {10, 100, 1000, 5000, 10000, 20000})
    if (!quick || n <= 1000) specs.push_back({"monthly_" + std::to_string(n), n, 900, 40, false, {}});
  if (!quick) {
    specs.push_back({"daily_500", 500, 5218, 60, false, {}});
    specs.push_back({"outselect_10000", 10000, 900, 40, true, "monthly_10000"});
  }

  if (!only.empty()) {
    std::vector<member_spec> chosen;
    for (const member_spec& m : specs)
      if (m.name == only) chosen.push_back(m);
    if (chosen.size() == 1 && !chosen[0].data_of.empty())
      for (const member_spec& m : specs)
        if (m.name == chosen[0].data_of) chosen.insert(chosen.begin(), m);
    if (chosen.empty()) {
      std::fprintf(stderr, "engine_bench: no member %s\n", only.c_str());
      return 2;
    }
    specs = chosen;
  }

  std::printf("Generating databases in %s ...\n", scratch.string().c_str());
  for (const member_spec& m : specs) {
    if (!m.data_of.empty()) continue;
    fs::path csv;
    if (!csv_directory.empty() && m.frequency == 40 && m.series <= 10000) {
      fs::create_directories(csv_directory);
      csv = csv_directory / (m.name + ".csv");
    }
    generate(m, scratch / m.name, csv);
  }

  standin::host host(checked ? standin::pool_checking::on : standin::pool_checking::off);
  if (!memory.empty()) host.set_system_option("TSDLXMEMORY", memory);
  tsdlx::g_module.host = host.context();
  time_file_services(host);
  standin::driver d(host);
  if (d.initialise(tsdlx::engine_initialise) != tsdlx::status_ok) {
    std::fprintf(stderr, "engine_bench: the engine could not be initialised\n");
    return 1;
  }

  std::vector<result_row> rows;
  std::vector<char> input, from, to;
  for (const member_spec& m : specs) {
    const fs::path directory = scratch / (m.data_of.empty() ? m.name : m.data_of);
    const int runs = runs_option > 0 ? runs_option : (m.series > 5000 ? 3 : 5);
    result_row row;
    row.spec = m;
    std::vector<double> engine_times, input_times, output_times, open_times, describe_times, read_times;
    // The first run, not timed, puts the files in the page cache and gives the peak of resident
    // memory of a run that starts afresh; the timed runs reuse the memory freed before them.
    // The floors' buffers of the last member go first, so that the peak is the engine's.
    std::vector<char>().swap(input);
    std::vector<char>().swap(from);
    std::vector<char>().swap(to);
    const engine_run first = read_member(host, d, directory, m.outselect, true);
    for (int r = 0; r < runs; ++r) {
      row.run = read_member(host, d, directory, m.outselect, false);
      row.run.resident_peak = first.resident_peak;
      engine_times.push_back(row.run.seconds);
      open_times.push_back(row.run.open_seconds);
      describe_times.push_back(row.run.describe_seconds);
      read_times.push_back(row.run.read_seconds);
      input_times.push_back(read_floor(directory / "M.DAT", input));
      const std::size_t out_bytes =
          static_cast<std::size_t>(row.run.observations) * static_cast<std::size_t>(row.run.record_length);
      if (from.size() != out_bytes) {
        from.assign(out_bytes, 1);
        to.assign(out_bytes, 2);
      }
      output_times.push_back(copy_floor(from, to));
    }
    if (!row.run.ok) std::fprintf(stderr, "engine_bench: %s was not read to its end\n", m.name.c_str());
    row.seconds = median(engine_times);
    row.input = median(input_times);
    row.output = median(output_times);
    row.values = row.run.observations * (m.outselect ? 1 : row.run.variables);
    rows.push_back(row);
    std::fprintf(stderr, "  %s: %.2f ms (open %.2f, describe %.2f, read and close %.2f)\n", m.name.c_str(),
                 row.seconds * 1e3, median(open_times) * 1e3, median(describe_times) * 1e3, median(read_times) * 1e3);
  }
  const std::vector<budget_row> budgets =
      skip_budgets ? std::vector<budget_row>{} : budget_sweep(host, d, specs, scratch, runs_option, memory);
  d.terminate();

  const std::string budget_text = memory.empty()
                                      ? "the default memory budget, " + mib(tsdlx::default_memory_budget) + " MiB"
                                      : "memory budget " + memory;
  std::printf("\nEngine, in-process through the driver (%s pools, %s, utility files %s), median of the runs:\n",
              checked ? "checked" : "plain", budget_text.c_str(), memory_files ? "in memory" : "on disk");
  std::printf("%-16s %7s %6s %10s %10s %8s %9s %9s %7s %7s %8s %9s %9s %9s %9s\n", "member", "series", "obs", "values",
              "ms", "ns/value", "input ms", "output ms", "x in", "x out", "x in+out", "pool MiB", "RSS MiB",
              "scr wr MB", "scr rd MB");
  for (const result_row& r : rows) {
    const double floors = r.input + r.output;
    std::printf("%-16s %7d %6lld %10lld %10.2f %8.2f %9.3f %9.3f %7.1f %7.1f %8.1f %9s %9s %9.1f %9.1f\n",
                r.spec.name.c_str(), r.spec.series, static_cast<long long>(r.run.observations),
                static_cast<long long>(r.values), r.seconds * 1e3,
                r.values ? r.seconds * 1e9 / static_cast<double>(r.values) : 0, r.input * 1e3, r.output * 1e3,
                r.input > 0 ? r.seconds / r.input : 0, r.output > 0 ? r.seconds / r.output : 0,
                floors > 0 ? r.seconds / floors : 0, mib(r.run.pool_peak).c_str(), mib(r.run.resident_peak).c_str(),
                static_cast<double>(r.run.scratch_written) / 1e6, static_cast<double>(r.run.scratch_read) / 1e6);
  }

  // Linearity: the cost per value of each monthly member against the next smaller one.
  std::printf("\nCost per value against the next smaller monthly member (1.0 is linear):\n");
  const result_row* smaller = nullptr;
  for (const result_row& r : rows) {
    if (r.spec.outselect || r.spec.frequency != 40 || r.values == 0) continue;
    if (smaller)
      std::printf(
          "  %-16s / %-16s %6.2f\n", r.spec.name.c_str(), smaller->spec.name.c_str(),
          (r.seconds / static_cast<double>(r.values)) / (smaller->seconds / static_cast<double>(smaller->values)));
    smaller = &r;
  }
  if (!budgets.empty()) print_budget_sweep(budgets);
  if (!keep) fs::remove_all(scratch);
  return 0;
}
