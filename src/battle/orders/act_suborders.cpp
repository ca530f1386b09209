#include "battle/orders/act_suborders.h"

#include "battle/floor/unit.h"

namespace dunvel::battle::act {

void record_suborder_t::run(screen_i&, chain_t&, const timing_t&) {}

unit_ref_t make_unit_ref(const std::shared_ptr<unit::unit_t>& unit) {
    unit_ref_t ref;
    ref.unit = unit;
    if (unit) {
        ref.x = unit->cell_area().x0;
        ref.y = unit->cell_area().z0;
    }
    return ref;
}

add_actor_t::add_actor_t(const std::shared_ptr<unit::unit_t>& unit, int32_t value, double time, double second,
                         std::vector<int32_t>&& first_ids, std::vector<int32_t>&& second_ids, int32_t extra,
                         bool flag, const std::shared_ptr<unit::unit_t>& held)
    : base_add_unit_actor_t(unit), ref(make_unit_ref(unit)), value(value), time(time), second(second), first_ids(std::move(first_ids)),
      second_ids(std::move(second_ids)), extra(extra), flag(flag), held(held), list{held} {}

}  // namespace dunvel::battle::act
