// Floor-wide identification: a caller's item test runs over every item lying
// on the floor and every item an enemy carries; the items that pass become
// identified, and the floor items among them are reported.
//
// The identification state is the item's flag bits 4..3:
//   0   default       tested, unless its data record's byte 68 bit 0 says
//                     the kind is known
//   8   unidentified  tested
//   16  identified    not tested
//   24  identified    not tested
// An empty slot (id 0) is always tested; when it passes it is reported but
// its flags are left alone.
//
// Floor items are walked in the floor-object list's order, then the enemies
// of the unit map in key order with their carried items in ring order.
// Carried items are never reported. The test sees an item whose id field is
// the id under test and must not rely on its other fields.
//
// Main thread only.
#pragma once

#include "data/item.h"

#include <functional>
#include <memory>
#include <vector>

namespace dunvel::battle {
class system_t;
}
namespace dunvel::battle::unit {
class litem_t;
}
namespace dunvel::battle::act {
class action_t;
struct suborder_t;
}

namespace dunvel::battle::logic {

using item_test_t = std::function<bool(data::item_t&)>;
using on_swept_item_t = std::function<void(const unit::litem_t&, data::item_t&)>;

// Whether an item is in a state the sweeps test.
[[nodiscard]] bool sweepable(const data::item_t& item);

void sweep_items(system_t& system, const on_swept_item_t& on_item, const item_test_t& predicate);
// The same, each reported floor item appending a footer (its object id and
// the item's long name) to the act action's suborders, or to a list.
void sweep_items_to_action(system_t& system, act::action_t* action, const item_test_t& predicate);
void sweep_items_to_list(system_t& system, std::vector<std::unique_ptr<act::suborder_t>>* list,
                         const item_test_t& predicate);

}  // namespace dunvel::battle::logic
