/*
 * Decides which unfinished nodes a wait on one or several units has to cover, and builds the id
 * list for such waits. The predicates find a node's units by dynamic_cast; the several-unit form
 * relies on its own list being sorted, which the builder ensures.
 */
#include "battle/screen_commands.h"

#include <algorithm>

namespace dunvel::Interface {

namespace {

// Only the first list must be sorted; the second may come in any order.
bool names_one_of(const std::vector<uint32_t>& sorted, const std::vector<uint32_t>& units) {
    for (const uint32_t id : units)
        if (std::binary_search(sorted.begin(), sorted.end(), id)) return true;
    return false;
}

}  // namespace

bool is_actor_t::operator()(const driver::node_t& node) const {
    if (node.finished()) return false;
    // Such a node matches for whatever unit is asked about, as long as it is unfinished.
    if (dynamic_cast<const odd_t*>(&node)) return true;
    if (const auto* one = dynamic_cast<const has_actor_t*>(&node)) return one->unit == unit;
    if (const auto* many = dynamic_cast<const has_actors_t*>(&node))
        return std::find(many->units.begin(), many->units.end(), unit) != many->units.end();
    return false;
}

bool is_actors_t::operator()(const driver::node_t& node) const {
    if (node.finished()) return false;
    if (dynamic_cast<const odd_t*>(&node)) return true;
    if (const auto* one = dynamic_cast<const has_actor_t*>(&node))
        return std::binary_search(units.begin(), units.end(), one->unit);
    if (const auto* many = dynamic_cast<const has_actors_t*>(&node)) return names_one_of(units, many->units);
    return false;
}

std::vector<uint32_t> wait_actors_build(uint32_t unit, uint32_t second, const uint32_t* ids, size_t count,
                                        size_t stride) {
    std::vector<uint32_t> list;
    if (unit) list.push_back(unit);
    if (second) list.push_back(second);
    // The stride counts ids, not bytes: with unit 7, ids 3, 9, 7, 1, count 2 and stride 2, it
    // reads 3 and 7, and the result is 3, 7.
    if (ids && stride)
        for (size_t i = 0; i < count; ++i)
            if (ids[i * stride]) list.push_back(ids[i * stride]);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

}  // namespace dunvel::Interface
