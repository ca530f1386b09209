#include "battle/events/event_makers.h"

#include "data/bt_text.h"
#include "battle/events/order_builders.h"
#include "battle/floor/unit.h"

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kTextGroup = 2;
constexpr int32_t kMarkerCleared = 73;  // bit 3 went from set to clear
constexpr int32_t kMarkerOpened = 71;   // bit 1 went from set to clear

void pair_rule(act::toppable_t& order, const unit::unit_t& unit, const unit::unit_t* other) {
    if (other)
        act::set_pair_form(order, unit.id(), other->id());
    else
        act::set_unit_form(order, unit.id());
}

void copy_area(int32_t (&out)[4], const unit::unit_t& unit) {
    const unit::rect_t area = unit.area();
    out[0] = area.x0;
    out[1] = area.z0;
    out[2] = area.x1;
    out[3] = area.z1;
}

bool went_clear(uint32_t old_flags, uint32_t new_flags, uint32_t bit) {
    return (old_flags & bit) != 0 && (new_flags & bit) == 0;
}

}  // namespace

void marker_flag_message(uint32_t old_flags, uint32_t new_flags, const std::function<void(const string_t&)>& sink) {
    int32_t id = 0;
    if (went_clear(old_flags, new_flags, 1u << 3))
        id = kMarkerCleared;
    else if (went_clear(old_flags, new_flags, 1u << 1))
        id = kMarkerOpened;
    if (id == 0 || !sink) return;
    sink(btText::text_or(kTextGroup, id, 0));
}

void make_upd_marker_with_log(act::order_list_t& orders, const unit::unit_t& unit, uint32_t old_flags,
                              uint32_t new_flags, int32_t value, const unit::unit_t* other) {
    marker_flag_message(old_flags, new_flags,
                        [&](const string_t& text) { orders.push_back(make_log_order(unit, other, text)); });
    auto order = std::make_shared<act::upd_marker_t>();
    pair_rule(*order, unit, other);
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
                                               const unit::object_t& subject, std::vector<sound::voice_t>&& ids,
                                               const char* name) {
    auto order = std::make_shared<act::se_speak_t>();
    pair_rule(*order, unit, other);
    order->target = subject.id();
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
    copy_area(order->footer, unit);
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
    order->loss = flag;
    order->delay = value;
    return order;
}

}  // namespace dunvel::battle::logic
