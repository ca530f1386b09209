// Keeps the slots that registering the battle's data hooks fills, so a test
// that registers them leaves the next test the slots it found.
#pragma once

#include "battle/exec/unit_controllers.h"
#include "battle/floor/enemy_spawn.h"
#include "battle/floor/placement.h"
#include "battle/floor/unit_init.h"
#include "engine/hook_slot.h"

namespace testsupport {

struct battle_data_hooks_kept {
    const dunvel::scoped_hook lower_objects{&dunvel::battle::set_add_lower_object, nullptr};
    const dunvel::scoped_hook floor_items{&dunvel::battle::set_place_floor_item, nullptr};
    const dunvel::scoped_hook players{&dunvel::battle::unit::set_unit_maker,
                                      dunvel::battle::unit::unit_kind_t::player, nullptr};
    const dunvel::scoped_hook valets{&dunvel::battle::unit::set_unit_maker, dunvel::battle::unit::unit_kind_t::valet,
                                     nullptr};
    const dunvel::scoped_hook enemies{&dunvel::battle::unit::set_unit_maker, dunvel::battle::unit::unit_kind_t::enemy,
                                      nullptr};
    const dunvel::scoped_hook controllers{&dunvel::battle::logic::set_controller_maker, nullptr};
};

}  // namespace testsupport
