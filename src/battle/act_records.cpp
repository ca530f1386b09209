/*
 * Builds the suborder records of an action and places a few of them on the screen's timeline. A
 * push helper fills one record and hands it to the action, which owns it from then on and keeps
 * the records in call order; the raw pointer that comes back lets the caller set more fields. The
 * make helpers return the record unattached instead. Log lines copy the running command's serial,
 * so they must be made while that command is current.
 */
#include "battle/act_records.h"

#include "battle/battle_system.h"
#include "battle/unit.h"

namespace dunvel::battle::act {

// The serial is read at construction and again for each log line, so the two agree as long as no
// new command starts in between.
action_t::action_t(system_t* system) : system(system), command_serial(battle::command_serial()) {}

action_t::~action_t() = default;

void action_t::run(runner_t& runner) {
    push_target_t result;
    build(result, runner);
}

// The owner is this object's own address. Both areas start equal, so the subject counts as unmoved
// until a rule writes new_area.
subject_t::subject_t(const unit::unit_t& unit) {
    owner = this;
    unit_id = unit.id();
    info = unit.info();
    area = new_area = unit.cell_area();
}

void begin_hug_so::run(screen_i& ui, chain_t& lines, const timing_t& timing) {
    // A kind without a start time plays at 0.0 instead of being dropped.
    const double t = untimed_start(untimed_t::begin_hug_so, timing).value_or(0.0);
    timeline_lane(lines.b, t)->push(ui.make_hug_begin_callback(carried_id, receiver_id, flag));
}

namespace {

// A one-shot effect at the suborder kind's start on the action's lane.
template <class Suborder>
void place_singly(const Suborder& so, untimed_t kind, screen_i& ui, chain_t& lines, const timing_t& timing) {
    // The four fields below are read by name, so a suborder type fits here if it has them; no
    // common base is needed.
    const double t = untimed_start(kind, timing).value_or(0.0);
    timeline_lane(lines.b, t)->push(ui.singly(so.effect, so.source_area, so.target_id, so.target_area));
}

}  // namespace

void singly_so::run(screen_i& ui, chain_t& lines, const timing_t& timing) {
    place_singly(*this, untimed_t::singly_so, ui, lines, timing);
}

// The figure's own effects play as one-shot effects at the unit, the way the
// screen plays them without a figure.
void effect_so::run(screen_i& ui, chain_t& lines, const timing_t& timing) {
    place_singly(*this, untimed_t::effect_so, ui, lines, timing);
}

// Takes the unit's state as the action begins: the before and after values start equal, and later
// steps change the after side. Without an info record type_id keeps its earlier value.
void action_t::set_user(const unit::unit_t& unit) {
    user.unit_id = unit.id();
    user.info = unit.info();
    if (user.info) user.type_id = user.info.id();
    user.area = user.new_area = user.area_before = user.area_after = unit.cell_area();
    start_area = user.area;
    user.dir_before = user.dir_after = unit.dir();
}

void action_t::add_suborder(std::unique_ptr<suborder_t> suborder) { suborders.push_back(std::move(suborder)); }

namespace {

// N is part of the type, so each log kind is a class of its own. The text comes by value: a moved
// string is not copied, a const one is copied once.
template <int N> std::unique_ptr<show_log_t<N>> make_line(string_t text) {
    auto line = std::make_unique<show_log_t<N>>();
    line->text = std::move(text);
    line->serial = command_serial();
    return line;
}

// The raw pointer is read before the move, which leaves the unique_ptr empty. The action owns the
// record, so the result must not be deleted or outlive it.
template <class T> T* push(action_t& act, std::unique_ptr<T> made) {
    T* raw = made.get();
    act.add_suborder(std::move(made));
    return raw;
}

// An empty text adds nothing and gives null, so callers must test the result before they write to
// it.
template <int N> show_log_t<N>* push_line(action_t& act, const string_t& text) {
    if (text.empty()) return nullptr;
    return push(act, make_line<N>(text));
}

// The emptiness test comes before the move; afterwards the caller's string has no dependable
// content.
template <int N> show_log_t<N>* push_moved(action_t& act, string_t&& text) {
    if (text.empty()) return nullptr;
    return push(act, make_line<N>(std::move(text)));
}

}  // namespace

suborder_t* action_t::push_suborder(std::unique_ptr<suborder_t> suborder) { return push(*this, std::move(suborder)); }

show_log_t<0>* action_t::add_suborder(string_t&& text) { return push_moved<0>(*this, std::move(text)); }
show_log_t<3>* action_t::push_show_log3(string_t&& text) { return push_moved<3>(*this, std::move(text)); }
show_log_t<3>* action_t::push_show_log3(const string_t& text) { return push_line<3>(*this, text); }
show_log_t<4>* action_t::push_show_log4(const string_t& text) { return push_line<4>(*this, text); }
// The parameter type, not the suffix, tells how the text is taken: this one moves it,
// push_show_log8_b copies it.
show_log_t<4>* action_t::push_show_log4_b(string_t&& text) { return push_moved<4>(*this, std::move(text)); }
show_log_t<5>* action_t::push_show_log5(string_t&& text) { return push_moved<5>(*this, std::move(text)); }
show_log_t<5>* action_t::push_show_log5(const string_t& text) { return push_line<5>(*this, text); }
show_log_t<8>* action_t::push_show_log8_b(const string_t& text) { return push_line<8>(*this, text); }

erase_actors_t* action_t::push_erase_actors(std::vector<uint32_t>&& ids) {
    auto so = std::make_unique<erase_actors_t>();
    so->ids = std::move(ids);
    return push(*this, std::move(so));
}

// The shared pointer keeps the unit alive for as long as the record exists, even after it has left
// the battle's own lists.
erase_actors_t* action_t::push_erase_actors_b(uint32_t unit, const std::shared_ptr<unit::unit_t>& held, uint8_t flag) {
    auto so = std::make_unique<erase_actors_t>();
    so->ids.push_back(unit);
    so->held = held;
    so->flag = flag;
    return push(*this, std::move(so));
}

// The flag stands between the doubles, and swapped arguments would still compile through implicit
// conversion.
shake_so* action_t::push_shake_so(double first, double second, uint8_t flag, double third) {
    auto so = std::make_unique<shake_so>();
    so->first = first;
    so->second = second;
    so->flag = flag;
    so->third = third;
    return push(*this, std::move(so));
}

// The record's part stays default-made. The condition listeners pass the unit's type as flags, HP
// and maximum HP as the two doubles, and 1 or 0 for pinch as the value.
show_hp_t* action_t::push_show_hp(uint32_t flags, uint32_t unit, double first, double second, int32_t value,
                                  uint8_t flag) {
    auto so = std::make_unique<show_hp_t>();
    so->flags = flags;
    so->unit_id = unit;
    so->first = first;
    so->second = second;
    so->value = value;
    so->flag = flag;
    return push(*this, std::move(so));
}

change_aura_so* action_t::push_change_aura_so(uint32_t unit, const aura_t& aura, uint8_t on) {
    auto so = std::make_unique<change_aura_so>();
    so->unit_id = unit;
    so->aura = aura;
    so->on = on;
    return push(*this, std::move(so));
}

// Unlike the push forms, this makes a record even for an empty text.
std::unique_ptr<show_log_t<0>> make_show_log0(string_t&& text) { return make_line<0>(std::move(text)); }

std::unique_ptr<discard_object_t<3>> make_discard_object3(std::shared_ptr<unit::object_t>&& object) {
    auto so = std::make_unique<discard_object_t<3>>();
    so->object = std::move(object);
    return so;
}

std::unique_ptr<discard_object_t<2>> make_discard_object2(std::shared_ptr<unit::object_t>&& object) {
    auto so = std::make_unique<discard_object_t<2>>();
    so->object = std::move(object);
    return so;
}

}  // namespace dunvel::battle::act

