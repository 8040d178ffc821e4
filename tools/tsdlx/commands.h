// The subcommands of tsdlx. Each answers the exit status.
#pragma once

#include "tools/tsdlx/command_line.h"

namespace tsdlx_cli {

int run_info(const invocation& inv);
int run_version(const invocation& inv);
int run_members(const invocation& inv);
int run_contents(const invocation& inv);
int run_print(const invocation& inv);
int run_export(const invocation& inv);
int run_series(const invocation& inv);

}  // namespace tsdlx_cli
