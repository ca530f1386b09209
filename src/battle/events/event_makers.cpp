/*
 * Fills presentation orders and suborders from units and floor objects and returns them or appends
 * them to a list or an action. Makers that take an `other` unit settle the header through
 * pair_rule first, then set the fields the order shows. Where one call appends several orders, the
 * push order is the order in the list, so a marker's log line precedes its update and an actor's
 * removal precedes its log line. The condition makers share condition_ids_of, so single orders,
 * suborders and the full refresh carry ids gathered the same way.
 */
#include "battle/events/event_makers.h"

#include "data/bt_message.h"
#include "data/bt_text.h"
#include "battle/events/order_builders.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower.h"
#include "battle/floor/unit.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kTextGroup = 2;
constexpr int32_t kMarkerCleared = 73;  // bit 3 went from set to clear
constexpr int32_t kMarkerOpened = 71;   // bit 1 went from set to clear
constexpr int32_t kObjectRemoved = 21;

// Takes an id because make_actor_condition is given no unit; the overload below forwards here.
// `other` is read for its id only, so the order keeps no pointer to it.
void pair_rule(act::toppable_t& order, uint32_t unit, const unit::unit_t* other) {
    if (other)
        act::set_pair_form(order, unit, other->id());
    else
        act::set_unit_form(order, unit);
}
void pair_rule(act::toppable_t& order, const unit::unit_t& unit, const unit::unit_t* other) {
    pair_rule(order, unit.id(), other);
}

void copy_area(int32_t (&out)[4], const unit::unit_t& unit) {
    const unit::rect_t area = unit.area();
    out[0] = area.x0;
    out[1] = area.z0;
    out[2] = area.x1;
    out[3] = area.z1;
}

// True only for a set-to-clear change: with bit 0x08, old 0x0A and new 0x02 give true, while a bit
// that was clear before or is still set gives false.
bool went_clear(uint32_t old_flags, uint32_t new_flags, uint32_t bit) {
    return (old_flags & bit) != 0 && (new_flags & bit) == 0;
}

}  // namespace

void marker_flag_message(uint32_t old_flags, uint32_t new_flags, const std::function<void(const string_t&)>& sink) {
    int32_t id = 0;
    // Bit 3 is tested first, so a change that clears both bits reports once: old 0x0A and new 0x00
    // give 73, old 0x0A and new 0x08 give 71.
    if (went_clear(old_flags, new_flags, 1u << 3))
        id = kMarkerCleared;
    else if (went_clear(old_flags, new_flags, 1u << 1))
        id = kMarkerOpened;
    // The sink test matters as much as the id test: calling an empty std::function throws.
    if (id == 0 || !sink) return;
    sink(btText::text_or(kTextGroup, id, 0));
}

void make_upd_marker_with_log(act::order_list_t& orders, const unit::unit_t& unit, uint32_t old_flags,
                              uint32_t new_flags, int32_t value, const unit::unit_t* other) {
    // The lambda may capture by reference because the sink runs before marker_flag_message
    // returns, which also puts the log line ahead of the marker order.
    marker_flag_message(old_flags, new_flags,
                        [&](const string_t& text) { orders.push_back(make_log_order(unit, other, text)); });
    auto order = std::make_shared<act::upd_marker_t>();
    pair_rule(*order, unit, other);
    // Set on each call, even when no bit was cleared. The old and new flags only choose the log
    // line; the order itself carries `value`.
    order->set_mode = true;
    order->mode = value;
    order->update_flag = false;
    orders.push_back(std::move(order));
}

std::shared_ptr<act::footer_t> make_footer(const unit::unit_t* other, const unit::unit_t& unit, uint32_t value,
                                           const string_t& text) {
    auto order = std::make_shared<act::footer_t>();
    pair_rule(*order, unit, other);
    order->target = value;
    order->text = text;
    return order;
}

std::shared_ptr<act::se_speak_t> make_se_speak(const unit::unit_t* other, const unit::unit_t& unit,
                                               const unit::object_t& subject, std::vector<sound::voice_request_t>&& ids,
                                               const char* name) {
    auto order = std::make_shared<act::se_speak_t>();
    pair_rule(*order, unit, other);
    order->target = subject.id();
    // A null name is replaced by an empty literal before string_t is built from it.
    order->sound = string_t(name ? name : "");
    order->voices = std::move(ids);
    return order;
}

std::shared_ptr<act::change_hp_t> make_change_hp(const unit::unit_t* other, const unit::unit_t& unit,
                                                 const act::hp_record_t& gauge, bool flag, double value) {
    auto order = std::make_shared<act::change_hp_t>();
    pair_rule(*order, unit, other);
    order->target = unit.id();
    order->change = gauge;
    // The area is copied when the order is made, so a unit that moves later does not shift it.
    copy_area(order->footer, unit);
    // The two side bits are read independently: a side byte of 0x03 sets both `player` and
    // `valet`.
    order->player = (unit.side_byte() & 0x01) != 0;
    order->valet = (unit.side_byte() & 0x02) != 0;
    order->popup = flag;
    order->delay = value;
    return order;
}

