// The organising order of item containers: the current player's equipment
// first, then other members' equipment by owner, then everything else
// grouped by listing order and type, the weaker of two comparable items
// first and bigger stacks first.
//
// The order is not a strict weak order (the identification and look-group
// rules can be intransitive), so it is applied by a stable merge sort written
// for it: a bad order can only misplace items, never lose one or loop.
//
// Main thread only.
#pragma once

#include "data/item.h"
#include "data/item_list.h"
#include "data/item_params.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace dunvel::camp {

// What the order depends on besides the items: the current player's unit id
// and the player's four base parameter values.
struct organise_context_t {
    int32_t player = 0;
    data::param_block_t base{};
};

// The owner key: the player's own equipment, then others' equipment by
// owner id, then everything else.
[[nodiscard]] int32_t organise_owner_key(const data::item_t& item, int32_t player);
// +1 when x is the stronger item, -1 when the weaker, 0 when they cannot be told apart.
[[nodiscard]] int32_t organise_strength(const data::item_t& x, const data::item_t& y, const organise_context_t& context);
// Negative when a goes before b, positive when after, 0 when equal.
[[nodiscard]] int32_t organise_compare(const data::item_t& a, const data::item_t& b, const organise_context_t& context);

// A stable merge sort that needs no strict weak order of `before`: every
// element comes out exactly once, whatever `before` answers.
void stable_merge_sort(std::vector<data::item_t>& items,
                       const std::function<bool(const data::item_t&, const data::item_t&)>& before);

// Sorts the container's records in place in the organising order.
void organise(data::item_list_t& container, const organise_context_t& context);

}  // namespace dunvel::camp
