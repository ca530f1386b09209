// The readers of data nodes that the battle's tables and motion data share:
// a missing node (null), a list or a map reads as nothing and gives the
// caller's default, so a short or mistyped entry never stops a load.
#pragma once

#include "klib/kdl_node.h"

#include <cstdint>

namespace dunvel::battle::act {

// The node as a 32-bit integer, else the default.
int32_t kdl_get_int_or(const ::kdl::node_t* node, int32_t fallback);
// The same through the 64-bit reader.
int64_t kdl_get_int_or_b(const ::kdl::node_t* node, int64_t fallback);
// Nothing, lists and maps give the default; numbers and numeric text their
// value; anything else the default.
double kdl_get_double_or(const ::kdl::node_t* node, double fallback);
float kdl_get_float_or(const ::kdl::node_t* node, float fallback);
// Nothing, lists and maps give the default; integers that fit in 32 bits
// are true when not 0, the true and false tags as themselves; anything else
// (reals, text, wider integers) the default.
bool kdl_get_bool_or(const ::kdl::node_t* node, bool fallback);
// At the end: the default. Otherwise reads the node at the cursor as a bool
// and moves the cursor on.
bool kdl_iter_next_bool_or(const ::kdl::node_t*& cursor, const ::kdl::node_t* end, bool fallback);

}  // namespace dunvel::battle::act
