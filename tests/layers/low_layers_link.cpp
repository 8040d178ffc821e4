// Uses what the lowest layers declare and define: the module-wide state (host/), the string
// kit (text/), the member list's release and the member's message area (engine/). Built from
// those layers' sources alone; answers 0 when each behaves as a fresh module's would.
#include <cstdio>

#include "engine/library_state.h"
#include "engine/member_list.h"
#include "engine/member_message.h"
#include "host/module_state.h"
#include "text/string_kit.h"

int main() {
  int failures = 0;
  if (tsdlx::g_module.host != nullptr || tsdlx::g_module.database_owner != nullptr) {
    std::puts("the module state does not start empty");
    ++failures;
  }
  tsdlx::library_state state{};
  tsdlx::member_list_release(&state);  // an empty list: nothing to free, no pool needed
  tsdlx::member_list_release(nullptr);
  if (state.member_list != nullptr || state.member_cursor != nullptr) {
    std::puts("an empty member list's release left a node");
    ++failures;
  }
  tsdlx::put_member_text(nullptr, "no member");  // a null member is accepted
  if (tsdlx::trimmed_length("ABC  ", 5) != 3) {
    std::puts("the string kit's trimmed length is wrong");
    ++failures;
  }
  if (failures == 0) std::puts("the lowest layers link and run on their own");
  return failures == 0 ? 0 : 1;
}
