#include "tools/tsdlx/commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/tsdlx/atomic_file.h"
#include "tools/tsdlx/output.h"
#include "tools/tsdlx/session.h"
#include "tools/tsdlx/standard_streams.h"

namespace tsdlx_cli {
namespace {

namespace fs = std::filesystem;

// Reads a fixed-width field that may lack a terminator: an 8-byte field holding "1.2" and a NUL
// gives 3 characters, a completely filled one gives all 8.
std::string field_text(const char* field, std::size_t width) {
  const void* nul = std::memchr(field, '\0', width);
  return std::string(field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : width);
}

// The members a command works on: those named, or every member of the library during one
// listing.
void for_each_member(session& s, standin::library* lib, const std::vector<std::string>& names,
                     const std::function<void(standin::member&, const std::string&)>& visit) {
  if (names.empty())
    for_each_listed_member(s, lib, visit);
  else
    for_each_named_member(s, lib, names, visit);
}

// Needs at least one operand, which the parser guarantees for the commands that call this.
const std::string& directory_of(const invocation& inv) { return inv.operands.front(); }

// Everything after the directory. An empty result means no member was named, which for_each_member
// takes as the whole library.
std::vector<std::string> members_named(const invocation& inv) { return {inv.operands.begin() + 1, inv.operands.end()}; }

// Whether the member has the description layout (OUTSELECT=ON): attribute columns, and one
// zero-length variable per series that no record holds; its first observation is a heading.
bool is_description(const member_view& view) {
  const bool has_name = std::any_of(view.columns.begin(), view.columns.end(),
                                    [](const column& c) { return c.name == "NAME"; });
  const bool has_series = std::any_of(view.variables.begin(), view.variables.end(),
                                      [](const variable_view& v) { return v.length == 0 && !v.delivered; });
  return has_name && has_series;
}

// ---- contents ----------------------------------------------------------------------------------

struct member_contents {
  member_view view;
  // Both dates keep their default value when the member has no DATE column or no rows.
  cell first_date;
  cell last_date;
  // The rows actually read, kept apart from the count in the view so that a difference can be
  // shown.
  long long read = 0;
};

// Reads the whole member to find its dates, so the cost grows with its rows. Returns nothing when
// the read fails, and the caller then skips the member.
std::optional<member_contents> contents_of(session& s, standin::member& m, const std::string& name) {
  member_contents c;
  std::optional<std::size_t> date_column;
  bool first = true;
  const std::optional<long long> read =
      read_member(s, m, name, std::nullopt, c.view, [&](const std::vector<cell>& cells) {
        // The DATE column is looked up once, on the first row, because the view's columns are
        // filled by the read itself.
        if (first) {
          for (std::size_t i = 0; i < c.view.columns.size(); ++i)
            if (c.view.columns[i].name == "DATE") date_column = i;
          if (date_column) c.first_date = cells[*date_column];
          first = false;
        }
        // Overwritten by each row, so it ends as the date of the last one read. The two dates are
        // the first and last in reading order, not a computed minimum and maximum.
        if (date_column) c.last_date = cells[*date_column];
        return true;
      });
  if (!read) return std::nullopt;
  c.read = *read;
  return c;
}

void print_contents_block(const member_contents& c) {
  const member_view& v = c.view;
  std::printf("Member %s\n", v.name.c_str());
  if (!v.frequency.empty()) std::printf("  Frequency:     %s\n", v.frequency.c_str());
  if (c.first_date.what == cell::kind::date)
    std::printf("  First date:    %s (%s)\n", cell_text(c.first_date, output_format::table).c_str(),
                cell_text(c.first_date, output_format::csv).c_str());
  if (c.last_date.what == cell::kind::date)
    std::printf("  Last date:     %s (%s)\n", cell_text(c.last_date, output_format::table).c_str(),
                cell_text(c.last_date, output_format::csv).c_str());
  std::printf("  Observations:  %lld\n", static_cast<long long>(v.observations));
  if (c.read != v.observations) std::printf("  (%lld observations were read)\n", c.read);
  std::printf("  Variables:     %zu\n", v.variables.size());
  std::vector<column> columns = {{"#", true}, {"Variable", false}, {"Type", false}, {"Length", true}, {"Label", false}};
  std::printf("\n");
  auto writer = make_writer(output_format::table, stdout, columns);
  for (const auto& var : v.variables)
    writer->row({cell::number(var.number), cell::of_text(var.name), cell::of_text(var.type == 2 ? "char" : "num"),
                 cell::number(var.length), cell::of_text(var.label)});
  writer->finish();
  std::printf("\n");
}

// The order here must match the cells contents_rows builds, since a row is matched to its columns
// by position.
std::vector<column> contents_columns() {
  return {{"member", false}, {"frequency", false}, {"first_date", false}, {"last_date", false}, {"observations", true},
          {"number", true},  {"variable", false},  {"type", false},       {"length", true},     {"label", false}};
}

// One row per variable with the member's facts repeated in each, so a member without variables
// adds no row.
void contents_rows(row_writer& writer, const member_contents& c) {
  for (const auto& var : c.view.variables)
    writer.row({cell::of_text(c.view.name), cell::of_text(c.view.frequency), c.first_date, c.last_date,
                cell::number(static_cast<double>(c.view.observations)), cell::number(var.number),
                cell::of_text(var.name), cell::of_text(var.type == 2 ? "char" : "num"), cell::number(var.length),
                cell::of_text(var.label)});
}

// ---- export ------------------------------------------------------------------------------------

const char* extension(output_format format) { return format == output_format::json ? ".jsonl" : ".csv"; }

// Writes one member to `target`, whole or not at all.
void export_member(session& s, standin::member& m, const std::string& name, const fs::path& target,
                   output_format format) {
  // The member is described before the file is made, so that a member that cannot be read
  // leaves no file at all.
  atomic_file file;
  std::unique_ptr<row_writer> writer;
  bool write_failed = false;
  member_view view;
  const std::optional<long long> read =
      read_member(s, m, name, std::nullopt, view, [&](const std::vector<cell>& cells) {
        if (!writer) {
          std::string error;
          if (!file.open(target, error)) {
            s.member_failed(name, error);
            write_failed = true;
            return false;
          }
          writer = make_writer(format, file.stream(), view.columns);
        }
        writer->row(cells);
        if (std::ferror(file.stream())) {
          s.member_failed(name, "cannot write " + target.string() + ": " + std::strerror(errno));
          write_failed = true;
          return false;
        }
        return true;
      });
  if (!read || write_failed) return;
  if (!writer) {  // no observations: the header alone
    std::string error;
    if (!file.open(target, error)) {
      s.member_failed(name, error);
      return;
    }
    writer = make_writer(format, file.stream(), view.columns);
  }
  std::string error;
  if (!writer->finish()) {
    s.member_failed(name, "cannot write " + target.string() + ": " + std::strerror(errno));
    return;
  }
  if (!file.commit(error)) {
    s.member_failed(name, error);
    return;
  }
  s.progress("member " + name + ": " + std::to_string(*read) + " observations written to " + target.string());
}

}  // namespace

// ---- info and version --------------------------------------------------------------------------

int run_info(const invocation& inv) {
  invocation located = inv;
  if (!inv.operands.empty()) located.module_path = inv.operands.front();
  const standin::module_search found = find_module(located.module_path);
  if (!found.exists) {
    std::fprintf(stderr, "tsdlx: no engine module found; looked at:\n");
    for (const auto& place : found.looked) std::fprintf(stderr, "  %s\n", place.c_str());
    return exit_failure;
  }
  const std::string& path = found.path;
  standin::host host(inv.checked_pools ? standin::pool_checking::on : standin::pool_checking::off);
  host.set_echo(true);
  standin::load_result loaded = standin::load_module(path, host);
  if (!loaded.ok) {
    std::fprintf(stderr, "tsdlx: the module %s cannot be loaded: %s\n", path.c_str(), loaded.error.c_str());
    return exit_failure;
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
  return exit_success;
}

int run_version(const invocation& inv) {
  session s(inv);
  if (const int status = s.start(); status != exit_success) return status;
  const auto* image = s.module().image;
  std::printf("tsdlx, the TSDLXENG command line\n");
  std::printf("engine   TSDLXENG %s (release %s, built %s), %s\n",
              field_text(image->version, sizeof image->version).c_str(),
              field_text(image->release, sizeof image->release).c_str(),
              field_text(image->build_date, sizeof image->build_date).c_str(), s.module_path().c_str());
  // An empty version means the engine gave none; the line then says so and the run goes on.
  const std::string dlx = s.dlx_version();
  std::printf("DLX API  %s\n", dlx.empty() ? "(the engine did not report its version)" : dlx.c_str());
  return s.finish();
}

// ---- members -----------------------------------------------------------------------------------

int run_members(const invocation& inv) {
  session s(inv);
  if (const int status = s.start(); status != exit_success) return status;
  standin::library* lib = s.assign(directory_of(inv));
  if (!lib) return s.finish();
  standin::client_session& client = s.client();
  standin::listing listing = client.begin_listing(lib);
  s.flush_log();
  if (!listing.handle) {
    s.failed("the members of the library cannot be listed (" + hex_code(listing.begin_status) + ")");
    return s.finish();
  }
  std::string name;
  tsdlx::status code;
  while ((code = client.next_member(listing, &name)) == tsdlx::status_ok) {
    s.flush_log();
    std::printf("%s\n", name.c_str());
    if (standard_output_failed()) break;
  }
  s.flush_log();
  if (code != tsdlx::status_no_more) {
    client.end_listing(listing);
    s.flush_log();
    // Listing stopped because the output failed: that failure is the one reported.
    if (!standard_output_failed())
      s.failed("the listing of the library ended with " + hex_code(code) + "; see the log above");
  }
  return s.finish();
}

// ---- contents ----------------------------------------------------------------------------------

int run_contents(const invocation& inv) {
  session s(inv);
  if (const int status = s.start(); status != exit_success) return status;
  standin::library* lib = s.assign(directory_of(inv));
  if (!lib) return s.finish();
  std::unique_ptr<row_writer> writer;
  if (inv.format != output_format::table) writer = make_writer(inv.format, stdout, contents_columns());
  for_each_member(s, lib, members_named(inv), [&](standin::member& m, const std::string& name) {
    if (standard_output_failed()) return;  // nothing more can arrive: no use reading on
    const std::optional<member_contents> c = contents_of(s, m, name);
    if (!c) return;
    if (writer)
      contents_rows(*writer, *c);
    else
      print_contents_block(*c);
    std::fflush(stdout);
    standard_output_failed();
  });
  if (writer) writer->finish();  // a failure is reported once, at the end
  return s.finish();
}

// ---- print -------------------------------------------------------------------------------------

int run_print(const invocation& inv) {
  session s(inv);
  if (const int status = s.start(); status != exit_success) return status;
  standin::library* lib = s.assign(directory_of(inv));
  if (!lib) return s.finish();
  // csv and json carry data rows only: the heading observation of a description member (its
  // column names as a row) is left out there, as `series` leaves it out; a table keeps it.
  const bool machine_format = inv.format == output_format::csv || inv.format == output_format::json;
  for_each_named_member(s, lib, members_named(inv), [&](standin::member& m, const std::string& name) {
    std::unique_ptr<row_writer> writer;
    member_view view;
    bool skip_heading = false;
    long long delivered = 0;
    bool limit_reached = false;  // the read stops there, which is no failure
    const std::optional<long long> limit = inv.observations;
    const std::optional<long long> read =
        read_member(s, m, name, std::nullopt, view, [&](const std::vector<cell>& cells) {
          if (!writer) {
            writer = make_writer(inv.format, stdout, view.columns);
            skip_heading = machine_format && is_description(view);
          }
          if (skip_heading) {
            skip_heading = false;
            return true;
          }
          if (limit && delivered >= *limit) {
            limit_reached = true;
            return false;
          }
          writer->row(cells);
          ++delivered;
          return !standard_output_failed();  // no use reading what cannot be written
        });
    if (!read && !limit_reached) return;
    if (!writer) writer = make_writer(inv.format, stdout, view.columns);
    writer->finish();  // a failure is reported once, at the end
  });
  return s.finish();
}

// ---- export ------------------------------------------------------------------------------------

int run_export(const invocation& inv) {
  const std::vector<std::string> names = members_named(inv);
  const fs::path output = inv.output_path;
  std::error_code error;
  // One member named and no directory there: the output is that file. Otherwise it is a
  // directory that receives one file per member.
  const bool into_directory = names.size() != 1 || fs::is_directory(output, error);
  session s(inv);
  if (const int status = s.start(); status != exit_success) return status;
  standin::library* lib = s.assign(directory_of(inv));
  if (!lib) return s.finish();
  if (into_directory && !fs::is_directory(output, error)) {
    fs::create_directories(output, error);
    if (error) {
      s.failed("the directory " + output.string() + " cannot be made: " + error.message());
      return s.finish();
    }
  }
  for_each_member(s, lib, names, [&](standin::member& m, const std::string& name) {
    if (!plain_member_name(name)) {
      s.member_failed(name, "its name cannot be used as a file name");
      return;
    }
    const fs::path target = into_directory ? output / (name + extension(inv.format)) : output;
    export_member(s, m, name, target, inv.format);
  });
  // A whole-library export that left out a database it could not open has not exported the
  // library: the rest is exported, and the run fails naming each one left out.
  for (const session::passed_over& p : s.take_passed_over())
    s.failed("the database " + p.database + " was not exported" + (p.reason.empty() ? "" : ": " + p.reason));
  return s.finish();
}

// ---- series ------------------------------------------------------------------------------------

int run_series(const invocation& inv) {
  session s(inv);
  if (const int status = s.start(); status != exit_success) return status;
  standin::library* lib = s.assign(directory_of(inv), {"OUTSELECT=ON"});
  if (!lib) return s.finish();
  static const char* const attributes[] = {"SOURCE", "GEOG1", "GEOG2", "SHORTSRC", "LONGSRC"};
  std::vector<column> columns = {{"MEMBER", false}, {"NAME", false}, {"DESCRIPTION", false}};
  for (const char* a : attributes) columns.push_back({a, false});
  std::unique_ptr<row_writer> writer = make_writer(inv.format, stdout, columns);
  std::vector<cell> row(3 + std::size(attributes));
  for_each_listed_member(s, lib, [&](standin::member& m, const std::string& name) {
    if (standard_output_failed()) return;  // nothing more can arrive: no use reading on
    // The records are kept as they come (the rows go out only once the member has been read
    // whole) and turned into cells one row at a time.
    member_view view;
    std::vector<char> records;
    std::size_t count = 0;
    const std::optional<long long> read =
        read_member_records(s, m, name, std::nullopt, view, [&](const char* record) {
          records.insert(records.end(), record, record + view.record_length);
          ++count;
          return true;
        });
    if (!read) return;
    // The description layout: six attribute columns, then one empty variable per series that
    // carries its name and description; the first observation is a heading of column names.
    std::vector<std::size_t> at;
    for (const char* a : attributes)
      for (std::size_t i = 0; i < view.columns.size(); ++i)
        if (view.columns[i].name == a) at.push_back(i);
    std::vector<const variable_view*> series;
    for (const auto& v : view.variables)
      if (!v.delivered) series.push_back(&v);
    if (at.size() != std::size(attributes) || count == 0 || view.delivered.empty()) {
      s.member_failed(name, "does not hold series descriptions");
      return;
    }
    const auto delivered = [&](std::size_t column) -> const variable_view& {
      return view.variables[view.delivered[column]];
    };
    const auto length = static_cast<std::size_t>(view.record_length);
    for (std::size_t k = 1; k < count; ++k) {
      const char* record = records.data() + k * length;
      const variable_view* v = k - 1 < series.size() ? series[k - 1] : nullptr;
      row[0].set_text(name);
      if (v)
        row[1].set_text(v->name);
      else
        fill_cell(row[1], delivered(0), record);
      row[2].set_text(v ? std::string_view(v->label) : std::string_view());
      for (std::size_t j = 0; j < at.size(); ++j) fill_cell(row[3 + j], delivered(at[j]), record);
      writer->row(row);
    }
    standard_output_failed();
  });
  writer->finish();  // a failure is reported once, at the end
  return s.finish();
}

}  // namespace tsdlx_cli
