/*
 * Resolves one attack against one target, from the hit test to the side effects of the blow.
 * compute asks is_hit, gets an amount from attack_damage and passes it to deal_damage, swapping
 * victim and dealer when the target reflects. deal_damage stores the new hit points first and then
 * runs the after-effects, which read that stored value, so their order matters. Flags and pending
 * orders collect on the victim's actor_state_t, while the hit memo and last_special live on the
 * attack and carry over between its targets. Rolls draw from separate named generators, so adding,
 * dropping or reordering a draw changes later results.
 */
#include "battle/rules/attack_rules.h"
#include "battle/rules/action_callbacks.h"

#include "battle/system/system_turn.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "battle/rules/condition_rules.h"
#include "battle/floor/npc_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/unit_hug.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/random_helpers.h"
#include "data/unit_params.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace dunvel::battle::logic {

namespace {

constexpr uint32_t kPoisonId = 0x24000002;
// Erased without a roll in cure_conditions_on_hit, unlike the ids listed by passive rows of kind
// 55, which need a successful roll.
constexpr uint32_t kLostOnHit = 0x24000019;
constexpr uint32_t kHugId = 0x24000007;

info::passive kind_of(uint32_t n) { return info::passive{n}; }

// Gives false for null. It guards the ai() calls in this code, so test it before reading
// split_depth, hits_taken or attacked_by.
bool is_npc(const unit::unit_t* unit) { return unit && dynamic_cast<const unit::npc_unit_t*>(unit) != nullptr; }

// Bit 0x40 of info byte 69. For such a unit deal_damage stops a killing blow from another unit at
// 1 hit point.
bool is_protected(const unit::unit_t& unit) { return (rec_u8(unit.info(), 69) & 0x40) != 0; }

// Picks one of three floats at offsets 32, 36 and 40. The clamp keeps the read inside them: side 1
// reads offset 36, side 7 reads offset 40 and side -1 reads offset 32.
float side_float(const info::passiveinf_t& row, int32_t side) {
    return rec_f32(row, 32 + 4 * static_cast<size_t>(std::clamp(side, 0, 2)));
}

// The copy held by the use wins over the object it refers to. The result is empty when there is no
// use, or no copy and the object is gone, so callers test it before reading the id.
std::shared_ptr<data::item_t> used_item(const use_t* use) {
    if (!use) return nullptr;
    if (use->item_copy) return use->item_copy;
    return use->item_object.lock();
}

// Groups rows by chance (ascending), summing their counts.
std::map<double, int32_t> chances_of(const data::passive_counts_t& rows, int32_t side) {
    // Rows with the same chance merge into one entry: rows of 0.25 with counts 1 and 2 become 0.25
    // -> 3. The map's order also fixes the order in which roll_grouped rolls.
    std::map<double, int32_t> out;
    for (const auto& [row, n] : rows) out[side_float(row, side)] += n;
    return out;
}

// Rolls once per counted copy, lowest chance first, and stops at the first success, so the number
// of rolls depends on the outcome. With {0.1: 2, 0.5: 1} there are at most three rolls, and all
// fail with probability 0.9 * 0.9 * 0.5 = 0.405. Class 0 uses its own generator.
bool roll_grouped(const std::map<double, int32_t>& chances, int32_t enemy_class) {
    for (const auto& [p, n] : chances)
        for (int32_t i = 0; i < n; ++i) {
            Xorshift::xorshift_t<32>& g = attack_generator(enemy_class == 0 ? attack_generator_t::condition0
                                                                              : attack_generator_t::condition1);
            if (data::roll_chance(g, p)) return true;
        }
    return false;
}

// A lowered hit-point value; a negative amount never lifts a unit below 1
// hit point to 1 or more, so a dead unit is not revived.
double lowered_hp(double hp, double damage) {
    // The result is not clamped at zero: 5 hit points less 8 damage gives -3. With 0.5 hit points
    // and damage -3 the sum would be 3.5, so 0.5 is returned unchanged.
    const double left = hp - damage;
    if (hp < 1.0 && left >= 1.0) return hp;
    return left;
}

}  // namespace

std::shared_ptr<unit::unit_t> hug_partner_of(const unit::unit_t& unit) { return unit::hug_partner_unit(unit); }

bool roll_hit_generator(double p) {
    // Written as a negated comparison so that NaN also ends here without a roll.
    if (!(p > 0.0)) return false;
    return data::roll_chance32(attack_generator(attack_generator_t::evasion), p);
}

