// ENGDAS: releasing a library state when the library is deassigned.
#include "host/services.h"
#include "library/library.h"
#include "engine/member_list.h"
#include "library/member_files.h"
#include "member/scratch_files.h"

namespace tsdlx {

// Every block goes back to the pool it came from: the list texts and the record to the engine
// pool (where ENGASG took them), the database reference to the work pool. A list text is
// freed whenever its pointer is set, whatever its length: a list given as blanks only has a
// block too, and the series filter may have trimmed its length.
void library_state_release(library_state* state) {
  if (!state) return;
  close_unclosed_files(state, true);  // the last chance for scratch files whose close failed
  member_list_release(state);         // the member list's nodes and names (engine pool)
  member_file_index_release(state);   // what the last walk of the directory found (engine pool)
  for (std::int32_t i = 0; i < list_count; ++i) {
    if (state->keep_list[i]) pool_free(engine_pool(), state->keep_list[i], 0, pool_flags_unsized);
    state->keep_list[i] = nullptr;
    state->keep_length[i] = 0;
    if (state->drop_list[i]) pool_free(engine_pool(), state->drop_list[i], 0, pool_flags_unsized);
    state->drop_list[i] = nullptr;
    state->drop_length[i] = 0;
  }
  if (state->database_ref) pool_free(work_pool(), state->database_ref, -1, pool_flags_unsized);
  state->database_ref = nullptr;
  pool_free(engine_pool(), state, 0, pool_flags_unsized);
}

std::int32_t ENGDAS(void* unused, void* library_state_pointer) {
  (void)unused;
  library_state_release(static_cast<library_state*>(library_state_pointer));
  return status_ok;
}

}  // namespace tsdlx
