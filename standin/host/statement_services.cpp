// Statement services: the tokens of a LIBNAME statement's options.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "standin/host/service_families.h"
#include "standin/host/statement.h"

namespace standin {
namespace {

// Splits the option text of a LIBNAME statement into tokens and serves them through four table
// entries. The statement constructor does all the splitting at once; first_token then restarts a
// walk at the current option and next_token steps on from there. Tokens point into the statement's
// own copy of the text, so they are valid only while that statement lives. token_text and
// token_value work on a single token and need no statement.
bool is_integer_text(std::string_view s) {
  std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  // An empty text or a sign alone has no digits and is not an integer.
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// Accepts digits with one dot, an exponent, or both: "12.", ".5" and "1e5" are reals. Plain "12"
// is not, and "1.2.3" fails at its second dot.
bool is_real_text(std::string_view s) {
  std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  bool digits = false, dot = false;
  for (; i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.'); ++i) {
    if (s[i] == '.') {
      if (dot) return false;
      dot = true;
    } else {
      digits = true;
    }
  }
  // Rejects ".", "+" and "e5", which have no digit before the exponent.
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // An exponent needs at least one digit, so "1e" and "1e+" end up as names.
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i)
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
  }
  // Reaching the end rules out trailing characters as in "1.5x"; requiring the dot leaves pure
  // digits to is_integer_text.
  return i == s.size() && dot;
}

// Each character listed here has its own branch in the constructor's loop. A word therefore holds
// at least one character and the loop moves forward; a character added here without such a branch
// would make it loop forever.
bool ends_word(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '=' || c == '\'' || c == '"' || c == ',' || c == ';';
}

// The cast is unchecked: the context passed to the services must be the address of a statement.
statement* as_statement(void* context) { return static_cast<statement*>(context); }

tsdlx::statement_token* first_token(void* context) {
  if (!context) {
    host::current().fault("first_token: no statement");
    return nullptr;
  }
  return as_statement(context)->first();
}

tsdlx::statement_token* next_token(void* context) {
  if (!context) {
    host::current().fault("next_token: no statement");
    return nullptr;
  }
  return as_statement(context)->next();
}

std::int32_t token_text(const tsdlx::statement_token* token, char* buffer, std::int32_t size) {
  if (!token || !buffer || size <= 0) {
    host::current().fault("token_text: no token or no buffer");
    return 0;
  }
  // A quoted token loses its quotes; other tokens are copied by length because their text is not
  // NUL-terminated.
  const std::string content = token->kind == tsdlx::token_kind_quoted
                                  ? quoted_content(*token)
                                  : std::string(token->text, static_cast<std::size_t>(token->length));
  // Copies what fits (with a NUL when there is room) and answers the whole length, so that
  // a caller can tell a value that was too long.
  const std::size_t n = std::min(content.size(), static_cast<std::size_t>(size));
  std::memcpy(buffer, content.data(), n);
  // A content that fills the buffer exactly gets no NUL: "ABCD" with size 4 copies four characters
  // and answers 4. Callers must go by the answered length.
  if (n < static_cast<std::size_t>(size)) buffer[n] = '\0';
  return static_cast<std::int32_t>(content.size());
}

std::int32_t token_value(const tsdlx::statement_token* token, double* value) {
  if (!token || !value) {
    host::current().fault("token_value: no token or no value");
    return -1;
  }
  if (!tsdlx::token_kind_numeric(token->kind)) {
    host::current().fault("token_value: the token is not numeric");
    *value = 0.0;
    return -1;
  }
  // strtod needs a terminated string, while the token's text runs on into the rest of the
  // statement.
  const std::string text(token->text, static_cast<std::size_t>(token->length));
  errno = 0;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  // A range error such as 1e999 answers -1, although the value has already been written.
  return (errno == 0 && end && *end == '\0') ? 0 : -1;
}

}  // namespace

// Works in two passes: the text is first cut into spans, then the spans become tokens. An error in
// either pass leaves the statement without tokens and with error() set.
statement::statement(std::string_view text) : text_(text) {
  struct span {
    std::size_t begin, length;
    std::int16_t kind;
  };
  std::vector<span> spans;
  const std::string& s = text_;
  std::size_t i = 0;
  while (i < s.size() && error_.empty()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == ';') {
      break;
    } else if (c == '=') {
      spans.push_back({i, 1, tsdlx::token_kind_equals});
      ++i;
    } else if (c == ',') {
      spans.push_back({i, 1, token_kind_special});
      ++i;
    } else if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      bool closed = false;
      while (j < s.size()) {
        if (s[j] == c) {
          // A doubled quote belongs to the content, so both characters are stepped over and the
          // string goes on.
          if (j + 1 < s.size() && s[j + 1] == c) {
            j += 2;
            continue;
          }
          closed = true;
          break;
        }
        ++j;
      }
      if (!closed) {
        error_ = "a quoted string that begins at column " + std::to_string(i + 1) + " is not closed";
        break;
      }
      // The span includes both quotes: 'a b' starting at offset 4 closes at offset 8 and has
      // length 5.
      spans.push_back({i, j + 1 - i, tsdlx::token_kind_quoted});
      i = j + 1;
    } else {
      std::size_t j = i;
      while (j < s.size() && !ends_word(s[j])) ++j;
      const std::string_view word(s.data() + i, j - i);
      // "-5" is an integer, "1e5" a real, and whatever fits neither, such as "-" or "V9", is a
      // name.
      const std::int16_t kind = is_integer_text(word) ? tsdlx::token_kind_integer
                                : is_real_text(word)  ? tsdlx::token_kind_real
                                                      : tsdlx::token_kind_name;
      spans.push_back({i, j - i, kind});
      i = j;
    }
  }
  for (const span& sp : spans) {
    // The token's length is a signed 16-bit field, so a longer span could not be stored in it.
    if (sp.length > 0x7FFF) {
      error_ = "a token is longer than 32767 characters";
      break;
    }
    tsdlx::statement_token t{};
    t.kind = sp.kind;
    t.length = static_cast<std::int16_t>(sp.length);
    t.text = text_.data() + sp.begin;
    tokens_.push_back(t);
  }
  if (!error_.empty()) tokens_.clear();
}

std::string statement::token_string(std::size_t i) const {
  const auto& t = tokens_.at(i);
  return std::string(t.text, static_cast<std::size_t>(t.length));
}

// Repeated calls answer the same token until advance moves start_.
tsdlx::statement_token* statement::first() {
  cursor_ = start_;
  return cursor_ < tokens_.size() ? &tokens_[cursor_] : nullptr;
}

// The cursor stops at the end, so further calls keep answering nullptr.
tsdlx::statement_token* statement::next() {
  if (cursor_ < tokens_.size()) ++cursor_;
  return cursor_ < tokens_.size() ? &tokens_[cursor_] : nullptr;
}

std::string quoted_content(const tsdlx::statement_token& token) {
  std::string out;
  if (token.length < 2 || !token.text) return out;
  const char quote = token.text[0];
  for (std::int16_t k = 1; k + 1 < token.length; ++k) {
    out += token.text[k];
    // Skips the second quote of a pair, with k + 2 making sure that it is not the closing one. In
    // 'it''s' (length 7) the quote at 3 is kept, the one at 4 skipped, and the result is it's.
    if (token.text[k] == quote && k + 2 < token.length && token.text[k + 1] == quote) ++k;
  }
  return out;
}

void install_statement_services(service_tables& tables) {
  auto& t = tables.statement;
  t.first_token = first_token;
  t.next_token = next_token;
  t.token_text = token_text;
  t.token_value = token_value;
}

}  // namespace standin