// Tests run from certain to random: flags already set, the memo, a unit below 1 hit point, the
// record bit that skips evasion, the shield passive, the dodge passive and last the record's own
// miss chance. The first one that decides ends the search, so a blocked attack makes no dodge or
// miss roll.
bool attack_evades(actor_state_t& target, attack_t& attack) {
    if (target.blocked || target.dodged) return true;
    if (!target.raw) return true;
    const uint32_t key = target.raw->id();
    // Without this lookup a second question about the same unit would roll again and could
    // contradict the first answer.
    if (const auto found = attack.hit_memo.find(key); found != attack.hit_memo.end()) return found->second != 0;
    const info::skillinf_t& record = attack.record;
    const uint8_t b32 = rec_u8(record, 32);
    int32_t answer = 0;
    unit::unit_t& unit = *target.raw;
    if (unit.hp() < 1.0) {
        // A unit already below 1 hit point counts as evading, so compute does no damage to it.
        answer = 1;
    } else if (rec_u8(record, 33) & 0x08) {
        // Bit 0x08 of byte 33 passes over the shield, the dodge and the miss chance together, so
        // no evasion roll is made.
        answer = 0;
    } else {
        bool decided = false;
        // shielded is set as soon as the passive is present, even if the attack then gets through.
        // Blocking also needs bit 0x01 of byte 32 and an answer other than 2 from
        // blocks_added_effects. A use that carries user_info skips the shield.
        if (!(attack.use && attack.use->user_info) && unit.has_passive(kind_of(36))) {
            target.shielded = 1;
            if (blocks_added_effects(attack, target) != 2 && (b32 & 0x01)) {
                target.blocked = 1;
                answer = 1;
                decided = true;
            }
        }
        if (!decided && unit.has_passive(kind_of(105))) {
            double p = 0.0;
            // Each row adds the better of its two chances, as far as the record's bits 0x01 and
            // 0x02 admit them, times its count. A row with 0.2 and 0.3 and count 2 adds 0.6 when
            // both bits are set. The sum is rolled once, not row by row.
            for (const auto& [row, n] : unit.passives_of_kind(kind_of(105))) {
                double best = 0.0;
                if (b32 & 0x01) best = std::max(best, static_cast<double>(rec_f32(row, 32)));
                if (b32 & 0x02) best = std::max(best, static_cast<double>(rec_f32(row, 36)));
                p += best * n;
            }
            if (roll_hit_generator(p)) {
                target.dodged = 1;
                answer = 1;
                decided = true;
            }
        }
        if (!decided) {
            // A signed percentage: 15 becomes a chance of 0.15. Zero and negative values give a
            // hit without a roll.
            const int32_t miss = rec_i8(record, 41);
            answer = miss != 0 && roll_hit_generator(miss / 100.0) ? 1 : 0;
        }
    }
    attack.hit_memo[key] = answer;
    return answer != 0;
}

attack_t::attack_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
                   info::skillinf_t record, info::skillinf_t common)
    : action_t(act, actor, shared_ids, use, record, common) {}

bool attack_t::is_hit(actor_state_t& target) { return !attack_evades(target, *this); }

// Returns false when the target was not struck or cannot be hurt, otherwise what deal_damage
// returns. The level test comes before is_hit, so a subject below level 2 causes no evasion roll
// and leaves no entry in the memo.
bool attack_t::compute(act::subject_t& subject, actor_state_t& target, exec_locals_t& locals) {
    if (subject.level < 2 || !is_hit(target)) {
        if (target.blocked && act) act->blocked_mark = 1;
        return false;
    }
    if (!target.raw || !actor || !actor->raw) return false;
    unit::unit_t& tu = *target.raw;
    // A non-zero split_depth marks a protected NPC that was knocked out before. The test against
    // the actor leaves out a unit striking itself, which deal_damage handles on its own path.
    if (is_protected(tu) && &tu != actor->raw && is_npc(&tu) && tu.ai().split_depth != 0) return false;
    // Both figures are taken before any damage is computed, because either unit may turn out to be
    // the victim. deal_damage subtracts from the figure it is given rather than reading the unit
    // again.
    const double h_actor = actor->hp_figure_clamped();
    const double h_target = target.hp_figure_clamped();
    const bool reflected = blocks_added_effects(*this, target) != 0;
    const bool reduced = act && (act->flags & 0x04);
    double total = 0.0;
    passive_source_t attacker_passives{nullptr, actor->raw};
    const std::shared_ptr<data::item_t> item = used_item(use);
    const info::unitinf_t user_info = use ? use->user_info : info::unitinf_t{};

    bool joined = false;
    // With this bit the blow is struck by other listed targets that have side bit 0x02 and stand
    // exactly one step from the target, diagonals included. For a target at (4,4), a unit at (5,5)
    // joins, while one at (6,4) is two steps away and does not. Their amounts add up.
    if (rec_u8(record, 33) & 0x10) {
        const unit::rect_t ta = tu.area();
        for (const auto& state : locals.targets) {
            if (!state || !state->raw) continue;
            unit::unit_t& v = *state->raw;
            if (!(v.side_byte() & 0x02) || v.id() == tu.id()) continue;
            const unit::rect_t va = v.area();
            if (std::max(std::abs(va.x0 - ta.x0), std::abs(va.z0 - ta.z0)) != 1) continue;
            passive_source_t valet_passives{nullptr, &v};
            damage_request_t request;
            request.record = record;
            request.common = common;
            request.item = item;
            request.user_info = user_info;
            request.action = this;
            request.reflected = reflected;
            request.target_hp = h_target;
            damage_result_t result;
            // The flag is seeded from the previous computation and stored back afterwards, so it
            // passes from one joined unit to the next and on to the next target of this attack.
            result.special = last_special;
            (void)attack_damage(*state, valet_passives, target, request, result);
            last_special = result.special;
            total += result.amount;
            joined = true;
        }
    }
    // Reached when no neighbour joined, even with the record bit set. Only this computation passes
    // the subject, asks for the lethal outcome and applies the reduced flag. An amount of zero
    // from a joined unit does not lead here.
    if (!joined) {
        damage_request_t request;
        request.reduced = reduced;
        request.record = record;
        request.common = common;
        request.item = item;
        request.user_info = user_info;
        request.action = this;
        request.subject = &subject;
        request.want_lethal = true;
        request.reflected = reflected;
        request.target_hp = h_target;
        damage_result_t result;
        result.special = last_special;
        (void)attack_damage(*actor, attacker_passives, target, request, result);
        last_special = result.special;
        total = result.amount;
        if (result.lethal && (rec_u8(record, 33) & 0x80) && item && item->id != 0 && act) {
            btText::message_t m;
            btText::begin_message(m, 185, 0);
            unit::tagged_unit_name(m, tu);
            data::item_display_name(m, *item);
            (void)act->push_show_log3(btText::narrow_text(m));
        }
    }
    // Counted before deal_damage because call_help_on_hit compares this counter with its threshold
    // during the same hit. A reflected blow counts too, since the total was computed against this
    // target. The counter stops at the largest int32_t instead of overflowing.
    if (total > 0.0 && is_npc(&tu)) {
        int32_t& hits = tu.ai().hits_taken;
        if (hits != 0x7FFFFFFF) ++hits;
    }
    const bool critical = subject.level >= 3;
    // Everything tied to the victim switches together: the subject becomes the user's, the hit
    // points are the attacker's and the passives are the target's. With a total of 12 and an
    // attacker at 30, the attacker drops to 18 and the target's hit points are left alone.
    if (reflected) {
        subject.reflected = 1;
        passive_source_t target_passives{nullptr, &tu};
        return deal_damage(act->user, *actor, target, target_passives, h_actor, total, last_special,
                           subject.lethal != 0, critical, reduced, true);
    }
    return deal_damage(subject, target, *actor, attacker_passives, h_target, total, last_special, subject.lethal != 0,
                       critical, reduced, false);
}

