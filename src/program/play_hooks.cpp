#include "program/play_hooks.h"

#include "battle/main/battle_main.h"
#include "battle/main/main_links.h"
#include "battle/step/move_step.h"

namespace dunvel::program {

namespace {

namespace logic = battle::logic;

// The player's own move: phase 0, a plain step that the walking passives may bend.
void move_player(battle::act::order_list_t& orders, battle::unit::unit_t& unit, int32_t direction) {
    (void)logic::move_step(orders, unit, 0, 0, direction, false);
}

}  // namespace

void register_play_hooks() {
    (void)battle::set_move_step(&move_player);
    // An exit's question ends the floor through the main object.
    battle::main_links_t links = battle::main_links();
    links.leave_floor = &battle::main_t::leave_floor;
    (void)battle::set_main_links(std::move(links));
}

}  // namespace dunvel::program
