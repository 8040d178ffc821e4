// The description layout (OUTSELECT=ON): six character variables describe each selected
// series, one 112-byte record per series after a heading record. The records go to the column
// file as they are built and are then copied, in order, into the observation file.
#include "member/description_layout.h"

#include <cstring>

#include "host/services.h"
#include "host/status.h"
#include "member/scratch_codes.h"
#include "member/series_filter.h"
#include "text/string_kit.h"
#include "engine/member_message.h"
#include "engine/engine_messages.h"

namespace tsdlx {
namespace {

// The six fixed variables: name, label, length and offset in the description record.
struct fixed_variable {
  const char* name;
  const char* label;
  std::int32_t length;
  std::int32_t offset;
};

constexpr fixed_variable fixed_variables[description_fixed_variables] = {
    {"NAME", "DLXRECORD.VarName", 10, 0},          {"SOURCE", "DLXRECORD.Source", 6, 10},
    {"GEOG1", "DLXRECORD.Geography1", 8, 16},      {"GEOG2", "DLXRECORD.Geography2", 8, 24},
    {"SHORTSRC", "DLXRECORD.ShortSource", 10, 32}, {"LONGSRC", "DLXRECORD.LongSource", 70, 42},
};

constexpr std::int32_t longest_name = 32;
constexpr std::uint8_t character_variable_flags = 2;

// Places a record field: min(text length, width) characters, blank-padded to the width.
void put_field(const char* text, std::size_t text_width, char* field, std::int32_t width) {
  copy_padded(text, min_int(field_length(text, text_width), width), field, width);
}

// Appends `length` bytes to the column file; a failure leaves the engine's text.
std::int32_t append_record(member_record* member, const char* bytes, std::int32_t length) {
  if (file_write(member->state->column_file, bytes, length) != 0) {
    issue_message(engine_message_table, message_dlx_routine_failed);
    put_member_text(member, "Error in xcwrite routine");
    return status_engine_message;
  }
  return status_ok;
}

// Copies the nobs records of the column file, in order, into the observation file and leaves
// the observation file at its start and the column file at its end. Answers 0, or after telling
// the host scratch_ended_early, scratch_no_memory or scratch_file_failed (member/scratch_codes.h).
std::int32_t copy_to_observation_file(member_record* member) {
  member_state* state = member->state;
  const std::int32_t nobs = max_int(member->nobs, 0);
  std::int32_t code = file_seek(state->observation_file, 0);
  if (code == 0) code = file_seek(state->observation_file, file_position_end);
  if (code != 0) {
    report_io_error(code);
    return scratch_file_failed;
  }
  const std::int64_t area_bytes = static_cast<std::int64_t>(nobs) * description_record_length;
  auto* area = static_cast<char*>(pool_allocate(context_task_pool(), area_bytes, pool_flags_task_unsized));
  if (!area) {
    report_no_memory(area_bytes);
    return scratch_no_memory;
  }
  std::int32_t result = status_ok;
  code = file_seek(state->column_file, 0);
  if (code != 0) {
    report_io_error(code);
    result = scratch_file_failed;
  }
  for (std::int32_t i = 0; result == status_ok && i < nobs; ++i) {
    char* record = area + static_cast<std::ptrdiff_t>(i) * description_record_length;
    code = file_read(state->column_file, record, description_record_length);
    if (code != 0) {
      report_io_error(code);
      result = is_end_of_file(code) ? scratch_ended_early : scratch_file_failed;
      break;
    }
    code = file_write(state->observation_file, record, description_record_length);
    if (code != 0) {
      report_io_error(code);
      result = scratch_file_failed;
    }
  }
  pool_free(context_task_pool(), area, area_bytes, pool_flags_unsized);
  if (result != status_ok) return result;

  code = file_seek(state->observation_file, 0);
  if (code == 0) code = file_seek(state->column_file, 0);
  if (code == 0) code = file_seek(state->column_file, file_position_end);
  if (code != 0) {
    report_io_error(code);
    return scratch_file_failed;
  }
  return status_ok;
}

// The six fixed variables, the heading record, then one variable and one record per selected
// series; the record area is freed on every exit.
std::int32_t build_descriptions(member_record* member, void* name_list, char* names, char* labels, char* area) {
  auto* library = static_cast<library_state*>(member->library);

  for (std::int32_t i = 0; i < description_fixed_variables; ++i) {
    const fixed_variable& v = fixed_variables[i];
    DLXRECORD text{};
    std::memcpy(text.VarName, v.name, std::strlen(v.name));
    std::memcpy(text.Description, v.label, std::strlen(v.label));
    define_character_variable(&text, i, member, name_list, names + v.offset,
                              labels + static_cast<std::ptrdiff_t>(i) * description_label_slot, v.offset);
  }

  // Heading: each field holds its variable's name.
  fill_bytes(' ', area, description_record_length);
  for (const fixed_variable& v : fixed_variables)
    copy_padded(v.name, static_cast<std::int32_t>(std::strlen(v.name)), area + v.offset, v.length);
  std::int32_t result = append_record(member, area, description_record_length);
  if (result != status_ok) return result;

  DLXRECORD record{};
  result = find_first_series(&record, library);
  if (result != status_ok) return result;

  // Series k has variable 6 + k and record k of the area; there is room for as many series as
  // the member open counted, and no more are defined.
  const std::int32_t room = min_int(member->nvars - description_fixed_variables, member->nobs - 1);
  std::int32_t k = 1;
  for (std::int32_t dlx = dlx_ok; dlx == dlx_ok && k <= room;
       dlx = next_selected_series(library->database_ref, &record, library)) {
    define_character_variable(
        &record, description_fixed_variables + k - 1, member, name_list,
        names + description_series_names_start + static_cast<std::ptrdiff_t>(k - 1) * description_name_slot,
        labels + description_series_labels_start + static_cast<std::ptrdiff_t>(k - 1) * description_label_slot, 0);
    result = write_description(&record, area, member, description_record_length, description_record_length * k);
    if (result != status_ok) return result;
    ++k;
  }

  // Fewer series than the member open counted: descriptors and records would be missing.
  if (k - 1 < room || room < 0) {
    issue_message(engine_message_table, message_dlx_routine_failed);
    return status_no_series;
  }
  return copy_to_observation_file(member);
}

}  // namespace

std::int32_t define_character_variable(const DLXRECORD* text, std::int32_t index, member_record* member,
                                       void* name_list, char* name_slot, char* label_slot, std::int32_t offset) {
  variable_descriptor* d = member->descriptors[index];
  // A series name fills at most its 10-byte slot (the record's name field is 12 wide).
  const std::int32_t limit = index < description_fixed_variables ? longest_name : description_name_slot;
  const std::int32_t name_length = min_int(field_length(text->VarName, dlx_name_width), limit);
  std::memcpy(name_slot, text->VarName, static_cast<std::size_t>(name_length));
  d->name = name_slot;
  d->name_length = static_cast<std::int16_t>(name_length);

  // Only the six fixed variables have a length; a series that happens to be called NAME or
  // SOURCE stays a zero-length variable like every other series.
  std::int32_t length = 0;
  if (index < description_fixed_variables) {
    for (const fixed_variable& v : fixed_variables) {
      if (blank_compare(text->VarName, name_length, v.name, static_cast<std::int64_t>(std::strlen(v.name))) == 0) {
        length = v.length;
        break;
      }
    }
  }
  d->length = length;
  d->variable_flags = character_variable_flags;
  d->series_attribute = 0;
  d->cleared = 0;

  const std::int32_t label_length =
      min_int(field_length(text->Description, dlx_description_width), description_label_slot);
  copy_padded(text->Description, label_length, label_slot, description_label_slot);
  d->label = label_slot;
  d->label_length = static_cast<std::int16_t>(label_length);

  if (d->format_name) fill_bytes(' ', d->format_name, 8);
  if (d->informat_name) fill_bytes(' ', d->informat_name, 8);

  d->number = index + 1;
  d->type = variable_type_character;
  d->offset = offset;
  name_list_entry& entry = static_cast<name_list_entry*>(name_list)[index];
  copy_padded(name_slot, min_int(name_length, 8), entry.name, 8);
  entry.type = variable_type_character;
  if (member->position_list) {
    position_list_entry& position = static_cast<position_list_entry*>(member->position_list)[index];
    position.offset = offset;
    position.length = static_cast<std::int16_t>(length);
  }
  return status_ok;
}

std::int32_t write_description(const DLXRECORD* record, char* area, member_record* member, std::int32_t field_width,
                               std::int32_t offset) {
  fill_bytes(' ', area, description_record_length);
  auto* out = reinterpret_cast<description_record*>(area + offset);
  put_field(record->VarName, dlx_name_width, out->name, sizeof out->name);
  put_field(record->Source, dlx_source_width, out->source, sizeof out->source);
  put_field(record->Geography1, dlx_geography_width, out->geography1, sizeof out->geography1);
  put_field(record->Geography2, dlx_geography_width, out->geography2, sizeof out->geography2);
  put_field(record->ShortSource, dlx_short_source_width, out->short_source, sizeof out->short_source);
  put_field(record->LongSource, dlx_long_source_width, out->long_source, sizeof out->long_source);
  // The series filter upper-cases the long source only when a long-source list is given; the
  // field is delivered in upper case either way.
  upcase_text(out->long_source, sizeof out->long_source);
  return append_record(member, area + offset, field_width);
}

std::int32_t describe_series_attributes(member_record* member, void* name_list) {
  const std::int32_t nvars = member->nvars;
  if (nvars < description_fixed_variables) return status_no_series;  // not a described member
  auto* names = static_cast<char*>(pool_allocate(
      member->pool, static_cast<std::int64_t>(nvars) * description_name_block_per_variable, pool_flags_task_zero));
  if (!names) {
    issue_message(engine_message_table, message_no_memory_for_names);
    return status_no_memory;
  }
  auto* labels = static_cast<char*>(pool_allocate(
      member->pool, static_cast<std::int64_t>(nvars) * description_label_block_per_variable, pool_flags_task_zero));
  if (!labels) {
    issue_message(engine_message_table, message_no_memory_for_labels);
    return status_no_memory;
  }
  member->record_length = description_record_length;
  // At least the heading record's room, whatever nobs says.
  const std::int64_t area_bytes = static_cast<std::int64_t>(max_int(member->nobs, 1)) * description_record_length;
  auto* area = static_cast<char*>(pool_allocate(work_pool(), area_bytes, pool_flags_task_zero));
  if (!area) {
    issue_message(engine_message_table, message_no_memory_for_column);
    return status_no_memory;
  }
  const std::int32_t result = build_descriptions(member, name_list, names, labels, area);
  pool_free(work_pool(), area, area_bytes, pool_flags_unsized);
  return result;
}

}  // namespace tsdlx
