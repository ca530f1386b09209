/*
 * Actions here start, renew or end states held as owned pointers in the floor's field state, where
 * a null pointer means the state is off. A typical before-hook first turns away uses it does not
 * accept, then writes the state, and only then appends the show order and the log text if there is
 * an act action. Alert and silence share one implementation and differ through a traits object
 * that names the member and the texts. The NPC verdicts at the end read the same pointers, so a
 * choice and the action agree on what is running.
 */
#include "battle/rules/floor_state_rules.h"

#include "battle/events/order_builders.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/unit.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/rules/reach_tests.h"
#include "data/bt_message.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace dunvel::battle::logic {

namespace {

// Marks a record without a text of its own. Zero is not special here and would be used as a text
// number.
constexpr int32_t kNoText = INT32_MIN;
constexpr int32_t kTrapReaction = 13;

void push_log(act::action_t* act, btText::message_t& message) {
    if (act) (void)act->push_show_log4(btText::narrow_text(message));
}

// The message of a text with the actor's coloured name in its "<unit>" tag.
btText::message_t actor_message(int32_t text, const actor_state_t* actor) {
    btText::message_t m;
    btText::begin_message(m, text, 0);
    // Without an actor or its raw unit the message is still returned, with no name put into its
    // tag.
    if (actor && actor->raw) unit::tagged_unit_name(m, *actor->raw);
    return m;
}

// The record's n-th parameter: the 32-bit word at byte 32 + 4n.
int32_t param(const info::skillinf_t& record, int n) { return rec_i32(record, 32 + 4 * static_cast<size_t>(n)); }

// Running means that the gauge exists; its turn count is not looked at, so a gauge with 0 turns
// still counts until it is reset.
bool state_running(const unit::unit_t& actor, const state_traits_t& traits) {
    system_t* system = actor.system();
    return system && traits.gauge(field_state_of(*system)) != nullptr;
}

bool stands_on_trap5(const unit::unit_t& unit) {
    system_t* system = unit.system();
    return system && floor_object_filter(lowers_of(*system), unit.cell_area());
}

int32_t start_fitness(const unit::unit_t& actor, const unit::unit_t& target, const state_traits_t& traits) {
    if (state_running(actor, traits)) return 2;
    // Both on such a trap or both off it passes; exactly one on it makes the use not worthwhile.
    if (stands_on_trap5(actor) != stands_on_trap5(target)) return 2;
    return npc_side_test(actor, target) ? 0 : 2;
}

// Needs no target, since ending a state concerns the whole floor. A nonzero side byte is the party
// side here, the opposite of what start_fitness accepts through npc_side_test.
int32_t end_fitness(const unit::unit_t& actor, const state_traits_t& traits) {
    if (actor.side_byte() == 0) return 2;
    return state_running(actor, traits) ? 0 : 2;
}

}  // namespace

bool used_by_trap(const use_t* use) { return use && use->user_info; }

// ---- global_bad_t ----------------------------------------------------------------------

bool global_bad_t::trap_refuses() const { return used_by_trap(use) && !use->target_tests; }

// The callers run this last, after trap_refuses has turned away trap uses without the test flag.
// The code goes straight into the user's voices, not through a sub-order.
void global_bad_t::trap_reaction() const {
    if (!used_by_trap(use) || !act || !actor || !actor->raw || !(actor->raw->side_byte() & 0x01)) return;
    act->user.voices.push_back(kTrapReaction);
}

// ---- Traits --------------------------------------------------------------------------

void alert_traits_t::show_order(act::action_t& act, bool on) const {
    auto so = std::make_unique<act::show_alert_so>();
    so->on = on;
    (void)act.push_suborder(std::move(so));
}

void anacoustic_traits_t::show_order(act::action_t& act, bool on) const {
    auto so = std::make_unique<act::show_anacoustic_so>();
    so->on = on;
    (void)act.push_suborder(std::move(so));
}

// The object lives until the program ends, so actions can keep a plain pointer to it.
const alert_traits_t& alert_traits() {
    static const alert_traits_t traits;
    return traits;
}

const anacoustic_traits_t& anacoustic_traits() {
    static const anacoustic_traits_t traits;
    return traits;
}

// ---- Alert and silence ------------------------------------------------------------------

