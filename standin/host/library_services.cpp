// Library services: library lookup and utility (scratch) files.
#include "standin/host/service_families.h"

namespace standin {

void install_library_services(service_tables& tables) {
  auto& t = tables.library;
  STANDIN_MISSING(t, find_library);
  STANDIN_MISSING(t, describe_variable);
  STANDIN_MISSING(t, fetch_observation);
  STANDIN_MISSING(t, file_create);
  STANDIN_MISSING(t, file_close);
  STANDIN_MISSING(t, file_seek);
  STANDIN_MISSING(t, file_read);
  STANDIN_MISSING(t, file_write);
  STANDIN_MISSING(t, file_tell);
}

}  // namespace standin