namespace dunvel::battle::logic {

// These wrappers reach helpers in the unnamed namespace of act, so they have to stay in this
// source file.
act::show_log_t<6>* show_log6(act::action_t& act, string_t&& text) { return act::push_moved<6>(act, std::move(text)); }
act::show_log_t<6>* show_log6(act::action_t& act, const string_t& text) { return act::push_line<6>(act, text); }
act::show_log_t<7>* show_log7(act::action_t& act, string_t&& text) { return act::push_moved<7>(act, std::move(text)); }
act::show_log_t<7>* show_log7(act::action_t& act, const string_t& text) { return act::push_line<7>(act, text); }
act::show_log_t<8>* show_log8(act::action_t& act, string_t&& text) { return act::push_moved<8>(act, std::move(text)); }
act::show_log_t<8>* show_log8(act::action_t& act, const string_t& text) { return act::push_line<8>(act, text); }

// The units are held by weak pointers, so the record does not keep them alive.
act::shows_so<3>* push_show_hide_so(act::action_t& act, std::vector<act::shown_unit_t>&& units, uint8_t first,
                                    uint8_t second, uint32_t value) {
    auto so = std::make_unique<act::shows_so<3>>();
    so->units = std::move(units);
    so->first = first;
    so->second = second;
    so->value = value;
    return act::push(act, std::move(so));
}

act::touch_ladar_so* push_touch_radar_so(act::action_t& act, std::vector<int32_t>&& entries) {
    auto so = std::make_unique<act::touch_ladar_so>();
    so->entries = std::move(entries);
    return act::push(act, std::move(so));
}

// Both places stay unset, with NaN times and the lowest int as coordinates, until the caller fills
// them.
std::unique_ptr<act::show_consumed_t> make_show_consumed(uint32_t unit) {
    auto so = std::make_unique<act::show_consumed_t>();
    so->unit_id = unit;
    return so;
}

// Merges several HP changes of one subject. The first call fixes the starting HP; later calls add
// to the change and replace the rest. Going 100 to 70 and then 70 to 50 keeps before at 100, adds
// -30 and -20, and leaves after at 50.
void add_hp_ex(act::subject_t& subject, double change, double before, double after, double cap, bool pinch) {
    if (!subject.hp) {
        subject.hp = std::make_unique<act::hp_change_t>();
        subject.hp->before = before;
    }
    subject.hp->change += change;
    subject.hp->after = after;
    subject.hp->cap = cap;
    subject.hp->pinch = pinch;
}

}  // namespace dunvel::battle::logic
