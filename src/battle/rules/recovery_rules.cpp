/*
 * Changes hit points, magic points and satiety through skill records, and judges whether a
 * restoring use is worth making. Both apply methods turn down unfit targets, work out an amount
 * from the record's numbered fields, and write the new value with set_rule_param. They then record
 * the change on the subject before logging, since the log lines read totals kept there, and voices
 * come last. The after_compute step follows the same path for the current player's satiety once
 * some target has taken damage. repair_target_verdict changes no gauge; it shares heal_blocked
 * with repair_t::apply, so both judge passive 45 alike.
 */
#include "battle/rules/recovery_rules.h"

#include "battle/floor/unit_controllers.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/player_unit.h"
#include "battle/rules/action_callbacks.h"
#include "battle/floor/unit.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "data/random_helpers.h"

#include <algorithm>
#include <cmath>

namespace dunvel::battle::logic {

namespace {

// The first four number the value being changed; kFullRestore is compared only with a record's
// source field.
constexpr int32_t kHitPoints = 23, kMp = 24, kSatiety = 25, kGauge = 26, kFullRestore = 27;

bool same_side_of(const unit::unit_t& a, const unit::unit_t& b) { return (a.side_byte() != 0) == (b.side_byte() != 0); }

bool usable_target(const act::subject_t& subject, const actor_state_t& target) {
    return subject.level >= 2 && target.raw && target.raw->hp() >= 1.0 && !unit::has_object_flag(target.raw->info());
}

// The amounts never fall below one point; an amount that is not a number
// counts as that one point, so that no NaN reaches a unit's values.
double at_least_one(double v) { return std::isnan(v) || v < 1.0 ? 1.0 : v; }

// The limits are tested before the cast because converting an out-of-range double to an integer is
// undefined. Fractions drop toward zero: -3.7 gives -3.
int32_t to_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The maximum a full restore adds for the target number.
double maximum_of(const actor_state_t& target, int32_t number) {
    if (number == kHitPoints) return target.hp_cap;
    // The other gauges belong to the player alone. A 0.0 from here becomes 1 in at_least_one, so a
    // full restore of another unit's magic points asks for one point.
    if (!target.raw || !target.raw->is_player()) return 0.0;
    if (number == kMp) return player_max_mp();
    if (number == kSatiety) return player_satiety_cap();
    if (number == kGauge) return global_max_value();
    return 0.0;
}

void log_change_amount(act::action_t* act, int32_t message, const unit::unit_t& unit, int32_t amount) {
    if (!act) return;
    btText::message_t m;
    btText::begin_message(m, message, 0);
    unit::tagged_unit_name(m, unit);
    btText::fill_amount(m, amount);
    (void)act->push_show_log4(btText::narrow_text(m));
}

// Reports the change held by the subject, not the caller's amount, so record_param_change has to
// run first. The message number carries the sign, hence the absolute amount.
void log_hp_total(act::action_t* act, const act::subject_t& subject, const unit::unit_t& unit) {
    if (!subject.hp) return;
    const double total = subject.hp->change;
    log_change_amount(act, total >= 0.0 ? 16 : 14, unit, to_int(std::fabs(total)));
}

// Callers read block 0 for magic points and block 1 for satiety; a subject without gauges counts
// as 0.
int32_t gauge_total(const act::subject_t& subject, int32_t block) {
    return subject.gauges ? subject.gauges->blocks[block].total : 0;
}

bool reactions_on(const act::action_t* act, const act::subject_t& subject) {
    return act && (act->flags & 0x01) && unit::has_interaction_flag(subject.info);
}

// The chance of a value ratio r: lo + (hi - lo) * (1 - r)^e, held between lo and hi.
double heal_chance(double r) {
    // With the defaults a ratio of 0.75 gives 0.25^1.5 = 0.125. The ratio must not exceed 1, or
    // pow takes a fractional power of a negative number and answers NaN.
    const double hi = btConfig::get_double(37, 1.0), lo = btConfig::get_double(36, 0.0);
    const double e = btConfig::get_double(35, 1.5);
    if (lo == hi) return lo;
    const double p = lo + (hi - lo) * std::pow(1.0 - r, e);
    // The bounds are put in order first, since the configuration may hold lo above hi and
    // std::clamp requires ordered bounds.
    return std::clamp(p, std::min(lo, hi), std::max(lo, hi));
}

}  // namespace

// ---- repair_t ---------------------------------------------------------------------

bool repair_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (!usable_target(subject, target) || !actor || !actor->raw) return false;
    const int32_t number = rec_i32(record, 36), source = rec_i32(record, 40);
    bool full = source == kFullRestore;
    double v;
    if (full) {
        v = at_least_one(maximum_of(target, number));
    } else {
        const double a = rec_f32(record, 52), b = rec_f32(record, 56), c = rec_f32(record, 60);
        // The amount scales from the source parameter: a = 0.5, a source of 40, b = 10 and c = 1
        // give 30.
        v = (a * rule_param(*actor, target, source, 0.0) + b) * c;
        // Tested before the one-point floor, so a formula that gives zero or less gets no bonus
        // and simply ends as 1.
        if (v > 0.0 && actor->raw->has_passive(info::passive{115})) {
            double p = 0.0, q = 0.0;
            actor->raw->visit_passives(info::passive{115}, [&](const info::passiveinf_t& row) {
                const int32_t type = row.target_id();
                bool counts;
                // A row with 1 at offset 24 looks at a flag of the skill record; other rows match
                // by source, types 1 to 3 standing for sources 2 to 4.
                if (rec_i32(row, 24) == 1)
                    counts = (rec_u8(record, 85) & 0x04) != 0;
                else
                    counts = type >= 1 && type <= 3 && source == type + 1;
                if (counts) {
                    // Assigned rather than summed, so should several rows count, the last one
                    // visited decides.
                    p = rec_f32(row, 32);
                    q = rec_f32(row, 36);
                }
                return false;
            });
            // Continuing with 30, q = 0.2 and p = 5 give 41.
            v = v * (1.0 + q) + p;
        }
        v = at_least_one(v);
    }
    if (number == kHitPoints && heal_blocked(record, *actor->raw, *target.raw)) {
        double f = 0.0;
        // Rows add up by their count, and a sum of 0 leaves the amount alone. A negative sum turns
        // healing into loss: 30 with a factor of -1 becomes -30. This is the only way v can be
        // negative further down.
        for (const auto& [row, count] : target.raw->passives_of_kind(info::passive{45}))
            f += count * static_cast<double>(rec_f32(row, 32));
        if (f != 0.0) {
            v *= f;
            if (std::isnan(v)) v = 0.0;
            // A scaled amount is no longer a full restore, so it is truncated and its result held
            // at 0 like an ordinary one.
            full = false;
        }
    }
    if (!full) v = std::trunc(v);
    const double before = rule_param(*actor, target, number, 0.0);
    // A full restore ends no lower than the maximum even when the old value was negative. No upper
    // cap is applied here: 80 with a maximum of 100 passes 180 on.
    const double after = full ? std::max(before + v, v) : std::max(before + v, 0.0);
    (void)set_rule_param(target, number, after);
    record_param_change(subject, target, number, after, v, before, false);

