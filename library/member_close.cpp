// ENGCLS: closing a member, and the member list's release.
//
// Close mode 0 ends an open member: the DLX database and the member's two scratch files are
// closed. Close mode 5 ends a listed member: the database is closed and, at the end of the
// listing (w 15), the member list goes. The member state, the label and the member record
// stay in the member pool.
#include "dlx/dlxapi.h"
#include "host/services.h"
#include "library/member.h"
#include "library/member_list.h"

namespace tsdlx {
namespace {

constexpr std::int32_t scratch_close_mode = 512;

}  // namespace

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

std::int32_t ENGCLS(member_record* member, std::int32_t w, std::int32_t close_mode, void* unused) {
  (void)unused;
  if (close_mode != close_member && close_mode != close_listing) return status_ok;
  DLXCloseDatabase();
  auto* state = member ? static_cast<library_state*>(member->library) : nullptr;
  if (state) state->adopted_frequency = 0;

  if (close_mode == close_member) {
    // Each scratch file is closed once: the pointers are cleared so that a second close of the
    // same member does not hand the host a file it has already closed.
    member_state* ms = member ? member->state : nullptr;
    if (ms) {
      if (ms->column_file) file_close(ms->column_file, scratch_close_mode);
      ms->column_file = nullptr;
      if (ms->observation_file) file_close(ms->observation_file, scratch_close_mode);
      ms->observation_file = nullptr;
    }
  } else if (w == close_listing_end) {
    member_list_release(state);
  }
  return status_ok;
}

}  // namespace tsdlx
