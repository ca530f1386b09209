/*
 * Supplies the data layer's integer and floating-point settings from btConfig, and ties the text
 * and floor-table resets to its reset points.
 */
#include "battle/system/data_hooks.h"

#include "data/bt_config.h"
#include "data/bt_text.h"
#include "battle/floor/stratum_records.h"
#include "data/floor_tables.h"
#include "data/game_data.h"
#include "data/game_services.h"

namespace dunvel::battle {

namespace {

class config_adapter_t final : public data::config_source_i {
public:
    int32_t config_int(uint32_t n, int32_t fallback) override { return btConfig::get_int(n, fallback); }
};

double config_number(uint32_t n, double fallback) { return btConfig::get_double(n, fallback); }

}  // namespace

void register_battle_data_hooks() {
    // The data layer receives this object's address, so it is static and outlives the call.
    static config_adapter_t adapter;
    static bool reset_hooked = false;
    data::set_config_source(&adapter);
    data::set_config_number_source(&config_number);
    // A repeat call sets the same two sources again but must not add the hooks twice.
    if (reset_hooked) return;
    reset_hooked = true;
    data::add_reset_hook(data::reset_point::caches, [] { btText::reset(); });
    data::add_reset_hook(data::reset_point::tables, [] { stratum::reload_floor_tables(); });
}

}  // namespace dunvel::battle
