// Data set services: reading the host's own data sets.
#include "standin/host/service_families.h"

namespace standin {

void install_data_set_services(service_tables& tables) {
  auto& t = tables.data_set;
  STANDIN_MISSING(t, ds_open);
  STANDIN_MISSING(t, ds_get_info);
  STANDIN_MISSING(t, ds_find_variable);
  STANDIN_MISSING(t, ds_variable_value);
  STANDIN_MISSING(t, ds_read_next);
  STANDIN_MISSING(t, ds_rewind);
  STANDIN_MISSING(t, ds_sort_info);
  STANDIN_MISSING(t, ds_end_read);
  STANDIN_MISSING(t, ds_free_info);
  STANDIN_MISSING(t, ds_release);
  STANDIN_MISSING(t, ds_close);
}

}  // namespace standin
