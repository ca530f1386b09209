/*
 * Ends timed floor states by dropping their record from the system's field state and queueing
 * orders that show it. The two ticks share one path: count_down lowers the counter, and on the
 * upkeep that uses it up push_end queues the switch-off order and then the log line. The darkness
 * has no counter here, so make_show_dark ends it on request, with an order but no log line.
 */
#include "battle/floor_countdowns.h"

#include "battle/act_orders.h"
#include "battle/battle_system.h"
#include "battle/bt_text.h"
#include "battle/order_builders.h"
#include "battle/reach_tests.h"
#include "battle/text_format.h"
#include "battle/unit.h"

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kTextGroup = 2;
constexpr int32_t kWorldRestarts = 241;
constexpr int32_t kLossEnds = 197;

// Counts the record down; true when this upkeep ended it (the record is gone).
template <class Record, class Count> bool count_down(std::unique_ptr<Record>& record, Count count) {
    if (!record) return false;
    int32_t& left = count(*record);
    // The count is a reference into the record, so the lowering lasts. From 2 it goes to 1 and the
    // state stays; the next upkeep makes it 0 and the record is dropped.
    if (--left > 0) return false;
    record.reset();
    return true;
}

template <class Order>
void push_end(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander, int32_t message) {
    auto order = std::make_shared<Order>();
    if (commander)
        act::set_unit_form(*order, commander->id());
    else
        act::set_free_form(*order);
    orders.push_back(order);
    const string_t text =
        btText::fill_text(btText::text_or(kTextGroup, message, 0), {std::string(unit.name().c_str())});
    orders.push_back(commander ? make_log_order(unit, commander, text) : make_log_free(text));
}

}  // namespace

void tick_the_world(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander) {
    system_t* system = unit.system();
    if (!system) return;
    if (!count_down(system->field_state.time_stop, [](field_state_t::time_stop_t& r) -> int32_t& { return r.value; }))
        return;
    push_end<act::restore_the_world_t>(unit, orders, commander, kWorldRestarts);
}

void tick_loss(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander) {
    system_t* system = unit.system();
    if (!system) return;
    if (!count_down(system->field_state.loss, [](int32_t& r) -> int32_t& { return r; })) return;
    push_end<act::show_loss_t>(unit, orders, commander, kLossEnds);
}

bool make_show_dark(system_t& system, act::order_list_t& orders, const unit::unit_t* commander, bool sub) {
    // The search over the units runs only while there is a darkness to end.
    if (!system.field_state.darkness || any_unit_has_passive131(system, false)) return false;
    // The record goes at once, before the order is played, so a second call finds no darkness and
    // answers false.
    system.field_state.darkness.reset();
    auto order = std::make_shared<act::show_dark_t>();
    order->first = 0;
    order->second = 1;
    if (commander)
        act::set_unit_form(*order, commander->id());
    else
        act::set_free_form(*order);
    order->in_sub = sub ? 1 : 0;
    order->use_lanes = 0;
    orders.push_back(order);
    return true;
}

}  // namespace dunvel::battle::logic
