/*
 * Gives value-only records an empty run and fills an added actor's record from its unit.
 */
#include "battle/orders/act_suborders.h"

#include "battle/floor/unit.h"

namespace dunvel::battle::act {

void record_suborder_t::run(const screen_faces_t&, chain_t&, const timing_t&) {}

add_actor_t::add_actor_t(const std::shared_ptr<unit::unit_t>& unit, int32_t entry)
    : base_add_unit_actor_t(unit), entry(entry) {
    // Without a unit, the id and HP fields stay zero.
    if (!unit) return;
    unit_id = unit->id();
    hp = unit->hp();
    max_hp = unit->max_hp();
}

}  // namespace dunvel::battle::act
