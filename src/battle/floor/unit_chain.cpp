/*
 * Finds a member's neighbours in the party chain, cuts out the living stretch that stands together
 * around one unit, and caches a stage rank asked from a script. The chain is an ordered map of
 * weak pointers, so a walk may meet expired nodes; here only an outermost walk, as counted by
 * chain_guard, erases them. unit_chain_of goes through the party's visitor instead and needs the
 * unit to have a system.
 */
#include "battle/floor/unit_chain.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/player_unit.h"
#include "data/script_call.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace dunvel::battle {

namespace {

// Raises the chain guard for the life of a walk.
struct guard_t {
    int32_t& guard;
    bool outermost;
    // outermost is taken before the count goes up, so a nested walk sees it false. Such a walk
    // must not erase, since the walk around it may hold an iterator to that very node.
    explicit guard_t(int32_t& g) : guard(g), outermost(g == 0) { ++guard; }
    ~guard_t() { --guard; }
    guard_t(const guard_t&) = delete;
    guard_t& operator=(const guard_t&) = delete;
};

bool counts(const std::shared_ptr<unit::unit_t>& unit, bool alive_only) {
    return unit && (!alive_only || unit->alive());
}

using chain_t = std::map<party_key_t, std::weak_ptr<unit::unit_t>>;

// The member's node: the one under its key, else the one that holds it.
chain_t::iterator find_node(system_t& system, const unit::unit_t& member) {
    chain_t& chain = party_of(system).chain;
    if (const auto key = party_of(system).positions.find(static_cast<int32_t>(member.id()));
        key != party_of(system).positions.end()) {
        const auto node = chain.find(key->second);
        // The recorded key may lead to a node now holding another unit, so the pointer is compared
        // too; on a mismatch the scan below decides.
        if (node != chain.end() && node->second.lock().get() == &member) return node;
    }
    for (auto it = chain.begin(); it != chain.end(); ++it)
        if (it->second.lock().get() == &member) return it;
    return chain.end();
}

}  // namespace

std::shared_ptr<unit::unit_t> party_t::chain_previous(const unit::unit_t& member, bool alive_only) {
    {
        guard_t guard(chain_guard);
        const auto node = find_node(system_, member);
        if (node != chain.end()) {
            // The reverse iterator starts at the element just before node, so the member itself is
            // skipped.
            for (auto it = std::make_reverse_iterator(node); it != chain.rend(); ++it) {
                std::shared_ptr<unit::unit_t> unit = it->second.lock();
                if (counts(unit, alive_only)) return unit;
            }
        }
    }
    // Also reached when the member is not in the chain.
    std::shared_ptr<unit::unit_t> player = current_player_unit();
    if (counts(player, alive_only) && player.get() != &member) return player;
    return {};
}

std::shared_ptr<unit::unit_t> party_t::chain_next(const unit::unit_t& member, bool alive_only) {
    guard_t guard(chain_guard);
    auto node = find_node(system_, member);
    if (node == chain.end()) return {};
    for (auto it = std::next(node); it != chain.end();) {
        std::shared_ptr<unit::unit_t> unit = it->second.lock();
        if (!unit && guard.outermost) {
            // erase answers the node after the removed one, so the loop must not step again.
            it = chain.erase(it);
            continue;
        }
        if (counts(unit, alive_only)) return unit;
        ++it;
    }
    return {};
}

std::shared_ptr<unit::unit_t> party_t::chain_head(bool alive_only) {
    guard_t guard(chain_guard);
    for (auto it = chain.begin(); it != chain.end();) {
        std::shared_ptr<unit::unit_t> unit = it->second.lock();
        if (!unit && guard.outermost) {
            it = chain.erase(it);
            continue;
        }
        if (counts(unit, alive_only)) return unit;
        ++it;
    }
    return {};
}

int32_t floor_t::stage_rank() {
    // 0 means not asked yet. The stored value is at least 1, so a script that fails or answers 0
    // gives rank 1 and is not called again while the cache holds.
    if (floor_caches_of(system_).stage_rank_value == 0) {
        int32_t rank = 1;
        const lua::call_result_t result = data::call_script_global("BTL_GetStageRank");
        if (result.ok && result.count > 0) {
            rank = static_cast<int32_t>(std::clamp<int64_t>(lua::to_integer(result.state, result.base + 1), INT32_MIN, INT32_MAX));
            lua::set_top(result.state, result.base);
        } else if (result.state && result.base >= 0) {
            lua::set_top(result.state, result.base);
        }
        floor_caches_of(system_).stage_rank_value = std::max(1, rank);
    }
    return floor_caches_of(system_).stage_rank_value;
}

}  // namespace dunvel::battle

namespace dunvel::battle::unit {

unit_chain_t unit_chain_of(const unit_t& self) {
    system_t* system = self.system();
    if (!system) return {};
    std::vector<std::shared_ptr<unit_t>> party;
    if (std::shared_ptr<unit_t> player = party_of(*system).current_player_unit(); player && player->alive())
        party.push_back(std::move(player));
    party_of(*system).visit_party_chain([&](const std::shared_ptr<unit_t>& member) {
        if (member->alive() && !member->is_player()) party.push_back(member);
        return true;
    });
    // party.size() stands for not found: a dead unit, or one outside the party, gets an empty
    // chain with index -1.
    size_t at = party.size();
    for (size_t i = 0; i < party.size(); ++i)
        if (party[i].get() == &self) at = i;
    if (at == party.size()) return {};

    // Compares first corners only; a difference of 1 on both axes still counts as together.
    auto apart = [&](size_t a, size_t b) {
        const rect_t& p = party[a]->cell_area();
        const rect_t& q = party[b]->cell_area();
        return std::abs(int64_t{p.x0} - q.x0) >= 2 || std::abs(int64_t{p.z0} - q.z0) >= 2;
    };
    // Only successive units are compared, so the ends may lie far apart: with corners at x 0, 1,
    // 2, 5, 6 and equal z, the third unit gets the first three and index 2, the fourth gets the
    // last two and index 0.
    size_t first = at;
    while (first > 0 && !apart(first - 1, first)) --first;
    size_t last = at;
    while (last + 1 < party.size() && !apart(last, last + 1)) ++last;

    unit_chain_t chain;
    chain.units.assign(party.begin() + static_cast<std::ptrdiff_t>(first),
                       party.begin() + static_cast<std::ptrdiff_t>(last + 1));
    chain.index = static_cast<int32_t>(at - first);
    return chain;
}

}  // namespace dunvel::battle::unit
