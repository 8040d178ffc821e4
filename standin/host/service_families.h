// The host's services, one family per file. Each install function fills its entries of the
// group tables; the host constructor calls them all. An entry that no family fills answers
// status_service_missing and logs its name, so a missing service fails loudly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

#include "host/missing_value.h"
#include "host/status.h"
#include "standin/host/host_standin.h"

namespace standin {

void install_runtime_services(service_tables& tables);    // pools, messages, formatting, options
void install_core_services(service_tables& tables);       // log, upper-casing, text compare, diagnostics
void install_file_services(service_tables& tables);       // filerefs, file information, directories
void install_statement_services(service_tables& tables);  // statement tokens
void install_library_services(service_tables& tables);    // library lookup, utility files
void install_date_services(service_tables& tables);       // calendar services
void install_data_set_services(service_tables& tables);   // data sets (and describe_variable)
void install_registry_services(service_tables& tables);   // the shared registry and its extensions

// Logs that a service the stand-in does not provide was called.
void report_missing_service(const char* name);

// The host's ordinary missing value ".", in the one encoding the module uses too.
constexpr double ordinary_missing() { return tsdlx::missing_value(); }

template <std::size_t N>
struct service_name {
  char text[N];
  constexpr service_name(const char (&s)[N]) { std::copy_n(s, N, text); }
};

template <service_name Name, typename Fn>
struct missing_service;

template <service_name Name, typename R, typename... A>
struct missing_service<Name, R (*)(A...)> {
  static R call(A...) {
    report_missing_service(Name.text);
    if constexpr (std::is_pointer_v<R>) {
      return nullptr;
    } else if constexpr (std::is_floating_point_v<R>) {
      return ordinary_missing();
    } else {
      return tsdlx::status_service_missing;
    }
  }
};

}  // namespace standin

// Fills one entry with the loud "not provided" answer.
#define STANDIN_MISSING(group, entry) (group).entry = ::standin::missing_service<#entry, decltype((group).entry)>::call