// Works in a fixed order: settle the new value, store and record it, write the log lines, add
// reaction codes, then run the passives. The later steps test v.hp(), so moving one of them ahead
// of the store would make it judge the unit by its state before the hit.
bool attack_t::deal_damage(act::subject_t& subject, actor_state_t& victim, actor_state_t& dealer,
                           passive_source_t& passives, double victim_hp, double damage, uint8_t special, bool lethal,
                           bool critical, bool reduced, bool reflected) {
    if (!victim.raw || !dealer.raw) return true;
    unit::unit_t& v = *victim.raw;
    unit::unit_t& d = *dealer.raw;
    // Adds the full damage, including any part beyond the remaining hit points, and a negative
    // amount lowers the sum.
    victim.damage_taken += damage;
    double left = lowered_hp(victim_hp, damage);
    bool knocked_out = false;
    if (is_protected(v) && left < 1.0) {
        // A protected unit that would fall by its own blow is only marked down. Its hit points are
        // not written, and no log line or after-effect follows.
        if (&d == &v) {
            subject.down = 1;
            return true;
        }
        left = 1.0;
        knocked_out = true;
        if (system_t* system = v.system()) {
            // The queue is created on the first knock-out, so code that reads it has to expect a
            // null pointer.
            if (!queues_of(*system).knocked_out) queues_of(*system).knocked_out = std::make_unique<std::deque<int32_t>>();
            queues_of(*system).knocked_out->push_back(static_cast<int32_t>(v.id()));
        }
        if (is_npc(&v)) {
            // An NPC dealer passes on its own depth plus one, at least 1, and a victim that
            // already has a depth keeps the smaller value. A dealer at depth 2 gives 3: a victim
            // at 0 becomes 3, one at 5 becomes 3 and one at 1 stays 1. Any other dealer sets 1.
            int32_t& m = v.ai().split_depth;
            if (is_npc(&d)) {
                const int32_t level = std::max(1, d.ai().split_depth + 1);
                m = m == 0 ? level : std::min(m, level);
            } else {
                m = 1;
            }
        }
    }
    (void)set_rule_param(victim, 23, left);
    add_hp_ex(subject, -damage, victim_hp, left, victim.hp_cap, v.in_pinch());
    // A protected unit held at 1 hit point does not pass this test; it gets the knock_out mark
    // instead of down.
    if (left < 1.0) subject.down = 1;
    if (knocked_out && subject.hp) subject.hp->knock_out = 1;
    if (damage > 0.0 && is_npc(&v)) v.ai().attacked_by |= d.type();

    // The emplace succeeds once per reflecting unit in an action, so further reflected hits by the
    // same unit add no second announcement. Here the dealer d is the unit that reflected. Message
    // 193 is used when the skill has a text, 194 when it has none.
    if (reflected && act && act->reflecting.try_emplace(d.id(), d.area()).second) {
        const int32_t skill = record.id();
        const bool named = skill != 0 && !btText::text(1, skill).empty();
        btText::message_t m;
        btText::begin_message(m, named ? 193 : 194, 0);
        if (named) btText::fill_text_plain(m, skill);
        unit::tagged_unit_name(m, d);
        (void)act->push_show_log3(btText::narrow_text(m));
    }
    // Damage lines are left out only if both units carry this bit; one of them alone is not
    // enough.
    const bool quiet = (rec_u8(d.info(), 70) & 0x02) && (rec_u8(v.info(), 70) & 0x02);
    if (subject.hp && !quiet && act) {
        const int32_t amount = act::clamped_hp_delta(*subject.hp);
        if (lethal) {
            btText::message_t m;
            btText::begin_message(m, 12, 0);
            (void)act->push_show_log3(btText::narrow_text(m));
        } else {
            if (critical) {
                btText::message_t m;
                btText::begin_message(m, 13, 0);
                (void)act->push_show_log3(btText::narrow_text(m));
            }
            btText::message_t m;
            // An amount of zero takes message 14, the same as a loss, and only a gain takes 16.
            // The sign lives in the choice of message, so the number is filled in as an absolute
            // value.
            btText::begin_message(m, amount > 0 ? 16 : 14, 0);
            unit::tagged_unit_name(m, v);
            btText::fill_amount(m, std::abs(amount));
            if (act::show_log_t<3>* line = act->push_show_log3(btText::narrow_text(m))) {
                // Hides the victim's previous amount line before the new one gets a fresh flag.
                // Line and victim share the flag, which is how a later hit can still reach a line
                // already queued. After several hits on one victim, the newest line is the one
                // left showing.
                if (victim.hidden_line) *victim.hidden_line = true;
                victim.hidden_line = std::make_shared<bool>(false);
                line->hidden = victim.hidden_line;
            }
        }
    }
    if (act) {
        for (const string_t& text : victim.pending_logs) (void)act->push_show_log3(text);
    }
    // Cleared even without an action, so that old texts cannot turn up in a later hit.
    victim.pending_logs.clear();

    if (damage > 0.0 && subject.info && (rec_u8(subject.info, 70) & 0x20) && !(rec_u8(record, 81) & 0x20)) {
        victim.damaged = 1;
        if (act && (act->flags & 0x01)) subject.voices.push_back(12);
        if (v.hp() < 1.0) {
            // Gives 17 when exactly one of the two units has side byte 0, and 16 when both or
            // neither have it.
            subject.voices.push_back(16 + (((d.side_byte() == 0) != (v.side_byte() == 0)) ? 1 : 0));
        } else if (victim.hp_cap > 0.0) {
            const double r = victim.hp_cap;
            // Fires only on the hit that crosses the 20 percent mark. With a cap of 50, going from
            // 12 to 10.4 is 24 to 20 percent after truncation and adds the code; a next hit from
            // 10.4 to 8 does not, since the value before it was no longer above 20.
            if (std::trunc(left / r * 100.0) <= 20.0 && std::trunc(victim_hp / r * 100.0) > 20.0)
                subject.voices.push_back(15);
        }
    }
    cure_conditions_on_hit(act, v, &victim, 0, record);
    // In a reflected hit drain_satiety is still called but returns early, because the victim is
    // then the attack's own actor. The counter and the life drain are skipped outright.
    if (!(rec_u8(record, 33) & 0x10)) {
        drain_satiety(subject, victim, passives, damage);
        if (!reflected) {
            counter_skill(subject, victim, special, damage);
            drain_life(&subject, victim, special, passives, reduced, damage);
        }
    }
    // Runs only for survivors, and the first row whose threshold is at least the current share and
    // whose form is found wins. At 12 of 50 the share is 0.24, so a row with 0.3 applies and one
    // with 0.2 does not.
    if (damage > 0.0 && v.hp() >= 1.0 && v.has_passive(kind_of(81)) && victim.hp_cap != 0.0) {
        const double q = victim.hp_figure_clamped() / victim.hp_cap;
        for (const auto& [row, n] : v.passives_of_kind(kind_of(81))) {
            if (!(rec_f32(row, 32) >= q)) continue;
            const info::unitinf_t form = info::find_unitinf(rec_i32(row, 16));
            if (!form) continue;
            victim.new_form = form;
            break;
        }
    }
    split_on_hit(victim, damage);
    call_help_on_hit(victim, damage);
    return true;
}