    unit::unit_t& unit = *target.raw;
    log_hp_total(act, subject, unit);
    if (subject.gauges) {
        const int32_t mp = gauge_total(subject, 0), satiety = gauge_total(subject, 1);
        // A zero total is still reported when magic points were the value aimed at; a nonzero
        // total is left out when satiety was. The satiety test below mirrors this.
        if ((mp != 0 && number != kSatiety) || (mp == 0 && number == kMp))
            log_change_amount(act, mp >= 0 ? 19 : 18, unit, std::abs(mp));
        if ((satiety != 0 && number != kMp) || (satiety == 0 && number == kSatiety))
            log_change_amount(act, satiety >= 0 ? 10 : 11, unit, std::abs(satiety));
    }

    if (reactions_on(act, subject)) {
        const unit::unit_t& user = *actor->raw;
        if (v >= 0.0) {
            if (same_side_of(user, unit) && &user != &unit && user.info().type() == 1) subject.voices.push_back(37);
        } else if (!(rec_u8(record, 81) & 0x20)) {
            subject.voices.push_back(12);
            // hp() is read after set_rule_param, so this sees the unit as the change left it.
            if (unit.hp() < 1.0) {
                subject.voices.push_back(same_side_of(user, unit) ? 16 : 17);
            } else {
                // Voice 15 marks the step down to 20 percent or less, not staying there: with a
                // cap of 50, 11 to 10 (22 to 20 percent) speaks, 10 to 9 does not.
                const double cap = target.hp_cap;
                if (cap > 0.0 && to_int(after * 100.0 / cap) <= 20 && to_int(before * 100.0 / cap) > 20)
                    subject.voices.push_back(15);
            }
        }
    }
    return true;
}

