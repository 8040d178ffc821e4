// tsdlxhost: the host stand-in as a command. It loads the engine module the way the host
// does and reports what it finds, or reads a library through the engine.
//
//   tsdlxhost info <module>      image information block, module table and version table
//   tsdlxhost library <directory> [LIBNAME options] [--member NAME] [--obs N] [--module PATH]
//                     [--intervalds VALUE] [--memory SIZE] [--checked]
//                                assigns the directory as a library with the options, lists
//                                its members and, for each one (or the one named), prints
//                                the variables, the first N observations (10 by default) and
//                                the number of observations read. The host's log goes to
//                                standard error. --intervalds sets the host system option
//                                INTERVALDS (custom intervals; docs/custom-intervals.md).
//
// --memory sets the engine's memory budget for building a member's records (the system option
// TSDLXMEMORY: bytes, or a number with K, M or G). --checked gives the host's checked pools
// (guard bytes, poison, quarantine), which the tests always use; by default the tool's pools
// are plain, so that it runs, and times, the engine rather than the checker.
//
// The module is the one named by --module, else by the environment variable TSDLX_MODULE,
// else the one next to this tool (or at the top of the build tree that holds it).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "member/member_record.h"
#include "shell/shell_records.h"
#include "standin/host/data_sets.h"
#include "standin/host/driver.h"
#include "standin/host/host_standin.h"
#include "standin/host/module_loader.h"

