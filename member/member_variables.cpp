// ENGNAM: describes the variables of an open member and produces its observation file. The
// data layout has DATE and one numeric variable per selected series; each variable's column
// is loaded into the column file and the columns are then transposed into observation records.
#include "member/member_variables.h"

#include <cstring>
#include <initializer_list>

#include "host/services.h"
#include "host/module_state.h"
#include "member/description_layout.h"
#include "engine/member_message.h"
#include "member/record_builder.h"
#include "member/scratch_codes.h"
#include "member/scratch_files.h"
#include "member/series_filter.h"
#include "member/series_loader.h"
#include "text/string_kit.h"
#include "engine/engine_messages.h"

namespace tsdlx {
namespace {

// A variable's name and label slots hold a series name and a series description.
constexpr std::int32_t data_name_slot = dlx_name_length;
constexpr std::int32_t data_label_slot = dlx_description_width;
constexpr std::int32_t numeric_length = sizeof(double);
constexpr std::uint8_t date_variable_flags = 15;

// The display format of DATE by the member's frequency code.
struct date_format {
  const char* name;
  std::int32_t name_length;
  std::int16_t width;
};

date_format date_format_of(std::int32_t frequency) {
  switch (frequency) {
    case dlx_annual: return {"YEAR", 4, 4};
    case dlx_quarterly: return {"YYQ", 3, 6};
    case dlx_monthly: return {"MONYY", 5, 7};
    default: return {"DATE", 4, 9};
  }
}

// Fills the descriptor, the name list entry and the position list entry of the numeric
// variable `index` (0-based), with its name and label blank-padded into their slots.
void define_numeric_variable(member_record* member, void* name_list, std::int32_t index, const char* name,
                             std::int32_t name_length, char* name_slot, const char* label, std::int32_t label_length,
                             char* label_slot, std::int32_t attribute) {
  variable_descriptor* d = member->descriptors[index];
  copy_padded(name, name_length, name_slot, data_name_slot);
  d->name = name_slot;
  d->name_length = static_cast<std::int16_t>(name_length);
  copy_padded(label, label_length, label_slot, data_label_slot);
  d->label = label_slot;
  d->label_length = static_cast<std::int16_t>(label_length);
  d->length = numeric_length;
  d->type = variable_type_numeric;
  d->offset = numeric_length * index;
  d->number = index + 1;
  d->series_attribute = attribute;
  d->cleared = 0;
  if (d->format_name) fill_bytes(' ', d->format_name, 8);
  if (d->informat_name) fill_bytes(' ', d->informat_name, 8);

  name_list_entry& entry = static_cast<name_list_entry*>(name_list)[index];
  std::memcpy(entry.name, name_slot, sizeof entry.name);
  entry.type = variable_type_numeric;
  if (member->position_list) {
    position_list_entry& position = static_cast<position_list_entry*>(member->position_list)[index];
    position.offset = d->offset;
    position.length = numeric_length;
  }
}

// Writes the DATE display format into the descriptor and looks up the host's format for it.
void set_date_format(variable_descriptor* d, std::int32_t frequency) {
  const date_format format = date_format_of(frequency);
  if (d->format_name) std::memcpy(d->format_name, format.name, static_cast<std::size_t>(format.name_length));
  d->format_name_length = static_cast<std::int16_t>(format.name_length);
  void* handle = nullptr;
  std::int32_t width = 0;
  std::int32_t decimals = 0;
  // A format the host does not know leaves the handle null; the name and width still stand.
  if (lookup_format(format.name, format.name_length, &handle, &width, &decimals) != 0) handle = nullptr;
  d->format_handle = handle;
  d->format_width = format.width;
}

// A series named DATE (in any case) would share its name with the member's date variable:
// it keeps its values under the first of DATE_1, DATE_2, ... that no other variable has, and
// the log says so.
void rename_date_series(member_record* member, void* name_list, char* names, std::int32_t nvars) {
  for (std::int32_t i = 1; i < nvars; ++i) {
    variable_descriptor* d = member->descriptors[i];
    if (!same_text_any_case(d->name, d->name_length, "DATE", 4)) continue;
    char candidate[data_name_slot + 1] = {};
    std::int32_t length = 0;
    for (std::int32_t n = 1; n < 1000; ++n) {
      char digits[4];
      std::int32_t count = 0;
      for (std::int32_t v = n; v > 0; v /= 10) digits[count++] = static_cast<char>('0' + v % 10);
      std::memcpy(candidate, "DATE_", 5);
      length = 5;
      while (count > 0) candidate[length++] = digits[--count];
      bool taken = false;
      for (std::int32_t j = 0; j < nvars && !taken; ++j)
        taken =
            same_text_any_case(member->descriptors[j]->name, member->descriptors[j]->name_length, candidate, length);
      if (!taken) break;
    }
    char* slot = names + static_cast<std::ptrdiff_t>(i) * data_name_slot;
    copy_padded(candidate, length, slot, data_name_slot);
    d->name_length = static_cast<std::int16_t>(length);
    std::memcpy(static_cast<name_list_entry*>(name_list)[i].name, slot, sizeof(name_list_entry::name));
    char member_name[9] = {};
    std::memcpy(member_name, member->name_storage, 8);
    for (std::int32_t k = 8; k > 0 && member_name[k - 1] == ' '; --k) member_name[k - 1] = '\0';
    log_formatted_text(
        "NOTE: The series DATE of member %s is the variable %s, since DATE is the member's date "
        "variable.",
        arg_cstr(member_name), arg_cstr(candidate));
  }
}

// The data layout, once the scratch files exist. Every exit frees the column buffer.
std::int32_t describe_series_data(member_record* member, void* name_list) {
  auto* library = static_cast<library_state*>(member->library);
  member_state* state = member->state;
  const std::int32_t nvars = member->nvars;
  member->record_length = numeric_length * nvars;

  const std::int64_t column_bytes = static_cast<std::int64_t>(max_int(member->nobs, 0)) * numeric_length;
  auto* column = static_cast<double*>(pool_allocate(work_pool(), column_bytes, pool_flags_task_zero));
  if (!column) {
    issue_message(engine_message_table, message_no_memory_for_column);
    return status_no_memory;
  }

  std::int32_t result = status_ok;
  auto* names = static_cast<char*>(
      pool_allocate(member->pool, static_cast<std::int64_t>(nvars) * data_name_slot, pool_flags_task_zero));
  char* labels = nullptr;
  if (!names) {
    issue_message(engine_message_table, message_no_memory_for_names);
    result = status_no_memory;
  } else {
    labels = static_cast<char*>(
        pool_allocate(member->pool, static_cast<std::int64_t>(nvars) * data_label_slot, pool_flags_task_zero));
    if (!labels) {
      issue_message(engine_message_table, message_no_memory_for_labels);
      result = status_no_memory;
    }
  }

  // The records are built as the columns come: in memory, or through the column file.
  if (result == status_ok) result = begin_records(member);

  if (result == status_ok) {
    // DATE: its column first, then its display format.
    define_numeric_variable(member, name_list, 0, "DATE", 4, names, "Date of Observation", 19, labels, 0);
    member->descriptors[0]->variable_flags = date_variable_flags;
    DLXRECORD date_record{};
    std::memcpy(date_record.VarName, "DATE", 4);
    date_record.DirectoryIndex = date_column_index;
    result = load_column(&date_record, column, member);
    if (result == status_ok) set_date_format(member->descriptors[0], state->frequency);
  }

  DLXRECORD record{};
  if (result == status_ok) result = find_first_series(&record, library);

  if (result == status_ok) {
    // One variable per selected series, in the database's order. The descriptor table has
    // nvars entries: a scan that selects more series than the member open counted defines
    // no more of them.
    std::int32_t index = 1;
    for (std::int32_t dlx = dlx_ok; dlx == dlx_ok && index < nvars;
         dlx = next_selected_series(library->database_ref, &record, library)) {
      const std::int32_t name_length = min_int(field_length(record.VarName, dlx_name_width), data_name_slot);
      const std::int32_t label_length =
          min_int(field_length(record.Description, dlx_description_width), data_label_slot);
      define_numeric_variable(member, name_list, index, record.VarName, name_length,
                              names + static_cast<std::ptrdiff_t>(index) * data_name_slot, record.Description,
                              label_length, labels + static_cast<std::ptrdiff_t>(index) * data_label_slot,
                              record.Attribute);
      result = load_column(&record, column, member);
      if (result != status_ok) break;
      ++index;
    }

    // Fewer series than the member open counted: the remaining descriptors and columns would
    // be missing, so the member cannot be built.
    if (result == status_ok && index < nvars) {
      issue_message(engine_message_table, message_dlx_routine_failed);
      result = status_no_series;
    }
    if (result == status_ok) rename_date_series(member, name_list, names, nvars);
  }

  if (result == status_ok) {
    const std::int32_t code = finish_records(member);
    if (code != 0) result = code;
  }

  release_records(member);
  pool_free(work_pool(), column, column_bytes, pool_flags_unsized);
  return result;
}

}  // namespace

namespace {

constexpr char scratch_failure_text[] = "A scratch file of the member could not be created, written or read.";

// Describes the member and builds its observation file; the answer may be one of the small
// positive codes of the scratch-file and copy routines.
std::int32_t describe_and_build(member_record* member, void* name_list) {
  member_state* state = member->state;
  if (!state || member->nvars < 1) return status_no_series;
  // The member is built from its own database only: when another member was opened since this
  // one, the DLX API no longer holds it, and what it would read belongs to the other member.
  if (g_module.database_owner != member) {
    put_member_text(member, "The member's database was closed when another member was opened; open the member again.");
    return status_engine_message;
  }
  // A member described again without a close in between (a reopen during a listing) still
  // holds the scratch files of the last description: they are closed, not left open.
  auto* library = static_cast<library_state*>(member->library);
  for (void** file : {&state->column_file, &state->observation_file})
    if (close_scratch_file(library, file) != 0 && *file) return scratch_file_failed;  // nowhere to keep it
  state->position_lost = 0;  // a new observation file stands at its start
  // A member described before (a reopen) has name and label texts from that description: each
  // layout puts them in one block of names and one of labels, which the first variable's
  // name and label point at. They are given back before the new ones are made.
  if (member->descriptors && member->descriptors[0]) {
    variable_descriptor* first = member->descriptors[0];
    if (first->name) pool_free(member->pool, first->name, -1, pool_flags_unsized);
    if (first->label) pool_free(member->pool, first->label, -1, pool_flags_unsized);
    first->name = nullptr;
    first->label = nullptr;
  }
  const std::int32_t created = create_scratch_files(&state->column_file, &state->observation_file);
  if (created != 0) return created;
  if (static_cast<library_state*>(member->library)->outselect == 1)
    return describe_series_attributes(member, name_list);
  return describe_series_data(member, name_list);
}

}  // namespace

std::int32_t ENGNAM(member_record* member, void* name_list) {
  const std::int32_t code = describe_and_build(member, name_list);
  if (code <= 0) return code;
  // The scratch-file and copy routines answer small positive codes, which the host would take
  // for success: memory is the engine's memory code, anything else an engine error with
  // its text in the message area.
  if (code == scratch_no_memory) return status_no_memory;
  if (member->message_length <= 1) put_member_text(member, scratch_failure_text);
  return status_engine_message;
}

}  // namespace tsdlx