std::pair<int32_t, float> attack_t::find_effect_passive(uint32_t kind) const {
    std::pair<int32_t, float> found{0, 0.0f};
    if (!actor || !actor->raw) return found;
    const unit::unit_t& unit = *actor->raw;
    const int32_t owner = unit.info() ? unit.info().id() : 0;
    // Returning false moves on to the next row and returning true accepts the row and ends the
    // search.
    unit.visit_passives(kind_of(kind), [&](const info::passiveinf_t& row) {
        const float value = rec_f32(row, 32);
        // The effect number is stored as a float and truncated, so NaN and values strictly between
        // -1 and 1 mean no effect and the row is passed over.
        const int32_t effect = std::isnan(value) ? 0 : static_cast<int32_t>(value);
        if (effect == 0) return false;
        const std::array<int32_t, 3> need{rec_i32(row, 16), rec_i32(row, 20), rec_i32(row, 24)};
        // Three zero fields mean that the row makes no demand on equipment. Otherwise the ids
        // equipped by the owner have to match them.
        if (need != std::array<int32_t, 3>{} && !data::flags_match(data::equipped_ids(data::items().value, owner), need))
            return false;
        const float p = rec_f32(row, 36);
        found = {effect, std::isnan(p) ? 0.0f : p};
        return true;
    });
    return found;
}

