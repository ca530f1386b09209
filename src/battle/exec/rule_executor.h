// The action executor: one use of a skill or an item by one unit, carried
// out from the announcement to the costs. It finds what the use reaches,
// builds one rule action per record of the skill (plus the extra actions
// the executor adds itself), lets every action decide per target whether it
// hits and what it does, charges the costs and records everything the
// screen must show into one act action. It never renders and never waits.
//
// The rules that run around it and belong to other parts of the battle
// (the target follow-ups, the thrown floor item, condition presentation,
// defeats, the io object, the warp solver, the NPC reactions) are reached
// through command_hooks_i, whose defaults are the battle's own rules; a test
// swaps one by registering an object that overrides it.
//
// Target states and subjects stay where they are while the computes run:
// the states are held one by one behind owning pointers and the subjects
// in a deque, so a compute that appends either never moves the ones the
// executor and the actions are holding.
//
// Main thread only.
#pragma once

#include "battle/exec/command_rules.h"
#include "battle/orders/act_records.h"
#include "battle/rules/rule_action.h"
#include "battle/rules/rule_state.h"
#include "battle/rules/target_collector.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace dunvel::battle {
class system_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

using act_ptr = std::shared_ptr<act::action_t>;
using orders_t = std::vector<act_ptr>;

// The two per-command passive flags: [0] the actor holds passive 132; [1]
// it holds passive 26 and won its chance (a confused command).
struct command_passives_t {
    uint8_t flags[2] = {0, 0};
};

// A unit a command moved, kept in step with its grab partner. solve puts
// the unit where it belongs now: beside the grabber that holds it (facing
// the grabber's centre from the stored cell), at its own link's first
// corner while it holds another unit, else on the stored cell with the
// stored direction; then it lets go of the unit, so a second solve does
// nothing. The last owner's release solves once more (unless the kind says
// otherwise). A solve whose unit or floor is gone does nothing, and a solve
// never throws.
class warping_t {
public:
    warping_t() = default;
    warping_t(std::weak_ptr<unit::unit_t> unit, int32_t x, int32_t z, int32_t direction);
    virtual ~warping_t();
    warping_t(const warping_t&) = delete;
    warping_t& operator=(const warping_t&) = delete;

    void solve() noexcept;
    // The unit the last solve placed; empty before.
    [[nodiscard]] std::shared_ptr<unit::unit_t> moved_unit() const { return moved_.lock(); }

    int32_t x = kNoCell, z = kNoCell;  // the stored cell
    int32_t direction = -1;
    std::weak_ptr<unit::unit_t> unit;

protected:
    // Whether the last owner's release solves; a solver that only a command
    // that went ahead may run clears it.
    bool solve_on_release_ = true;

private:
    std::weak_ptr<unit::unit_t> moved_;
};

// Moves the record's unit (when it still stands on a floor) so that its
// first corner is the cell, and turns it to the direction; a cell of
// kNoCell or a direction outside 0 to 7 leaves that part as it is.
void set_location(const warping_t& record, int32_t x, int32_t z, int32_t direction);

// What the actor's state leaves for the caller once the use is over.
struct pending_result_t {
    virtual ~pending_result_t();
};

// A floor object that left the floor during the command (a used floor item).
struct erase_actor_so final : act::faced_suborder_t<> {
    void run(act::chain_t&, const act::timing_t&) override {}
    uint32_t object_id = 0;
};

// The executor's own extra action of a party unit's use: the capture check.
// (The bad-condition and grab reactions are in battle/rules/condition_actions.h.)
class auto_capture_t : public action_t {
public:
    auto_capture_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                   info::skillinf_t record, info::skillinf_t common, bool attack)
        : action_t(act, actor, shared_ids, use, record, common), attack(attack) {}
    // A party unit's use may take in an enemy it has just felled (see
    // battle/rules/capture_rules.h): a critical hit rolls the capture table's
    // chance; a blow that dealt the whole recorded maximum joins without a
    // roll when the sure flag is set, and not at all otherwise.
    bool apply(act::subject_t& subject, actor_state_t& target) override;
    // The sure flag: the use is an attack by a unit with bit 0 of its party byte.
    bool attack;
};

// The synthetic record of kind 28, 60, 64 or 74, made once per process.
info::skillinf_t synthetic_record(int32_t kind);

