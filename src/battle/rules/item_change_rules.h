// Item-changing actions, each acting once per execution in its global
// before-hook: refine_t (kind 14) raises the level of one piece of the
// user's equipment, append_t (kind 15) appends an effect to the user's
// weapons, sweets_t (kind 78) turns the item chosen with the command into a
// random sweet, cremation_t (kind 18) burns burnable goods of the party and
// of hit enemies, and take_bomb_t (kind 45) throws bomb units onto free
// room cells round the user.
//
// Record bytes:
//   refine_t    32 level increase, 36 item type; cap: configuration 10 (99)
//   append_t    32 append value, 36 non-zero: enabled
//   cremation_t 32 0: burn from the hit targets, else from the user;
//               52 chance to burn at all, 56 and 60 weights of a second
//               and a third burn (reals)
//   take_bomb_t 32 bomb kind, 36..40 number of bombs, 44 NPC usage cap,
//               48 nearest throw distance
//
// Draws: sweets_t steps the dungeon record's sweets state once and takes
// candidate (x >> 1) mod n (a plain modulo: replays depend on it);
// cremation_t and take_bomb_t step their state (burn, placement) once and
// draw everything else from a copy taken before that step.
//
// Burnable goods: stacks without the equipment bit whose kind is in group
// 0x21000062. A burn takes one unit of a party stack, or a whole stack an
// enemy carries. The item the command uses is never burnt away: its group
// drops out while it holds fewer than 2.
//
// Log lines (battle texts of group 2):
//     99 refined (<item>, <num>)         81/100/101 appended (<item>[, <item2>])
//    248 a nameless item became (<item>) 249 (<item>) became (<item2>)
//     86 burnt (<unit>, <item>, <num>)  157 bombs thrown (<unit>, <str>)
//
// Main thread only.
#pragma once

#include "battle/rules/new_units.h"
#include "battle/rules/recovery_rules.h"
#include "battle/rules/rule_action.h"
#include "battle/floor/rule_utils.h"

#include <cstdint>
#include <map>
#include <vector>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// Kind 14.
class refine_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

// Kind 15.
class append_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

// Kind 78.
class sweets_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

// Kind 18.
class cremation_t : public action_t, public has_global_before_compute_t {
public:
    using action_t::action_t;
    bool before_compute(exec_locals_t& locals) override;
};

// How many stacks one victim loses, 0 to 3: the first burn by the chance at
// byte 52, the second and third (only when byte 32 is 0) by the weights at
// 56 and 60. A value of 1 or more needs no draw, one of 0 or less fails
// without a draw; a draw is made only for values strictly between.
int32_t burn_count(rng32_t& generator, const info::skillinf_t& record);

// Burnt item ids and how many of each, ascending by id.
using burn_list_t = std::map<int32_t, int32_t>;
// The burn lines (form 6 when timing is 6, else 3) and then the burn pops
// for the victim; the list ends empty.
void report_burned_items(act::action_t& act, burn_list_t& burnt, const unit::unit_t& victim, int32_t timing);

// Kind 45.
class take_bomb_t : public base_call_t, public has_global_before_compute_t, public has_param_block_t {
public:
    take_bomb_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                info::skillinf_t record, info::skillinf_t common)
        : base_call_t(act, actor, shared_ids, use, record, common), has_param_block_t(record) {}
    bool before_compute(exec_locals_t& locals) override;
};

// The cells a throw may land on, by distance from the thrower: the free
// room cells no living unit covers, each at its Chebyshev distance from
// the thrower's cell (from its area for a larger thrower), nearer ones
// counted at `nearest`. Lists ascend by (z, x). Blocked: every cell of a
// living unit's area, widened by one for kinds with byte 70 bit 1, sorted.
struct bomb_cells_t {
    std::map<int32_t, std::vector<cell_t>> buckets;
    std::vector<cell_t> blocked;
};
bomb_cells_t bomb_cells(system_t& system, const unit::rect_t& thrower, int32_t nearest);

// The NPC skill choice's test of kind 45: 0 while the living enemy-byte
// units of a kind with byte 70 bit 1 number at most byte 44, else 2.
int32_t take_bomb_usable(const unit::unit_t& user, const info::skillinf_t& record);

}  // namespace dunvel::battle::logic
