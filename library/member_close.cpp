// ENGCLS: closing a member, and the member list's release.
//
// Close mode 0 ends an open member: the DLX database and the member's two scratch files are
// closed. Close mode 5 ends a listed member: the database is closed and, at the end of the
// listing (w 15), the member list goes. The member state, the label and the member record
// stay in the member pool.
#include <initializer_list>

#include "dlx/dlxapi.h"
#include "host/services.h"
#include "library/member.h"
#include "library/member_list.h"
#include "member/scratch_files.h"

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

std::int32_t ENGCLS(member_record* member, std::int32_t w, std::int32_t close_mode, void* unused) {
  (void)unused;
  if (close_mode != close_member && close_mode != close_listing) return status_ok;
  DLXCloseDatabase();
  auto* state = member ? static_cast<library_state*>(member->library) : nullptr;
  if (state) state->adopted_frequency = 0;
  // Scratch files whose close failed before are tried again.
  std::int32_t answer = close_unclosed_files(state, false);

  if (close_mode == close_member) {
    // Each scratch file is closed once: the pointers are cleared so that a second close of the
    // same member does not hand the host a file it has already closed. A close the host fails
    // is answered, and the file is kept among the library's unclosed files.
    member_state* ms = member ? member->state : nullptr;
    if (ms) {
      for (void** file : {&ms->column_file, &ms->observation_file}) {
        const std::int32_t result = close_scratch_file(state, file);
        if (result != 0) answer = result;
      }
    }
  } else if (w == close_listing_end) {
    member_list_release(state);
  }
  return answer;
}

}  // namespace tsdlx
