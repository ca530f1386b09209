/*
 * Installs the makers for the three unit kinds and for saved controllers; calling it again puts
 * these back over any others set since.
 */
#include "battle/floor/unit_kinds.h"

#include "battle/floor/enemy_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/exec/unit_controllers.h"
#include "battle/floor/valet_unit.h"

namespace dunvel::battle::unit {

void register_unit_kinds() {
    set_unit_maker(unit_kind_t::player, &make_player_unit);
    set_unit_maker(unit_kind_t::valet, &make_valet_unit);
    set_unit_maker(unit_kind_t::enemy, &make_enemy_unit);
    logic::set_controller_maker(&logic::make_saved_controllers);
}

}  // namespace dunvel::battle::unit