// ---- add_tp_t ---------------------------------------------------------------------

void add_tp_t::after_compute(exec_locals_t& locals, int32_t) {
    if (!actor || !actor->raw || actor->raw->side_byte() == 0 || !system) return;
    const std::shared_ptr<unit::player_unit_t> player = party_of(*system).current_player_unit();
    if (!player) return;
    // Damage to any listed target is enough; it need not be the player who was hurt.
    const bool damaged = std::any_of(locals.targets.begin(), locals.targets.end(),
                                     [](const std::unique_ptr<actor_state_t>& s) { return s && s->damage_taken != 0.0; });
    if (!damaged) return;
    actor_state_t* state = nullptr;
    // The player's existing state is reused so that one unit does not get two entries; a new one
    // is appended only when none is found.
    for (const auto& s : locals.targets)
        if (s && s->raw && s->raw->is_player()) {
            state = s.get();
            break;
        }
    if (!state) {
        locals.targets.push_back(make_actor_state(player));
        state = locals.targets.back().get();
    }
    if (!act) return;
    act::subject_t& subject = subject_for_unit(*act, *state->raw);
    const double before = rule_param(*actor, *state, kSatiety, 0.0);
    const double change = rec_i32(record, 32);
    // The value stops at 0 but the recorded change stays as asked: satiety 3 with -5 gives 0 and a
    // change of -5.
    const double after = std::max(0.0, before + change);
    (void)set_rule_param(*state, kSatiety, after);
    record_param_change(subject, *state, kSatiety, after, change, before, false);
    const int32_t total = gauge_total(subject, 1);
    log_change_amount(act, total >= 0 ? 10 : 11, *state->raw, std::abs(total));
}

// ---- down_mtg_t -------------------------------------------------------------------

bool down_mtg_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (!usable_target(subject, target) || !actor || !actor->raw) return false;
    const int32_t number = rec_i32(record, 32);
    const bool reaction = use && use->reaction;
    // Which passive protects depends on whether the use is a reaction. For number 12 the user must
    // bear it, for satiety the target; the difficulty flag below exempts the player along the same
    // split.
    const info::passive shield{reaction ? 68u : 142u};
    if (number == 12 && actor->raw->has_passive(shield)) return false;
    if (number == kSatiety && target.raw->has_passive(shield)) return false;
    if (system && (difficulty_of(*system).rule_flags() & 0x20)) {
        if (number == 12 && actor->raw->is_player()) return false;
        if (number == kSatiety && target.raw->is_player()) return false;
    }
    const double x = rec_f32(record, 52);
    const double before = rule_param(*actor, target, number, 0.0);
    const double after = before - x;
    (void)set_rule_param(target, number, after);
    record_param_change(subject, target, number, after, -x, before, false);

    unit::unit_t& unit = *target.raw;
    log_hp_total(act, subject, unit);
    // Logs the record's own amount rather than the subject's total, and only for a real loss
    // outside reactions.
    if (!reaction && (number == 12 || number == kSatiety) && x > 0.0) log_change_amount(act, 11, unit, to_int(std::fabs(x)));
    if (number == kSatiety && unit::has_interaction_flag(subject.info)) {
        const int32_t n = to_int(after), m = to_int(before);
        // An already empty gauge that stays empty comes this way outside reactions and matches no
        // threshold, so voice 34 is not repeated. A reaction that leaves it empty speaks 34 each
        // time.
        if (n > 0 || (m < 1 && !reaction)) {
            // Speaks on entering the 11 to 20 band from above or on falling to 10 or less: 25 to
            // 15 and 12 to 9 count, 15 to 12 does not.
            const bool crossed = (n >= 11 && n <= 20 && m > 20) || (n <= 10 && m > 10);
            if (crossed)
                subject.voices.push_back(33);
            else if (reaction)
                subject.voices.push_back(13);
        } else {
            subject.voices.push_back(34);
        }
    }
    target.conditions_changed = 1;
    return true;
}

