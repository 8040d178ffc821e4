// The host's message catalogue: the texts of the engine's table 736 and of the shared LIBNAME
// tables 705 and 939. "%s" takes a text argument, "%i" an integer, in order.
#pragma once

#include <span>

#include "standin/host/host_standin.h"

namespace standin {

struct catalogue_entry {
  int table;
  int number;
  int argument_count;
  severity level;
  const char* text;
};

std::span<const catalogue_entry> message_catalogue();
// The entry for a message with the given number of arguments, else any entry of that number,
// else null.
const catalogue_entry* find_message(int table, int number, int argument_count);
const char* severity_prefix(severity level);

}  // namespace standin
