// Shell construction: turns an engine descriptor and routine table into the shell record with
// its host entries and the engine capability record, after checking that the routines the
// descriptor promises are there.
#include <cstring>

#include "host/services.h"
#include "shell/engine_descriptor.h"
#include "shell/shell_entries.h"
#include "text/string_kit.h"

namespace tsdlx {
namespace {

// Fills the entry words noop_170, noop_430 and, for reading engines, noop_160. It reads none of
// its arguments, so null is acceptable for each.
std::int32_t noop_answer(void* a, void* b, void* c) {
  (void)a;
  (void)b;
  (void)c;
  return 0;
}

// Stores 0 into the 64-bit word the second argument points to.
std::int32_t zero_answer(void* a, std::int64_t* out) {
  (void)a;
  if (out) *out = 0;
  return 0;
}

constexpr char missing_routines_format[] =
    "%1zThe following engine routines are missing from the user-written engine: %*s. Execution cannot proceed.";

constexpr std::int32_t routine_name_width = 7;  // six letters and one blank
// Ten entries match the ten check_routine calls in construct_shell: four unconditional and two
// under each of three flags. check_routine does not test for space, so an eleventh check needs a
// larger list.
constexpr std::int32_t missing_list_size = 10 * routine_name_width;

// The text has no closing null; length says how much of it is used, and the message is given both.
struct missing_list {
  char text[missing_list_size];
  std::int32_t length;
};

// Appends the name only when the slot is null. The array parameter accepts only six-letter
// literals at compile time. With ENGOPN and ENGTRM missing the text is "ENGOPN ENGTRM " and length
// is 14.
void check_routine(missing_list& list, const void* slot, const char (&name)[7]) {
  if (slot) return;
  std::memcpy(list.text + list.length, name, 6);
  list.text[list.length + 6] = ' ';
  list.length += routine_name_width;
}

void install_entries(shell_record* shell, const engine_descriptor* d) {
  shell->terminate = shell_terminate;
  shell->assign_library = shell_assign_library;
  shell->deassign_library = shell_deassign_library;
  shell->library_option = shell_library_option;
  shell->end_directory = shell_end_directory;
  shell->begin_directory = shell_begin_directory;
  shell->next_directory_member = shell_next_directory_member;
  shell->member_exists = shell_member_exists;
  shell->close_member = shell_close_member;
  shell->open_member = shell_open_member;
  shell->reopen_member = shell_reopen_member;
  shell->noop_170 = noop_answer;
  shell->member_attribute = shell_member_attribute;
  shell->record_buffer = shell_record_buffer;
  shell->position_member = shell_position_member;
  shell->zero_answer = zero_answer;
  shell->noop_430 = noop_answer;
  if (d->read_flag) {
    shell->describe_variables = shell_describe_variables;
    shell->noop_160 = noop_answer;
    shell->rewind_member = shell_rewind_member;
    // The write entry depends on the read flag, so an engine that only reads has it too; the entry
    // then answers status_unsupported because engwrt is null.
    shell->observation_write = shell_observation_write;
    shell->read_observation = shell_read_observation;
  }
  // The write flag's output-variable entries belong to engines that define output members;
  // this shell has none to offer, so their words stay zero and the capability record says so.
  if (d->update_flag) {
    shell->observation_write_188 = shell_observation_write;
    shell->observation_write_1f0 = shell_observation_write;
  }
  // Either flag installs the entry, but the entry tests note_flag itself and refuses an engine
  // that only positions.
  if (d->positioning_flag || d->note_flag) shell->note_position = shell_note_position;
  if (d->extension_flag) shell->extension_flag = 1;
}

// Starts from a full copy of capability_image, then adds bits or replaces fields. Whatever is not
// touched below keeps the image's value.
void fill_capabilities(capability_record* caps, const engine_descriptor* d) {
  *caps = capability_image;
  if (d->write_flag) caps->write_bits |= 1u;
  if (d->update_flag) caps->update_bits |= 5u;
  caps->positioning = static_cast<std::uint16_t>(d->positioning_flag ? 3 : 2);
  caps->word_34 |= 1u;
  const bool v8 = d->version_tag[0] == 'V' && d->version_tag[1] == '8';
  if (v8) {
    // A zero limit in the descriptor selects the default. For example, name_limit 0 gives 32,
    // while name_limit 20 stays 20.
    caps->member_name_limit = d->member_name_limit ? d->member_name_limit : 32;
    caps->name_limit = d->name_limit ? d->name_limit : 32;
    caps->label_limit = d->label_limit ? d->label_limit : 256;
    caps->length_limit = d->length_limit ? d->length_limit : 0x7FFF;
  } else {
    // Without the V8 tag the limits are fixed, and those in the descriptor are ignored.
    caps->member_name_limit = 8;
    caps->name_limit = 8;
    caps->label_limit = 40;
    caps->length_limit = 200;
  }
  // Must come after both branches, since it copies the limit they chose.
  caps->name_limit_again = caps->name_limit;
}

}  // namespace

void construct_shell(engine_init_request* request, const routine_table* routines, const engine_descriptor* descriptor) {
  status result = status_ok;
  memory_pool* pool = create_pool(shell_pool_initial_size, shell_pool_kind);
  shell_record* shell = nullptr;
  // Declared before the first goto, because C++ forbids jumping past an initialised variable into
  // its scope. The later locals sit in blocks of their own for the same reason.
  missing_list missing{};
  if (!pool) {
    result = status_no_memory;
    goto done;
  }
  shell = static_cast<shell_record*>(pool_allocate(pool, sizeof(shell_record), pool_flags_plain));
  if (!shell) {
    // Nothing can reach the pool any more: give it back rather than leave it to the host.
    destroy_pool(pool);
    result = status_no_memory;
    goto done;
  }
  // Set before the routine check, so the shell and its pool can still be reached when construction
  // fails further down. request->shell is set only once that check has passed.
  request->shell_early = shell;

  shell->pool = pool;
  shell->entries = nullptr;
  // An empty list's tail points at the head pointer, so the first append can store through it like
  // any later one.
  shell->entries_tail = &shell->entries;
  std::memcpy(shell->engine_name, descriptor->engine_name, engine_name_length);
  shell->engine_name[engine_name_length] = '\0';
  shell->long_names = (descriptor->version_tag[0] == 'V' && descriptor->version_tag[1] == '8') ? 1 : 0;

  install_entries(shell, descriptor);

  // A copy of the table: the slots cleared below change only the shell's version, not the
  // caller's.
  shell->routines = *routines;
  shell->routine_flags = 0;
  shell->note_length = descriptor->note_length;
  shell->keep_entry_flag = descriptor->keep_entry_flag;
  shell->positioning_flag = descriptor->positioning_flag;
  shell->note_flag = descriptor->note_flag;

  {
    routine_table& r = shell->routines;
    check_routine(missing, reinterpret_cast<const void*>(r.engopn), "ENGOPN");
    check_routine(missing, reinterpret_cast<const void*>(r.engcls), "ENGCLS");
    check_routine(missing, reinterpret_cast<const void*>(r.engpnt), "ENGPNT");
    check_routine(missing, reinterpret_cast<const void*>(r.engtrm), "ENGTRM");
    // A routine is required only when its flag is set. When the flag is off the slot is cleared
    // even if the engine filled it, so later code can test the pointer alone. Reading and writing
    // together give routine_flags 3.
    if (descriptor->read_flag) {
      check_routine(missing, reinterpret_cast<const void*>(r.engnam), "ENGNAM");
      check_routine(missing, reinterpret_cast<const void*>(r.engred), "ENGRED");
      shell->routine_flags |= 1;
    } else {
      r.engnam = nullptr;
      r.engred = nullptr;
    }
    if (descriptor->write_flag) {
      check_routine(missing, reinterpret_cast<const void*>(r.engdfv), "ENGDFV");
      check_routine(missing, reinterpret_cast<const void*>(r.engwrt), "ENGWRT");
      shell->routine_flags |= 2;
    } else {
      r.engdfv = nullptr;
      r.engwrt = nullptr;
    }
    if (descriptor->library_flag) {
      check_routine(missing, reinterpret_cast<const void*>(r.engasg), "ENGASG");
      check_routine(missing, reinterpret_cast<const void*>(r.engdas), "ENGDAS");
    } else {
      r.engasg = nullptr;
      r.engdas = nullptr;
    }
  }
  // The checks collect all missing names first, so one message lists them together.
  if (missing.length > 0) {
    log_formatted_text(missing_routines_format, arg_text(missing.text, missing.length));
    result = status_engine_message;
    goto done;
  }

  // From here on a failed allocation leaves request->shell set, so callers must judge success by
  // the result and not by this pointer.
  request->shell = shell;

  {
    auto* caps = static_cast<capability_record*>(pool_allocate(pool, sizeof(capability_record), pool_flags_plain));
    if (!caps) {
      result = status_no_memory;
      goto done;
    }
    fill_capabilities(caps, descriptor);
    // Published only after it has been filled, so the request never points to a half-written
    // record.
    request->capabilities = caps;
  }
  {
    auto* area = static_cast<engine_user_area*>(pool_allocate(pool, sizeof(engine_user_area), pool_flags_plain));
    if (!area) {
      result = status_no_memory;
      goto done;
    }
    shell->user_area = area;
    area->file_services_handle = file_services_handle();
  }

done:
  // All paths end here, both failures and success; a caller that passes no result pointer gets no
  // status.
  if (request->result) *request->result = result;
}

// Writes the member's message area, or the fallback text when the engine left none. The
// fallback is copied into the member's own area (never pointed at the constant text, which a
// later engine message would then overwrite).
void engine_message_fallback(member_record* member) {
  if (!member) {
    write_log_message(1, engine_fallback_text, engine_fallback_length);
    return;
  }
  // A length below 1 counts as no message, even when the area exists.
  if (!member->message_area || member->message_length < 1) {
    if (member->message_area) {
      std::memcpy(member->message_area, engine_fallback_text, engine_fallback_length);
      member->message_length = engine_fallback_length;
    } else {
      write_log_message(1, engine_fallback_text, engine_fallback_length);
      return;
    }
  }
  std::int32_t length = member->message_length;
  // Limits only the length that is logged, so an oversized message_length cannot make the log read
  // past the area. The member's own field keeps its value.
  if (length > member_message_area_size) length = member_message_area_size;
  write_log_message(1, member->message_area, length);
}

}  // namespace tsdlx
