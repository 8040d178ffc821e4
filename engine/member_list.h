// The member list: one node per DLX database that a listing of the library directory found.
//
// Owner: the library state (member_list is the first node, member_cursor the node of the
// member last opened by the listing). Nodes and their names are blocks of the engine pool
// (flags 0x2006). A new listing replaces the list; closing the end of a listing and
// releasing the library free it.
#pragma once
// The record layouts keep their offset comments in one aligned column: not reformatted.
// clang-format off

#include <cstddef>

#include "engine/library_state.h"

namespace tsdlx {

struct member_list_node {
  member_list_node* next;  // 0 next node, null at the end
  char* name;              // 8 file name without extension, as listed (not cut, not upper-cased), NUL-terminated
};
static_assert(sizeof(member_list_node) == 16);
static_assert(offsetof(member_list_node, next) == 0);
static_assert(offsetof(member_list_node, name) == 8);

// Frees every node of the library's member list and its name to the engine pool; member_list
// and member_cursor become null. A null state is accepted.
void member_list_release(library_state* state);

}  // namespace tsdlx
// clang-format on
