// Command-line parsing of dlxdb.
#include <cstring>
#include <iostream>
#include <ostream>
#include <sstream>

#include "tools/dlxdb/dlxdb.h"

namespace dlxdb {
namespace {

// Goes to out with status 0 for --help, and to err with status 2 for a bad command or option.
// Option names appear here as text and again in the comparisons of run_command_line, so a change
// to one needs the same change in the other.
constexpr const char* usage =
    "usage:\n"
    "  dlxdb build OUTPUT [--modified SECONDS] --data FILE.csv|- [--meta FILE.meta.csv|-]\n"
    "              [--frequency CODE|NAME] [--from DATE] [--to DATE] [--series A,B,...]\n"
    "              [--data ...]...\n"
    "      builds the database OUTPUT.DAT + OUTPUT.idx; options after a --data apply to it.\n"
    "      - reads standard input. The metadata defaults to FILE.meta.csv when it exists; without\n"
    "      one, descriptions are empty and aggregation is AVG.\n"
    "      A DATE is YYYY-MM-DD or YYYYMMDD (a day), YYYY-MM (monthly), YYYY-Qn (quarterly) or YYYY\n"
    "      (annual), one form throughout a file. Days are all the first or all the last days of\n"
    "      their years, quarters, months or weeks, or weekdays; without --frequency the coarsest\n"
    "      frequency they all fit is taken. A missing value is an empty cell, NA, NaN or . (any case).\n"
    "      A frequency NAME is one of ANNUAL YEAR YEARLY QTR QTRLY QUARTER QUARTERLY MON MONTH\n"
    "      MONTHLY WEEK WEEKLY WEEK.1..WEEK.7 DAY DAILY WEEKDAY (any case), as in FREQ=.\n"
    "  dlxdb inspect DATABASE [--series A,B,...] [--csv OUT.csv|-] [--meta OUT.meta.csv|-]\n"
    "      prints the directory (periods as numbers and dates) and writes series back to CSV;\n"
    "      - writes that CSV to standard output instead of the directory\n"
    "  dlxdb --help\n"
    "\n"
    "example (from the repository root, after the build):\n"
    "  build/release/tools/dlxdb/dlxdb build /tmp/QUARTER --data examples/data/quarterly.csv\n"
    "  build/release/tools/dlxdb/dlxdb inspect /tmp/QUARTER\n";

// Empty items are dropped and spaces are kept: "A,,B," gives A and B, and "A, B" gives "A" and "
// B". Text with nothing but commas gives an empty list, which the option structs take as all
// series.
std::vector<std::string> split_list(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

// The whole text must be one decimal number that fits 32 bits; out is left alone on failure.
bool parse_seconds(const std::string& s, std::int32_t& out) {
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  // Empty text needs its own test, because strtoll then leaves end on the terminator and *end
  // looks like a full parse. Numbers too big for long long come back clamped to its limits, so the
  // range test rejects them too, just as it does 2147483648.
  if (s.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

int run_command_line(int argc, char** argv, std::ostream& out, std::ostream& err) {
  return run_command_line(argc, argv, std::cin, out, err);
}

// Answers 0 on success or help, 2 when the command line is wrong, and 1 when build_database or
// inspect_database fails.
int run_command_line(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
  // Must come before the argument count test, which would otherwise send a lone --help to err with
  // status 2.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    out << usage;
    return 0;
  }
  if (argc < 3) {
    err << usage;
    return 2;
  }
  const std::string command = argv[1];
  // At least three arguments are present here, so args[0], the database path, exists. The vector
  // isn't resized afterwards, which keeps the references to its elements in the loops below valid.
  std::vector<std::string> args(argv + 2, argv + argc);
  std::string error;
  // Takes the argument after option i and moves i onto it, so the loop's own ++i then steps to the
  // next option. The following argument is taken whatever it looks like, even if it starts with
  // "--".
  auto value = [&](std::size_t& i, std::string& v) {
    if (i + 1 >= args.size()) {
      err << "dlxdb: " << args[i] << " needs a value\n";
      return false;
    }
    v = args[++i];
    return true;
  };
  if (command == "build") {
    build_options o;
    o.output = args[0];
    // Only the address is kept, so the stream has to outlive the build_database call.
    o.standard_input = &in;
    for (std::size_t i = 1; i < args.size(); ++i) {
      std::string v;
      const std::string& a = args[i];
      if (a == "--data") {
        if (!value(i, v)) return 2;
        // Each --data opens a new entry, and the per-file options after it write to the latest
        // one: in "--data a.csv --from 2000 --data b.csv" the bound applies to a.csv alone.
        o.inputs.push_back({});
        o.inputs.back().data = v;
        continue;
      }
      // Applies to the whole build rather than to one input, so it is accepted before or after any
      // --data; the last one given wins.
      if (a == "--modified") {
        std::int32_t t;
        if (!value(i, v) || !parse_seconds(v, t)) {
          err << "dlxdb: --modified needs a time in seconds since 1970\n";
          return 2;
        }
        o.modified = t;
        continue;
      }
      if (o.inputs.empty() &&
          (a == "--meta" || a == "--frequency" || a == "--from" || a == "--to" || a == "--series")) {
        err << "dlxdb: " << a << " must follow the --data it applies to\n";
        return 2;
      }
      input_spec& in = o.inputs.back();
      if (a == "--meta") {
        if (!value(i, in.meta)) return 2;
      } else if (a == "--frequency") {
        std::int32_t code;
        if (!value(i, v)) return 2;
        if (!parse_frequency(v, code)) {
          err << "dlxdb: --frequency " << v << " is not a DLX frequency: " << frequency_choices << "\n";
          return 2;
        }
        // Set only when the option is given; an absent frequency tells the builder to infer it
        // from the dates.
        in.frequency = code;
      } else if (a == "--from") {
        // The bound is stored as raw text; its date form isn't checked in this function.
        if (!value(i, in.from)) return 2;
      } else if (a == "--to") {
        if (!value(i, in.to)) return 2;
      } else if (a == "--series") {
        if (!value(i, v)) return 2;
        // Replaces an earlier --series for the same input rather than adding to it.
        in.series = split_list(v);
      } else {
        err << "dlxdb: unknown option " << a << "\n" << usage;
        return 2;
      }
    }
    if (!build_database(o, out, error)) {
      err << "dlxdb: " << error << "\n";
      return 1;
    }
    return 0;
  }
  if (command == "inspect") {
    // These options describe a single database, so unlike those of build they don't depend on
    // order, and a repeated one overwrites the earlier value.
    inspect_options o;
    o.database = args[0];
    for (std::size_t i = 1; i < args.size(); ++i) {
      std::string v;
      const std::string& a = args[i];
      if (a == "--csv") {
        if (!value(i, o.csv)) return 2;
      } else if (a == "--meta") {
        if (!value(i, o.meta)) return 2;
      } else if (a == "--series") {
        if (!value(i, v)) return 2;
        o.series = split_list(v);
      } else {
        err << "dlxdb: unknown option " << a << "\n" << usage;
        return 2;
      }
    }
    if (!inspect_database(o, out, error)) {
      err << "dlxdb: " << error << "\n";
      return 1;
    }
    return 0;
  }
  // Reached when there are enough arguments but the command is neither build nor inspect.
  err << usage;
  return 2;
}

}  // namespace dlxdb
