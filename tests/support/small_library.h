// A small library of DLX databases for whole-session tests: one database per frequency, a few
// series each, written with the DLX API stand-in's format writer.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <utility>

#include "standin/dlxapi/format.h"
#include "tests/support/database_writer.h"

namespace tsdlx_test {

struct library_series {
  std::string name;
  std::int32_t frequency;
  std::int32_t first;
  std::int32_t last;
  std::vector<double> values;
  std::string description = {};
  std::string source = {};
  std::string geography1 = {};
};

// Writes NAME.DAT and NAME.idx into `directory`.
inline void write_database(const std::filesystem::path& directory, const std::string& name,
                           const std::vector<library_series>& series) {
  std::vector<standin::series_entry> entries;
  std::vector<std::vector<double>> values;
  for (const auto& s : series) {
    standin::series_entry e;
    put_field(e.name, s.name);
    e.frequency = s.frequency;
    e.first_period = s.first;
    e.last_period = s.last;
    put_field(e.description, s.description);
    put_field(e.source, s.source);
    put_field(e.geography1, s.geography1);
    entries.push_back(e);
    values.push_back(s.values);
  }
  write_database_files(directory, name, std::move(entries), values, 1700000000);
}

// The members ANNUAL, DAILY, MONTHLY, OLDDAYS (daily, January 1905), QUARTER and WEEKLY; the
// missing mark 1.0e9 appears in several series.
inline void write_small_library(const std::filesystem::path& directory) {
  constexpr double mark = 1.0e9;
  write_database(directory, "ANNUAL",
                 {{"GDP", 10, 100, 105, {1, 2, 3, 4, 5, 6}, "Gross product", "NA", "US"},
                  {"POP", 10, 102, 104, {30, mark, 32}, "Population", "CENSUS", "US"}});
  write_database(directory, "QUARTER",
                 {{"GDPQ", 30, 1001, 1014, {1, 2, 3, 4, 5, 6, 7, 8}, "Quarterly product", "NA", "US"},
                  {"RATE", 30, 1003, 1012, {0.5, 0.25, mark, 0.75}, "Rate", "BANK", "EU"}});
  write_database(directory, "MONTHLY",
                 {{"CPI", 40, 10001, 10012, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "Prices", "BLS", "US"},
                  {"CPI_EU", 40, 10004, 10009, {4, 5, 6, 7, 8, 9}, "Prices, euro area", "ECB", "EU"},
                  {"JOBS", 40, 10001, 10006, {100, 101, mark, 103, 104, 105}, "Employment", "BLS", "US"}});
  // Sunday weeks from 2 January 2000.
  write_database(directory, "WEEKLY",
                 {{"CLAIMS", 50, 1000102, 1000130, {7, 8, 9, 10, 11}, "Weekly claims", "DOL", "US"}});
  // The weekdays 3 to 14 January 2000.
  write_database(directory, "DAILY",
                 {{"CLOSE", 60, 1000103, 1000114, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "Closing price", "NYSE", "US"},
                  {"VOLUME", 60, 1000105, 1000111, {50, 51, 52, 53, 54}, "Volume", "NYSE", "US"}});
  // The weekdays 2 to 6 January 1905: periods below 100000.
  write_database(directory, "OLDDAYS", {{"OLD", 60, 50102, 50106, {1, 2, 3, 4, 5}, "Old series", "ARCH", "UK"}});
}

}  // namespace tsdlx_test
