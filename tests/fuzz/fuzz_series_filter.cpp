// libFuzzer target over the series filter: the input holds a pattern and a text (split at the
// first byte 0x01), matched directly with pattern_match and, as keep and drop lists of every
// attribute, against a series record whose name and attributes are the text.
#include <cstdint>
#include <cstring>
#include <string>

#include "dlx/dlxapi.h"
#include "engine/library_state.h"
#include "member/series_filter.h"
#include "host/module_state.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

template <std::size_t N>
void put(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static standin::host* h = [] {
    auto* host = new standin::host();
    tsdlx::g_module.host = host->context();
    return host;
  }();
  if (size > 512) return 0;
  const fuzz::host_counts before = fuzz::host_counts::of(*h);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\x01');
  std::string pattern = input.substr(0, cut);
  std::string text = cut == std::string::npos ? std::string("GDP_2000") : input.substr(cut + 1);
  // pattern_match takes NUL-terminated texts.
  const std::string pattern_c = pattern.substr(0, pattern.find('\0'));
  const std::string text_c = text.substr(0, text.find('\0'));
  const std::int32_t direct = tsdlx::pattern_match(text_c.c_str(), pattern_c.c_str(), 0, 0);
  if (direct != 0 && direct != 1) fuzz::finding("pattern_match answered neither 0 nor 1");
  if (pattern_c == text_c && pattern_c.find_first_of("?#*") == std::string::npos && direct != 1)
    fuzz::finding("a pattern without wildcards does not match itself");
  if (pattern_c == "*" && direct != 1) fuzz::finding("\"*\" does not match everything");

  for (int attribute = 0; attribute < tsdlx::list_frequency; ++attribute) {
    for (bool keep : {true, false}) {
      tsdlx::library_state library{};
      std::string list = pattern_c;  // the list text as the option parser leaves it
      if (keep) {
        library.keep_list[attribute] = list.data();
        library.keep_length[attribute] = static_cast<std::int32_t>(list.size());
      } else {
        library.drop_list[attribute] = list.data();
        library.drop_length[attribute] = static_cast<std::int32_t>(list.size());
      }
      DLXRECORD record{};
      put(record.VarName, text);
      put(record.Group, text);
      put(record.Source, text);
      put(record.Geography1, text);
      put(record.Geography2, text);
      put(record.ShortSource, text);
      put(record.LongSource, text);
      record.Frequency = 40;
      tsdlx::series_filter(&record, &library);
    }
  }
  fuzz::check_faults(*h);
  before.expect_again(*h, "after the filter");
  h->clear_log();  // the host lives for the whole run: what one input logs must not pile up
  h->clear_messages();
  return 0;
}
