// tsdlx: the TSDLXENG engine as a command. It loads the engine module the way the host does,
// assigns a directory of DLX databases as a library with LIBNAME options and reads its members
// through the engine's shell, as the host would; `tsdlx --help` tells how.
#include <cstdio>

#include "tools/tsdlx/command_line.h"
#include "tools/tsdlx/commands.h"
#include "tools/tsdlx/session.h"
#include "standin/host/scratch_directory.h"
#include "tools/tsdlx/standard_streams.h"

namespace {

int run(int argc, char** argv) {
  using namespace tsdlx_cli;
  standin::prepare_scratch_files({.memory_limit = standin::program_utility_memory_limit, .signals = true});
  const parse_result parsed = parse_command_line(argc, argv);
  if (!parsed.ok) {
    std::fprintf(stderr, "tsdlx: %s\n%s", parsed.error.c_str(), short_usage(parsed.value.command).c_str());
    return exit_usage;
  }
  const invocation& inv = parsed.value;
  if (inv.help) {
    std::fputs(usage_text(inv.command).c_str(), stdout);
    return exit_success;
  }
  if (inv.version) return run_version(inv);
  switch (inv.command) {
    case subcommand::info: return run_info(inv);
    case subcommand::members: return run_members(inv);
    case subcommand::contents: return run_contents(inv);
    case subcommand::print: return run_print(inv);
    case subcommand::export_: return run_export(inv);
    case subcommand::series: return run_series(inv);
    case subcommand::none: break;
  }
  std::fputs(short_usage().c_str(), stderr);
  return exit_usage;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed descriptor 1 must not become the engine's scratch file.
  tsdlx_cli::open_standard_descriptors();
  return tsdlx_cli::finish_standard_output(run(argc, argv));
}
