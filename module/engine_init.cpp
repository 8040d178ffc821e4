// The engine initialisation routine: reports the DLX API version, describes this engine and
// builds its shell. The routine table lists one line per routine this engine provides; a slot
// whose routine does not exist yet stays null and the shell reports it missing.
#include "module/engine_init.h"

#include "dlx/dlxapi.h"
#include "host/services.h"
#include "library/library.h"
#include "library/member.h"
#include "library/member_files.h"
#include "member/member_variables.h"
#include "member/observation_reading.h"
#include "shell/engine_descriptor.h"
#include "engine/engine_messages.h"

namespace tsdlx {

std::int32_t ENGTRM(void* shell_record, void* a, void* b) {
  (void)shell_record;
  (void)a;
  (void)b;
  return 0;
}

std::int32_t engine_initialise(void* ignored, engine_init_request* request) {
  (void)ignored;
  char version[dlx_version_size] = {};
  if (DLXGetVersion(version, dlx_version_size) == 0) {
    version[dlx_version_size - 1] = '\0';
    issue_message(engine_message_table, message_dlx_version, arg_cstr(version));
  }

  routine_table routines{};
  routines.engopn = ENGOPN;                // slot 1
  routines.engcls = ENGCLS;                // slot 2
  routines.engnam = ENGNAM;                // slot 3
  routines.engred = ENGRED;                // slot 6
  routines.member_exists = member_exists;  // slot 8
  routines.engnot = ENGNOT;                // slot 9
  routines.engpnt = ENGPNT;                // slot 10
  routines.engasg = ENGASG;                // slot 11
  routines.engdas = ENGDAS;                // slot 12
  routines.engtrm = ENGTRM;                // slot 15

  engine_descriptor descriptor{};
  descriptor.routines = &routines;
  descriptor.version_tag[0] = 'V';
  descriptor.version_tag[1] = '8';
  descriptor.one = 1;
  descriptor.read_flag = 1;
  descriptor.write_flag = 0;
  descriptor.update_flag = 0;
  descriptor.positioning_flag = 1;
  descriptor.library_flag = 1;
  descriptor.note_flag = 1;
  descriptor.note_length = 8;
  descriptor.extension_flag = 0;
  descriptor.keep_entry_flag = 0;
  constexpr char name[8] = {'T', 'S', 'D', 'L', 'X', 'E', 'N', 'G'};
  for (int i = 0; i < 8; ++i) descriptor.engine_name[i] = name[i];

  construct_shell(request, &routines, &descriptor);
  return 0;
}

}  // namespace tsdlx
