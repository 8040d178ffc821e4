// Timings of the DLX API stand-in, each beside a plain read of the same bytes:
//  - opening a database of 10,000 series and walking its directory;
//  - DLXGetData of 1,000 monthly series of 900 periods at the same frequency, and aggregated
//    to quarterly and to annual.
// Usage: dlxapi_bench [scratch directory]. Prints figures; it is not a test.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "dlx/dlxapi.h"
#include "standin/dlxapi/format.h"
#include "standin/dlxapi/platform.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Fills one monthly database with the same span for each series, all starting in January 1950.
// Value k of series i is i + k * 0.25, so no value is missing.
void write_database(const std::string& base, int series, int periods) {
  std::vector<standin::series_entry> entries(static_cast<std::size_t>(series));
  std::vector<std::vector<double>> values(entries.size());
  for (int i = 0; i < series; ++i) {
    standin::series_entry& e = entries[static_cast<std::size_t>(i)];
    std::snprintf(e.name.data(), e.name.size(), "S%d", i);
    e.frequency = 40;
    e.first_period = 5001;  // January 1950
    // Months counted from January 1900, so that the carry into the year is plain division. With
    // 900 periods this is 1499, giving year 124 and month 12, period 12412; with 12 periods it is
    // 611, giving 5012.
    const int last = (50 * 12 + periods - 1);
    e.last_period = (last / 12) * 100 + last % 12 + 1;
    // Rotates through average, sum and last value, so the quarterly and annual cases exercise
    // three kinds of conversion.
    e.aggregation = i % 3;
    std::memcpy(e.description.data(), "benchmark series", 16);
    values[static_cast<std::size_t>(i)].resize(static_cast<std::size_t>(periods));
    for (int k = 0; k < periods; ++k) values[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] = i + k * 0.25;
  }
  std::vector<std::uint8_t> idx, dat;
  standin::encode_database(entries, values, 0, idx, dat);
  // The temporary stream closes at the end of the statement, so the file is complete before main
  // asks for its size or reads it.
  std::ofstream(base + ".idx", std::ios::binary)
      .write(reinterpret_cast<const char*>(idx.data()), static_cast<std::streamsize>(idx.size()));
  std::ofstream(base + ".DAT", std::ios::binary)
      .write(reinterpret_cast<const char*>(dat.data()), static_cast<std::streamsize>(dat.size()));
}

// Plain read of a byte range of a file, in pieces of the given size.
double plain_read(const std::string& path, std::uint64_t offset, std::uint64_t total, std::size_t piece) {
  standin::read_file f;
  bool not_found = false;
  f.open(path, not_found);
  std::vector<char> buffer(piece);
  // The clock starts after the file is opened and the buffer allocated, leaving only the reads in
  // the figure.
  const auto t0 = clock_type::now();
  for (std::uint64_t done = 0; done < total; done += piece)
    f.read_at(offset + done, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(piece, total - done)));
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Keeps the smallest time that f reports. f does its own timing, so it can leave its preparation
// out of the result.
double best_of(int runs, double (*f)(void*), void* ctx) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) best = std::min(best, f(ctx));
  return best;
}

// first and last are period numbers of frequency, so the three change together. open_and_walk uses
// base alone.
struct context {
  std::string base;
  std::int32_t frequency = 40;
  std::int32_t first = 5001, last = 0;
};

double open_and_walk(void* p) {
  auto* c = static_cast<context*>(p);
  const auto t0 = clock_type::now();
  DLXOpenDatabase(c->base.c_str());
  DLXRECORD r{};
  // A blank name asks for the first series. The same record is then both input and output, so each
  // call continues from the name the last one wrote.
  std::memset(r.VarName, ' ', 10);
  int n = 0;
  while (DLXGetNextVar(nullptr, &r, &r) == dlx_ok) ++n;
  DLXCloseDatabase();
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Times the DLXGetData calls alone: opening the database and collecting its records happen before
// the clock starts, and closing comes after it stops.
double read_all(void* p) {
  auto* c = static_cast<context*>(p);
  DLXOpenDatabase(c->base.c_str());
  // Sized for the longest answer DLXGetData may give, and static so that later runs reuse it.
  static std::vector<double> buffer(dlx_max_values);
  std::vector<DLXRECORD> records;
  DLXRECORD r{};
  std::memset(r.VarName, ' ', 10);
  while (DLXGetNextVar(nullptr, &r, &r) == dlx_ok) records.push_back(r);
  const auto t0 = clock_type::now();
  for (DLXRECORD& x : records) DLXGetData(nullptr, &x, c->first, c->last, c->frequency, buffer.data());
  const double t = std::chrono::duration<double>(clock_type::now() - t0).count();
  DLXCloseDatabase();
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "dlxapi_bench";
  fs::create_directories(dir);
  const std::string wide = (dir / "WIDE").string(), data = (dir / "DATA").string();
  write_database(wide, 10000, 12);
  write_database(data, 1000, 900);
  std::printf("%-44s %12s %12s %8s\n", "operation", "seconds", "plain read", "ratio");

  context c{wide};
  const std::uint64_t idx_size = fs::file_size(wide + ".idx");
  const double t_open = best_of(5, open_and_walk, &c);
  // The piece is the whole file, so the loop in plain_read makes a single read.
  const double p_open = plain_read(wide + ".idx", 0, idx_size, static_cast<std::size_t>(idx_size));
  std::printf("%-44s %12.6f %12.6f %8.2f\n", "open 10,000 series and walk the directory", t_open, p_open,
              t_open / p_open);

  const std::uint64_t bytes = 1000ull * 900 * 8;
  // One read of 7,200 bytes per series, 1,000 in all, starting past the header. The figure serves
  // all three cases, since each draws on the same stored values.
  const double p_data = std::min(plain_read(data + ".DAT", standin::data_header_size, bytes, 900 * 8),
                                 plain_read(data + ".DAT", standin::data_header_size, bytes, 900 * 8));
  // The same 75 years in three period numberings: 900 months, 300 quarters (501 is the first of
  // 1950, 1244 the fourth of 2024) and 75 years. A change to the periods written above must be
  // carried into each row.
  struct {
    const char* what;
    std::int32_t frequency, first, last;
  } cases[] = {
      {"1,000 x 900 monthly, same frequency", 40, 5001, 12412},
      {"1,000 x 900 monthly, to quarterly", 30, 501, 1244},
      {"1,000 x 900 monthly, to annual", 10, 50, 124},
  };
  for (const auto& k : cases) {
    context d{data, k.frequency, k.first, k.last};
    const double t = best_of(5, read_all, &d);
    std::printf("%-44s %12.6f %12.6f %8.2f\n", k.what, t, p_data, t / p_data);
  }
  fs::remove_all(dir);
  return 0;
}
