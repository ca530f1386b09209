// The script API's dungeon families: the floor bindings (choosing and
// describing the floors of a visit) and the battle-control bindings (the
// current battle process: set-up, run, release, placement, populating,
// queries, camera, the latest result, the operation guide and key names).
// Both reach the battle through battle_link.h.
//
// Script cells are grid cells minus 2 on both axes; 0x80000000 is no cell
// and passes both ways unchanged.
//
// Main thread only.
#pragma once

#include "script/bindings/binding.h"

#include <cstdint>
#include <span>
#include <string>

std::span<const script_api::row_t> FloorBindings();
std::span<const script_api::row_t> BattleBindings();

namespace script_api {

// A script cell coordinate to the grid and back.
int32_t script_to_grid(int32_t v);
int32_t grid_to_script(int32_t v);
// The kotodama id of a level and grade: 0 when either is 0.
uint32_t kotodama_id(int32_t level, int32_t grade);
// The names of the two dropped-item tables that apply now, "mode+difficulty".
std::string drop_table_names(int32_t dungeon_mode, int32_t maze_level, int32_t difficulty);

}  // namespace script_api
