/*
 * Keeps the one effect table, built on the first call that needs it, and passes lookups and
 * reloads on to it. A plain flag lets the shared reset hook be added only once.
 */
#include "interface/effects/effect_table.h"

#include "data/game_data.h"
#include "interface/effects/singly_table.h"

namespace dunvel::Interface {

effect_table_t& effect_table() {
    static effect_table_t table("btEffect");
    return table;
}

effectinf_t find_effectinf(int32_t id) { return effect_table().find(id); }

void reload_effect_table() { effect_table().request_reload(); }

void register_battle_table_resets() {
    static bool hooked = false;
    if (hooked) return;
    hooked = true;
    (void)data::add_reset_hook(data::reset_point::tables, [] {
        reload_effect_table();
        reload_singly_table();
    });
}

}  // namespace dunvel::Interface