std::shared_ptr<act::pop_hp_t> make_pop_hp(const unit::unit_t* other, const unit::unit_t& unit, double amount,
                                           bool flag, double value) {
    auto order = std::make_shared<act::pop_hp_t>();
    pair_rule(*order, unit, other);
    order->target = unit.id();
    order->amount = amount;
    order->where = unit.area();
    // Loss comes from the flag alone; the sign of `amount` is not examined, so the caller must
    // keep the two in agreement.
    order->loss = flag;
    order->delay = value;
    return order;
}

std::vector<int32_t> condition_ids_of(const unit::unit_t& unit) {
    // The held ids are unsigned; the range constructor converts each to the int32_t the orders
    // carry and keeps their sequence.
    const std::vector<uint32_t> held = unit.fold_kind_passives();
    return std::vector<int32_t>(held.begin(), held.end());
}

void make_del_unit_actor_with_log(act::order_list_t& orders, const unit::unit_t& unit,
                                  const std::vector<std::shared_ptr<unit::lower_t>>& objects,
                                  const unit::unit_t* other) {
    // Two orders per object that is not null: three entries with one null among them append four
    // orders.
    for (const auto& object : objects) {
        if (!object) continue;
        auto order = std::make_shared<act::del_unit_actor_t>();
        pair_rule(*order, unit, other);
        // The id of the object that disappears, not of the unit in the header.
        order->unit_id = object->id();
        order->time = 0.0;
        orders.push_back(std::move(order));
        // A fresh message for each object, so the name added below is not mixed with an earlier
        // one.
        btText::message_t m;
        btText::begin_message(m, kObjectRemoved, 0);
        unit::tagged_lower_name(m, *object);
        orders.push_back(make_log_order(unit, other, btText::narrow_text(m)));
    }
}

std::shared_ptr<act::actor_condition_t> make_actor_condition(const unit::unit_t* other, uint32_t unit_id,
                                                             std::vector<int32_t>&& ids,
                                                             std::vector<int32_t>&& passives) {
    auto order = std::make_shared<act::actor_condition_t>();
    pair_rule(*order, unit_id, other);
    order->target = unit_id;
    order->kinds = std::move(ids);
    order->granted = std::move(passives);
    return order;
}

void make_unit_condition_order(act::order_list_t& orders, const unit::unit_t& unit, const unit::unit_t* other) {
    orders.push_back(make_actor_condition(other, unit.id(), condition_ids_of(unit), unit.passive_ids()));
}

void apply_condition_changes(act::action_t& action, const unit::unit_t& unit, int32_t mode) {
    auto so = std::make_unique<act::actor_condition_so>();
    so->unit_id = unit.id();
    // Both lists are taken now, so the change must already be applied to the unit when this is
    // called; later changes need another suborder.
    so->kinds = condition_ids_of(unit);
    so->granted = unit.passive_ids();
    so->first = mode == 2 ? 1 : 0;
    (void)action.push_suborder(std::move(so));
}

std::unique_ptr<act::log_t> make_act_log(const string_t& text) {
    auto order = std::make_unique<act::log_t>();
    act::set_free_form(*order);
    // Set after set_free_form so that the form cannot overwrite it.
    order->in_sub = 1;
    order->serial = command_serial();
    order->text = text;
    return order;
}

std::unique_ptr<act::scope_t> make_scope(const unit::unit_t& unit, int32_t value, const std::shared_ptr<void>& token,
                                         bool flag) {
    auto order = std::make_unique<act::scope_t>();
    act::set_own_form(*order, unit.id());
    order->value = value;
    order->params = token;
    order->flag = flag;
    return order;
}

void push_scope(act::order_list_t& orders, const unit::unit_t& unit, int32_t value,
                const std::shared_ptr<void>& token, bool lane) {
    // The branches differ in their header, own form against unit form; value, token and the false
    // flag are the same in both.
    if (lane) {
        orders.push_back(make_scope(unit, value, token, false));
        return;
    }
    auto order = std::make_shared<act::scope_t>();
    act::set_unit_form(*order, unit.id());
    order->value = value;
    order->params = token;
    order->flag = false;
    orders.push_back(std::move(order));
}

std::unique_ptr<act::scope_so> make_scope_so(int32_t value, const std::shared_ptr<void>& token, bool flag) {
    auto so = std::make_unique<act::scope_so>();
    // `value` travels in the field named unit_id and is cast to unsigned, so -1 arrives as
    // 0xFFFFFFFF.
    so->unit_id = static_cast<uint32_t>(value);
    so->held = token;
    so->flag = flag;
    return so;
}

void refresh_all_conditions(unit_map_t& units, act::order_list_t& orders) {
    // Dropped before any unit is read, so that no list below is built from the old shared entries.
    unit::clear_append_conditions_cache();
    // A copy: a unit made by a cache refresh must not disturb the walk.
    const unit_map_t walked = units;
    // Units added to the map during the walk are not shown by this pass.
    for (const auto& [id, unit] : walked) {
        if (!unit) continue;
        // Must precede the two reads below, which would otherwise be able to return lists cached
        // before the refresh.
        unit->invalidate_caches();
        auto order = std::make_shared<act::actor_condition_t>();
        act::set_unit_form(*order, unit->id());
        order->target = unit->id();
        order->kinds = condition_ids_of(*unit);
        order->granted = unit->passive_ids();
        orders.push_back(std::move(order));
    }
}

}  // namespace dunvel::battle::logic