// Queues at most one visual order ahead of the damage and returns true on every path, so it does
// not stop the attack. Attacks with a common record queue nothing.
bool attack_t::before_compute(exec_locals_t&) {
    if (common || !actor || !actor->raw || !act) return true;
    unit::unit_t& unit = *actor->raw;
    if (!unit.has_passive(kind_of(58)) && !unit.has_passive(kind_of(59))) return true;
    std::pair<int32_t, float> chosen = find_effect_passive(58);
    // A usable row of kind 59 replaces the result of kind 58; when it yields no effect, the
    // earlier choice stays.
    if (const auto second = find_effect_passive(59); second.first != 0) chosen = second;
    if (chosen.first > 0) {
        auto so = std::make_unique<act::singly_so>();
        so->effect = chosen.first;
        so->source_id = so->target_id = unit.id();
        so->source_area = so->target_area = unit.area();
        so->value = chosen.second;
        act->add_suborder(std::move(so));
    } else if (chosen.first < 0) {
        // A negative number selects this order type, and the sign is removed again: -12 becomes
        // effect 12. Positive numbers take the singly_so branch above.
        auto so = std::make_unique<act::effect_so>();
        so->effect = -chosen.first;
        so->info_id = unit.info() ? unit.info().id() : 0;
        so->dir = unit.dir();
        so->source_id = so->target_id = unit.id();
        so->source_area = so->target_area = unit.area();
        so->value = chosen.second;
        act->add_suborder(std::move(so));
    }
    return true;
}

// Finds a chance, lowers it to the defender's cap and rolls once. The record's own percentage
// comes first; the attacker's passives matter only if that is zero and the attack is physical.
bool attack_t::roll_critical(const actor_state_t& defender, uint8_t special) {
    if (use && use->user_info) return false;
    if (!actor || !actor->raw) return false;
    unit::unit_t& unit = *actor->raw;
    if (common && !unit.has_passive(kind_of(129))) return false;
    const bool physical = attack_is_physical(record, &unit);
    const int32_t a = rec_i8(record, 40), b = rec_i8(record, 41), c = rec_i8(record, 42);
    double p = 0.0;
    if (a != 0) {
        // b is the byte that attack_evades uses as miss percentage. Below a sum of 100, a is a
        // plain percentage: 30, 10 and 20 give 0.30. From 100 on it becomes a share of a + c: 30,
        // 20 and 50 give 30 / 80 = 0.375. The tiny lower bound keeps the divisor above zero.
        p = a + b + c < 100 ? a / 100.0 : a / std::max(static_cast<double>(a + c), 2.2250738585072014e-308);
    } else if (physical && defender.raw) {
        const unit::unit_t& def = *defender.raw;
        const bool ordinary = !(def.side_byte() & 0x0C) && !(def.enemy_byte() & 0x06);
        // The best row counts, not the sum. A row with a non-zero field at 16 applies only when
        // the special flag is set.
        for (const auto& [row, n] : unit.passives_of_kind(kind_of(21))) {
            if (rec_i32(row, 16) != 0 && special == 0) continue;
            double value;
            if (ordinary) {
                value = side_float(row, defender.side);
            } else {
                // Targets that are not ordinary use this field, in ten-thousandths: 2500 means
                // 0.25. INT32_MIN marks a row without such a chance.
                const int32_t per = rec_i32(row, 20);
                if (per == INT32_MIN) continue;
                value = per / 10000.0;
            }
            if (!std::isnan(value)) p = std::max(p, value);
        }
    }
    // Each row is an upper limit, so the lowest one holds: a chance of 0.5 against caps of 0.3 and
    // 0.2 becomes 0.2.
    if (p > 0.0 && defender.raw && defender.raw->has_passive(kind_of(83)))
        for (const auto& [row, n] : defender.raw->passives_of_kind(kind_of(83))) {
            const float cap = rec_f32(row, 32);
            if (!std::isnan(cap)) p = std::min(p, static_cast<double>(cap));
        }
    // A non-physical attack without a chance leaves before the generator is touched. A physical
    // one goes on even at zero, so the discard below still advances the generator.
    if (!physical && !(p > 0.0)) return false;
    // Skips one value unless the record has this bit. drain_life does the same on its own
    // generator, and removing either discard would shift later rolls.
    if ((rec_u8(record, 84) & 0x80) == 0) attack_generator(attack_generator_t::critical).discard(1);
    return data::roll_chance(attack_generator(attack_generator_t::critical), p);
}

