// The NPC turn: one entry point for every non-player unit, and the enemy's
// whole decision for one turn.
//
// npc_command stamps a new command serial for every NPC turn (even one that
// does nothing), sends enemies to enemy_command and valets to the registered
// valet command (valet_command unless another was registered), and after an enemy command that did something ages the
// enemy's two step-reaction targets, so that a stored target stays usable for
// exactly one more enemy command.
//
// enemy_command is a fixed priority list: the counter skill the back-step
// data prepared, an immediate skill use, perception and one move (blind walk,
// flight, pursuit, approach, room patrol, corridor or exit walk), and last a
// deferred skill use tried only when no move ended the turn. It draws only
// from the controller's rng and keeps its memory in the controller. A unit
// relocated to its reserved position stands there for the whole command and
// is back on its own cell when the command returns, whatever the result.
//
// Results: positive, the executor's (or the skill choice's) result of a use;
// -1 the unit moved or holds its position in reach of its target; 0 nothing.
//
// Main thread only.
#pragma once

#include "battle/exec/npc_moves.h"
#include "battle/rules/reach_tests.h"
#include "battle/exec/rule_executor.h"
#include "battle/floor/unit_controllers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dunvel::battle::logic {

// The arguments the step hands to an NPC turn.
struct npc_turn_args_t {
    int32_t phase = 0;         // 0, 1 or 2
    int32_t tempo = 0;         // step-data rolls only at 1, walking from 2
    bool skill_first = false;  // an immediate skill use may come before moving
    bool walk = false;         // perception and movement may run
    bool follow = false;       // valets only
};

using valet_command_fn = int32_t (*)(order_list_t& orders, act_ptr& act_action, unit::unit_t& unit,
                                     unit::unit_t& player, const npc_turn_args_t& args);
// Registers the valet command (null: valets do nothing); answers the
// previous one. The valet command of valet_command.h is registered from the start.
valet_command_fn set_valet_command(valet_command_fn command);

int32_t npc_command(order_list_t& orders, act_ptr& act_action, unit::unit_t& unit, unit::unit_t& player,
                    const npc_turn_args_t& args);
int32_t enemy_command(order_list_t& orders, act_ptr& act_action, unit::unit_t& unit, unit::unit_t& player,
                      const npc_turn_args_t& args);

// ---- Services of the commands ---------------------------------------------------

// An NPC's perception: btConfig value 90 (default 2), or no view at all for
// a blind unit (passive 29).
[[nodiscard]] bool npc_blind(const unit::unit_t& unit);
[[nodiscard]] view_range_t npc_view(bool blind);

// Whether the point lies within one cell of the area (the area grown by one
// cell on every side).
[[nodiscard]] bool point_near_rect(const unit::rect_t& rect, cell_t point);
// Whether the points are at most one cell apart on each axis (a point is
// adjacent to itself).
[[nodiscard]] bool is_adjacent_point(cell_t a, cell_t b);
// Whether a passive-52 record holds for the unit (an enemy holding one that
// holds is not bold while no party unit lives): a record without a first
// parameter always; otherwise only an enemy that carries something: any
// carried item (not for an enemy with the reserve bit), or an amount above 0.
[[nodiscard]] bool passive52_applies(const unit::unit_t& unit, const info::passiveinf_t& row);
// Calls fn for every live party member that is not a player unit, in chain order.
void for_each_valet(system_t& system, const std::function<void(const std::shared_ptr<unit::unit_t>&)>& fn);
// The next patrol goal in the room (a grid number), drawn on the controller's rng.
int32_t patrol_goal(unit::unit_t& unit, int32_t room, int32_t wander);
// The route memory's periodic refresh against the room's exits (ascending):
// a goal that is no exit goes; then with a goal left the memory is cleared,
// else it keeps only the room's exits, order kept.
void refresh_route_memory(ai_t& ai, const std::vector<int32_t>& exits);

}  // namespace dunvel::battle::logic
