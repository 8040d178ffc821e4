// The R face of the engine link. Every entry answers a list: ok (TRUE, or FALSE with the
// failure's message and the engine's status), and the value. The R code turns failures and
// the host's log into R conditions; nothing here signals an R error for an engine failure,
// so no C++ frame is left behind by an R long jump.
#include <Rcpp.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine_link.h"

namespace {

// The one engine of the R process, made on first use.
tsdlxr::engine_link& link() {
  static std::unique_ptr<tsdlxr::engine_link> the_link = std::make_unique<tsdlxr::engine_link>();
  return *the_link;
}

bool valid_utf8(const std::string& text) {
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
    if (extra == 4 || extra > n - i - 1) return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

// Text from the engine, which copies the bytes of the database: UTF-8 in practice; anything
// else is taken as Latin-1, in which every byte is a character, rather than refused.
SEXP r_text(const std::string& text) {
  return Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), valid_utf8(text) ? CE_UTF8 : CE_LATIN1);
}

Rcpp::CharacterVector r_texts(const std::vector<std::string>& texts) {
  Rcpp::CharacterVector out(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) out[i] = r_text(texts[i]);
  return out;
}

Rcpp::List succeeded(SEXP value) {
  return Rcpp::List::create(Rcpp::Named("ok") = true, Rcpp::Named("value") = value);
}

Rcpp::List failed(const std::string& message, std::int32_t status) {
  return Rcpp::List::create(Rcpp::Named("ok") = false, Rcpp::Named("message") = Rcpp::String(message, CE_UTF8),
                            Rcpp::Named("status") = status);
}

template <typename Operation>
Rcpp::List guarded(Operation operation) {
  try {
    return succeeded(operation());
  } catch (const tsdlxr::failure& f) {
    return failed(f.what(), f.code());
  } catch (const std::exception& e) {
    return failed(e.what(), 0);
  }
}

// Numeric columns with every missing value of the host (a NaN of some payload) as R's NA.
Rcpp::List numeric_columns(const tsdlxr::member_data& m) {
  Rcpp::List columns(m.numeric.size());
  for (std::size_t c = 0; c < m.numeric.size(); ++c) {
    const std::vector<double>& from = m.numeric[c];
    Rcpp::NumericVector to(from.size());
    for (std::size_t r = 0; r < from.size(); ++r) to[r] = std::isnan(from[r]) ? NA_REAL : from[r];
    columns[c] = to;
  }
  columns.attr("names") = r_texts(m.numeric_names);
  return columns;
}

Rcpp::List text_columns(const tsdlxr::member_data& m) {
  Rcpp::List columns(m.text.size());
  for (std::size_t c = 0; c < m.text.size(); ++c) columns[c] = r_texts(m.text[c]);
  columns.attr("names") = r_texts(m.text_names);
  return columns;
}

Rcpp::List variables_of(const tsdlxr::member_data& m) {
  std::vector<std::string> names, labels, formats;
  Rcpp::CharacterVector types(m.variables.size());
  Rcpp::IntegerVector lengths(m.variables.size());
  for (std::size_t i = 0; i < m.variables.size(); ++i) {
    const tsdlxr::variable& v = m.variables[i];
    names.push_back(v.name);
    labels.push_back(v.label);
    formats.push_back(v.format);
    types[i] = v.type == 2 ? "character" : "numeric";
    lengths[i] = v.length;
  }
  return Rcpp::List::create(Rcpp::Named("name") = r_texts(names), Rcpp::Named("label") = r_texts(labels),
                            Rcpp::Named("format") = r_texts(formats), Rcpp::Named("type") = types,
                            Rcpp::Named("length") = lengths);
}

}  // namespace

// [[Rcpp::export(.engine_start)]]
Rcpp::List engine_start(std::string module_path) {
  return guarded([&]() -> SEXP {
    link().start(module_path);
    return Rcpp::wrap(true);
  });
}

// [[Rcpp::export(.engine_find_module)]]
std::string engine_find_module(std::string anchor) { return tsdlxr::engine_link::find_module(anchor); }

// [[Rcpp::export(.engine_started)]]
bool engine_started() { return link().started(); }

// [[Rcpp::export(.engine_module)]]
std::string engine_module() { return link().module_path(); }

// [[Rcpp::export(.engine_assign)]]
Rcpp::List engine_assign(std::string path, std::string options) {
  return guarded([&]() -> SEXP { return Rcpp::wrap(link().assign(path, options)); });
}

// [[Rcpp::export(.engine_deassign)]]
Rcpp::List engine_deassign(std::string libref) {
  return guarded([&]() -> SEXP {
    link().deassign(libref);
    return Rcpp::wrap(true);
  });
}

// [[Rcpp::export(.engine_members)]]
Rcpp::List engine_members(std::string libref) {
  return guarded([&]() -> SEXP { return r_texts(link().members(libref)); });
}

// [[Rcpp::export(.engine_read)]]
Rcpp::List engine_read(std::string libref, std::string member) {
  return guarded([&]() -> SEXP {
    const tsdlxr::member_data m = link().read(libref, member);
    return Rcpp::List::create(Rcpp::Named("variables") = variables_of(m),
                              Rcpp::Named("frequency") = Rcpp::String(m.frequency),
                              Rcpp::Named("numeric") = numeric_columns(m), Rcpp::Named("text") = text_columns(m),
                              Rcpp::Named("observations") = static_cast<double>(m.observations));
  });
}

// [[Rcpp::export(.engine_take_log)]]
Rcpp::List engine_take_log() {
  const std::vector<tsdlxr::log_record> records = link().take_log();
  std::vector<std::string> texts, members;
  Rcpp::CharacterVector levels(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    texts.push_back(records[i].text);
    members.push_back(records[i].member);
    switch (records[i].level) {
      case tsdlxr::severity::note: levels[i] = "note"; break;
      case tsdlxr::severity::warning: levels[i] = "warning"; break;
      case tsdlxr::severity::error: levels[i] = "error"; break;
      case tsdlxr::severity::other: levels[i] = "other"; break;
    }
  }
  return Rcpp::List::create(Rcpp::Named("severity") = levels, Rcpp::Named("text") = r_texts(texts),
                            Rcpp::Named("member") = r_texts(members));
}

// [[Rcpp::export(.engine_take_faults)]]
Rcpp::CharacterVector engine_take_faults() { return r_texts(link().take_faults()); }

// [[Rcpp::export(.engine_close)]]
void engine_close() { link().close(); }