void cure_conditions_on_hit(act::action_t* act, unit::unit_t& victim, actor_state_t* victim_state,
                            int32_t report_argument, const info::skillinf_t& record) {
    const int32_t cls = side_index(victim);
    std::vector<uint32_t> before;
    bool changed = false;
    // Takes the earlier condition list once, just before the first removal. Called after an erase,
    // it would lose the condition that the report has to show as gone.
    const auto note_before = [&] {
        if (!changed) before = victim.fold_kind_passives();
        changed = true;
    };
    if (!victim.fold_kind_passives().empty()) {
        const bool keep_poison = record && (rec_u8(record, 34) & 0x10);
        // Keyed by condition id, so rows for the same condition are rolled together and conditions
        // are handled in ascending id order.
        std::map<uint32_t, std::map<double, int32_t>> groups;
        for (const auto& [row, n] : victim.passives_of_kind(kind_of(55))) {
            const uint32_t id = static_cast<uint32_t>(rec_i32(row, 16));
            if (id == kPoisonId && keep_poison) continue;
            groups[id][side_float(row, cls)] += n;
        }
        for (const auto& [id, chances] : groups) {
            // Tested before rolling, so a passive against a condition the victim does not have
            // uses up no random values.
            if (!victim.kind_has_id(id)) continue;
            if (!roll_grouped(chances, cls)) continue;
            note_before();
            (void)victim.erase_condition(id);
        }
        if (victim.kind_has_id(kLostOnHit)) {
            note_before();
            (void)victim.erase_condition(kLostOnHit);
        }
    }
    if (changed) {
        // One report covers all removals, with the lists from before and after. When nothing was
        // removed, neither the report nor the changed mark is made.
        on_conditions_changed_default(
            {act, &victim, before, victim.fold_kind_passives(), {}, false, report_argument});
        if (victim_state) victim_state->conditions_changed = 1;
    }
    // Independent of the victim's own conditions: the chances come from the grabber's passives of
    // kind 73, but the column is chosen by the victim's side. The grabber gets a separate report,
    // and the victim's state is not marked for it.
    if (const std::shared_ptr<unit::unit_t> grabber = hug_partner_of(victim)) {
        const auto chances = chances_of(grabber->passives_of_kind(kind_of(73)), cls);
        if (!chances.empty() && roll_grouped(chances, cls)) {
            const std::vector<uint32_t> grabber_before = grabber->fold_kind_passives();
            (void)grabber->erase_condition(kHugId);
            on_conditions_changed_default(
                {act, grabber.get(), grabber_before, grabber->fold_kind_passives(), {}, false, report_argument});
        }
    }
}

// Applies to a physical hit with real damage on the player by another unit that has passive 53,
// unless the victim has passive 142. Each copy of a row rolls separately, so a row worth 5 with
// count 3 drains between 0 and 15.
void attack_t::drain_satiety(act::subject_t& subject, actor_state_t& victim, const passive_source_t& passives,
                             double damage) {
    if (!actor || !actor->raw || !victim.raw) return;
    if (!attack_is_physical(record, actor->raw) || (use && use->user_info) || !(damage > 0.0)) return;
    if (actor->raw == victim.raw || !passives.has(53) || victim.raw->has_passive(kind_of(142))) return;
    if (!victim.raw->is_player()) return;
    int32_t drained = 0;
    for (const auto& [row, n] : passives.find(53))
        for (int32_t i = 0; i < n; ++i)
            if (data::roll_chance(attack_generator(attack_generator_t::drain), rec_f32(row, 32)))
                drained += rec_i32(row, 16);
    if (drained <= 0) return;
    const int32_t old = player_satiety();
    // Passed on without a clamp: 3 less 5 hands -2 to set_player_satiety and to the record.
    const int32_t now = old - drained;
    set_player_satiety(now);
    record_param_change(subject, victim, 25, now, -drained, old, false);
    if (act) {
        btText::message_t m;
        btText::begin_message(m, 11, 0);
        unit::tagged_unit_name(m, *victim.raw);
        btText::fill_amount(m, drained);
        (void)act->push_show_log3(btText::narrow_text(m));
    }
    if (subject.info && (rec_u8(subject.info, 70) & 0x20)) {
        // Codes are added only when a threshold is crossed downward. From 25 to 18 or from 12 to 8
        // gives 33, from 3 to -2 gives 34, and from 9 to 5 gives nothing.
        if (now <= 0 && 0 < old)
            subject.voices.push_back(34);
        else if ((now <= 10 && 10 < old) || (now <= 20 && 20 < old))
            subject.voices.push_back(33);
    }
}

