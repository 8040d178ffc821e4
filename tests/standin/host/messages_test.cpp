// The catalogue, the typed message arguments, the formatter and the log.
#include <gtest/gtest.h>

#include "host/services.h"
#include "standin/host/catalogue.h"
#include "standin/host/host_standin.h"

namespace {

// Every test gets a fresh host, so message, log and fault counts start from nothing, and SetUp
// points the module at it before any wrapper is called.
class messages : public ::testing::Test {
 protected:
  void SetUp() override { tsdlx::g_module.host = host.context(); }
  standin::host host;
};

TEST_F(messages, catalogue_holds_every_message_the_engine_issues) {
  const int engine_messages[] = {3,   5,   8,   9,   11,  12,  13,  14,  16,  17,  18,  19,  24,  25,  26,  31,
                                 35,  40,  41,  42,  43,  50,  80,  81,  100, 120, 121, 125, 127, 129, 130, 131,
                                 140, 155, 160, 400, 401, 402, 404, 405, 406, 410, 420, 422, 430, 440, 450};
  // The number is streamed into the failure text, because one loop checks the whole list and a
  // bare null would not tell which message is absent.
  for (int number : engine_messages) EXPECT_NE(standin::find_message(736, number, -1), nullptr) << number;
  EXPECT_NE(standin::find_message(705, 5, 0), nullptr);
  EXPECT_NE(standin::find_message(705, 7, 1), nullptr);
  EXPECT_NE(standin::find_message(939, 8, 1), nullptr);
}

TEST_F(messages, arguments_fill_the_text_and_severity_prefixes_the_line) {
  tsdlx::issue_message(736, 31, tsdlx::arg_int(20000101), tsdlx::arg_int(19990101));
  // Only the first 7 of the 11 characters belong to the argument, which leaves C:\data and cuts
  // off \xyz.
  tsdlx::issue_message(736, 9, tsdlx::arg_text("C:\\data\\xyz", 7));
  tsdlx::issue_message(736, 125);
  // The checks below index the list, so the test has to stop here if a message was not recorded.
  ASSERT_EQ(host.messages().size(), 3u);
  EXPECT_EQ(host.messages()[0].text,
            "WARNING: START=20000101 is later than END=19990101: the two dates are exchanged.");
  EXPECT_EQ(host.messages()[0].args, (std::vector<std::string>{"20000101", "19990101"}));
  EXPECT_EQ(host.messages()[1].args[0], "C:\\data");  // a text argument carries its own length
  EXPECT_EQ(host.messages()[2].level, standin::severity::note);
  EXPECT_EQ(host.message_numbers(736), (std::vector<int>{31, 9, 125}));
  EXPECT_TRUE(host.log_contains("NOTE: AGGMODE= was not given"));
  EXPECT_TRUE(host.faults().empty());
}

TEST_F(messages, an_unknown_number_is_logged_not_dropped) {
  // The argument is still shown for an unknown number: the 5 appears in brackets at the end of the
  // logged line.
  tsdlx::issue_message(736, 9999, tsdlx::arg_int(5));
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_FALSE(host.messages()[0].known);
  EXPECT_TRUE(host.log_contains("Message 9999 of table 736 is not in the catalogue. [5]"));
}

TEST_F(messages, wrong_kind_or_count_is_a_fault_not_a_misread) {
  tsdlx::issue_message(736, 9, tsdlx::arg_int(5));   // wants a text
  tsdlx::issue_message(736, 31, tsdlx::arg_int(1));  // wants two integers
  EXPECT_EQ(host.faults().size(), 2u);
  // Both messages are still recorded, with <?> standing where an argument was of the wrong kind or
  // absent.
  EXPECT_NE(host.messages()[0].text.find("<?>"), std::string::npos);
  EXPECT_NE(host.messages()[1].text.find("<?>"), std::string::npos);
}

TEST_F(messages, format_text_handles_the_directives_and_truncates_safely) {
  char buffer[512];
  const char list[] = "ENGPNT ENGRED ";
  // The %1z directive yields the "ERROR: " prefix and takes no argument, so the one text goes to
  // %*s. Its length of 14 includes the trailing blank but not the NUL, which is why a blank stands
  // before the full stop in the result.
  const int n = tsdlx::format_text(buffer, sizeof buffer,
                                   "%1zThe following engine routines are missing from the user-written engine: %*s. "
                                   "Execution cannot proceed.",
                                   tsdlx::arg_text(list, 14));
  EXPECT_STREQ(buffer,
               "ERROR: The following engine routines are missing from the user-written engine: ENGPNT ENGRED . "
               "Execution cannot proceed.");
  EXPECT_EQ(n, static_cast<int>(std::strlen(buffer)));

  char small[8];
  // The whole text, 42%abcdef, has 9 characters. A buffer of 8 keeps 7 and the NUL, and the answer
  // is the 7 characters stored, not the length that was wanted.
  EXPECT_EQ(tsdlx::format_text(small, sizeof small, "%i%%abcdef", tsdlx::arg_int(42)), 7);
  EXPECT_STREQ(small, "42%abcd");
  EXPECT_TRUE(host.faults().empty());
}

TEST_F(messages, log_keeps_kind_one_texts_and_kind_two_reports) {
  const char text[] = "Engine did not provide proper error message.";
  static_assert(sizeof text == 45);
  // The length counts the terminating NUL, 44 characters and one more, yet the line kept in the
  // log must equal the text without it.
  tsdlx::write_log_message(1, text, 45);
  // These lengths count the NUL as well: 6 + 1 for ENGNOT and 8 + 1 for TSDLXENG.
  tsdlx::write_log_message(2, "ENGNOT", 7, "TSDLXENG", 9);
  ASSERT_EQ(host.log_lines().size(), 2u);
  EXPECT_EQ(host.log_lines()[0], text);
  EXPECT_NE(host.log_lines()[1].find("ENGNOT"), std::string::npos);
  EXPECT_NE(host.log_lines()[1].find("TSDLXENG"), std::string::npos);
  // A kind other than 1 and 2 is recorded as a fault.
  tsdlx::write_log_message(7, text, 45);
  EXPECT_EQ(host.faults().size(), 1u);
}

TEST_F(messages, a_service_the_host_lacks_fails_loudly) {
  // The call gets a status back instead of jumping through an empty entry; the service's name goes
  // to the log and a fault is recorded.
  EXPECT_EQ(tsdlx::host_group<tsdlx::group_text>().sort_records(nullptr, 0, 0, nullptr), tsdlx::status_service_missing);
  EXPECT_TRUE(host.log_contains("sort_records is not provided"));
  EXPECT_EQ(host.faults().size(), 1u);
}

TEST_F(messages, calls_set_the_in_use_mark_of_their_group) {
  EXPECT_EQ(host.context()->in_use_marks[tsdlx::group_text], 0);
  EXPECT_EQ(tsdlx::compare_text("DAT", "DAT", 3), 0);
  EXPECT_NE(tsdlx::compare_text("DAT", "TXT", 3), 0);
  // Two calls leave the value at 1, so this is a mark and not a count of calls.
  EXPECT_EQ(host.context()->in_use_marks[tsdlx::group_text], 1);
  char word[] = "keep Gdp";
  // The text is changed in place, and the length of 8 leaves out the NUL.
  tsdlx::upcase_text(word, 8);
  EXPECT_STREQ(word, "KEEP GDP");
  EXPECT_EQ(host.context()->in_use_marks[tsdlx::group_core], 1);
}

}  // namespace
