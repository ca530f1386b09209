/*
 * Resets an order's header to one of four forms through set_form, which varies only the actor and
 * the sub-container flag, and defines two order constructors plus a base body that pushes nothing.
 * Each form also clears targets, lanes, wait mode and runner, so call it before setting header
 * values of your own.
 */
#include "battle/orders/act_orders.h"

#include "battle/floor/unit.h"

namespace dunvel::battle::act {

push_target_t record_order_t::body(const screen_faces_t&, const push_target_t& target) { return target; }

namespace {
void set_form(toppable_t& order, uint32_t actor, uint8_t in_sub) {
    order.actor = actor;
    order.targets.clear();
    order.use_lanes = 0;
    order.in_sub = in_sub;
    order.wait_mode = 0;
    order.runner = nullptr;
    order.pending = 1;
}
}  // namespace

void set_unit_form(toppable_t& order, uint32_t unit) { set_form(order, unit, 1); }
void set_free_form(toppable_t& order) { set_form(order, 0, 0); }
void set_own_form(toppable_t& order, uint32_t unit) { set_form(order, unit, 0); }

void set_pair_form(toppable_t& order, uint32_t unit, uint32_t other) {
    set_form(order, 0, 0);
    // Assigned after set_form, which would otherwise empty the list again.
    order.targets = {unit, other};
}

waited_discard_t::waited_discard_t(const unit::unit_t& unit, double wait, std::shared_ptr<unit::object_t>&& object)
    : wait(wait) {
    set_unit_form(*this, unit.id());
    objects.push_back(std::move(object));
}

add_unit_actor_t::add_unit_actor_t(uint32_t actor, const std::shared_ptr<unit::unit_t>& unit)
    : faced_order_t(actor, 0), base_add_unit_actor_t(unit) {}

}  // namespace dunvel::battle::act
