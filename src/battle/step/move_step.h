// The one-cell move of a unit and what it records: every unit movement of
// the rules ends in move_step. The caller has chosen (and as a rule tested)
// a direction; move_step bends it by the unit's walking passives, commits
// the new anchor and facing, and for the player works out whether the new
// cell lies next to something worth a look (the notice).
//
// Bending, first match wins:
//   - passive 26 (confused walk, unless no_confusion): with the chance of
//     configuration 32 the step goes astray; then with the chance of
//     configuration 33 it is lost (true, nothing moves, no order), else a
//     random direction other than the facing that can be stepped. The player
//     under the battle main's flag walks straight.
//   - passive 43 (sidling, not in phase 2): in phase 1 always, else by an
//     even chance, a 45-degree turn to a random side, then the other; a
//     valet keeps next to the player, a side-step keeps off the ward cells.
//   - passive 166 (wary walk, an enemy NPC's plain step inside a room): a
//     step into the reach of a party member's basic attack turns up to 90
//     degrees to a cell out of reach that is no farther from the player.
// The confused and sidling walks draw from the dungeon record's two walk
// streams, which flags its saved copy stale.
//
// Directions outside 0..8 act as 8: no displacement, but the facing and the
// order take the value given.
//
// Main thread only.
#pragma once

#include "battle/orders/act_runner.h"
#include "battle/floor/unit_object.h"
#include "engine/xorshift.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace dunvel::battle {
class party_t;
class system_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

using act::order_list_t;

// j in [0, i] from a controller's 64-bit stream: the low 32 bits of one
// step, drawn again only where the remainder would be biased.
uint32_t controller_index(Xorshift::xorshift_t<64>& rng, uint32_t i);
// Fisher-Yates from the front over a controller's stream (i = 1 .. n-1
// exchanged with controller_index(i)); fewer than two elements draw nothing.
template <class T> void controller_shuffle(Xorshift::xorshift_t<64>& rng, std::vector<T>& items) {
    for (size_t i = 1; i < items.size(); ++i) {
        const uint32_t j = controller_index(rng, static_cast<uint32_t>(i));
        if (j != i) std::swap(items[i], items[j]);
    }
}

// Moves the unit one step and appends its move order; always true (a lost
// confused step is consumed too). phase 0, 1 or 2; step_kind 1 for an
// enemy's side-step.
bool move_step(order_list_t& orders, unit::unit_t& unit, int32_t phase, int32_t step_kind, int32_t direction,
               bool no_confusion);

// A party member whose basic attack may stop a wary walker.
struct watcher_t {
    std::shared_ptr<unit::unit_t> unit;
};
// The watchers for a wary step onto `target`: the player, then the party
// chain in order (the player may come twice); each within corner distance
// 4 of the target, with a basic attack, and with the compared room (the
// player's, without a player the walker's own) equal to the walker's.
std::vector<watcher_t> collect_watchers(party_t& party, const unit::rect_t& target, const unit::unit_t* player, int32_t player_room,
                                        int32_t unit_room);
[[nodiscard]] bool watcher_test(const unit::unit_t& candidate, const unit::rect_t& target, int32_t compared_room,
                                int32_t unit_room);
// Whether a watcher's basic attack reaches the unit standing on `area`; the
// unit's own area is left as it was.
[[nodiscard]] bool in_watcher_reach(unit::unit_t& unit, const std::vector<watcher_t>& watchers,
                                    const unit::rect_t& area);

// The enemy part of the notice: the candidate lives, overlaps `grown`, does
// not block and stands within corner distance 1 of the anchor.
[[nodiscard]] bool enemy_near(const unit::rect_t& grown, const unit::rect_t& anchor, const unit::unit_t& candidate);
// The enemy the player's last step found next to it (kept weakly).
std::weak_ptr<unit::unit_t>& last_noticed_enemy();

}  // namespace dunvel::battle::logic