bool alert_like_t::before_compute(exec_locals_t&) {
    // Refusing comes before any write, so a refused trap neither renews the state nor logs.
    if (trap_refuses() || !system) return false;
    int32_t text = rec_i32(record, 40);
    const int32_t turns = rec_i32(record, 32), b = rec_i32(record, 36);
    const float a = std::bit_cast<float>(rec_u32(record, 52));
    field_state_t& state = field_state_of(*system);
    if (field_state_t::gauge_t* gauge = traits->gauge(state)) {
        // Only the turns take the larger value: 5 left and 3 new stay 5, while 8 new give 8. The
        // names are shifted against the locals: the gauge's b takes the factor a, and its c takes
        // the count b.
        gauge->a = std::max(gauge->a, turns);
        gauge->b = a;
        gauge->c = b;
        if (text == kNoText) text = traits->renew_text();
    } else {
        traits->start(state, {turns, a, b});
        if (text == kNoText) text = traits->start_text();
    }
    if (act) {
        traits->show_order(*act, true);
        btText::message_t m;
        btText::begin_message(m, text, 0);
        push_log(act, m);
    }
    trap_reaction();
    return true;
}

bool dealert_like_t::before_compute(exec_locals_t&) {
    if (!system) return false;
    // Ending a state that is off fails the action, and no order is shown.
    if (!traits->end(field_state_of(*system))) return false;
    if (act) traits->show_order(*act, false);
    return true;
}

bool anacoustic_t::before_compute(exec_locals_t& locals) {
    const bool result = alert_like_t::before_compute(locals);
    // Comes after the base hook so that the displays are built with silence already in force; a
    // refused use changes nothing and needs no refresh.
    if (result && system && act) refresh_condition_displays(units_of(*system), *act);
    return result;
}

bool deanacoustic_t::before_compute(exec_locals_t& locals) {
    const bool result = dealert_like_t::before_compute(locals);
    // The base hook has already reset the gauge, so the refreshed conditions are read without
    // silence.
    if (system && act) refresh_condition_displays(units_of(*system), *act);
    return result;
}

void refresh_condition_displays(unit_map_t& units, act::action_t& act) {
    // The shared cache and then each unit's own caches are dropped before passive_ids and
    // sorted_ids are read; in another order the sub-orders could carry stale lists.
    unit::clear_append_conditions_cache();
    // Copied shared pointers keep the units alive and keep the loop below independent of the map.
    std::vector<std::shared_ptr<unit::unit_t>> live;
    live.reserve(units.size());
    for (const auto& [id, u] : units)
        if (u) live.push_back(u);
    for (const auto& u : live) {
        u->invalidate_caches();
        auto so = std::make_unique<act::actor_condition_so>();
        so->unit_id = u->id();
        so->granted = u->passive_ids();
        so->kinds = u->sorted_ids();
        (void)act.push_suborder(std::move(so));
    }
}

// ---- Loss ----------------------------------------------------------------------------

bool loss_t::before_compute(exec_locals_t&) {
    if (trap_refuses() || !system) return false;
    const int32_t turns = rec_i32(record, 32);
    // A reference to the owning pointer, so that the assignment below puts the new count into the
    // field state itself.
    std::unique_ptr<int32_t>& loss = field_state_of(*system).loss;
    int32_t text = 196;
    if (loss) {
        *loss = std::max(*loss, turns);
        text = 195;
    } else {
        loss = std::make_unique<int32_t>(turns);
    }
    if (act) {
        auto so = std::make_unique<act::show_loss_so>();
        so->value = 1;
        (void)act->push_suborder(std::move(so));
        btText::message_t m = actor_message(text, actor);
        push_log(act, m);
    }
    trap_reaction();
    return true;
}

// ---- Darkness ------------------------------------------------------------------------

float scaled_darkness(float level, float scale) {
    if (scale == 1.0f) return level;
    const float h = scale * 0.5f;
    // Since h is half the scale, this comes to level times scale. For level 0.75 and scale 0.5, h
    // is 0.25 and the result is 0.25 + 2 * 0.25 * 0.25 = 0.375.
    return h + 2.0f * (level - 0.5f) * (scale - h);
}

bool dark_kfh_t::before_compute(exec_locals_t&) {
    // Refuses any trap use, even one with the test flag, which is stricter than trap_refuses.
    if (used_by_trap(use) || !system) return false;
    const float level = rec_f32(record, 52);
    // Replaces an earlier level outright, even a higher one. The stored level stays unscaled;
    // scaling touches only the value shown.
    field_state_of(*system).darkness = std::make_unique<float>(level);
    float shown = level;
    // Without a floor record or valid terrain the level is shown unscaled.
    if (floor_record_of(*system)) {
        const terrain_info_t terrain = terrain_info(floor_record_of(*system)->serial);
        if (terrain.valid) shown = scaled_darkness(level, terrain.record.darkness_scale);
    }
    if (act) {
        auto so = std::make_unique<act::show_dark_so>();
        so->value = shown;
        so->flag = true;
        (void)act->push_suborder(std::move(so));
    }
    return true;
}

// ---- Stopped time ------------------------------------------------------------------------