// Lets the victim answer with the skill named in each matching passive row. Damage records run
// first and condition records second, and the announcements stay hidden until one of them has an
// effect. The damage goes straight through attack_damage instead of deal_damage, so the answer
// sets off no further counter, drain or split.
void attack_t::counter_skill(act::subject_t& subject, actor_state_t& victim, uint8_t, double damage) {
    (void)subject;
    if (!actor || !actor->raw || !victim.raw || !act) return;
    if (!(rec_u8(record, 32) & 0x01) || (rec_u8(record, 33) & 0x02) || common || (use && use->user_info)) return;
    unit::unit_t& attacker = *actor->raw;
    if (is_npc(&attacker) && attacker.ai().split_depth > 0) return;
    unit::unit_t& v = *victim.raw;
    const int32_t race = rec_i32(attacker.info(), 28);
    for (const auto& [row, n] : v.passives_of_kind(kind_of(46))) {
        const int32_t filter = rec_i32(row, 20);
        if (filter != 0 && filter != race) continue;
        // A hit without damage is answered only by rows whose byte 30 is set.
        if (!(damage > 0.0) && rec_u8(row, 30) == 0) continue;
        const int32_t skill_id = rec_i32(row, 16);
        const info::skillinf_t skill = info::find_skillinf(skill_id);
        if (!skill) continue;
        const int32_t announce = rec_i32(row, 24);
        // The announcement naming the attacker, then one naming the victim, both hidden until shown.
        const auto announcement = [&](const unit::unit_t& named) -> act::show_log_t<3>* {
            btText::message_t m;
            btText::begin_message(m, announce, 0);
            unit::tagged_unit_name(m, named);
            act::show_log_t<3>* line = act->push_show_log3(btText::narrow_text(m));
            if (line) line->hidden = std::make_shared<bool>(true);
            return line;
        };
        const auto hidden = [](const act::show_log_t<3>* line) { return line && line->hidden && *line->hidden; };
        act::show_log_t<3>* first_line = nullptr;
        act::show_log_t<3>* second_line = nullptr;
        if (announce != 0) {
            first_line = announcement(attacker);
            second_line = announcement(v);
        }
        const use_t counter_use(skill, 0, 0, {}, false);
        const std::vector<info::skillinf_t> records = use_records(counter_use);
        const int32_t effect = rec_i32(skill, 8);
        // An effect number with top byte 0x23 is not shown and also selects the plain amount
        // message below.
        const bool effect_counts = effect != 0 && ((static_cast<uint32_t>(effect) >> 24) != 0x23);
        bool ran = false;
        act::subject_t& actor_subject = act->user;
        for (const info::skillinf_t& r : records) {
            if (rec_i32(r, 28) != 2) continue;
            passive_source_t victim_passives{nullptr, &v};
            damage_request_t request;
            request.record = r;
            // Read anew for each record, so a second damage record starts from the hit points the
            // first one left.
            const double h = actor->hp_figure_clamped();
            request.target_hp = h;
            damage_result_t result;
            (void)attack_damage(victim, victim_passives, *actor, request, result);
            const double c = result.amount;
            const double after = lowered_hp(h, c);
            (void)set_rule_param(*actor, 23, after);
            add_hp_ex(actor_subject, -c, h, after, actor->hp_cap, attacker.in_pinch());
            if (c > 0.0 && is_npc(&v)) v.ai().attacked_by |= attacker.type();
            if (rec_u8(row, 29) && after < 1.0) actor->killer = victim.unit;
            if (rec_u8(row, 28) && actor_subject.hp) {
                const int32_t d = act::clamped_hp_delta(*actor_subject.hp);
                btText::message_t m;
                const bool named = !btText::text(1, skill_id).empty();
                if (effect_counts && named && d <= 0) {
                    btText::begin_message(m, 168, 0);
                    unit::tagged_unit_name(m, attacker);
                    btText::fill_amount(m, std::abs(d));
                    btText::fill_text_plain(m, skill_id);
                } else {
                    btText::begin_message(m, d > 0 ? 16 : 14, 0);
                    unit::tagged_unit_name(m, attacker);
                    btText::fill_amount(m, std::abs(d));
                }
                (void)act->push_show_log3(btText::narrow_text(m));
            }
            if (c > 0.0 && actor_subject.info && (rec_u8(actor_subject.info, 70) & 0x20) && attacker.hp() < 1.0)
                actor_subject.voices.push_back(16);
            ran = true;
        }
        // Damage shows the first announcement at once. The condition loop below then finds it
        // visible and does not give it up.
        if (ran && first_line && first_line->hidden) *first_line->hidden = false;
        bool added = false, announced = false, first_given_up = false;
        for (const info::skillinf_t& r : records) {
            if (rec_i32(r, 28) != 4) continue;
            const use_t condition_use(r, 0, 0, {}, false);
            // The victim acts as the source of the condition, and the attacker is the state it is
            // applied to.
            condition_t condition(act, &victim, shared_ids, &condition_use, r, info::skillinf_t{});
            const size_t before = act->suborders.size();
            // The counter lands as a hit on the attacker's own subject.
            const int32_t level = actor_subject.level;
            actor_subject.level = std::max(level, 2);
            const bool took = condition.apply(actor_subject, *actor);
            actor_subject.level = level;
            added = added || took;
            // A condition reported while both announcements are still hidden:
            // the first is given up and a fresh one naming the victim follows
            // the report, in place of the second.
            if ((took || act->suborders.size() > before) && announce != 0) {
                announced = true;
                if (hidden(first_line) && hidden(second_line)) {
                    first_given_up = true;
                    second_line = announcement(v);
                }
            }
        }
        if (added && announce != 0) {
            // If only a condition took hold, both lines were still hidden, the first was given up
            // and the fresh second line is shown. If damage ran before, the first line is already
            // visible and stays the chosen one.
            act::show_log_t<3>* shown =
                announced && (first_given_up || hidden(first_line)) ? second_line : first_line;
            if (shown && shown->hidden) *shown->hidden = false;
        }
        if (ran && effect_counts) {
            auto so = std::make_unique<act::singly_so>();
            so->effect = effect;
            so->source_id = so->target_id = attacker.id();
            so->source_area = so->target_area = attacker.area();
            so->value = 0.0f;
            act->add_suborder(std::move(so));
        }
    }
}

