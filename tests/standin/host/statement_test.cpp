// The host's tokenizer of LIBNAME option text and the statement services over it.
#include <gtest/gtest.h>

#include "host/services.h"
#include "module/image.h"
#include "standin/host/host_standin.h"
#include "standin/host/statement.h"

namespace {

// One input and the tokens it must give, in order; an empty list means that the text yields no
// tokens.
struct token_case {
  const char* text;
  // In the cases below kind 1 is a name, 2 a comma, 3 a quoted text, 4 a whole number, 5 a number
  // with a point or exponent, and 22 the equals sign. Quoted texts keep their quotes and doubled
  // quotes here.
  std::vector<std::pair<int, std::string>> tokens;  // kind and own text
};

class tokenizer : public ::testing::TestWithParam<token_case> {};

TEST_P(tokenizer, splits_option_text_as_written) {
  standin::statement st(GetParam().text);
  ASSERT_TRUE(st.ok()) << st.error();
  const auto& want = GetParam().tokens;
  // The loop indexes both lists by the same i, so a different size has to end the test first.
  ASSERT_EQ(st.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(st.token(i).kind, want[i].first) << i;
    EXPECT_EQ(st.token_string(i), want[i].second) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, tokenizer,
    ::testing::Values(
        token_case{"FREQ=QTR KEEP='GDP*'", {{1, "FREQ"}, {22, "="}, {1, "QTR"}, {1, "KEEP"}, {22, "="}, {3, "'GDP*'"}}},
        token_case{"A=1 B='x y'", {{1, "A"}, {22, "="}, {4, "1"}, {1, "B"}, {22, "="}, {3, "'x y'"}}},
        token_case{"  START = 20000101  ", {{1, "START"}, {22, "="}, {4, "20000101"}}},
        token_case{
            "X=-2.5e3 Y=.5 Z=1.",
            {{1, "X"}, {22, "="}, {5, "-2.5e3"}, {1, "Y"}, {22, "="}, {5, ".5"}, {1, "Z"}, {22, "="}, {5, "1."}}},
        token_case{"K=\"a,b c\"", {{1, "K"}, {22, "="}, {3, "\"a,b c\""}}},
        token_case{"K='it''s'", {{1, "K"}, {22, "="}, {3, "'it''s'"}}},
        token_case{"KEEP=GDP,CPI", {{1, "KEEP"}, {22, "="}, {1, "GDP"}, {2, ","}, {1, "CPI"}}},
        token_case{"A=1; B=2", {{1, "A"}, {22, "="}, {4, "1"}}}, token_case{"", {}},
        token_case{"FREQ QTR", {{1, "FREQ"}, {1, "QTR"}}}, token_case{"N=12X", {{1, "N"}, {22, "="}, {1, "12X"}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(tokenizer_errors, an_unclosed_quote_is_an_error) {
  standin::statement st("KEEP='GDP");
  EXPECT_FALSE(st.ok());
  // Nothing is kept of a text that fails: KEEP and the equals sign before the open quote are
  // dropped too.
  EXPECT_EQ(st.size(), 0u);
}

TEST(statement_services, walk_tokens_and_deliver_values) {
  standin::host h;
  // The module's entry point is given the host's context here, where the other tests set
  // g_module.host themselves. It has to come before the first statement service.
  mcn_main(h.context(), nullptr);
  // Each option is three tokens, name, equals sign and value, which is why the statement is moved
  // on by 3 after each one.
  standin::statement st("K='it''s, here' N=42 R=2.5");
  tsdlx::statement_token* t = tsdlx::first_token(&st);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, tsdlx::token_kind_name);
  ASSERT_NE(tsdlx::next_token(&st), nullptr);
  tsdlx::statement_token* value = tsdlx::next_token(&st);
  ASSERT_NE(value, nullptr);
  char buffer[64];
  // The delivered value loses its outer quotes and the doubled quote becomes one, so 13 characters
  // as written give 10. The string is built from the returned length, not from a terminator.
  const std::int32_t n = tsdlx::token_text(value, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "it's, here");

  st.advance(3);
  EXPECT_EQ(std::string(tsdlx::first_token(&st)->text, 1), "N");  // first_token restarts at the option
  tsdlx::next_token(&st);
  double number = 0;
  // A whole number, token kind 4 in the cases above, is delivered as a double just like 2.5 below.
  EXPECT_EQ(tsdlx::token_value(tsdlx::next_token(&st), &number), 0);
  EXPECT_EQ(number, 42.0);
  st.advance(3);
  tsdlx::first_token(&st);
  tsdlx::next_token(&st);
  EXPECT_EQ(tsdlx::token_value(tsdlx::next_token(&st), &number), 0);
  EXPECT_EQ(number, 2.5);
  // Walking past the last token gives null, although the statement itself still stands at the
  // option R until it is advanced.
  EXPECT_EQ(tsdlx::next_token(&st), nullptr);
  st.advance(3);
  EXPECT_TRUE(st.at_end());
  EXPECT_EQ(tsdlx::first_token(&st), nullptr);
  EXPECT_TRUE(h.faults().empty());
}

TEST(statement_services, token_text_answers_the_whole_length_of_a_long_value) {
  standin::host h;
  mcn_main(h.context(), nullptr);
  const std::string long_value(600, 'x');
  standin::statement st("K='" + long_value + "'");
  tsdlx::first_token(&st);
  tsdlx::next_token(&st);
  char buffer[512];
  // The answer is 600 although the buffer holds 512, so a caller must compare it with the buffer
  // size before using it as the count of characters stored.
  EXPECT_EQ(tsdlx::token_text(tsdlx::next_token(&st), buffer, sizeof buffer), 600);
  EXPECT_TRUE(h.faults().empty());
}

}  // namespace
