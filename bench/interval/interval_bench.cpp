// Nanoseconds per call of zintnx2 and zintck2 over a million random dates from 1582 to 2200,
// for the intervals the engine uses (and R445MON), and for custom intervals that list month
// starts: every month from 1582 to 2200 (7428 rows) and the months of 1990 to 1999 (120
// rows), side by side with MONTH. Prints a table; it checks nothing.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "interval/interval.h"
#include "host/module_state.h"
#include "standin/host/data_sets.h"
#include "standin/host/host_standin.h"

namespace {

constexpr int dates = 1000000;

template <typename F>
double ns_per_call(F&& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(stop - start).count() / dates;
}

}  // namespace

int main() {
  standin::host host;
  tsdlx::g_module.host = host.context();

  // The custom definitions, in the host's work library.
  const std::filesystem::path work = standin::work_library(host);
  const auto write_months = [&](const char* member, int first_year, int last_year) {
    std::ofstream out(work / (std::string(member) + ".csv"));
    out << "BEGIN:num:MONYY7.\n";
    char line[16];
    for (int year = first_year; year <= last_year; ++year) {
      for (int month = 1; month <= 12; ++month) {
        std::snprintf(line, sizeof line, "%04d-%02d-01\n", year, month);
        out << line;
      }
    }
  };
  write_months("ALLMONTHS", 1582, 2200);
  write_months("NINETIES", 1990, 1999);
  host.set_system_option("INTERVALDS", "MSTARTS=ALLMONTHS MNINETIES=NINETIES");

  std::mt19937_64 random(42);
  std::uniform_int_distribution<int> any_day(-138061, 87658);  // 1582 to 2200
  std::uniform_int_distribution<int> any_step(-24, 24);
  std::vector<double> x(dates), y(dates), k(dates);
  for (int i = 0; i < dates; ++i) {
    x[i] = any_day(random);
    y[i] = any_day(random);
    k[i] = any_step(random);
  }

  std::printf("%-10s %14s %14s %14s\n", "interval", "zintnx2 ns", "zintck2 ns", "nx2 'S' ns");
  for (const char* name : {"MONTH", "QTR", "YEAR", "WEEK.1", "WEEKDAY", "R445MON", "MSTARTS", "MNINETIES"}) {
    tsdlx::interval_descriptor d{};
    if (tsdlx::zintparse(name, static_cast<std::int32_t>(std::strlen(name)), &d) != 0) {
      std::printf("%s does not parse\n", name);
      return 1;
    }
    volatile double sink = 0;
    const double nx = ns_per_call([&] {
      double sum = 0;
      for (int i = 0; i < dates; ++i) sum += tsdlx::zintnx2(&d, x[i], k[i]);
      sink = sum;
    });
    const double ck = ns_per_call([&] {
      double sum = 0;
      for (int i = 0; i < dates; ++i) sum += tsdlx::zintck2(&d, x[i], y[i]);
      sink = sum;
    });
    tsdlx::interval_descriptor unit{};
    const double same = ns_per_call([&] {
      double sum = 0;
      for (int i = 0; i < dates; ++i) sum += tsdlx::zintnx_aligned(&d, x[i], k[i], "S", &unit);
      sink = sum;
    });
    (void)sink;
    std::printf("%-10s %14.1f %14.1f %14.1f\n", name, nx, ck, same);
  }

  // A custom zintnx2 against MONTH's, measured side by side, with INTERVALDS of growing
  // length: the custom name listed first, then behind many other entries. "custom" is the
  // common case, where the host counts option changes and an unchanged count lets the call skip
  // reading the option; "no count" is a host that keeps no count, where every call reads the
  // option and compares it with the value its record was built from.
  std::printf("\n%-34s %10s %10s %8s %12s %8s\n", "INTERVALDS", "MONTH ns", "custom ns", "ratio", "no count ns",
              "ratio");
  const auto option_with = [](int filler_entries, bool custom_last) {
    std::string filler;
    for (int i = 0; i < filler_entries; ++i) filler += " FILLER" + std::to_string(i) + "=CAL.FILLER" + std::to_string(i);
    return custom_last ? filler + " MNINETIES=NINETIES" : "MNINETIES=NINETIES" + filler;
  };
  const struct {
    int filler;
    bool last;
  } options[] = {{0, false}, {18, true}, {30, false}, {300, false}};
  for (const auto& o : options) {
    const std::string value = option_with(o.filler, o.last);
    host.set_system_option("INTERVALDS", value);
    tsdlx::interval_descriptor month{}, custom{};
    tsdlx::zintparse("MONTH", 5, &month);
    if (tsdlx::zintparse("MNINETIES", 9, &custom) != 0) {
      std::printf("MNINETIES does not parse with an option of %zu characters\n", value.size());
      return 1;
    }
    volatile double sink = 0;
    const auto time_of = [&](const tsdlx::interval_descriptor& d) {
      return ns_per_call([&] {
        double sum = 0;
        for (int i = 0; i < dates; ++i) sum += tsdlx::zintnx2(&d, x[i], k[i]);
        sink = sum;
      });
    };
    const double month_ns = time_of(month);
    const double custom_ns = time_of(custom);
    host.answer_option_changes(false);
    const double uncounted_ns = time_of(custom);
    host.answer_option_changes(true);
    (void)sink;
    char label[64];
    std::snprintf(label, sizeof label, "%zu chars, name %s", value.size(), o.last ? "last" : "first");
    std::printf("%-34s %10.1f %10.1f %8.2f %12.1f %8.2f\n", label, month_ns, custom_ns, custom_ns / month_ns,
                uncounted_ns, uncounted_ns / month_ns);
  }
  return 0;
}
