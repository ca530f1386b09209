// The battle's hooks that cross the battle's lines, which the program joins:
// the dungeon item interface of the battle's main object that the rules
// below it ask (the item use, the weapon row, the floor item's consumption,
// the step's pick-up, the restored floor's reveal flags), the game data's
// resets of the battle's caches, the camp's dungeon answers, the screen's
// keeping of object attachments, and the choice menus' question whether a
// battle is ready. The battle's rules that it wires to itself are its own
// hooks' defaults.
//
// Hooks whose rules are not built stay empty; tests/program/stand_ins.txt
// names each with the work that fills it.
//
// Main thread only.
#pragma once

#include "battle/exec/rule_executor.h"

#include <cstdint>

namespace dunvel::program {

// The executor's seams that ask the dungeon item interface of the battle's
// main object (battle/main/dungeon_io.h); every other one keeps the battle's
// own rule.
class command_hooks_t final : public battle::logic::command_hooks_i {
public:
    // A used floor item leaves the floor or its stack.
    int32_t consume_floor_item(battle::logic::exec_context_t& ctx) override;
    bool weapon_row_check(battle::system_t& system, int32_t row) override;
    bool use_item(battle::system_t& system, int32_t row, int32_t slot, item_use_t& out) override;
};

void register_battle_hooks();

}  // namespace dunvel::program
