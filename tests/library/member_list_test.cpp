// The member listing (ENGOPN modes 1 and 2) and ENGCLS.
#include "tests/library/member_open_fixture.h"

namespace member_open_tests {
namespace {

using tsdlx::ENGCLS;
using tsdlx::ENGOPN;

// One monthly series of 12 periods. The tests read 12 back as nobs, while databases that must be
// told apart from it hold 5 or 3 periods.
const std::vector<series_spec> monthly_year = {{"GDP", 40, month(1990, 1), 12}};

class member_list_test : public member_open_test {};

// Four databases that differ in one respect each: b lacks its index file, c and d have one but
// carry another extension. The listing must keep a alone.
TEST_F(member_list_test, lists_only_databases_with_an_index) {
  write_database(directory.path(), "a", monthly_year);
  write_database(directory.path(), "b", monthly_year, /*with_index=*/false);
  write_database(directory.path(), "c", monthly_year, true, ".TXT");
  write_database(directory.path(), "d", monthly_year, true, ".DATA");  // an extension that only begins with DAT
  assign();
  tsdlx::member_record* m = new_member();

  // Starting a listing also opens its first member, so the name and nobs checked below are already
  // filled without a call for the next one.
  EXPECT_EQ(ENGOPN(m, tsdlx::open_listing, nullptr, nullptr), 0);
  EXPECT_EQ(list_names(), std::vector<std::string>{"a"});
  // The explicit count of 9 takes in the terminator: "A", seven blanks up to eight characters,
  // then the NUL. The length field counts the name without its padding, hence 1.
  EXPECT_EQ(std::string(m->name_storage, 9), std::string("A       \0", 9));
  EXPECT_EQ(m->member_name_length, 1);
  EXPECT_EQ(m->nobs, 12);
  EXPECT_EQ(ENGOPN(m, tsdlx::open_next, nullptr, nullptr), tsdlx::status_no_more);
  // Asking again past the end must give the same answer, not start over or step beyond the last
  // node.
  EXPECT_EQ(ENGOPN(m, tsdlx::open_next, nullptr, nullptr), tsdlx::status_no_more);
}

TEST_F(member_list_test, long_names_are_cut_to_eight_upper_case_characters) {
  write_database(directory.path(), "LongDatabaseName", monthly_year);
  // Five periods instead of 12, so nobs shows which of the two files a step of the listing really
  // opened.
  write_database(directory.path(), "mixedCase", {{"X", 10, 90, 5}});
  assign();
  tsdlx::member_record* m = new_member();

  ASSERT_EQ(ENGOPN(m, tsdlx::open_listing, nullptr, nullptr), 0);
  // The list keeps the names as listed; the member name is cut and upper-cased.
  EXPECT_EQ(list_names(), (std::vector<std::string>{"LongDatabaseName", "mixedCase"}));
  // A name of eight characters leaves no blank for padding; the NUL still has to follow in the
  // ninth place.
  EXPECT_EQ(std::string(m->name_storage, 9), std::string("LONGDATA\0", 9));
  EXPECT_EQ(m->member_name_length, 8);
  // A listed member opens by its file name, which the cut member name would not find.
  EXPECT_EQ(m->nobs, 12);
  // A listing holds back the messages of its member opens: the host's own open of the
  // member reports them.
  EXPECT_TRUE(messages().empty());
  ASSERT_EQ(ENGOPN(m, tsdlx::open_next, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(m->name_storage, 9), std::string("MIXEDCAS\0", 9));
  EXPECT_EQ(m->member_name_length, 8);
  EXPECT_EQ(m->nobs, 5);
  EXPECT_EQ(ENGOPN(m, tsdlx::open_next, nullptr, nullptr), tsdlx::status_no_more);
}

TEST_F(member_list_test, walks_every_member_then_answers_no_more) {
  // Written out of order, so the expected A, B, C shows that the listing sorts the names rather
  // than taking them as they were created.
  for (const char* name : {"b", "a", "c"}) write_database(directory.path(), name, monthly_year);
  assign();
  tsdlx::member_record* m = new_member();

  std::vector<std::string> opened;
  // The usual shape of a listing: the first call opens the first member, later calls step on, and
  // a nonzero status ends the loop. The status is checked afterwards because an error would end it
  // too.
  std::int32_t code = ENGOPN(m, tsdlx::open_listing, nullptr, nullptr);
  while (code == 0) {
    opened.push_back(member_name(m));
    EXPECT_EQ(m->nobs, 12);
    code = ENGOPN(m, tsdlx::open_next, nullptr, nullptr);
  }
  EXPECT_EQ(code, tsdlx::status_no_more);
  EXPECT_EQ(opened, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(host.faults().empty());
}

// A record that already carries a name gets that member from the listing call, although "a" sorts
// first. Its 3 periods, against 12 in the others, prove which database was opened; the list itself
// still holds all three.
TEST_F(member_list_test, a_named_record_lists_and_opens_its_own_member) {
  for (const char* name : {"a", "b"}) write_database(directory.path(), name, monthly_year);
  database("named", {{"S", 10, 90, 3}});
  assign();
  tsdlx::member_record* m = new_member("NAMED");

  ASSERT_EQ(ENGOPN(m, tsdlx::open_listing, nullptr, nullptr), 0);
  EXPECT_EQ(member_name(m), "NAMED");
  EXPECT_EQ(m->nobs, 3);
  EXPECT_EQ(list_names(), (std::vector<std::string>{"a", "b", "named"}));
}

// Finding no member is an ordinary end of the listing, with no message, unlike the missing
// directory tested further down.
TEST_F(member_list_test, an_empty_library_lists_nothing) {
  assign();
  tsdlx::member_record* m = new_member();
  EXPECT_EQ(ENGOPN(m, tsdlx::open_listing, nullptr, nullptr), tsdlx::status_no_more);
  EXPECT_TRUE(list_names().empty());
  EXPECT_TRUE(messages().empty());
}

// The database is there to be found, so the answer shows that a step without a list does not start
// a walk by itself.
TEST_F(member_list_test, next_without_a_listing_answers_no_more) {
  database("a", monthly_year);
  assign();
  tsdlx::member_record* m = new_member();
  EXPECT_EQ(ENGOPN(m, tsdlx::open_next, nullptr, nullptr), tsdlx::status_no_more);
}

TEST_F(member_list_test, a_second_listing_starts_a_fresh_list) {
  for (const char* name : {"a", "b"}) write_database(directory.path(), name, monthly_year);
  assign();
  tsdlx::member_record* first = new_member();
  ASSERT_EQ(ENGOPN(first, tsdlx::open_listing, nullptr, nullptr), 0);
  ASSERT_EQ(ENGOPN(first, tsdlx::open_next, nullptr, nullptr), 0);
  // The listing is abandoned without the close that forgets the list.
  write_database(directory.path(), "c", monthly_year);

  // The new listing must drop the two nodes left by the first and walk again, or c would be
  // missing.
  tsdlx::member_record* second = new_member();
  std::vector<std::string> opened;
  for (std::int32_t code = ENGOPN(second, tsdlx::open_listing, nullptr, nullptr); code == 0;
       code = ENGOPN(second, tsdlx::open_next, nullptr, nullptr))
    opened.push_back(member_name(second));
  EXPECT_EQ(opened, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(list_names(), (std::vector<std::string>{"a", "b", "c"}));
  // 1 + 2 * 3 + 1 = 8 blocks. Had the abandoned list not been freed, its two nodes and two names
  // would make it 12.
  EXPECT_EQ(host.engine_pool()->live_count(), 1u + 2u * 3u + 1u)
      << "the library state, three nodes with names and the one member file index";
}

TEST_F(member_list_test, the_index_path_fits_a_directory_without_a_separator) {
  database("a", monthly_year);
  assign();
  database_directory = directory.path().string();  // as a caller might hand it: no trailing separator
  tsdlx::member_record* m = new_member();
  EXPECT_EQ(ENGOPN(m, tsdlx::open_listing, nullptr, nullptr), 0);
  EXPECT_EQ(m->nobs, 12);
  EXPECT_EQ(list_names(), std::vector<std::string>{"a"});
  // The streamed text is evaluated only when the expectation fails, so front() is not reached on
  // an empty fault list.
  EXPECT_TRUE(host.faults().empty()) << host.faults().front();  // the path block's guards are intact
}

TEST_F(member_list_test, no_directory_is_refused) {
  assign();
  // The cast gives both entries the type const char*; a bare nullptr beside a string literal would
  // leave the loop's list without a common type.
  for (const char* directory_text : {static_cast<const char*>(nullptr), ""}) {
    host.clear_messages();
    tsdlx::member_record* m = new_member();
    m->database_directory = directory_text;
    EXPECT_EQ(ENGOPN(m, tsdlx::open_listing, nullptr, nullptr), tsdlx::status_unusable_path);
    // Checked before the open by name below, so the single message is the listing's own.
    EXPECT_EQ(messages(), std::vector<std::string>{"8"});
    EXPECT_EQ(ENGOPN(m, tsdlx::open_named, nullptr, nullptr), tsdlx::status_unusable_path);
  }
}

// ---- ENGCLS ----------------------------------------------------------------------------------

// The scratch files that file_close was handed, by the recording replacement below.
std::vector<std::pair<void*, std::int32_t>> closed_files;
// Stands in for the host's file_close. It never looks behind the pointer, which lets the tests
// pass addresses of plain ints as files. A plain function pointer can't carry captures, so the
// record is a global that outlives a test and has to be cleared before use.
std::int32_t record_file_close(void* file, std::int32_t mode) {
  closed_files.emplace_back(file, mode);
  return 0;
}

// Tells whether a database is open by asking for a series after a blank name. Any answer but
// dlx_no_database counts as open, including one that reports no series.
bool database_open() {
  DLXRECORD record{};
  std::memset(record.VarName, ' ', 10);
  return DLXGetNextVar(nullptr, &record, &record) != dlx_no_database;
}

TEST_F(member_list_test, close_modes) {
  database("a", monthly_year);
  host.tables().library.file_close = record_file_close;
  struct case_row {
    std::int32_t w;
    std::int32_t close_mode;
    bool database_closed;
    bool files_closed;
    bool list_forgotten;
  };
  // Forgetting the list takes both values, 15 and 5: the rows 55/5 and 15/4 change one of them and
  // keep the list, while still closing the database and the files.
  const case_row cases[] = {
      {0, 0, true, true, false},    // member close
      {15, 5, true, true, true},    // end of a listing
      {55, 5, true, true, false},   // listing member closed, list kept
      {15, 4, true, true, false},   // a member closed while a listing is under way
      {0, 1, false, false, false},  // any other mode does nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("w " + std::to_string(c.w) + " mode " + std::to_string(c.close_mode));
    assign();
    tsdlx::member_record* m = new_member();
    ASSERT_EQ(ENGOPN(m, tsdlx::open_listing, nullptr, nullptr), 0);
    int column = 0, observations = 0;
    m->state->column_file = &column;
    m->state->observation_file = &observations;
    // Set by hand so that a reset to 0 is visible; the row whose close does nothing must leave the
    // 40.
    state->adopted_frequency = 40;
    closed_files.clear();

    EXPECT_EQ(ENGCLS(m, c.w, c.close_mode, nullptr), 0);
    EXPECT_EQ(database_open(), !c.database_closed);
    EXPECT_EQ(state->adopted_frequency, c.database_closed ? 0 : 40);
    if (c.files_closed) {
      // Both files go to the host with mode 512, the column file first; the comparison is
      // sensitive to that order.
      EXPECT_EQ(closed_files, (std::vector<std::pair<void*, std::int32_t>>{{&column, 512}, {&observations, 512}}));
      // Closing again hands the host no file twice.
      closed_files.clear();
      EXPECT_EQ(ENGCLS(m, c.w, c.close_mode, nullptr), 0);
      EXPECT_TRUE(closed_files.empty());
    } else {
      EXPECT_TRUE(closed_files.empty());
    }
    EXPECT_EQ(state->member_list == nullptr, c.list_forgotten);
    // The library has one member and it is already open, so a cursor that is kept rests on the
    // opened member, not on the one after it.
    EXPECT_EQ(state->member_cursor == nullptr, c.list_forgotten);
    // The 0/1 row leaves its database open, which would otherwise carry over into what follows.
    DLXCloseDatabase();
  }
}

TEST_F(member_list_test, close_without_scratch_files_or_state) {
  database("a", monthly_year);
  host.tables().library.file_close = record_file_close;
  assign();
  closed_files.clear();
  tsdlx::member_record* m = new_member("A");
  EXPECT_EQ(ENGCLS(m, 0, 0, nullptr), 0);  // never opened: no member state
  ASSERT_EQ(ENGOPN(m, tsdlx::open_named, nullptr, nullptr), 0);
  EXPECT_EQ(ENGCLS(m, 0, 0, nullptr), 0);  // opened, no scratch files made
  EXPECT_TRUE(closed_files.empty());
}

TEST_F(member_list_test, end_of_listing_with_other_w_keeps_the_list_for_the_next_member) {
  for (const char* name : {"a", "b"}) write_database(directory.path(), name, monthly_year);
  assign();
  tsdlx::member_record* m = new_member();
  ASSERT_EQ(ENGOPN(m, tsdlx::open_listing, nullptr, nullptr), 0);
  // Closes the member but keeps list and cursor, so the next step goes on to B instead of ending
  // or returning to A.
  EXPECT_EQ(ENGCLS(m, 55, 5, nullptr), 0);
  EXPECT_FALSE(database_open());
  ASSERT_EQ(ENGOPN(m, tsdlx::open_next, nullptr, nullptr), 0);
  EXPECT_EQ(member_name(m), "B");
  EXPECT_EQ(ENGCLS(m, 15, 5, nullptr), 0);
  EXPECT_EQ(state->member_list, nullptr);
  // Before this close there were 1 + 2 * 2 + 1 = 6 blocks; the four of the list are gone.
  EXPECT_EQ(host.engine_pool()->live_count(), 2u)
      << "the list's nodes and names are freed; the library state and its member file index stay";
  EXPECT_EQ(ENGOPN(m, tsdlx::open_next, nullptr, nullptr), tsdlx::status_no_more);
}

TEST_F(member_list_test, deassign_frees_a_list_still_held) {
  for (const char* name : {"a", "b"}) write_database(directory.path(), name, monthly_year);
  assign();
  tsdlx::member_record* m = new_member();
  ASSERT_EQ(ENGOPN(m, tsdlx::open_listing, nullptr, nullptr), 0);
  EXPECT_EQ(host.engine_pool()->live_count(), 6u) << "the state, two nodes with names, the member file index";
  // No ENGCLS comes first, so releasing the library has to free the list's four blocks along with
  // the state and the index.
  release_library();
  EXPECT_EQ(host.engine_pool()->live_count(), 0u);
}

}  // namespace
}  // namespace member_open_tests
