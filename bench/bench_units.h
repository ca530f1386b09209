// The game data a battle benchmark reads: the tables it wrote under `root`
// become the program's data folder, the data hooks are registered and the
// game data starts fresh, and the unit kinds are registered.
#pragma once

#include "battle/unit_kinds.h"
#include "data/data_hooks.h"
#include "data/dungeon_body.h"
#include "data/game_data.h"
#include "data/passives.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "platform/win32/win32_folders.h"

#include <filesystem>

namespace dunvel::bench {

// `dungeon_body`: the benchmark needs the dungeon's own record as well.
inline void open_bench_game_data(const std::filesystem::path& root, bool dungeon_body) {
    platform::set_program_folder(root.u16string());
    ResetArchives();
    ResetPathTables();
    RegisterPathTables(u"Maker\\bench");
    data::register_data_reset_hooks();
    data::register_passive_hooks();
    if (dungeon_body) data::register_dungeon_body();
    data::reset_game_data();
    battle::unit::register_unit_kinds();
}

}  // namespace dunvel::bench
