// The one-command step: runs one command of one unit and everything the
// same turn brings after it, and returns the presentation orders of all of
// it. It is the only place where a turn of the dungeon advances.
//
// One step, in order: the command (unless world_only or no command), the
// flicked item use, the after-move sequence of the units whose cells
// changed (with the pick-up at the commander's cell), the first pending
// trigger the command queued, the phases of the other units, the player's
// markers, the floor's turn end (enemy spawn, alert and silence countdowns,
// reserved departures), the turn counters, and one closing turnend_t.
//
// Flags of the step: reduced (only the reduced phase, no turn-end
// processing), world_only (no command, the player turn does not advance),
// the pick-up stop (reduced, and the world turn does not advance) and the
// battle main object's pending command (no phase, no counter moves).
//
// The collaborators the step calls besides the rules it owns (the phases,
// the marker updates, the alert, silence and pick-up orders, the after-move
// sequences, the reserve countdown, the enemy spawn, the pending valet
// delivery and the defeat checks of the slow units) are reached through
// step_hooks_i, whose defaults run the rules: the NPC phases (npc_phases.h),
// the after-move sequences and the player's markers of after_move.h and
// markers.h (after a spawn with the step's own listeners), the spawn, which
// asks the battle system for one random enemy, the delivery, which brings
// the delivered valet in (valet_join.h), the pick-up, alert and silence
// orders (step_orders.h), and the reserve countdown and slow units' defeats
// (defeat_step.h).
//
// Nothing is reported as an error: dead and removed units are skipped
// wherever they are met, and a command that returns false still lets the
// rest of the step run. The step is not re-entered.
//
// Main thread only.
#pragma once

#include "battle/orders/act_runner.h"
#include "battle/floor/unit.h"
#include "battle/system/pending_trigger.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace dunvel::battle {
class party_t;
class system_t;
}
namespace dunvel::battle::act {
class action_t;
}
namespace dunvel::data {
struct delivery_record_t;
}

namespace dunvel::battle::logic {

struct hp_tally_t;

// What the command asks for after it ran: 1 the acting unit uses its
// flicked item at once (the item-use command); other values do nothing.
enum FLICK_WEAPON : int32_t { FLICK_NONE = 0, FLICK_USE = 1 };

// The command: appends its orders, sets the act action when it made one, may
// ask for the flicked item use, and answers whether it was carried out.
using command_fn_t =
    std::function<bool(act::order_list_t& orders, std::shared_ptr<act::action_t>& act, FLICK_WEAPON& flick)>;

// Every unit of the unit map with its grid cell (x + y * W; -1 off the
// floor), in the map's order. A refresh rebuilds it only when the map holds
// other units than it lists (one was added or removed), so the cells it
// keeps are those the units had when it was built or last collected.
struct unit_cell_snapshot_t {
    struct entry_t {
        std::weak_ptr<unit::unit_t> unit;
        int32_t cell = -1;
        // The unit itself, read only while `unit` has not expired: a collect
        // looks at every entry and locks only those that moved.
        const unit::unit_t* raw = nullptr;
    };
    std::vector<entry_t> entries;
    const std::map<int32_t, std::shared_ptr<unit::unit_t>>* units = nullptr;  // the map of the last refresh
    uint32_t rebuilds = 0;
};

// The unit's grid cell: its area's first corner, -1 off the floor.
int32_t unit_grid_cell(const unit::unit_t& unit);

// Clears the units placed during the command (affected_units), then
// rebuilds the snapshot when the map's units are not the ones it lists.
void refresh_snapshot(unit_cell_snapshot_t& snapshot, const std::map<int32_t, std::shared_ptr<unit::unit_t>>& units);

struct unit_id_less {
    bool operator()(const std::shared_ptr<unit::unit_t>& a, const std::shared_ptr<unit::unit_t>& b) const {
        return a->id() < b->id();
    }
};
// The units whose cells changed, each with its previous cell, in unit id
// order; appeared: a unit placed during the command was among them.
struct moved_units_t {
    std::map<std::shared_ptr<unit::unit_t>, int32_t, unit_id_less> units;
    bool appeared = false;
};

// Units of the snapshot that stand on another cell now (their entries take
// the new cell), then the live units placed during the command (with their
// current cell, unless already listed); empties that list.
moved_units_t collect_moved_units(unit_cell_snapshot_t& snapshot);

// The state of one step, as the phases, the NPC turns and the hooks reach it.
struct step_context_t {
    std::weak_ptr<unit::unit_t> current_actor;  // the commander once its command runs, then each NPC
    system_t* system = nullptr;
    act::order_list_t* orders = nullptr;
    unit_cell_snapshot_t* snapshot = nullptr;
    std::shared_ptr<act::action_t> act;  // the command's act action, when it made one
    std::shared_ptr<unit::unit_t> commander;
    bool trigger_ran = false;
    std::weak_ptr<unit::unit_t> last_actor;  // the source the reaction orders name
    std::set<int32_t> acted;
    int32_t marker_state = 0;  // -1: the player's markers must be rebuilt
    bool stop = false;
    bool world_only = false;
};

// The turn-end record: built first (the order vector reserved to 120 % of the
// unit count, the player controller's command record cleared) and finished
// last (the counters that still stand advance, one turnend_t appended).
struct step_scope_t {
    step_scope_t(system_t& system, act::order_list_t& orders);
    void finish();

