// The close modes of ENGCLS, shared by the engine, which acts on them, and the shell, which
// passes them.
#pragma once

#include <cstdint>

namespace tsdlx {

constexpr std::int32_t close_member = 0;          // close the database and the scratch files
constexpr std::int32_t close_during_listing = 4;  // a member closed while its library is listed
constexpr std::int32_t close_listing = 5;         // close the database; with w 15 forget the member list
constexpr std::int32_t close_listing_end = 15;    // the w of the listing close that ends the listing

}  // namespace tsdlx
