// Whole libraries of many small members, in one run: for libraries of 250, 1,000 and 4,000
// members, the cost per member of
//   - a listing with each listed member opened by name and read while the listing goes on
//     (what `tsdlx export` and `tsdlx contents` do through the driver),
//   - the whole listing first, then each member opened by name and read (what the Python
//     package's whole-library read does),
//   - `tsdlx export` of the whole library, as a separate process (its start-up included),
// and the cost of one member-existence check of a listed member, of a name the library does
// not hold, and of such a name while the directory's last change is recent (when the engine
// cannot tell a change within the same second from no change, so it walks again). Each figure
// is printed beside its ratio to the smallest library's: 1.0 is linear.
//
//   library_bench [--sizes 250,1000,4000] [--runs N] [--keep] [scratch directory]
//
// --sizes   the numbers of members (comma-separated)
// --runs    timed runs of each figure; the median is printed (default 3)
// --keep    leave the generated libraries in the scratch directory
//
// Each member holds three monthly series of 24 months. The libraries' directories are dated
// three days back after they are written, as a library in place for some time is; the
// "recent" figure dates the directory now.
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

#include "host/module_state.h"
#include "module/engine_init.h"
#include "standin/dlxapi/format.h"
#include "standin/host/driver.h"
#include "standin/host/host_standin.h"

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

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string member_file_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "M%05d", i);
  return name;
}

// A library of `members` databases, each three monthly series of 24 months from 1990.
void generate_library(const fs::path& directory, int members) {
  fs::remove_all(directory);
  fs::create_directories(directory);
  for (int i = 0; i < members; ++i) {
    std::vector<standin::series_entry> entries(3);
    std::vector<std::vector<double>> values(entries.size());
    for (std::size_t s = 0; s < entries.size(); ++s) {
      standin::series_entry& e = entries[s];
      e.name[0] = 'S';
      e.name[1] = static_cast<char>('0' + s);
      e.frequency = 40;
      e.first_period = 9001;
      e.last_period = 9112;
      e.count = 24;
      e.modified = 1000;
      std::memcpy(e.description.data(), "benchmark series", 16);
      values[s].resize(e.count);
      for (std::uint32_t k = 0; k < e.count; ++k) values[s][k] = i + 0.5 * static_cast<double>(k + s);
    }
    std::vector<std::uint8_t> idx, dat;
    standin::encode_database(entries, values, 1000, idx, dat);
    const std::string name = member_file_name(i);
    write_file(directory / (name + ".idx"), idx);
    write_file(directory / (name + ".DAT"), dat);
  }
}

// Dates the directory `days` back (0: now).
void date_directory(const fs::path& directory, int days) {
  std::error_code error;
  fs::last_write_time(directory, fs::file_time_type::clock::now() - std::chrono::hours(24 * days), error);
}

// Opens, describes and reads one member to its end; answers the observations read, -1 when it
// did not open or read to its end.
std::int64_t read_whole(standin::driver& d, standin::library* lib, const std::string& name) {
  auto m = d.open(lib, name);
  if (!m->is_open() || m->describe() != tsdlx::status_described) return -1;
  std::int64_t observations = 0;
  while (m->read()) ++observations;
  return m->last_status() == tsdlx::status_no_more ? observations : -1;
}

// A listing with each listed member opened by name and read as it is listed.
double listing_with_reads(standin::driver& d, standin::library* lib, int expected, bool& ok) {
  const auto t0 = clock_type::now();
  standin::listing l = d.begin_listing(lib);
  std::string name;
  int members = 0;
  std::int64_t observations = 0;
  while (d.next_member(l, &name) == tsdlx::status_ok) {
    const std::int64_t n = read_whole(d, lib, name);
    if (n < 0) ok = false;
    observations += n;
    ++members;
  }
  d.end_listing(l);
  const double seconds = seconds_since(t0);
  if (members != expected || observations != 24LL * expected) ok = false;
  return seconds;
}

// The whole listing first, then each member opened by name and read.
double listing_then_reads(standin::driver& d, standin::library* lib, int expected, bool& ok) {
  const auto t0 = clock_type::now();
  const std::vector<std::string> names = d.members(lib);
  std::int64_t observations = 0;
  for (const std::string& name : names) {
    const std::int64_t n = read_whole(d, lib, name);
    if (n < 0) ok = false;
    observations += n;
  }
  const double seconds = seconds_since(t0);
  if (static_cast<int>(names.size()) != expected || observations != 24LL * expected) ok = false;
  return seconds;
}

#ifdef _WIN32
constexpr const char* discard_output = " >NUL 2>&1";
#else
constexpr const char* discard_output = " >/dev/null 2>&1";
#endif

// `tsdlx export` of the whole library into a fresh directory, as its own process.
double export_library(const fs::path& library, const fs::path& out, int expected, bool& ok) {
  fs::remove_all(out);
  const std::string command = std::string("\"") + TSDLX_BENCH_TSDLX + "\" export \"" + library.string() + "\" -o \"" +
                              out.string() + "\" --module \"" + TSDLX_BENCH_MODULE + "\"" + discard_output;
  const auto t0 = clock_type::now();
  const int status = std::system(command.c_str());
  const double seconds = seconds_since(t0);
  std::error_code error;
  int files = 0;
  for (fs::directory_iterator it(out, error), end; !error && it != end; it.increment(error)) ++files;
  if (status != 0 || files != expected) ok = false;
  return seconds;
}