// The capture check of a party unit's use, made with its synthetic record
// (kind 74) and the sure flag.
std::unique_ptr<action_t> make_auto_capture(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids,
                                            const use_t* use, info::skillinf_t record, info::skillinf_t common,
                                            bool attack);

// The act action of one command: the user record of the acting unit, the
// command serial current now, the effective record, the turn-wait flag and
// hold value of the user, and bit 0 of the flags for a reaction. A command
// with a warp solver gives the action a warp record (the current player's
// id, the user's id, ready) whose source is `warp_source_of` the solver.
std::shared_ptr<act::action_t> make_act_action(const unit::unit_t& user, bool reaction,
                                               const std::shared_ptr<warping_t>& warp, bool turn_wait,
                                               int32_t hold_value, info::skillinf_t effective);

// What the screen plays a warp along: the path of a warp state's solver
// (battle/exec/warpable.h), sharing the solver's life; empty for no solver
// or one without a path.
std::shared_ptr<void> warp_source_of(const std::shared_ptr<warping_t>& warp);

// ---- Target lists ----------------------------------------------------------
//
// A target list is one reach of the collector with the units it holds. A
// unit counts as void when its pointer is empty or its kind carries the
// pass-through flag (the placement test lets movers through it); a list
// with no units is all void.

[[nodiscard]] bool is_void_target(const std::shared_ptr<unit::unit_t>& unit);
[[nodiscard]] bool has_live_target(const reach_t& list);

// The first non-empty unit of the range whose area overlaps `area`; end when none.
std::vector<std::shared_ptr<unit::unit_t>>::const_iterator first_overlapping_unit(
    const std::vector<std::shared_ptr<unit::unit_t>>& units, const unit::rect_t& area);

// The list with the most units, the first of equal size; end when the range
// is empty. The range holds lists or pointers to them.
template <class It> It largest_target_list(It first, It last) {
    const auto size_of = [](const auto& e) {
        if constexpr (std::is_pointer_v<std::remove_cvref_t<decltype(e)>>) return e->units.size();
        else return e.units.size();
    };
    It best = first;
    for (It it = first; it != last; ++it)
        if (size_of(*it) > size_of(*best)) best = it;
    return best;
}

// The first list whose units are all void; end when none.
std::vector<reach_t>::iterator first_void_target_list(std::vector<reach_t>& lists);
// The first list holding a unit that is not void; end when none.
std::vector<reach_t>::iterator first_live_target_list(std::vector<reach_t>& lists);
// Moves the lists holding a unit that is not void to the front, in order, and
// answers the new end (what lies behind it is moved from).
std::vector<reach_t>::iterator keep_live_target_lists(std::vector<reach_t>& lists);

// The working set of one execution, as the hooks see it.
struct exec_context_t {
    orders_t* orders = nullptr;
    act::action_t* act = nullptr;
    std::shared_ptr<unit::unit_t> actor_unit;
    std::shared_ptr<unit::unit_t> player;
    use_t* use = nullptr;
    info::skillinf_t effective;  // the override record when set, else the main record
    info::skillinf_t display;
    bool is_player = false, is_valet = false, forced = false, has_targets = false;
    int32_t tested = 1;  // 2 once a target went through the hit walk
    int32_t mode = 0;
    int32_t result = 1;
    int32_t start_x = 0, start_z = 0;
    bool on_floor_object = false;
    std::unique_ptr<actor_state_t> actor;
    exec_locals_t locals;  // the target states
    std::vector<std::unique_ptr<action_t>> actions;
    shared_ids_t ids;
    std::vector<int32_t> list_a, list_b;
    std::vector<int32_t> blocking_cells;
    std::vector<std::shared_ptr<unit::unit_t>> floor_effects;
    std::shared_ptr<unit::unit_t> first_target;
    std::shared_ptr<warping_t>* warp = nullptr;
};

