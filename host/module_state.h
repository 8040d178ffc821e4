// The module-wide state: written by mcn_main, read everywhere afterwards. Nothing else in the
// module is global and mutable.
#pragma once

#include "host/host_context.h"

namespace tsdlx {

struct module_state {
  host_context* host;      // the only road to host services and pools
  void* module_argument;   // mcn_main's second argument, handed back where a service asks for the owner
  void* extension_object;  // read from the host context at entry
  // Nonzero while the engine lists a library: the catalogue messages of the member opens a
  // listing makes are held back, since the host opens each listed member again by name and
  // that open reports them; what the listing itself has to say it writes as its own lines.
  int messages_held;
  // The member record whose database the DLX API holds open (it holds one for the whole
  // process), or null. A member is built only from its own database, and a close closes only
  // its own, so two members open at once never read or close each other's database.
  const void* database_owner;
};

extern constinit module_state g_module;

}  // namespace tsdlx
