#include "program/battle_hooks.h"

#include "battle/floor/battle_blob.h"
#include "battle/floor/battle_system.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/npc_unit.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/radar_canvas.h"
#include "battle/floor/unit_object.h"
#include "battle/floor/valet_unit.h"
#include "battle/main/battle_main.h"
#include "battle/main/battle_run.h"
#include "battle/exec/controller_rules.h"
#include "battle/exec/npc_helpers.h"
#include "battle/main/dungeon_io.h"
#include "battle/main/main_links.h"
#include "battle/orders/fall_orders.h"
#include "battle/events/condition_listeners.h"
#include "battle/events/defeat.h"
#include "battle/events/order_builders.h"
#include "battle/events/party_hp.h"
#include "battle/rules/clearance_rules.h"
#include "battle/rules/condition_rules.h"
#include "battle/rules/enemy_reactions.h"
#include "battle/rules/summon_actions.h"
#include "battle/rules/summon_rules.h"
#include "battle/rules/target_follow_up.h"
#include "battle/rules/thrown_items.h"
#include "battle/step/markers.h"
#include "battle/step/after_move.h"
#include "battle/step/move_step.h"
#include "battle/step/step_orders.h"
#include "data/game_data.h"
#include "camp/facilities.h"
#include "interface/screen.h"
#include "script/message/select_menu.h"

#include <unordered_set>

