// The NPC skill choice and its targeting: whether an enemy or a valet uses
// one of its skills now, which one, in which direction and against whom,
// and the use itself through the action executor.
//
// The choice walks a filtered and ordered candidate list from the front;
// a candidate must pass its chance roll and usability tests before a
// direction is searched for it, and the first whose use the executor
// accepts wins. Every draw of one call comes from private copies of the
// controller's action and skill streams (the order and the roll copy); the
// streams themselves step once each only after a use, so that the same
// controller state chooses the same way until the unit actually acts. The
// follow-up roll of a use and the random target picks draw on the
// controller's real action and target streams.
//
// Main thread only.
#pragma once

#include "battle/exec/npc_helpers.h"
#include "battle/exec/rule_executor.h"
#include "battle/exec/warpable.h"
#include "data/skill_tables.h"
#include "engine/xorshift.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace dunvel::battle::logic {

// ---- Targeting ------------------------------------------------------------------

struct skill_aim_request_t {
    unit::unit_t* unit = nullptr;
    unit::unit_t* player = nullptr;
    info::skillinf_t record;  // the skill's first record
    const warpable_t* warp = nullptr;
    std::vector<int32_t> directions;
    bool fixed_aim = false;
    int32_t direction = -1;  // the held direction, -1 none
    bool confused = false;   // the unit holds passive 26
    // The order copy of the controller's action stream (the passive-99 roll).
    Xorshift::xorshift_t<64>* order_rng = nullptr;
};

struct skill_aim_t {
    int32_t direction = -1;  // -1: the skill has nowhere to go
    std::map<int32_t, std::weak_ptr<unit::unit_t>> targets;
    std::shared_ptr<unit::unit_t> preset;
    std::vector<placement_t> placements;  // what stayed, first one used

    [[nodiscard]] std::shared_ptr<unit::unit_t> target() const {
        const auto it = targets.find(direction);
        return it == targets.end() ? nullptr : it->second.lock();
    }
};

// The direction and target of a skill the choice picked.
skill_aim_t aim_npc_skill(const skill_aim_request_t& request);

// The skill a passive-51 row of the unit puts in place of skill_id (btParam
// record of the row's source: the unit's info id, else -1 for a party unit
// or -2, mapping skill ids to skill ids); skill_id itself without one.
int32_t passive51_substitute(const unit::unit_t& unit, int32_t skill_id);

// Whether the unit cannot be targeted: its info flag at byte 70 bit 1, or
// for an enemy condition 0x24000019.
[[nodiscard]] bool untargetable(const unit::unit_t& unit);

// ---- Choice ---------------------------------------------------------------------

struct npc_skill_call_t {
    unit::unit_t* player = nullptr;  // the current player unit (may be null)
    int32_t phase = 0;               // 0, 1 or 2
    warpable_t* warp = nullptr;      // null: a fresh unrestricted state
    bool directed = false;           // may act in its facing only
    std::shared_ptr<void>* relocation = nullptr;  // ended before a use
    int32_t direction = -1;          // a held direction, -1 none
    uint32_t mode = 3;               // the list size for anti-repeat and zero rates
};

// 0 when no skill was used, else the executor's result of the use made.
int32_t npc_use_skill(orders_t& orders, act_ptr& act_action, unit::unit_t& unit, const npc_skill_call_t& call);

}  // namespace dunvel::battle::logic
