/*
 * Registers one maker for each of three unit kinds plus the controller maker, so it has to run
 * before a saved unit's controllers are restored.
 */
#include "battle/unit_kinds.h"

#include "battle/enemy_unit.h"
#include "battle/player_unit.h"
#include "battle/unit_controllers.h"
#include "battle/valet_unit.h"

namespace dunvel::battle::unit {

void register_unit_kinds() {
    set_unit_maker(unit_kind_t::player, &make_player_unit);
    set_unit_maker(unit_kind_t::valet, &make_valet_unit);
    set_unit_maker(unit_kind_t::enemy, &make_enemy_unit);
    logic::set_controller_maker(&logic::make_saved_controllers);
}

}  // namespace dunvel::battle::unit
