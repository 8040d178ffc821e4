// File services: file references, file information and directory listings.
#include "standin/host/service_families.h"

namespace standin {

void install_file_services(service_tables& tables) {
  auto& core = tables.core;
  STANDIN_MISSING(core, assign_fileref);
  STANDIN_MISSING(core, query_file_info);
  STANDIN_MISSING(core, open_directory);
  STANDIN_MISSING(core, next_directory_entry);
  STANDIN_MISSING(core, test_fileref);
  STANDIN_MISSING(core, close_directory);
}

}  // namespace standin
