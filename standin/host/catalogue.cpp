/*
 * Holds a fixed table of message texts and answers look-ups in it by table number, message number
 * and count of arguments. A caller that has a message to issue asks find_message for the entry,
 * fills the placeholders of its text in order, and takes the word that opens the line from
 * severity_prefix. The table is constant and built into the program, so nothing has to be set up
 * first, nothing is freed, and the pointers and spans handed out stay valid for the whole run.
 */
#include "standin/host/catalogue.h"

namespace standin {
namespace {

// Short aliases for the severity column of the table below. They are constants, so the table can
// be a compile-time constant too.
constexpr severity N = severity::note;
constexpr severity W = severity::warning;
constexpr severity E = severity::error;

// Each row is table, number, argument count, severity and text, and the argument count must equal
// the number of placeholders in the text. A number may have several rows that differ in argument
// count: 736/400 has one with two arguments and one with four. Their severities may differ as
// well: 736/125 is a warning with one argument and a note with none. Row order matters among rows
// of one number, because the first of them is the fallback of find_message.
constexpr catalogue_entry entries[] = {
    // Engine start-up.
    {736, 3, 1, N, "The DLX API library reports version %s."},
    // Library assignment and options.
    {736, 5, 0, E, "The TSDLXENG engine is read-only: a member cannot be opened for output or update."},
    {736, 8, 0, E, "No physical path was given for the library, or the library has no directory."},
    {736, 9, 1, E, "The library path %s is not a directory."},
    {736, 11, 1, E, "The frequency %s is not recognised. Use ANNUAL, QTR, MONTH, WEEK, WEEK.1 to WEEK.7 or DAY."},
    {736, 12, 1, N, "No FREQ= option was given: the frequency %s of the first selected series is used."},
    {736, 13, 1, E, "The LIBNAME option %s is not recognised."},
    {736, 14, 0, E, "Memory could not be obtained for a copy of a selection list."},
    {736, 16, 0, E, "Memory could not be obtained for the library state."},
    {736, 17, 0, W, "FORCE=FREQ was given without a FREQ= option and is ignored."},
    {736, 18, 1, W, "The FORCE= value %s is not recognised: only FREQ, FREQUENCY, INT or INTERVAL are accepted."},
    {736, 19, 0, E, "Memory could not be obtained for a copy of an option value."},
    {736, 24, 1, E, "The option %s is not recognised as an option with a numeric value."},
    {736, 25, 1, E, "The option %s takes a character value, not a number."},
    {736, 26, 1, E, "The option %s takes a date written as the number YYYYMMDD, not a character value."},
    {736, 31, 2, W, "START=%i is later than END=%i: the two dates are exchanged."},
    {736, 35, 1, E, "The list %s has an empty item between two commas."},
    // Member open.
    {736, 40, 1, E, "The DLX database %s could not be opened or read."},
    {736, 41, 0, E, "A DLX API or file routine failed while the member was being built."},
    {736, 41, 1, E, "A DLX API routine failed on the DLX database %s."},
    {736, 42, 1, E, "The DLX database %s has no series that could be found."},
    {736, 43, 1, E, "The DLX database %s has no series that pass the selection."},
    {736, 50, 0, E, "Memory could not be obtained while the member was being opened."},
    {736, 80, 0, E, "Memory could not be obtained for the column buffer of the member."},
    {736, 81, 0, E, "Memory could not be obtained while an observation was being read."},
    {736, 100, 0, E, "The position request is not recognised."},
    {736, 120, 0, E, "Memory could not be obtained for the variable names of the member."},
    {736, 121, 0, E, "Memory could not be obtained for the variable labels of the member."},
    {736, 125, 1, W, "The AGGMODE= value %s is not recognised: RELAXED aggregation stays in force."},
    {736, 125, 0, N, "AGGMODE= was not given: RELAXED aggregation is used."},
    {736, 127, 0, W, "The DLX API did not take the requested aggregation mode."},
    {736, 129, 1, W, "The OUTSELECT= value %s is not recognised: OUTSELECT=OFF stays in force."},
    {736, 129, 0, N, "OUTSELECT= was not given: members hold the series data (OUTSELECT=OFF)."},
    {736, 130, 1, E, "A series spans %i periods, more than the 21000 the observation buffer holds."},
    {736, 131, 1, E, "The number of observations %i is not valid."},
    {736, 140, 2, E, "The period number %i is not a valid %s period."},
    {736, 155, 1, N,
     "The %s option was given: with the value ON, members describe their series instead of holding their data."},
    {736, 160, 1, W, "The option %s has an empty value."},
    // Member range.
    {736, 400, 2, E, "START= lies after the data, which run from period %i to period %i."},
    {736, 400, 4, E, "START= lies after the data, which run from period %i to period %i (%s to %s)."},
    {736, 401, 0, E, "The number of periods of the member could not be computed."},
    {736, 402, 0, E, "The requested range holds no observations."},
    {736, 404, 0, E, "START= or END= does not give a valid date."},
    {736, 404, 1, E, "START= or END= does not give a valid date: %s is not a calendar date."},
    {736, 405, 3, W, "Series of frequency %s start earliest: the frequency %s is changed to %s."},
    {736, 406, 0, E, "No period of the member could be found for the requested range."},
    {736, 410, 2, N, "START=%i lies before the data or is not in effect: the member starts at period %i."},
    {736, 410, 3, N, "START=%i lies before the data or is not in effect: the member starts at period %i (%s)."},
    {736, 420, 2, N, "END=%i lies outside the data or is not in effect: the member ends at period %i."},
    {736, 420, 3, N, "END=%i lies outside the data or is not in effect: the member ends at period %i (%s)."},
    {736, 422, 1, E, "The DLX database %s is damaged."},
    // Series filter.
    {736, 430, 1, W, "The selection list item %s is longer than 32 characters and was cut to 32."},
    {736, 440, 0, N, "Selection list items longer than 32 characters were cut to 32 characters."},
    {736, 450, 0, W, "Because list items were cut, the selection may differ from the one intended."},
    // Shared LIBNAME messages.
    {705, 5, 0, E, "Librefs that begin with '#' are reserved: the library cannot be assigned."},
    {705, 7, 1, E, "The LIBNAME option %s must be followed by '=' and a value."},
    {939, 8, 1, E, "The value of the LIBNAME option %s is longer than 256 characters."},
};

}  // namespace

// The span refers to the static table itself, with no copy made, so it can be kept for as long as
// the program runs.
std::span<const catalogue_entry> message_catalogue() { return entries; }

// Scans the table from the top and returns at once on a row that matches in all three keys. Asking
// for 736/400 with four arguments passes the two-argument row and returns the next one; asking
// with three finds no exact row and gets the two-argument row. The result is null when no row has
// that table and number.
const catalogue_entry* find_message(int table, int number, int argument_count) {
  const catalogue_entry* any = nullptr;
  for (const auto& entry : entries) {
    if (entry.table != table || entry.number != number) continue;
    if (entry.argument_count == argument_count) return &entry;
    // Set once, so the fallback stays the first row of that number. Its placeholders then differ
    // in number from the caller's arguments, which whoever fills the text must allow for.
    if (!any) any = &entry;
  }
  return any;
}

// The prefix ends in a blank, so the text can follow directly. The client session tells the
// severity of uncatalogued log lines by these same warning and error words, so the two places must
// change together.
const char* severity_prefix(severity level) {
  switch (level) {
    case severity::note: return "NOTE: ";
    case severity::warning: return "WARNING: ";
    case severity::error: return "ERROR: ";
  }
  // Reached when the level matches none of the cases. The empty string, unlike null, can still be
  // put in front of a text.
  return "";
}

}  // namespace standin
