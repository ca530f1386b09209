#include "data/data_hooks.h"

#include "data/bt_param.h"
#include "data/dungeon_state.h"
#include "data/floor_tables.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/passives.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"

namespace dunvel::data {

namespace {

void reload_tables() {
    btParam::replace_table(nullptr);
    info::unit_table().request_reload();
    info::grow_table().request_reload();
    info::capture_table().request_reload();
    info::floor_table().request_reload();
    info::difficulty_table().request_reload();
    info::maze_table().request_reload();
    info::remover_table().request_reload();
    info::skill_table().request_reload();
    info::condition_inf_table().request_reload();
    info::passive_inf_table().request_reload();
}

}  // namespace

void register_data_reset_hooks() {
    static bool registered = false;
    register_item_sections();
    register_passive_hooks();
    if (registered) return;
    registered = true;
    add_reset_hook(reset_point::sections, [] {
        clear_item_selection();
        invalidate_passives();
    });
    add_reset_hook(reset_point::tables, &reload_tables);
    add_reset_hook(reset_point::caches, &reset_dungeon_state);
}

}  // namespace dunvel::data