// Heals the attacker after a physical hit that did damage to another unit. An attacker below 1 hit
// point gains nothing, so the counter skill, which runs earlier, can prevent the drain by felling
// it.
void attack_t::drain_life(act::subject_t*, actor_state_t& victim, uint8_t special, const passive_source_t& passives,
                          bool reduced, double damage) {
    if (!actor || !actor->raw || !victim.raw) return;
    unit::unit_t& attacker = *actor->raw;
    unit::unit_t& v = *victim.raw;
    if (!attack_is_physical(record, &attacker) || (use && use->user_info) || attacker.hp() < 1.0) return;
    if ((rec_u8(v.info(), 70) & 0x02) || !(damage > 0.0) || &attacker == &v || !passives.has(19)) return;
    if ((rec_u8(record, 84) & 0x80) == 0) attack_generator(attack_generator_t::drain).discard(1);
    int32_t cls;
    // Enemy bit 0x04 or side bit 0x02 gives class 2, any other non-zero side byte 1, and side byte
    // 0 gives 0. The bonus receives the class plus one, so 1 to 3.
    if (v.enemy_byte() & 0x04)
        cls = 2;
    else if (v.side_byte() & 0x02)
        cls = 2;
    else
        cls = v.side_byte() != 0 ? 1 : 0;
    double sum = 0.0;
    const chance_bonus bonus{special != 0, cls + 1, reduced, damage, sum, attack_generator(attack_generator_t::drain)};
    for (const auto& [row, n] : passives.find(19)) (void)bonus(row);
    if (!(sum > 0.0)) return;
    // Rounds down but heals at least 1: a sum of 3.9 gives 3 and 0.4 gives 1.
    const double amount = std::max(std::floor(sum), 1.0);
    const double before = actor->hp_figure_clamped();
    // Has to come before add_hp_ex, which is given attacker.hp() as the value after healing.
    actor->apply_hp(before + amount);
    if (act) {
        add_hp_ex(act->user, amount, before, attacker.hp(), actor->hp_cap, attacker.in_pinch());
        btText::message_t m;
        btText::begin_message(m, 16, 0);
        unit::tagged_unit_name(m, attacker);
        btText::fill_amount(m, to_int32(amount));
        (void)act->push_show_log3(btText::narrow_text(m));
    }
}

void attack_t::split_on_hit(actor_state_t& victim, double damage) {
    if (!victim.raw || !(damage > 0.0)) return;
    unit::unit_t& v = *victim.raw;
    const bool follows = (rec_u8(record, 32) & 0x01) || (rec_u8(record, 84) & 0x80) || (rec_u8(record, 80) & 0x40);
    if (!follows || v.hp() < 1.0 || !v.has_passive(kind_of(49))) return;
    if ((v.enemy_byte() & 0x04) || (v.side_byte() & 0x0C)) return;
    // The share of hit points left, never below 0. A cap of zero counts as a share of 0 and avoids
    // the division.
    const double r = victim.hp_cap != 0.0 ? std::max(0.0, victim.hp_figure_clamped() / victim.hp_cap) : 0.0;
    for (const auto& [row, n] : v.passives_of_kind(kind_of(49))) {
        const float share = rec_f32(row, 32);
        if (!(share > r)) continue;
        const info::unitinf_t piece = info::find_unitinf(rec_i32(row, 16));
        if (!piece) continue;
        if (!victim.split_order) victim.split_order = std::make_unique<unit_order_t>();
        // The piece is queued twice, so one split asks for two units. Another split of the same
        // victim before the order is used adds two more and overwrites share and passive.
        victim.split_order->units.push_back(piece);
        victim.split_order->units.push_back(piece);
        // Rescales the remaining share to the row's threshold: at 0.2 left with a threshold of 0.5
        // the value is 0.4. It stays below 1, because the row was accepted only with a threshold
        // above r.
        victim.split_order->share = r / share;
        victim.split_order->passive = row;
        return;
    }
}

// Only a surviving NPC hit by the player calls for help. Rows are tried in turn, and the first one
// that passes its roll and finds a unit ends the search.
void attack_t::call_help_on_hit(actor_state_t& victim, double damage) {
    if (!victim.raw || !actor || !actor->raw || !(damage > 0.0)) return;
    unit::unit_t& v = *victim.raw;
    if (!actor->raw->is_player() || v.hp() < 1.0 || !v.has_passive(kind_of(48)) || !is_npc(&v)) return;
    int32_t& hits = v.ai().hits_taken;
    for (const auto& [row, n] : v.passives_of_kind(kind_of(48))) {
        const int32_t m = rec_i32(row, 28);
        if (hits < m) continue;
        const float f32 = rec_f32(row, 32), f36 = rec_f32(row, 36), f40 = rec_f32(row, 40);
        // The chance runs in a line from f36 at m hits to f40 at f32 hits. With m = 2, f32 = 6,
        // f36 = 0.1 and f40 = 0.5, four hits give t = 0.5 and a chance of 0.3. t is not capped, so
        // it goes past 1 after more than six hits. Equal end points would divide by zero, hence
        // the fixed 1.
        const float t = f32 == static_cast<float>(m) ? 1.0f
                                                      : static_cast<float>(hits - m) / (f32 - static_cast<float>(m));
        const float p = f40 == f36 ? f36 : f36 + (f40 - f36) * t;
        if (!data::roll_chance32(attack_generator(attack_generator_t::help), p)) continue;
        if (!victim.help_order) {
            victim.help_order = std::make_unique<unit_order_t>();
            victim.help_order->share = 1.0;
        }
        for (size_t off = 16; off <= 24; off += 4)
            if (const info::unitinf_t called = info::find_unitinf(rec_i32(row, off)))
                victim.help_order->units.push_back(called);
        // When none of the row's three ids is found, the empty order is dropped and the next row
        // gets its turn, with the hit count kept.
        if (victim.help_order->units.empty()) {
            victim.help_order.reset();
            continue;
        }
        // hits refers to the NPC's own counter, so after a successful call the threshold has to be
        // reached again from zero.
        hits = 0;
        return;
    }
}

}  // namespace dunvel::battle::logic