// `checks` existence checks of the names given, cycling through them; seconds per check.
double existence_checks(standin::driver& d, standin::library* lib, const std::vector<std::string>& names, int checks,
                        tsdlx::status expected, bool& ok) {
  const auto t0 = clock_type::now();
  for (int i = 0; i < checks; ++i)
    if (d.member_exists(lib, names[static_cast<std::size_t>(i) % names.size()]) != expected) ok = false;
  return seconds_since(t0) / checks;
}

struct row {
  int members = 0;
  double during = 0, after = 0, exported = 0;  // seconds per member
  double listed = 0, absent = 0, recent = 0;   // seconds per existence check
  bool ok = true;
};

std::vector<int> parse_sizes(const std::string& text) {
  std::vector<int> sizes;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t comma = text.find(',', at);
    const int n = std::atoi(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at).c_str());
    if (n > 0) sizes.push_back(n);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {250, 1000, 4000};
  int runs = 3;
  bool keep = false;
  fs::path scratch = fs::temp_directory_path() / "tsdlx_library_bench";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sizes" && i + 1 < argc) {
      sizes = parse_sizes(argv[++i]);
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg.rfind("--", 0) == 0 || sizes.empty()) {
      std::fprintf(stderr, "usage: library_bench [--sizes 250,1000,4000] [--runs N] [--keep] [scratch directory]\n");
      return 2;
    } else {
      scratch = arg;
    }
  }

  standin::host host(standin::pool_checking::off);
  tsdlx::g_module.host = host.context();
  standin::driver d(host);
  if (d.initialise(tsdlx::engine_initialise) != tsdlx::status_ok) {
    std::fprintf(stderr, "library_bench: the engine could not be initialised\n");
    return 1;
  }

  std::vector<row> rows;
  for (const int n : sizes) {
    const fs::path directory = scratch / ("library_" + std::to_string(n));
    std::fprintf(stderr, "  %d members: generating ...\n", n);
    generate_library(directory, n);
    date_directory(directory, 3);
    row r;
    r.members = n;
    std::vector<double> during, after, exported, listed, absent, recent;
    standin::library* lib = d.assign("DB", directory.string());
    if (!lib) {
      std::fprintf(stderr, "library_bench: the library %s could not be assigned\n", directory.string().c_str());
      return 1;
    }
    // One untimed pass puts the files in the page cache.
    listing_then_reads(d, lib, n, r.ok);
    std::vector<std::string> names = d.members(lib);
    std::vector<std::string> missing;
    for (int i = 0; i < 64; ++i) missing.push_back("X" + member_file_name(i));
    for (int k = 0; k < runs; ++k) {
      host.clear_log();
      during.push_back(listing_with_reads(d, lib, n, r.ok) / n);
      after.push_back(listing_then_reads(d, lib, n, r.ok) / n);
      exported.push_back(export_library(directory, scratch / "export", n, r.ok) / n);
      d.members(lib);
      listed.push_back(existence_checks(d, lib, names, std::max(n, 1000), tsdlx::status_ok, r.ok));
      absent.push_back(existence_checks(d, lib, missing, 1000, tsdlx::status_member_absent, r.ok));
    }
    // A directory changed just now: an absent name costs a walk of the directory.
    date_directory(directory, 0);
    d.members(lib);
    recent.push_back(existence_checks(d, lib, missing, 32, tsdlx::status_member_absent, r.ok));
    d.deassign(lib);
    host.clear_log();
    r.during = median(during);
    r.after = median(after);
    r.exported = median(exported);
    r.listed = median(listed);
    r.absent = median(absent);
    r.recent = median(recent);
    if (!r.ok) std::fprintf(stderr, "library_bench: the library of %d members was not read right\n", n);
    std::fprintf(stderr, "  %d members: listing+reads %.1f us/member, export %.1f us/member\n", n, r.during * 1e6,
                 r.exported * 1e6);
    rows.push_back(r);
    if (!keep) fs::remove_all(directory);
  }
  d.terminate();
  if (!keep) fs::remove_all(scratch);

  std::printf("\nWhole libraries of small members (3 monthly series of 24 months), median of %d runs.\n", runs);
  std::printf("Microseconds per member, and in brackets the ratio to the %d-member library's (1.0 is linear):\n",
              rows.empty() ? 0 : rows.front().members);
  std::printf("%8s %24s %24s %24s\n", "members", "listing, reads during", "listing, then reads", "tsdlx export");
  for (const row& r : rows) {
    const row& base = rows.front();
    std::printf("%8d %15.1f (%5.2f) %15.1f (%5.2f) %15.1f (%5.2f)%s\n", r.members, r.during * 1e6,
                r.during / base.during, r.after * 1e6, r.after / base.after, r.exported * 1e6,
                r.exported / base.exported, r.ok ? "" : "  NOT READ RIGHT");
  }
  std::printf("\nMicroseconds per member-existence check after a listing, and the ratio as above:\n");
  std::printf("%8s %24s %24s %24s\n", "members", "listed member", "absent name", "absent, changed now");
  for (const row& r : rows) {
    const row& base = rows.front();
    std::printf("%8d %15.2f (%5.2f) %15.2f (%5.2f) %15.1f (%5.2f)\n", r.members, r.listed * 1e6, r.listed / base.listed,
                r.absent * 1e6, r.absent / base.absent, r.recent * 1e6, r.recent / base.recent);
  }
  bool all_ok = true;
  for (const row& r : rows) all_ok = all_ok && r.ok;
  return all_ok ? 0 : 1;
}
