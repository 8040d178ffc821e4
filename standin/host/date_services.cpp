// Date services: the calendar, in the proleptic Gregorian calendar with day 0 = 1 January 1960.
#include "standin/host/service_families.h"

namespace standin {

void install_date_services(service_tables& tables) {
  auto& t = tables.date;
  STANDIN_MISSING(t, date_today);
  STANDIN_MISSING(t, date_mdy);
  STANDIN_MISSING(t, datetime_dhms);
  STANDIN_MISSING(t, date_yyq);
  STANDIN_MISSING(t, date_weekday);
  STANDIN_MISSING(t, time_part);
  STANDIN_MISSING(tables.statement, date_to_mdy);
  STANDIN_MISSING(tables.statement, mdy_to_date);
}

}  // namespace standin
