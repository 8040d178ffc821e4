// dlxdb: builds DLX databases from CSV files and inspects them.
#include <iostream>

#include "tools/dlxdb/dlxdb.h"

int main(int argc, char** argv) { return dlxdb::run_command_line(argc, argv, std::cout, std::cerr); }