namespace {

namespace fs = std::filesystem;

std::string field_text(const char* field, std::size_t width) {
  const void* nul = std::memchr(field, '\0', width);
  return std::string(field, nul ? static_cast<const char*>(nul) - field : width);
}

int print_info(const std::string& path) {
  standin::host host;
  host.set_echo(true);
  standin::load_result loaded = standin::load_module(path, host);
  if (!loaded.ok) {
    std::fprintf(stderr, "tsdlxhost: %s\n", loaded.error.c_str());
    return 2;
  }
  const auto* image = loaded.module.image;
  std::printf("Module:          %s\n", path.c_str());
  std::printf("Marker:          %s\n", field_text(image->marker, sizeof image->marker).c_str());
  std::printf("Magic:           0x%08X\n", image->magic);
  std::printf("Version:         %s\n", field_text(image->version, sizeof image->version).c_str());
  std::printf("Release:         %s\n", field_text(image->release, sizeof image->release).c_str());
  std::printf("Build date:      %s\n", field_text(image->build_date, sizeof image->build_date).c_str());
  std::printf("Notice:          %s\n", image->notice);
  std::printf("Module table:    %s\n", field_text(loaded.module.table->name, sizeof loaded.module.table->name).c_str());

  void* words[26] = {};
  loaded.module.tkvercn1(words);
  std::printf("Version table:\n");
  for (int i = 0; i < 26; ++i) {
    if (i == 3) {
      std::printf("  %2d  %lld (build time)\n", i, static_cast<long long>(reinterpret_cast<std::intptr_t>(words[i])));
    } else if (words[i]) {
      std::printf("  %2d  \"%s\"\n", i, static_cast<const char*>(words[i]));
    } else {
      std::printf("  %2d  0\n", i);
    }
  }
  standin::unload_module(loaded.module);
  return 0;
}

// ---- library -------------------------------------------------------------------------------

#ifdef _WIN32
constexpr const char* module_file_name = "tsdlxeng.dll";
#else
constexpr const char* module_file_name = "tsdlxeng.so";
#endif

std::string hex(std::int32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

// The module: the option, the environment, next to the tool, or the top of its build tree.
std::string find_module(const std::string& option, const char* argv0) {
  if (!option.empty()) return option;
  if (const char* env = std::getenv("TSDLX_MODULE"); env && *env) return env;
  std::error_code error;
  fs::path tool = fs::absolute(fs::path(argv0), error);
  const fs::path here = tool.parent_path();
  for (const fs::path& candidate : {here / module_file_name, here.parent_path().parent_path() / module_file_name})
    if (fs::exists(candidate, error)) return candidate.string();
  return (here / module_file_name).string();
}

// Civil date of a day count from 1 January 1960.
struct civil {
  int year;
  int month;
  int day;
};
civil civil_from_days(long long days_from_1960) {
  const long long z = days_from_1960 - 3653 + 719468;  // days from 0000-03-01
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;                                 // [0, 146096]
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);          // [0, 365]
  const long long mp = (5 * doy + 2) / 153;                               // [0, 11]
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {static_cast<int>(year), month, day};
}

// A date value shown in the display format the engine chose for DATE.
std::string date_text(double value, const std::string& format) {
  if (std::isnan(value)) return ".";
  static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const civil c = civil_from_days(static_cast<long long>(std::floor(value)));
  char text[32];
  if (format == "YEAR") {
    std::snprintf(text, sizeof text, "%d", c.year);
  } else if (format == "YYQ") {
    std::snprintf(text, sizeof text, "%dQ%d", c.year, (c.month - 1) / 3 + 1);
  } else if (format == "MONYY") {
    std::snprintf(text, sizeof text, "%s%d", months[c.month - 1], c.year);
  } else {
    std::snprintf(text, sizeof text, "%02d%s%d", c.day, months[c.month - 1], c.year);
  }
  return text;
}

std::string number_text(double value) {
  if (std::isnan(value)) return ".";  // the host's missing values are NaNs
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

struct column {
  std::string name;
  int type = 1;
  int offset = 0;
  int length = 0;
  std::string format;  // DATE's display format
  std::size_t width = 0;
};

// The display format the engine gave variable i, from its descriptor.
std::string format_of(standin::member& m, int i) {
  const tsdlx::member_record* record = m.record_of_member();
  if (!record || !record->descriptor_storage || i >= record->nvars) return {};
  const tsdlx::variable_descriptor& d = record->descriptor_storage[i];
  if (!d.format_name || d.format_name_length <= 0) return {};
  return std::string(d.format_name, static_cast<std::size_t>(std::min<int>(d.format_name_length, 32)));
}

std::string cell(const column& c, const char* record) {
  if (c.type == 2) {
    std::string text(record + c.offset, static_cast<std::size_t>(c.length));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
  }
  double value;
  std::memcpy(&value, record + c.offset, sizeof value);
  return c.format.empty() ? number_text(value) : date_text(value, c.format);
}

// Prints one member: its variables, its first `shown` observations and the count read.
// Answers false when the member could not be read to its end.
bool print_member(standin::driver& d, standin::library* lib, const std::string& name, long shown) {
  auto m = d.open(lib, name);
  if (!m->is_open()) {
    std::printf("Member %s: cannot be opened (%s)\n\n", name.c_str(), hex(m->open_status()).c_str());
    return false;
  }
  const tsdlx::status described = m->describe();
  if (described != tsdlx::status_described) {
    std::printf("Member %s: its variables cannot be described (%s)\n\n", name.c_str(), hex(described).c_str());
    return false;
  }
  std::printf("Member %s: %lld observations, %d variables, records of %d bytes\n", name.c_str(),
              static_cast<long long>(m->observation_count()), m->variable_count(), m->record_length());
  std::vector<column> columns;
  std::printf("  %-4s %-10s %-4s %6s %6s  %s\n", "#", "Variable", "Type", "Offset", "Length", "Label");
  for (std::size_t i = 0; i < m->variables().size(); ++i) {
    const standin::variable_info& v = m->variables()[i];
    std::printf("  %-4d %-10s %-4s %6d %6d  %s\n", v.number, v.name.c_str(), v.type == 2 ? "char" : "num", v.offset,
                v.length, v.label.c_str());
    if (v.length <= 0 || v.dropped) continue;  // the description layout's series variables
    column c;
    c.name = v.name;
    c.type = v.type;
    c.offset = v.offset;
    c.length = v.length;
    c.format = v.type == 1 ? format_of(*m, static_cast<int>(i)) : std::string();
    c.width = v.name.size();
    columns.push_back(c);
  }

  std::vector<std::vector<std::string>> rows;
  long count = 0;
  while (m->read()) {
    const char* record = static_cast<const char*>(m->record());
    if (count < shown) {
      std::vector<std::string> row;
      for (column& c : columns) {
        row.push_back(cell(c, record));
        c.width = std::max(c.width, row.back().size());
      }
      rows.push_back(std::move(row));
    }
    ++count;
  }
  const tsdlx::status end = m->last_status();
  if (!rows.empty()) {
    std::printf("  First %zu observations:\n   ", rows.size());
    for (const column& c : columns) std::printf(" %*s", static_cast<int>(c.width), c.name.c_str());
    std::printf("\n");
    for (const auto& row : rows) {
      std::printf("   ");
      for (std::size_t j = 0; j < row.size(); ++j) std::printf(" %*s", static_cast<int>(columns[j].width), row[j].c_str());
      std::printf("\n");
    }
  }
  const bool complete = end == tsdlx::status_no_more;
  std::printf("  Observations read: %ld%s\n\n", count,
              complete ? "" : (" (reading ended with " + hex(end) + ")").c_str());
  m->close();
  return complete;
}

void library_usage() {
  std::fprintf(stderr,
               "usage: tsdlxhost library <directory> [LIBNAME options] [--member NAME] [--obs N] [--module PATH]\n"
               "                         [--intervalds VALUE] [--memory SIZE] [--checked]\n"
               "  e.g. tsdlxhost library examples/library FREQ=QTR FORCE=FREQ \"KEEP='GDP*'\" --obs 5\n");
}

int read_library(int argc, char** argv) {
  std::string directory;
  std::string options;
  std::string only;
  std::string module_option;
  std::string intervalds;  // the host system option INTERVALDS, when given
  std::string memory;      // the host system option TSDLXMEMORY, when given
  bool checked = false;
  long shown = 10;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* what) -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tsdlxhost: %s needs a value\n", what);
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--member") {
      only = value("--member");
    } else if (arg == "--obs") {
      char* end = nullptr;
      const std::string text = value("--obs");
      shown = std::strtol(text.c_str(), &end, 10);
      if (!end || *end != '\0' || shown < 0) {
        std::fprintf(stderr, "tsdlxhost: --obs needs a count, not \"%s\"\n", text.c_str());
        return 2;
      }
    } else if (arg == "--module") {
      module_option = value("--module");
    } else if (arg == "--intervalds") {
      intervalds = value("--intervalds");
    } else if (arg == "--memory") {
      memory = value("--memory");
    } else if (arg == "--checked") {
      checked = true;
    } else if (arg.rfind("--", 0) == 0) {
      library_usage();
      return 2;
    } else if (directory.empty()) {
      directory = arg;
    } else {
      options += (options.empty() ? "" : " ") + arg;
    }
  }
  if (directory.empty()) {
    library_usage();
    return 2;
  }

  const std::string module_path = find_module(module_option, argv[0]);
  standin::host host(checked ? standin::pool_checking::on : standin::pool_checking::off);
  host.set_echo(true);
  if (!memory.empty()) host.set_system_option("TSDLXMEMORY", memory);
  if (!intervalds.empty()) {
    // Custom intervals: data sets named without a libref are read from the current directory.
    host.set_system_option("INTERVALDS", intervalds);
    standin::set_work_library(host, fs::current_path());
  }
  standin::load_result loaded = standin::load_module(module_path, host);
  if (!loaded.ok) {
    std::fprintf(stderr, "tsdlxhost: %s\n", loaded.error.c_str());
    return 2;
  }

  int status = 0;
  {
    standin::driver d(host);
    const tsdlx::status init = d.initialise(*loaded.module.table);
    if (init != tsdlx::status_ok) {
      std::fprintf(stderr, "tsdlxhost: the engine in %s could not be initialised (%s); see the log above.\n",
                   module_path.c_str(), hex(init).c_str());
      standin::unload_module(loaded.module);
      return 1;
    }
    std::printf("Library DB: %s\n", directory.c_str());
    std::printf("Options:    %s\n", options.empty() ? "(none)" : options.c_str());
    // Opening a member may change the library's options for every later member (FORCE=FREQ
    // lowers the library's frequency, START= and END= outside the data are dropped), so the
    // listing and each member get an assignment of their own: each member is shown as the
    // options make it.
    std::vector<std::string> names;
    if (standin::library* lib = d.assign("DB", directory, options)) {
      names = d.members(lib);
      const tsdlx::status listed = d.last_status();
      std::printf("Members:   ");
      for (const auto& name : names) std::printf(" %s", name.c_str());
      std::printf("%s\n\n", names.empty() ? " (none)" : "");
      if (listed != tsdlx::status_ok) {
        std::fprintf(stderr, "tsdlxhost: the listing ended with %s\n", hex(listed).c_str());
        status = 1;
      }
      d.deassign(lib);
    } else {
      std::fprintf(stderr, "tsdlxhost: the library %s could not be assigned (%s); see the log above.\n",
                   directory.c_str(), hex(d.last_status()).c_str());
      status = 1;
    }
    if (status == 0) {
      std::vector<std::string> chosen = names;
      if (!only.empty()) chosen = {only};
      for (const auto& name : chosen) {
        standin::library* lib = d.assign("DB", directory, options);
        if (!lib || !print_member(d, lib, name, shown)) status = 1;
        if (lib) d.deassign(lib);
      }
    }
    d.terminate();
  }
  standin::unload_module(loaded.module);
  for (const auto& fault : host.faults()) {
    std::fprintf(stderr, "tsdlxhost: host fault: %s\n", fault.c_str());
    status = 1;
  }
  return status;
}

void usage() {
  std::fprintf(stderr,
               "usage: tsdlxhost info <module>\n"
               "       tsdlxhost library <directory> [LIBNAME options] [--member NAME] [--obs N] [--module PATH]\n"
               "                         [--intervalds VALUE] [--memory SIZE] [--checked]\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  const std::string command = argv[1];
  if (command == "info" && argc == 3) return print_info(argv[2]);
  if (command == "library") return read_library(argc, argv);
  usage();
  return 2;
}