// The seams of the executor and the command entry points to the rules that
// live elsewhere. The defaults run the battle's own rules; those that ask the
// dungeon item interface of the battle's main object (the floor item's
// consumption, the weapon row check, the item use) answer the neutral value
// until the program registers an object that asks it, and the after-command
// sequence, the capacity and the pending discard have no rule.
class command_hooks_i {
public:
    virtual ~command_hooks_i();
    // The command's passive flags; by default command_passives_of (battle/warpable.h).
    virtual command_passives_t passives(unit::unit_t& actor, const use_t& use);
    // The rule action of one record; by default the action factory's.
    virtual std::unique_ptr<action_t> make_rule_action(act::action_t* act, actor_state_t* actor, shared_ids_t* ids,
                                                       const use_t* use, info::skillinf_t record,
                                                       info::skillinf_t common);
    // The battle system's pending discard object as a suborder of kind 3
    // (basic use) or 2, handed over; null when there is none.
    virtual std::unique_ptr<act::suborder_t> take_pending_discard(system_t& system, bool basic_use);
    // The target follow-up rules before the HP report (no-effect line,
    // counters, memories, summons, condition changes, is-hit flags:
    // rules/target_follow_up.h).
    virtual void follow_up(exec_context_t& ctx, actor_state_t& target, act::subject_t& subject);
    // The passive-160 rule reaching the other party units after the last target.
    virtual void party_conditions(exec_context_t& ctx);
    virtual void apply_condition_changes(exec_context_t& ctx, actor_state_t& state);
    // The HP change handler of the unit's side: the leader's and the
    // valets' (events/party_hp.h); an enemy that fell is defeated
    // (events/defeat.h) and leaves the floor, and a living enemy reported
    // removed (kind 6: spawns took its place) leaves it without a defeat.
    virtual void hp_changed(act::action_t& act, act::subject_t& subject, unit::unit_t& unit, int32_t kind);
    // A unit that fell in the action: the player's defeat is recorded, a
    // valet falls (record_fallen_valet), an enemy not yet settled is defeated.
    virtual void defeated(exec_context_t& ctx, actor_state_t& target, act::subject_t& subject);
    // The floor clearance after a reserve-bit enemy fell (rules/clearance_rules.h).
    virtual void floor_clearance(exec_context_t& ctx);
    // The player view, item knowledge and held-item message; then the throw
    // of a held floor item (rules/thrown_items.h).
    virtual void player_view(exec_context_t& ctx);
    virtual void throw_held_item(exec_context_t& ctx);
    // A used floor item leaves the floor or its stack; answers the item id
    // consumed, 0 when the item is gone.
    virtual int32_t consume_floor_item(exec_context_t& ctx);
    // The io object's check of an item row, and its item use (row, slot):
    // whether the item can be used, filling the use's data.
    virtual bool weapon_row_check(system_t& system, int32_t row);
    // The unit's capacity value: its hit points, so that a unit below 1.0
    // counts as down.
    virtual double capacity(const unit::unit_t& unit);
    struct item_use_t {
        std::shared_ptr<unit::unit_t> unit;
        std::shared_ptr<data::item_t> item;
        info::skillinf_t record;
        std::shared_ptr<void> holder;
    };
    virtual bool use_item(system_t& system, int32_t row, int32_t slot, item_use_t& out);
    // The after-command sequence around a player command.
    virtual void after_command_open(system_t& system);
    virtual void after_command_close(system_t& system);
    // The pending NPCs react to a party unit that moved (exec/npc_helpers.h);
    // an NPC actor reacts itself.
    virtual void flush_pending_npcs(exec_context_t& ctx);
    virtual void npc_react(exec_context_t& ctx);
};

// The registered hooks; by default (and when null is registered) the
// battle's own rules.
command_hooks_i& command_hooks();
// Registers hooks; answers the previous ones.
command_hooks_i* set_command_hooks(command_hooks_i* hooks);

// Result: 0 nothing done (no target and not forced), 1 the use went ahead,
// 2 it went ahead and an action set the actor's step request.
int32_t execute_actions(orders_t& orders, act_ptr& act_out, unit::unit_t& actor, bool turned, use_t& use,
                        const command_passives_t* passives, int32_t force, int32_t user_flag, int32_t* extra_out,
                        const uint8_t* mode, std::unique_ptr<pending_result_t>* pending_out,
                        const std::shared_ptr<unit::unit_t>* preset, std::shared_ptr<warping_t>* warp,
                        int32_t list_a_mode, int32_t list_b_mode);

}  // namespace dunvel::battle::logic
