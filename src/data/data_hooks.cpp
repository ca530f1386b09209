/*
 * Registers callbacks at three reset points: sections clears the item selection and the passives,
 * tables runs reload_tables, and caches clears the dungeon state and the build-up costs. The
 * callbacks hold no state of their own and reach the data through free functions. A table added to
 * this layer takes part in the reset only once reload_tables, or a helper it calls, requests its
 * reload.
 */
#include "data/data_hooks.h"

#include "data/bt_param.h"
#include "data/dropped_tables.h"
#include "data/dungeon_body.h"
#include "data/dungeon_state.h"
#include "data/floor_tables.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/level_table.h"
#include "data/passives.h"
#include "data/random_helpers.h"
#include "data/script_ops.h"
#include "data/shop_tables.h"
#include "data/skill_tables.h"
#include "data/unit_params.h"
#include "data/unit_table.h"
#include "data/valets.h"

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
    info::level_table().request_reload();
    reload_shop_tables();
    reload_dropped_tables();
    // The cached record is a view into the reloaded table.
    forget_difficulty_record();
}

}  // namespace

void register_data_reset_hooks() {
    static bool registered = false;
    register_item_sections();
    register_passive_hooks();
    register_valet_section();
    register_script_storage_settings();
    // The flag guards only the reset hooks below, so a repeated call cannot add them twice; the
    // four registrations above it run on every call.
    if (registered) return;
    registered = true;
    add_reset_hook(reset_point::sections, [] {
        clear_item_selection();
        invalidate_passives();
    });
    add_reset_hook(reset_point::tables, &reload_tables);
    add_reset_hook(reset_point::caches, &reset_dungeon_state);
    add_reset_hook(reset_point::caches, &clear_build_up_cost_table);
}

}  // namespace dunvel::data
