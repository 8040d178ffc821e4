// Statement services: the tokens of a LIBNAME statement's options.
#include "standin/host/service_families.h"

namespace standin {

void install_statement_services(service_tables& tables) {
  auto& t = tables.statement;
  STANDIN_MISSING(t, first_token);
  STANDIN_MISSING(t, next_token);
  STANDIN_MISSING(t, token_text);
  STANDIN_MISSING(t, token_value);
}

}  // namespace standin
