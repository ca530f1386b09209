#include "battle/act_records.h"

#include "battle/battle_system.h"
#include "battle/unit.h"

namespace dunvel::battle::act {

action_t::action_t(system_t* system) : system(system), command_serial(battle::command_serial()) {}

action_t::~action_t() = default;

void action_t::run(runner_t& runner) {
    push_target_t result;
    build(result, runner);
}

subject_t::subject_t(const unit::unit_t& unit) {
    owner = this;
    unit_id = unit.id();
    info = unit.info();
    area = new_area = unit.cell_area();
}

void begin_hug_so::run(screen_i& ui, chain_t& lines, const timing_t& timing) {
    const double t = untimed_start(untimed_t::begin_hug_so, timing).value_or(0.0);
    timeline_lane(lines.b, t)->push(ui.make_hug_begin_callback(carried_id, receiver_id, flag));
}

namespace {

// A one-shot effect at the suborder kind's start on the action's lane.
template <class Suborder>
void place_singly(const Suborder& so, untimed_t kind, screen_i& ui, chain_t& lines, const timing_t& timing) {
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

template <int N> show_log_t<N>* push_line(action_t& act, const string_t& text) {
    if (text.empty()) return nullptr;
    auto line = std::make_unique<show_log_t<N>>();
    line->text = text;
    line->serial = command_serial();
    show_log_t<N>* raw = line.get();
    act.add_suborder(std::move(line));
    return raw;
}

}  // namespace

show_log_t<3>* action_t::push_show_log3(const string_t& text) { return push_line<3>(*this, text); }
show_log_t<4>* action_t::push_show_log4(const string_t& text) { return push_line<4>(*this, text); }
show_log_t<5>* action_t::push_show_log5(const string_t& text) { return push_line<5>(*this, text); }

}  // namespace dunvel::battle::act

namespace dunvel::battle::logic {

act::show_log_t<6>* show_log6(act::action_t& act, const string_t& text) { return act::push_line<6>(act, text); }
act::show_log_t<7>* show_log7(act::action_t& act, const string_t& text) { return act::push_line<7>(act, text); }
act::show_log_t<8>* show_log8(act::action_t& act, const string_t& text) { return act::push_line<8>(act, text); }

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
