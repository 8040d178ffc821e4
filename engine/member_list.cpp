// The member list's release, beside the list's layout: whatever ends a listing or a library
// frees the list through it.
#include "engine/member_list.h"

#include "host/services.h"

namespace tsdlx {

void member_list_release(library_state* state) {
  if (!state) return;
  member_list_node* node = state->member_list;
  while (node) {
    member_list_node* next = node->next;
    if (node->name) pool_free(engine_pool(), node->name, 0, pool_flags_unsized);
    pool_free(engine_pool(), node, 0, pool_flags_unsized);
    node = next;
  }
  state->member_list = nullptr;
  state->member_cursor = nullptr;
}

}  // namespace tsdlx
