// The host's statement context for the LIBNAME options: the option text split into tokens as
// the host's tokenizer does it. The statement services (first_token, next_token, token_text,
// token_value) work on one of these; the driver advances it by the tokens each option used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/service_groups.h"

namespace standin {

// Token kinds the stand-in produces besides those the shell tests (service_groups.h).
constexpr std::int16_t token_kind_special = 2;  // any other single character outside quotes, e.g. ","

class statement {
 public:
  // Tokenizes `text`: names (runs of characters other than blanks, "=", quotes, "," and ";"),
  // "=" (kind 22), quoted strings in ' or " with the quote doubled inside (kind 3, blanks and
  // commas kept), integers (kind 4) and reals (kind 5). A ";" ends the statement.
  explicit statement(std::string_view text);
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  std::size_t size() const { return tokens_.size(); }
  const tsdlx::statement_token& token(std::size_t i) const { return tokens_[i]; }
  std::string token_string(std::size_t i) const;  // the token's own text

  // The position of the current option's first token; first_token answers it.
  std::size_t position() const { return start_; }
  bool at_end() const { return start_ >= tokens_.size(); }
  void advance(std::size_t count) { start_ = std::min(start_ + count, tokens_.size()); }

  // The services.
  tsdlx::statement_token* first();
  tsdlx::statement_token* next();

 private:
  std::string text_;
  std::vector<tsdlx::statement_token> tokens_;
  std::string error_;
  std::size_t start_ = 0;
  std::size_t cursor_ = 0;
};

// The content of a quoted token without its quotes, doubled quotes made single.
std::string quoted_content(const tsdlx::statement_token& token);

}  // namespace standin
