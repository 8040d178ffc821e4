// ENGCLS: closing a member.
//
// Close modes 0 (a member), 4 (a member closed while a listing is under way) and 5 (a listed
// member) close the DLX database and the member's two scratch files; at the end of a listing
// (mode 5, w 15) the member list goes too. A listed member (mode 5) gives back its member
// state and label; any other member's state, label and record stay in the member pool. A
// scratch file the host fails to close is reported, answered, and kept with the library, to be
// closed again at the next member close or at deassign.
#include <initializer_list>

#include "dlx/dlxapi.h"
#include "host/services.h"
#include "host/module_state.h"
#include "library/member.h"
#include "engine/member_list.h"
#include "member/observation_reading.h"
#include "member/scratch_files.h"

namespace tsdlx {

std::int32_t close_scratch_files(library_state* library, member_state* ms) {
  if (!ms) return status_ok;
  std::int32_t answer = status_ok;
  for (void** file : {&ms->column_file, &ms->observation_file}) {
    const std::int32_t result = close_scratch_file(library, file);
    if (result != 0) answer = result;
  }
  return answer;
}

std::int32_t ENGCLS(member_record* member, std::int32_t w, std::int32_t close_mode, void* unused) {
  (void)unused;
  // Close mode 4 is the host's close of a member while a listing of its library is under
  // way: the member is closed all the same, or its scratch files would stay open until the
  // process ends.
  if (close_mode != close_member && close_mode != close_listing && close_mode != close_during_listing) return status_ok;
  // Only the member's own database is closed: another member may have opened its own since.
  if (g_module.database_owner == member) {
    DLXCloseDatabase();
    g_module.database_owner = nullptr;
  }
  auto* state = member ? static_cast<library_state*>(member->library) : nullptr;
  if (state) state->adopted_frequency = 0;
  // Scratch files whose close failed before are tried again.
  std::int32_t answer = close_unclosed_files(state, false);
  const std::int32_t closed = close_scratch_files(state, member ? member->state : nullptr);
  if (closed != status_ok) answer = closed;
  if (close_mode == close_listing) {
    // A listed member's record lives in the pool of the whole session (the shell's), so the
    // blocks the member open gave it go back now; the next listed member gets fresh ones.
    if (member && member->pool) {
      release_read_area(member);
      if (member->state) pool_free(member->pool, member->state, -1, pool_flags_unsized);
      member->state = nullptr;
      if (member->label) pool_free(member->pool, const_cast<char*>(member->label), -1, pool_flags_unsized);
      member->label = nullptr;
      member->label_length = 0;
    }
    if (w == close_listing_end) member_list_release(state);
  }
  return answer;
}

}  // namespace tsdlx
