// The messages a host stand-in has recorded, in a compact form tests compare against:
// "number" or "number(arg|arg)".
#pragma once

#include <string>
#include <vector>

#include "standin/host/host_standin.h"

namespace tsdlx_test {

inline std::vector<std::string> message_summary(const standin::host& host, int table = 736) {
  std::vector<std::string> out;
  for (const auto& m : host.messages()) {
    if (m.table != table) continue;
    std::string text = std::to_string(m.number);
    if (!m.args.empty()) {
      text += "(";
      for (std::size_t i = 0; i < m.args.size(); ++i) text += (i ? "|" : "") + m.args[i];
      text += ")";
    }
    out.push_back(text);
  }
  return out;
}

}  // namespace tsdlx_test
