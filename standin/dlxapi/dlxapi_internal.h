// Internal hooks of the DLX API stand-in for its tests and fuzz target.
#pragma once

#include <memory>

#include "standin/dlxapi/database.h"

namespace standin {

// Makes db the open database (null closes it), as DLXOpenDatabase would.
void install_database(std::unique_ptr<database> db);

}  // namespace standin
