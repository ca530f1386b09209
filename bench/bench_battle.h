// The floor of a battle benchmark: the surroundings a battle system runs in
// (null device, recording fakes) for its fixture to derive from, an open
// floor, and units of the tables' kinds put on it with fixed seeds.
#pragma once

#include "../tests/support/battle_surroundings.h"
#include "battle/system/battle_system.h"
#include "battle/floor/placement.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/stratum_floor.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit_init.h"
#include "data/unit_table.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace dunvel::bench {

using battle_surroundings_t = testing_support::battle_surroundings_t;

// Gives `system` a 64 x 64 floor: one open room of 60 x 59 cells.
inline void open_64_floor(battle::system_t& system) {
    system.floor_map->map = std::make_unique<stratum::implement_t>(
        nullptr, nullptr, [](ROGUE::CRogueMap& m) { stratum::build_open_floor(m, 60, 59); });
    if (system.floor_map->map->width() != 64 || system.floor_map->map->height() != 64)
        throw std::logic_error("the floor is not 64 x 64");
}

// The record of a unit of `kind` at (x, z) facing `dir`, numbered by the
// system's counter.
inline battle::unit::unit_init_t unit_init_at(battle::system_t& system, int32_t kind, int32_t x, int32_t z,
                                              int32_t dir, uint32_t type) {
    return battle::unit::make_unit_init(&system, *system.spawner.unit_id_counter, info::find_unitinf(kind), x, z, dir,
                                        type, {1, 2, 3, 4});
}

// `unit` in the system's unit map under its id.
template <class Unit>
std::shared_ptr<Unit> add_unit(battle::system_t& system, std::shared_ptr<Unit> unit) {
    system.units[static_cast<int32_t>(unit->id())] = unit;
    return unit;
}

// A `Unit` of `kind` at (x, z) facing `dir`, made and added.
template <class Unit>
std::shared_ptr<Unit> place_unit(battle::system_t& system, int32_t kind, int32_t x, int32_t z, int32_t dir,
                                 uint32_t type) {
    return add_unit(system, std::make_shared<Unit>(unit_init_at(system, kind, x, z, dir, type)));
}

// `count` (at most 51) enemies of `kind` on the open cells of the 64 x 64
// floor: every other one within three cells of (32, 32), the rest on a line
// far off, one to a row, the line folding back to the left edge before it
// would leave the room.
inline std::vector<std::shared_ptr<battle::unit::enemy_unit_t>> scatter_enemies(battle::system_t& system,
                                                                                 int32_t kind, int count) {
    if (count > 51) throw std::logic_error("more enemies than the scattered cells");
    std::vector<std::shared_ptr<battle::unit::enemy_unit_t>> enemies;
    for (int i = 0; i < count; ++i) {
        const int32_t x = i % 2 ? 29 + i % 7 : 4 + i * 2 % 58, z = i % 2 ? 30 + i % 5 : 10 + i;
        enemies.push_back(place_unit<battle::unit::enemy_unit_t>(system, kind, x, z, 4, 0x100));
    }
    return enemies;
}

// The screen's record of steps, actors and commands emptied, so a batch
// measured again starts from a bare screen.
inline void clear_screen_record(battle_surroundings_t& surroundings) {
    if (auto screen = surroundings.services.last_screen.lock()) {
        screen->steps.clear();
        screen->actors.clear();
        screen->log->commands.clear();
    }
}

// The candidate cells within `radius` and `count` cell picks for `record`
// over them: the anchor of a batch placing `count` units.
inline void pick_placement_cells(battle::system_t& system, const info::unitinf_t& record, int32_t radius,
                                 int count, double chance) {
    const std::vector<int32_t> cells = stratum::collect_free_cells(system, radius, false, false, true, nullptr);
    for (int i = 0; i < count; ++i) {
        horizontal_t<int> point = stratum::no_cell_point;
        int32_t dir = 4;
        benchmark::DoNotOptimize(system.floor.pick_placement_cell(record, point, dir, cells, chance));
    }
}

}  // namespace dunvel::bench