bool the_world_t::before_compute(exec_locals_t&) {
    if (used_by_trap(use) || !system) return false;
    const int32_t turns = rec_i32(record, 32);
    std::unique_ptr<field_state_t::time_stop_t>& stop = field_state_of(*system).time_stop;
    int32_t text = 240;
    if (stop) {
        // Only the value is raised, so whatever else the running stop holds is kept.
        stop->value = std::max(stop->value, turns);
        text = 239;
    } else {
        stop = std::make_unique<field_state_t::time_stop_t>();
        stop->value = turns;
    }
    if (act) {
        auto so = std::make_unique<act::the_world_so>();
        so->system = system;
        (void)act->push_suborder(std::move(so));
        btText::message_t m = actor_message(text, actor);
        push_log(act, m);
    }
    return true;
}

// ---- Rain ----------------------------------------------------------------------------

bool rain_t::before_compute(exec_locals_t&) {
    if (trap_refuses() || !system) return false;
    const int32_t kind = param(record, 0), turns = param(record, 1);
    bool started = false;
    // Other kinds leave the thunderstorm record alone but still refresh the auras, send the show
    // order and return true.
    if (kind == 1) {
        std::unique_ptr<field_state_t::thunder_t>& rain = field_state_of(*system).thunderstorm;
        if (rain) {
            // A renewal keeps the turn numbers stored at the start and logs nothing, because
            // started stays false.
            rain->a = std::max(rain->a, turns);
        } else {
            const uint32_t turn = turn_of(*system).enemy;
            // Starting on enemy turn 7 stores 7 and 6. The subtraction is unsigned, so turn 0
            // wraps to 0xFFFFFFFF.
            rain = std::make_unique<field_state_t::thunder_t>(field_state_t::thunder_t{turns, turn, turn - 1});
            started = true;
        }
    }
    if (act) {
        // Runs after the rain record is written, so the refresh works on the new state.
        condition_aura_refresh(*system, *act);
        auto so = std::make_unique<act::_show_rain_so>();
        so->value = kind;
        so->flag = true;
        (void)act->push_suborder(std::move(so));
        if (started) {
            btText::message_t m;
            btText::begin_message(m, 281, 0);
            push_log(act, m);
        }
    }
    trap_reaction();
    return true;
}

// ---- Actions without a state ---------------------------------------------------------

bool nothing_t::apply(act::subject_t&, actor_state_t&) { return true; }

bool hit_t::apply(act::subject_t&, actor_state_t&) { return true; }

// ---- NPC verdicts -----------------------------------------------------------------------

namespace {

// Bit 1 of the actor's enemy byte stands in for touching the target, so such an actor qualifies at
// any distance.
bool reserve_or_adjacent(const unit::unit_t& actor, const unit::unit_t& target) {
    return (actor.enemy_byte() & 0x02) || is_adjacent(actor.cell_area(), target.cell_area());
}

}  // namespace

bool npc_side_test(const unit::unit_t& actor, const unit::unit_t& target) {
    // Any set bit in the target's enemy byte rules it out, whereas for the actor only bit 1
    // matters.
    if (actor.side_byte() != 0 || unit_blocks(target) || target.enemy_byte() != 0) return false;
    return reserve_or_adjacent(actor, target);
}

// Differs from npc_side_test in asking is_object_like instead of unit_blocks. An actor without a
// system skips the loss check and is judged by the rest.
int32_t loss_npc_test(const unit::unit_t& actor, const unit::unit_t& target) {
    const system_t* system = actor.system();
    if ((system && field_state_of(*system).loss) || actor.side_byte() != 0) return 2;
    if (target.is_object_like() || target.enemy_byte() != 0) return 2;
    return reserve_or_adjacent(actor, target) ? 0 : 2;
}

int32_t fitness_alert(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t&, int32_t) {
    return start_fitness(actor, target, alert_traits());
}

int32_t fitness_anacoustic(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t&,
                           int32_t) {
    return start_fitness(actor, target, anacoustic_traits());
}

int32_t fitness_dealert(const unit::unit_t& actor, const unit::unit_t&, const info::skillinf_t&, int32_t) {
    return end_fitness(actor, alert_traits());
}

int32_t fitness_deanacoustic(const unit::unit_t& actor, const unit::unit_t&, const info::skillinf_t&, int32_t) {
    return end_fitness(actor, anacoustic_traits());
}

int32_t fitness_rain(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& record,
                     int32_t) {
    const system_t* system = actor.system();
    // Only kind 1 is held back by a running storm; other kinds go straight to the engagement test.
    // Unlike alert and silence, rain does not compare the trap cells.
    if (param(record, 0) == 1 && system && field_state_of(*system).thunderstorm) return 2;
    return npc_side_test(actor, target) ? 0 : 2;
}

}  // namespace dunvel::battle::logic
