// The battle's hooks that the program joins to what the battle, its screen
// and the scripts have built: the player's one-cell move and the orders that
// follow a unit's arrival, the executor's seams whose rules exist, the
// screen's keeping of object attachments, and the choice menus' question
// whether a battle is ready.
//
// Hooks whose rules are not built stay empty; tests/program/stand_ins.txt
// names each with the work that fills it.
//
// Main thread only.
#pragma once

#include "battle/exec/rule_executor.h"
#include "battle/orders/act_steps.h"
#include "battle/step/turn_support.h"

#include <cstdint>
#include <vector>

namespace dunvel::program {

// The executor's seams the program fills; every other one keeps the
// interface's default.
//   npc_react:          an NPC actor's own reaction to its command (argument
//                       1, no cause), built into the command's act action.
//   flush_pending_npcs: the reacting NPCs react to the party unit that moved
//                       in the command, built into its act action.
//   follow_up, party_conditions, apply_condition_changes, player_view,
//   throw_held_item:    the target follow-up rules and the thrown items
//                       (battle/rules/target_follow_up.h, thrown_items.h).
class command_hooks_t final : public battle::logic::command_hooks_i {
public:
    void npc_react(battle::logic::exec_context_t& ctx) override;
    void flush_pending_npcs(battle::logic::exec_context_t& ctx) override;
    void follow_up(battle::logic::exec_context_t& ctx, battle::logic::actor_state_t& target,
                   battle::act::subject_t& subject) override;
    void party_conditions(battle::logic::exec_context_t& ctx) override;
    void apply_condition_changes(battle::logic::exec_context_t& ctx, battle::logic::actor_state_t& state) override;
    void player_view(battle::logic::exec_context_t& ctx) override;
    void throw_held_item(battle::logic::exec_context_t& ctx) override;
    // The floor clearance after a reserve-bit enemy fell, with the
    // executor's defeat (battle/rules/clearance_rules.h).
    void floor_clearance(battle::logic::exec_context_t& ctx) override;
    // The leader's and the valets' sides of an HP change
    // (battle/events/party_hp.h); an enemy's is the default's.
    void hp_changed(battle::act::action_t& act, battle::act::subject_t& subject, battle::unit::unit_t& unit,
                    int32_t kind) override;
    // A used floor item leaves the floor or its stack (battle/main/dungeon_io.h).
    int32_t consume_floor_item(battle::logic::exec_context_t& ctx) override;
    // The dungeon item interface of the battle's main object answers these.
    bool weapon_row_check(battle::system_t& system, int32_t row) override;
    bool use_item(battle::system_t& system, int32_t row, int32_t slot, item_use_t& out) override;
};

// The turn support's seams the program fills; the rest keep the defaults.
//   party_visit:   whether a unit of the party registry is there (flag 1:
//                  one with at least 1 HP).
//   party_dp_gain: the DP an upkeep earns: one scaled by the difficulty,
//                  by configuration 52 while a party unit lives and by the
//                  floor's stage.
//   enemy_sleep_check, enemy_rain_reaction: battle/rules/enemy_reactions.h.
class turn_hooks_t final : public battle::logic::turn_hooks_i {
public:
    bool party_visit(battle::system_t& system, int32_t flag) override;
    double party_dp_gain(battle::system_t& system) override;
    bool enemy_sleep_check(battle::unit::unit_t& enemy, battle::act::order_list_t& orders,
                           const battle::unit::unit_t* commander) override;
    void enemy_rain_reaction(battle::unit::unit_t& enemy, battle::act::order_list_t& orders) override;
    // The stand-alone floor clearance (battle/rules/clearance_rules.h).
    void dead_to_hide_orders(battle::act::order_list_t& orders, battle::unit::unit_t& unit,
                             const battle::unit::unit_t* commander, double delay) override;
};

// The steps of an action's presentation the program fills: the combine
// toss, the scatter, the item pops and the fall of a downed unit.
class action_steps_t final : public battle::act::action_steps_i {
public:
    void toss_step(battle::screen_i& ui, battle::act::chain_t& lines, const battle::act::timing_t& timing,
                   const battle::act::combine_record_t& record, uint64_t serial) override {
        battle::act::toss_step(ui, lines, timing, record, serial);
    }
    void scatter_step(battle::screen_i& ui, battle::act::chain_t& lines, const battle::act::timing_t& timing,
                      const battle::act::scatter_record_t& record, uint64_t serial) override {
        battle::act::scatter_step(ui, lines, timing, record, serial);
    }
    void item_pop_step(battle::screen_i& ui, battle::act::chain_t& lines, const std::vector<int32_t>& items,
                       const battle::unit::rect_t& area, bool late) override {
        battle::act::item_pop_step(ui, lines, items, area, late);
    }
    void push_fall(battle::screen_i& ui, const battle::push_target_t& lane,
                   const battle::act::fall_request_t& fall) override;
};

void register_battle_hooks();

}  // namespace dunvel::program