namespace dunvel::program {

namespace {

namespace logic = battle::logic;

// The player's own move: phase 0, a plain step that passive 26 may bend.
void move_player(battle::act::order_list_t& orders, battle::unit::unit_t& unit, int32_t direction) {
    (void)logic::move_step(orders, unit, 0, 0, direction, false);
}

// A unit's arrival in a cell: the player's move bookkeeping of the moved
// handlers (the arguments in their order: new cell, old cell, reveal, force).
battle::act::order_list_t follow_move(battle::unit::unit_t& unit, int32_t cell, int32_t from, bool reveal,
                                      int32_t force) {
    battle::act::order_list_t orders;
    // The floor's first placement marks the radar as a step does.
    if ((unit.side_byte() & 0x03) != 0) logic::mark_party_radar(unit, cell);
    logic::moved_handlers().on_unit_moved(orders, unit, cell, from, reveal ? 1 : 0, force != 0);
    return orders;
}

// A placed leader's held forms, reported by the rule layer as the orders
// that present them; the placement chain plays them when it reaches them.
std::shared_ptr<void> placed_conditions_changed(battle::unit::unit_t& unit, const std::vector<uint32_t>& before,
                                                const std::vector<uint32_t>& after) {
    auto orders = std::make_shared<battle::act::order_list_t>();
    logic::on_conditions_changed_to_orders(*orders, unit, before, after, {}, nullptr);
    if (orders->empty()) return nullptr;
    return orders;
}

// A battle system exists and has finished its set-up.
bool battle_ready() {
    const battle::system_t* system = battle::running_system();
    return system && system->main_state.initialised != 0;
}

}  // namespace

void command_hooks_t::npc_react(logic::exec_context_t& ctx) {
    if (!ctx.act || !ctx.actor) return;
    auto* npc = dynamic_cast<battle::unit::npc_unit_t*>(ctx.actor->raw);
    if (!npc) return;
    // The act action outlives the call; the slot only points at it.
    std::shared_ptr<void> action(std::shared_ptr<void>{}, ctx.act);
    npc->react_b(action, 1, nullptr);
}

void command_hooks_t::flush_pending_npcs(logic::exec_context_t& ctx) {
    if (!ctx.act) return;
    std::shared_ptr<void> action(std::shared_ptr<void>{}, ctx.act);
    logic::flush_pending_npcs(action, ctx.actor_unit.get());
}

void command_hooks_t::follow_up(logic::exec_context_t& ctx, logic::actor_state_t& target,
                                battle::act::subject_t& subject) {
    logic::follow_up_target(ctx, target, subject);
}
void command_hooks_t::party_conditions(logic::exec_context_t& ctx) { logic::party_conditions_on_use(ctx); }
void command_hooks_t::apply_condition_changes(logic::exec_context_t& ctx, logic::actor_state_t& state) {
    logic::apply_condition_changes(ctx, state);
}
void command_hooks_t::player_view(logic::exec_context_t& ctx) { logic::player_view_rules(ctx); }
void command_hooks_t::throw_held_item(logic::exec_context_t& ctx) { logic::throw_held_item_rules(ctx); }
void command_hooks_t::floor_clearance(logic::exec_context_t& ctx) {
    if (!ctx.act) return;
    std::unordered_set<int32_t> fallen;
    for (const auto& unit : ctx.floor_effects)
        if (unit) fallen.insert(static_cast<int32_t>(unit->id()));
    logic::floor_clearance(*ctx.act, ctx.actor_unit, fallen, &logic::defeat_in_command);
}

void command_hooks_t::hp_changed(battle::act::action_t& act, battle::act::subject_t& subject,
                                 battle::unit::unit_t& unit, int32_t kind) {
    if (unit.is_player()) {
        logic::player_hp_changed(act, subject, unit);
    } else if (dynamic_cast<battle::unit::valet_unit_t*>(&unit)) {
        logic::valet_hp_changed(act, subject, unit);
    } else {
        command_hooks_i::hp_changed(act, subject, unit, kind);
    }
}

int32_t command_hooks_t::consume_floor_item(logic::exec_context_t& ctx) {
    if (!ctx.act || !ctx.use || !ctx.actor_unit || !ctx.actor_unit->system()) return 0;
    return battle::consume_used_floor_item(*ctx.actor_unit->system(), *ctx.act, *ctx.use);
}

namespace {

// The dungeon item interface of the system's main object; none without one.
std::shared_ptr<battle::io_t> io_of(battle::system_t& system) {
    const std::shared_ptr<battle::main_i> driver = system.driver.lock();
    auto* main = dynamic_cast<battle::main_t*>(driver.get());
    return main ? battle::make_io_for(system, *main) : nullptr;
}

}  // namespace

bool command_hooks_t::weapon_row_check(battle::system_t& system, int32_t row) {
    const std::shared_ptr<battle::io_t> io = io_of(system);
    return io && io->weapon_row_check(row);
}

bool command_hooks_t::use_item(battle::system_t& system, int32_t row, int32_t slot, item_use_t& out) {
    const std::shared_ptr<battle::io_t> io = io_of(system);
    return io && io->item_use_data(row, slot, out);
}

bool turn_hooks_t::enemy_sleep_check(battle::unit::unit_t& enemy, battle::act::order_list_t& orders,
                                     const battle::unit::unit_t* commander) {
    return logic::enemy_sleep_check(enemy, orders, commander);
}
void turn_hooks_t::enemy_rain_reaction(battle::unit::unit_t& enemy, battle::act::order_list_t& orders) {
    logic::enemy_rain_reaction(enemy, orders);
}

void turn_hooks_t::dead_to_hide_orders(battle::act::order_list_t& orders, battle::unit::unit_t& unit,
                                       const battle::unit::unit_t* commander, double delay) {
    logic::make_dead_to_hide_orders(orders, unit, commander, delay);
}

bool turn_hooks_t::party_visit(battle::system_t& system, int32_t flag) { return system.has_party_member(flag != 0); }

double turn_hooks_t::party_dp_gain(battle::system_t& system) { return system.scaled_one(); }

void action_steps_t::push_fall(battle::screen_i& ui, const battle::push_target_t& lane,
                               const battle::act::fall_request_t& fall) {
    battle::act::push_downed_fall(ui, lane, fall);
}

namespace {

// The step's pick-up asks the dungeon item interface of the floor's main object.
logic::floor_pickup_t pick_up_through_io(battle::system_t& system, battle::unit::unit_t& unit, int32_t cell) {
    const std::shared_ptr<battle::main_i> driver = system.driver.lock();
    auto* main = dynamic_cast<battle::main_t*>(driver.get());
    const battle::main_links_t& links = battle::main_links();
    if (!main || !links.make_io) return {};
    const std::shared_ptr<battle::field_io_i> io = links.make_io(*main);
    return io ? io->pick_up_at(unit, cell) : logic::floor_pickup_t{};
}

}  // namespace

void register_battle_hooks() {
    static action_steps_t action_steps;
    (void)battle::act::set_action_steps(&action_steps);
    (void)battle::set_move_step(&move_player);
    (void)battle::set_move_follow(&follow_move);
    battle::party_hooks_t party = battle::party_hooks();
    party.on_conditions_changed = &placed_conditions_changed;
    (void)battle::set_party_hooks(party);
    static command_hooks_t command_hooks;
    (void)logic::set_command_hooks(&command_hooks);
    static turn_hooks_t turn_hooks;
    (void)logic::set_turn_hooks(&turn_hooks);
    // A hit target's summon requests spawn their enemies in its place.
    (void)logic::set_summon_units(&logic::spawn_summons);
    // The valet roster is the summon list: the summon skills and the party
    // bonuses that count the roster read it.
    (void)logic::set_summon_entries(&logic::roster_summon_entries);
    (void)battle::set_summon_counter(&logic::roster_summon_count);
    // The condition listeners answer every change the rules report; the
    // aura's floor-object test looks for object 1014 under the unit.
    (void)logic::set_conditions_changed_handler(&logic::conditions_changed_handler);
    (void)logic::set_floor_object_test(&logic::object_contact_test);
    // A restored party-side enemy joins the party list as a placed one does.
    battle::floor_hooks_t floor = battle::floor_hooks();
    floor.party_member_routine = [](battle::system_t& system, battle::unit::unit_t& unit) {
        system.note_party_member(unit);
    };
    // A restored floor takes its reveal flags back from the dungeon record.
    floor.apply_reveal_flags = &battle::apply_reveal_flags;
    (void)battle::set_floor_hooks(floor);
    (void)battle::unit::set_attach_to_actor(&Interface::attach_to_actor);
    (void)SetBattleReadyQuery(&battle_ready);
    // A random floor's radar paints its textures on the device.
    (void)ROGUE::set_radar_canvas_factory(&ROGUE::make_radar_canvas);
    // An exit's question ends the floor through the main object.
    battle::main_links_t links = battle::main_links();
    links.leave_floor = &battle::main_t::leave_floor;
    links.leave_floor_animated = &battle::main_t::leave_floor_animated;
    // The menus and skill keys of the battle act through the dungeon's
    // item-action interface; the caller has moved the command serial.
    links.make_io = [](battle::main_t& main) -> std::shared_ptr<battle::field_io_i> {
        return battle::make_io_for(*main.system, main);
    };
    (void)battle::set_main_links(std::move(links));
    (void)logic::set_pickup_source(&pick_up_through_io);
    // The developer console's massacre.
    (void)battle::set_defeat_all_enemies(&logic::defeat_all_enemies);
    // The keyed random streams belong to the game: a new game or a load
    // makes them again from its own seed variables.
    static const bool streams_reset = [] {
        (void)data::add_reset_hook(data::reset_point::caches, [] { logic::clear_keyed_streams(); });
        // The defeat's configuration values read once belong to the game as well.
        (void)data::add_reset_hook(data::reset_point::caches, [] { logic::reset_defeat_config(); });
        return true;
    }();
    (void)streams_reset;
    // A camp the script opens inside a battle gets the dungeon's answers.
    (void)camp::set_dungeon_io_source([]() -> std::shared_ptr<camp::io_t> { return battle::make_io(); });
    // Whether the leader may throw a party item: the interface answers.
    (void)battle::set_throw_question([](battle::system_t& system, battle::main_t* main, int32_t index, bool strict) {
        return main && battle::make_io_for(system, *main)->can_throw_item(index, strict ? 1 : 0);
    });
}

}  // namespace dunvel::program
