// The numbers of the host messages the engine issues. The texts live in the host's message
// catalogue; the engine names each message by its table and number. Table 736 is the engine's
// own; tables 705 and 939 hold LIBNAME-statement messages shared with other engines.
#pragma once

#include <cstdint>

namespace tsdlx {

constexpr std::int32_t engine_message_table = 736;

// Engine start-up.
constexpr std::int32_t message_dlx_version = 3;  // the DLX API library's version text

// Library assignment and its options.
constexpr std::int32_t message_engine_is_read_only = 5;
constexpr std::int32_t message_no_database_directory = 8;
constexpr std::int32_t message_path_not_a_directory = 9;          // the path
constexpr std::int32_t message_unknown_frequency = 11;            // the value
constexpr std::int32_t message_frequency_from_first_series = 12;  // the frequency name
constexpr std::int32_t message_unknown_option = 13;               // the option name
constexpr std::int32_t message_no_memory_for_list = 14;
constexpr std::int32_t message_no_memory_for_library_state = 16;
constexpr std::int32_t message_force_without_frequency = 17;
constexpr std::int32_t message_unknown_force_value = 18;  // the value
constexpr std::int32_t message_no_memory_for_option_value = 19;
constexpr std::int32_t message_not_a_numeric_option = 24;           // the option name
constexpr std::int32_t message_character_option_given_number = 25;  // the option name
constexpr std::int32_t message_date_option_given_text = 26;         // the option name
constexpr std::int32_t message_start_after_end = 31;                // START and END
constexpr std::int32_t message_empty_list_item = 35;                // the list
constexpr std::int32_t message_relaxed_aggregation = 125;           // with the value when it is not recognised
constexpr std::int32_t message_aggregation_not_taken = 127;
constexpr std::int32_t message_outselect_off = 129;       // with the value when it is not recognised
constexpr std::int32_t message_outselect_on = 155;        // the option name
constexpr std::int32_t message_empty_option_value = 160;  // the option name

// Opening and building a member.
constexpr std::int32_t message_database_not_opened = 40;     // the database
constexpr std::int32_t message_dlx_routine_failed = 41;      // with the database, or none
constexpr std::int32_t message_database_has_no_series = 42;  // the database
constexpr std::int32_t message_no_series_selected = 43;      // the database
constexpr std::int32_t message_no_memory_for_open = 50;
constexpr std::int32_t message_no_memory_for_column = 80;
constexpr std::int32_t message_no_memory_for_names = 120;
constexpr std::int32_t message_no_memory_for_labels = 121;
constexpr std::int32_t message_series_too_long = 130;        // the number of periods
constexpr std::int32_t message_bad_observation_count = 131;  // the count
constexpr std::int32_t message_bad_period_number = 140;      // the period number and its layout
constexpr std::int32_t message_database_damaged = 422;       // the database

// Reading observations.
constexpr std::int32_t message_no_memory_for_read = 81;
constexpr std::int32_t message_unknown_position_request = 100;

// The member's range of periods.
constexpr std::int32_t message_start_after_data = 400;  // the data's first and last periods
constexpr std::int32_t message_period_count_failed = 401;
constexpr std::int32_t message_empty_range = 402;
constexpr std::int32_t message_bad_range_date = 404;
constexpr std::int32_t message_frequency_changed = 405;  // the low frequency, the old, the new
constexpr std::int32_t message_no_period_in_range = 406;
constexpr std::int32_t message_member_start_moved = 410;  // START and the first period
constexpr std::int32_t message_member_end_moved = 420;    // END and the last period

// The series filter's selection lists.
constexpr std::int32_t message_list_item_cut = 430;  // the cut item
constexpr std::int32_t message_list_items_were_cut = 440;
constexpr std::int32_t message_selection_may_differ = 450;

// LIBNAME-statement messages issued by the shell.
constexpr std::int32_t libname_message_table = 705;
constexpr std::int32_t libname_message_reserved_libref = 5;
constexpr std::int32_t libname_message_missing_equals = 7;  // the option name
constexpr std::int32_t libname_value_message_table = 939;
constexpr std::int32_t libname_value_message_too_long = 8;  // the option name

}  // namespace tsdlx
