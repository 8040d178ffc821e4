// A small engine session for the fuzz targets: a fresh host, the engine linked in, a library
// assigned with options, listed, its members opened, described and read; afterwards every
// pool block and file is back and the host saw no contract fault.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/status.h"
#include "host/module_state.h"
#include "module/engine_init.h"
#include "standin/host/driver.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

// Opens, describes and reads a member through every positioning the host uses.
inline void read_member(standin::driver& d, standin::library* lib, const std::string& name) {
  auto m = d.open(lib, name);
  if (!m->is_open()) return;
  if (m->describe() != tsdlx::status_described) return;
  standin::note_bytes note{};
  for (int i = 0; i < 100000 && m->read(); ++i)
    if (i == 1) m->note(&note);
  m->point(note);
  m->read();
  m->position(tsdlx::mode_previous);
  m->read();
  m->rewind();
  m->read();
  m->close();
}

// The session over `directory` with the option text; `names` are opened by name afterwards.
inline void run_session(const std::string& directory, std::string_view options,
                        std::initializer_list<const char*> names = {}) {
  standin::host h;
  tsdlx::g_module.host = h.context();
  const host_counts before = host_counts::of(h);
  {
    standin::driver d(h);
    if (d.initialise(tsdlx::engine_initialise) != 0) finding("the engine does not initialise");
    if (standin::library* lib = d.assign("DB", directory, options)) {
      for (const auto& name : d.members(lib)) read_member(d, lib, name);
      for (const char* name : names) read_member(d, lib, name);
      d.deassign(lib);
    }
    d.terminate();
  }
  check_faults(h);
  before.expect_again(h, "after the session");
}

}  // namespace fuzz
