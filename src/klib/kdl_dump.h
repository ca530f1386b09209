// The JSON-like rendering of a read tagged-value tree, for logs and tests:
// lists as [a,b], maps as {"key":value}, texts in double quotes (not
// escaped), numbers in decimal, and markers such as "(empty)" or
// "(binary:12)" for what JSON cannot show. Deep trees cost no stack.
#pragma once

#include "klib/kdl_node.h"

#include <iosfwd>

namespace kdl {

void dump(std::ostream& stream, const node_t& node);

}  // namespace kdl