// ---- Helpers and verdicts -----------------------------------------------------------

bool heal_blocked(const info::skillinf_t& record, const unit::unit_t& user, const unit::unit_t& target) {
    if (!target.has_passive(info::passive{45})) return false;
    const bool same = same_side_of(user, target);
    bool blocked = false;
    // The mask is tested against the skill record; the unit handed to the callback is ignored.
    const skill_flag_test_fn accepts = [&record](const unit::unit_t&, int32_t mask) {
        return skill_flags_allow(record, static_cast<uint32_t>(mask));
    };
    // The passive guards against allies with its word and against others with its first integer.
    (void)target.visit_passives(info::passive{45}, passive_unmatched_flag{accepts, target, same, blocked});
    return blocked;
}

// Answers 0 to go ahead and 2 for every refusal. Numbers 10 and 23 weigh the hit points of user
// and target, the other accepted numbers the player's gauges.
int32_t repair_target_verdict(const unit::unit_t& user, const unit::unit_t& target, const info::skillinf_t& record) {
    if (target.is_object_like()) return 2;
    const int32_t number = rec_i32(record, 36);
    system_t* system = user.system();
    const bool player_there = system && party_of(*system).current_player_unit();
    // Numbers 24 and 25 measure the player's gauges, so a user with a nonzero side byte must be
    // aiming at the player; 11 and 12 skip this condition.
    const bool gauges_of_target = user.side_byte() == 0 || target.is_player();
    double r;
    switch (number) {
    case 10: r = user.hp() / user.max_hp(); break;
    case 23: r = target.hp() / target.max_hp(); break;
    case 11:
    case 24:
        if (!player_there || (number == 24 && !gauges_of_target)) return 2;
        r = static_cast<double>(player_mp()) / player_max_mp();
        break;
    case 12:
    case 25:
        if (!player_there || (number == 25 && !gauges_of_target)) return 2;
        r = static_cast<double>(player_satiety()) / player_satiety_cap();
        break;
    default: return 2;
    }
    // Caught before the clamp, which would let NaN through, as would the threshold comparison
    // after it.
    if (std::isnan(r)) return 2;
    r = std::clamp(r, 0.0, 1.0);
    if (r > btConfig::get_double(34, 0.9)) return 2;
    // The block is checked on the unit whose hit points were measured: the user for 10, the target
    // for 23.
    if (number == 10 && heal_blocked(record, user, user)) return 2;
    if (number == 23 && heal_blocked(record, user, target)) return 2;
    // The user's controller is made on first use; the roll draws from it.
    logic::ai_t& ai = const_cast<unit::unit_t&>(user).ai();
    // Every refusal above returns earlier and so uses up no random draw. The emptier the gauge,
    // the likelier a 0 with the default settings.
    return data::roll_chance64(ai.rng, heal_chance(r)) ? 0 : 2;
}

}  // namespace dunvel::battle::logic
