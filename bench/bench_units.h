// The game data a battle benchmark reads: the tables it wrote under `root`
// become the program's data folder, the data hooks are registered and the
// game data starts fresh, and the unit kinds are registered.
#pragma once

#include "bench_tables.h"

#include "data/data_hooks.h"
#include "data/dungeon_body.h"
#include "data/game_data.h"
#include "data/passives.h"
#include "data/run_records.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "platform/win32/win32_folders.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace dunvel::bench {

// `dungeon_body`: the benchmark needs the dungeon's own record as well.
inline void open_bench_game_data(const std::filesystem::path& root, bool dungeon_body) {
    platform::set_program_folder(root.u16string());
    ResetArchives();
    ResetPathTables();
    RegisterPathTables(u"Maker\\bench");
    data::register_data_reset_hooks();
    data::register_passive_hooks();
    if (dungeon_body) (void)data::set_dungeon_body_ops(&data::dungeon_body_ops());
    data::reset_game_data();
}

// The game data of a benchmark over a hero of kind `hero` and enemies of
// kind `enemy`: their "btUnit" rows and `passive_rows` written in a fresh
// folder `name` under the temporary one, and opened as above.
inline void open_hero_enemy_data(const char* name, int32_t hero, int32_t enemy, bool dungeon_body,
                                 const std::string& passive_rows = "") {
    const auto root = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(root / "data");
    write_unit_tables(root / "data", unit_row(hero, 0) + unit_row(enemy, 1), passive_rows);
    open_bench_game_data(root, dungeon_body);
}

}  // namespace dunvel::bench
