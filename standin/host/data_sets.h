// The host's own data sets, as the host stand-in keeps them, and the host-side state of custom
// intervals: the shared registry and the "calsetex" cache of interval tables.
//
// A data set is a CSV file MEMBER.csv in the directory of a libref. Its first line names the
// variables with their types and, optionally, display formats (docs/host-data-sets.md):
//     BEGIN:num:DATE9.,END:num:DATE9.,SEASON:num
//     2020-07-01,2021-06-30,1
// A member named without a libref is read from the work library (the libref WORK).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace standin {

class host;

// Assigns `libref` (at most 8 characters: letters, digits, underscores) to a directory of data
// sets. Answers false for a libref that is not a plain name.
bool assign_data_library(host& h, const std::string& libref, const std::filesystem::path& directory);
void clear_data_library(host& h, const std::string& libref);
// The work library: a temporary directory made on first use and removed with the host,
// unless one is set.
void set_work_library(host& h, const std::filesystem::path& directory);
std::filesystem::path work_library(host& h);

// Data sets and information blocks opened through the data set services and not yet closed.
struct data_set_counts {
  std::int64_t open_data_sets = 0;
  std::int64_t open_infos = 0;
  std::int64_t opens = 0;  // ds_open calls that succeeded, all told
};
data_set_counts data_set_usage(host& h);

// The calsetex cache of interval tables.
struct calendar_cache_counts {
  std::int64_t tables = 0;  // tables stored
  std::int64_t finds = 0;   // finds that answered a table
  std::int64_t stores = 0;  // stores that copied a new table
  std::int64_t held = 0;    // references handed out and not yet released
};
calendar_cache_counts calendar_cache_usage(host& h);

// The shared registry's word under `key`, or null.
void* registry_entry(host& h, const std::string& key);

}  // namespace standin
