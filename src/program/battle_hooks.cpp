#include "program/battle_hooks.h"

#include "battle/exec/controller_rules.h"
#include "battle/events/defeat.h"
#include "battle/system/battle_blob.h"
#include "battle/system/system_run.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/unit_object.h"
#include "battle/main/battle_main.h"
#include "battle/main/battle_run.h"
#include "battle/main/dungeon_io.h"
#include "battle/main/main_links.h"
#include "battle/step/step_orders.h"
#include "data/game_data.h"
#include "camp/facilities.h"
#include "interface/screen.h"
#include "script/message/select_menu.h"

namespace dunvel::program {

namespace {

namespace logic = battle::logic;

// A battle system exists and has finished its set-up.
bool battle_ready() {
    const battle::system_t* system = battle::running_system();
    return system && main_state_of(*system).initialised != 0;
}

// The dungeon item interface of the system's main object; none without one.
std::shared_ptr<battle::io_t> io_of(battle::system_t& system) {
    const std::shared_ptr<battle::main_i> driver = driver_of(system).lock();
    auto* main = dynamic_cast<battle::main_t*>(driver.get());
    return main ? battle::make_io_for(system, *main) : nullptr;
}

// The step's pick-up asks the dungeon item interface of the floor's main object.
logic::floor_pickup_t pick_up_through_io(battle::system_t& system, battle::unit::unit_t& unit, int32_t cell) {
    const std::shared_ptr<battle::main_i> driver = driver_of(system).lock();
    auto* main = dynamic_cast<battle::main_t*>(driver.get());
    const battle::main_links_t& links = battle::main_links();
    if (!main || !links.make_io) return {};
    const std::shared_ptr<battle::field_io_i> io = links.make_io(*main);
    return io ? io->pick_up_at(unit, cell) : logic::floor_pickup_t{};
}

}  // namespace

int32_t command_hooks_t::consume_floor_item(logic::exec_context_t& ctx) {
    if (!ctx.act || !ctx.use || !ctx.actor_unit || !ctx.actor_unit->system()) return 0;
    return battle::consume_used_floor_item(lowers_of(*ctx.actor_unit->system()), *ctx.act, *ctx.use);
}

bool command_hooks_t::weapon_row_check(battle::system_t& system, int32_t row) {
    const std::shared_ptr<battle::io_t> io = io_of(system);
    return io && io->weapon_row_check(row);
}

bool command_hooks_t::use_item(battle::system_t& system, int32_t row, int32_t slot, item_use_t& out) {
    const std::shared_ptr<battle::io_t> io = io_of(system);
    return io && io->item_use_data(row, slot, out);
}

void register_battle_hooks() {
    static command_hooks_t command_hooks;
    (void)logic::set_command_hooks(&command_hooks);
    (void)logic::set_pickup_source(&pick_up_through_io);
    // A restored floor takes its reveal flags back from the dungeon record.
    battle::floor_hooks_t floor = battle::floor_hooks();
    floor.apply_reveal_flags = &battle::apply_reveal_flags;
    (void)battle::set_floor_hooks(floor);
    (void)battle::unit::set_attach_to_actor(&Interface::attach_to_actor);
    (void)SetBattleReadyQuery(&battle_ready);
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
}

}  // namespace dunvel::program