    system_t* system;
    act::order_list_t* orders;
    bool player_turn = true;
    bool world_turn = true;
};

// Clears the current player controller's command record (record, kind id, flag).
void clear_player_command(party_t& party);

// {record to use, facing} of a trigger: the record and a facing from which
// the target lies in the record's reach (the source's own facing first,
// then one, two and three steps either way, right before left); a null
// record when the units are down, the source cannot act (unless forced),
// the skill is not usable now (unless forced), the source cannot turn, or
// no facing reaches.
struct aimed_t {
    info::skillinf_t record;
    int32_t facing = 0;
};
aimed_t aim_trigger(unit::unit_t& source, unit::unit_t& target, info::skillinf_t record, int32_t forced);
// Whether the target lies in the record's reach from the source facing `facing`.
bool in_skill_reach(const unit::unit_t& source, const unit::unit_t& target, const info::skillinf_t& record,
                    int32_t facing);

// Runs the first qualifying entry of the system's pending-trigger queue
// (see the step's header); answers whether an entry qualified.
bool run_first_trigger(step_context_t& context);

// The phases the step runs.
enum class phase_set_t { none, reduced, full };

// The step's collaborators. The defaults of the phases, the after-move
// sequences, both marker updates and the spawn run the rules named at the top of
// this header; every other default does nothing or answers the neutral value.
class step_hooks_i {
public:
    virtual ~step_hooks_i();
    // The phases of the other units (by default the NPC phases); they end
    // early by setting context.stop.
    virtual void run_phases(step_context_t& context, phase_set_t phases);
    // The after-move sequences: the act-action form and the order form
    // (after_move_npc and after_move). Answer 1 when the commander should
    // look at its cell for a pick-up.
    virtual int32_t npc_after_move(step_context_t& context, const moved_units_t& moved, bool appeared, bool flag);
    virtual int32_t after_move(step_context_t& context, const moved_units_t& moved, bool appeared, bool flag);
    // The pick-up at the commander's cell; answers the pick-up stop.
    virtual bool show_floor_pickup(step_context_t& context, unit::unit_t& commander);
    // The player's markers (the act-action form when the context has one).
    virtual void update_markers(step_context_t& context, unit::unit_t& player, int32_t cell,
                                const unit::range_limit_t& sight, bool reveal, bool force);
    // The markers after a spawn, with the step's own visibility and view listeners.
    virtual void update_markers_core(step_context_t& context, unit::unit_t& player, int32_t cell,
                                     const unit::range_limit_t& sight, const std::vector<int32_t>& ids);
    // The alert and silence countdowns; each answers whether its state ended.
    virtual bool show_alert(step_context_t& context);
    virtual bool show_anacoustic(step_context_t& context);
    // The reserved departures that are due.
    virtual void count_down_reserves(step_context_t& context);
    // One random enemy for the turn end's spawn.
    virtual std::vector<std::shared_ptr<unit::unit_t>> spawn_random_enemies(system_t& system);
    // The valet the pending delivery brings (none: the delivery fails).
    virtual std::shared_ptr<unit::unit_t> deliver_valet(step_context_t& context,
                                                        const data::delivery_record_t& delivery);
    // The defeat check of a slow unit after its conditions advanced in an
    // extra-turn pass (the valets' check, or the enemies' in-step defeat),
    // with the unit's fresh effect record.
    virtual void slow_unit_defeat(step_context_t& context, unit::unit_t& unit, hp_tally_t& record);
};

step_hooks_i& step_hooks();
// Registers hooks (null: the defaults); answers the previous registration.
step_hooks_i* set_step_hooks(step_hooks_i* hooks);

// The step. The commander must belong to a battle system (otherwise the
// step only answers one turnend_t of two false flags).
act::order_list_t step_command(unit::unit_t& commander, const command_fn_t& command, bool reduced, bool world_only);

// The floor's spawn interval: the 16-bit value at byte 96 of its floor record.
int16_t floor_spawn_interval(const system_t& system);

}  // namespace dunvel::battle::logic
