/*
 * Computes the damage one attack record does to one defender, in a fixed order of numbered steps
 * that rescale a single running amount. The base comes from an item, a fixed value or a parameter;
 * lethal and critical rolls follow, then defence, multipliers, elements, difficulty, rounding and
 * the final caps. Attacker rows are read mostly through the passive source, which the item branch
 * switches to the item's own table, so the base amount must be settled before a later step asks
 * for a passive. Rolls step generators inside the dungeon record, which makes their order and
 * number part of the result.
 */
#include "battle/rules/attack_damage.h"

#include "battle/rules/attack_rules.h"
#include "battle/system/system_floor.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "battle/floor/player_unit.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/system/system_turn.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_controllers.h"
#include "data/dungeon_body.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/item_params.h"
#include "data/run_records.h"
#include "data/unit_params.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace dunvel::battle::logic {

namespace {

// A row word with this value matches any id. It is the bit pattern of INT32_MIN, so row words are
// cast to unsigned before they are compared with it.
constexpr uint32_t kAnyId = 0x80000000u;
constexpr int32_t kRaceWithPassive30 = 0x28000001;

info::passive kind_of(uint32_t n) { return info::passive{n}; }

// One generator shared by all callers while no dungeon body is parsed; being static, it keeps its
// state from call to call.
Xorshift::xorshift_t<32>& fallback_generator() {
    static Xorshift::xorshift_t<32> g;
    return g;
}

// Three floats lie side by side at bytes 32, 36 and 40, and the side picks one: side 1 reads byte
// 36. The clamp keeps an out-of-range side inside them, so 5 reads byte 40 and -1 reads byte 32.
float side_float(const info::passiveinf_t& row, int32_t side) {
    return rec_f32(row, 32 + 4 * static_cast<size_t>(std::clamp(side, 0, 2)));
}

// The defender race; with passive 30 the defender counts as one fixed race.
int32_t defender_race(const unit::unit_t& defender, bool with_passive30) {
    if (with_passive30 && defender.has_passive(kind_of(30))) return kRaceWithPassive30;
    return rec_i32(defender.info(), 28);
}

// Looks up the record of each condition id the unit reports and tests one bit in it; ids without a
// record are passed over.
bool holds_condition_where(const unit::unit_t& unit, size_t offset, uint8_t bit) {
    for (const uint32_t id : unit.fold_kind_passives()) {
        const info::conditioninf_t c = data::conditioninf_find(static_cast<int32_t>(id));
        if (c && (rec_u8(c, offset) & bit)) return true;
    }
    return false;
}

bool holds_flagged_condition(const unit::unit_t& unit) { return holds_condition_where(unit, 51, 0x10); }

// A kind-63 or kind-72 row matches when it names a condition the unit holds,
// or names any condition and the unit holds one of class 8.
bool condition_row_matches(const info::passiveinf_t& row, const unit::unit_t& unit) {
    const uint32_t names = static_cast<uint32_t>(rec_i32(row, 16));
    if (names == kAnyId) return holds_condition_where(unit, 50, 0x08);
    return unit.kind_has_id(names);
}

// The largest non-negative and the smallest negative of the values, summed.
struct extremes_t {
    double high = 0.0, low = 0.0;
    // Values of one sign do not stack: 0.2, 0.5, -0.1 and -0.3 leave high 0.5 and low -0.3, so the
    // sum is 0.2.
    void add(double v) {
        if (v >= 0.0)
            high = std::max(high, v);
        else
            low = std::min(low, v);
    }
    double sum() const { return high + low; }
};

bool roll_on(attack_generator_t which, double p) { return data::roll_chance(attack_generator(which), p); }

// Steps the generator once and drops the draw, except for records with bit 7 of byte 84. Removing
// the step would shift the draws that follow.
void advance_unless_synchronised(const info::skillinf_t& record, attack_generator_t which) {
    if ((rec_u8(record, 84) & 0x80) == 0) attack_generator(which).discard(1);
}

bool lethal_roll(actor_state_t& source, passive_source_t& passives, actor_state_t& defender,
                 const damage_request_t& request, bool physical) {
    const unit::unit_t& def = *defender.raw;
    const uint8_t enemy = def.enemy_byte(), side = def.side_byte();
    // These defenders are exempt before anything is drawn, so the lethal generator does not move
    // for them.
    if ((enemy & 0x06) || (side & 0x0C)) return false;
    const info::skillinf_t& record = request.record;
    const int32_t race = defender_race(def, false);
    // A record that names the defender's own race kills without a roll; race 0 counts as no race
    // and never matches.
    if ((rec_u8(record, 33) & 0x01) && race != 0 && race == rec_i32(record, 36)) return true;
    const int32_t c = rec_i8(record, 42);
    if (c != 0) {
        const int32_t a = rec_i8(record, 40), b = rec_i8(record, 41);
        // With a 20, b 30 and c 10 the sum stays below 100 and p is 10 / 100 = 0.1. With a 60, b
        // 30 and c 20 the sum is 110 and p becomes 20 / (60 + 20) = 0.25. DBL_MIN keeps the
        // divisor above zero. The roll is final: a failure returns without trying the passives
        // below.
        const double p = a + b + c < 100 ? c / 100.0 : c / std::max(static_cast<double>(a + c), DBL_MIN);
        return roll_on(attack_generator_t::lethal, p);
    }
    if (rec_u8(record, 33) & 0x80) return roll_on(attack_generator_t::lethal, btConfig::get_double(63, 0.0));
    if (!physical) return false;
    if (race != 0 && passives.has(71)) {
        bool found = false;
        // The assignment inside the return both records the match and ends the walk at the first
        // row naming the race. If none does, kind 20 is still not consulted, because it sits in
        // the else branch.
        passives.visit(71, [&](const info::passiveinf_t& row) { return found = rec_i32(row, 16) == race; });
        if (found) return true;
    } else if (passives.has(20) && !def.has_passive(kind_of(80))) {
        advance_unless_synchronised(record, attack_generator_t::lethal);
        const int32_t cls = side_index(def);
        const double factor = request.reduced ? static_cast<float>(btConfig::get_double(64, 1.0)) : 1.0;
        for (const auto& [row, n] : passives.find(20)) {
            const double p = side_float(row, cls) * factor;
            if (!(p > 0.0)) continue;
            // Each copy of the row rolls by itself and the first success returns, so the number of
            // draws depends on the outcome: a row held three times takes one to three.
            for (int32_t i = 0; i < n; ++i)
                if (roll_on(attack_generator_t::lethal, p)) return true;
        }
    }
    (void)source;
    return false;
}

// Step 2 without the item: the record's amount from parameter K.
double parameter_amount(actor_state_t& source, passive_source_t& passives, actor_state_t& defender,
                        const damage_request_t& request, int32_t& element) {
    const info::skillinf_t& record = request.record;
    const uint8_t b32 = rec_u8(record, 32), b33 = rec_u8(record, 33), b34 = rec_u8(record, 34);
    // The tests are ordered, so the first set bit wins: a record with both bit 4 of byte 33 and
    // bit 1 of byte 32 uses parameter 28, not 4. Parameter 2 is the default.
    const int32_t k = (b33 & 0x10) ? 28 : (b32 & 0x04) ? 19 : (b32 & 0x08) ? 23 : (b32 & 0x02) ? 4 : 2;
    double v = 0.0;
    if (request.user_info) {
        element = rec_i32(record, 68) == -2 ? -1 : rec_i32(record, 68);
        if (k >= 1 && k <= 4) {
            system_t* system = source.raw ? source.raw->system() : nullptr;
            const int32_t floor_level = system && floor_record_of(*system) ? floor_record_of(*system)->level : 0;
            // A missing system or floor record counts as level 0, which is raised to 1 before the
            // growth is computed.
            const int32_t level = std::max(1, floor_level);
            const std::array<float, 4> base = request.user_info.base_params();
            const data::param_block_t block{base[0], base[1], base[2], base[3]};
            const data::param_block_t grown = data::scaled_parameters(
                level, false, false, false, block, data::growinf_find(request.user_info.growth_id()));
            // K counts from 1 and the block from 0.
            v = grown[static_cast<size_t>(k - 1)];
        }
    } else {
        v = rule_param(source, defender, k, 0.0);
        if (source.raw && source.raw->is_player() && k == 2) {
            float a = 0.0f, b = 0.0f;
            for (const auto& [row, n] : passives.find(61)) {
                a += static_cast<float>(n) * rec_f32(row, 36);
                b += static_cast<float>(n) * rec_f32(row, 32);
            }
            // A positive rate always moves the parameter upward, also below zero: with a at 0.25,
            // 100 becomes 125 and -100 becomes -75. The flat part b is added afterwards and is not
            // scaled by a.
            if (a != 0.0f) v = v < 0.0 ? v * (1.0 - a) : v * (1.0 + a);
            if (b != 0.0f) v += b;
        }
        if ((b34 & 0x04) && source.raw && source.raw->is_player())
            v *= std::max(1, player_mp());
    }
    const bool raw = (b32 & 0x40) && !passives.has(37);
    // A raw amount skips the record's rate and flat part. Otherwise the rate applies before the
    // flat part is added: v 100, rate 1.5 and flat 10 give 160.
    return raw ? v : rec_f32(record, 52) * v + rec_f32(record, 56);
}

// The narrow message 172 for each of the weapon's kind-67 rows naming the race.
void note_ineffective_weapon(const unit::unit_t& attacker, actor_state_t& defender, int32_t race) {
    const int32_t owner = attacker.origin_info() ? attacker.origin_info().id() : 0;
    const data::item_t* weapon = data::items().value.equipped_weapon(owner);
    if (!weapon) return;
    // The table is collected from the weapon alone, so a kind-67 row the attacker has from
    // elsewhere produces no message here.
    const data::passive_table_t own = data::collect_item_passives(*weapon, owner, true);
    for (const auto& [row, n] : data::passive_counts_of_kind(kind_of(67), own)) {
        if (rec_i32(row, 16) != race) continue;
        btText::message_t m;
        btText::begin_message(m, 172, 0);
        data::item_display_name(m, *weapon);
        unit::tagged_unit_name(m, *defender.raw);
        // The text is only queued on the defender's state. The row count n is not used, so a row
        // held twice still gives one line.
        defender.pending_logs.push_back(btText::narrow_text(m));
    }
}

}  // namespace

Xorshift::xorshift_t<32>& attack_generator(attack_generator_t which) {
    data::dungeon_data_t& record = data::dungeon_data();
    data::dungeon_body_t* body = record.parsed();
    // Without a parsed body the stored copy is left valid, since draws from the fallback do not
    // change the record.
    if (!body) return fallback_generator();
    record.blob_valid = 0;
    switch (which) {
    case attack_generator_t::critical: return body->critical;
    case attack_generator_t::condition0: return body->condition[0];
    case attack_generator_t::condition1: return body->condition[1];
    case attack_generator_t::drain: return body->drain;
    case attack_generator_t::lethal: return body->lethal;
    case attack_generator_t::help: return body->help;
    case attack_generator_t::evasion: return body->evasion;
    }
    return fallback_generator();
}

bool passive_source_t::has(uint32_t kind) const {
    // A table replaces the unit completely: a kind missing from it is reported as absent even if
    // the unit has it. The same precedence holds in find and visit, and with neither table nor
    // unit all three come back empty.
    if (table) return data::passive_table_contains(kind_of(kind), *table);
    return unit && unit->has_passive(kind_of(kind));
}

data::passive_counts_t passive_source_t::find(uint32_t kind) const {
    if (table) return data::passive_counts_of_kind(kind_of(kind), *table);
    return unit ? unit->passives_of_kind(kind_of(kind)) : data::passive_counts_t{};
}

bool passive_source_t::visit(uint32_t kind, const data::passive_test_t& predicate) const {
    if (table) return data::table_has_passive(kind_of(kind), *table, predicate);
    return unit && unit->visit_passives(kind_of(kind), predicate);
}

bool attack_is_physical(const info::skillinf_t& record, const unit::unit_t* attacker) {
    const uint8_t b32 = rec_u8(record, 32);
    // For a flagged attacker bit 1 replaces bit 0 instead of adding to it, so a record with only
    // bit 0 is then not physical. A null attacker is judged by bit 0.
    if (attacker && (rec_u8(attacker->info(), 72) & 0x40)) return (b32 & 0x02) != 0;
    return (b32 & 0x01) != 0;
}

double round_damage(double amount) {
    // The battle code's one real-to-integer conversion answers 0x80000000 for
    // what it cannot hold (also not a number); read as a magnitude that is 2^31.
    const int32_t whole = to_int32(std::fabs(amount));
    // The sign is taken off before the conversion and put back after it, so -3.7 gives 3 and then
    // -3.
    const double magnitude = whole == INT32_MIN ? 2147483648.0 : static_cast<double>(whole);
    return amount < 0.0 ? -magnitude : magnitude;
}

double apply_element_modifier(double amount, int32_t element, const info::skillinf_t& common,
                              const info::unitinf_t& user_info, const passive_source_t& passives,
                              const actor_state_t& defender) {
    double z = 0.0, n = 0.0, p = 0.0;
    if (defender.raw) {
        const int32_t s = side_index(*defender.raw);
        for (const auto& [row, count] : defender.raw->passives_of_kind(kind_of(5))) {
            const uint32_t names = static_cast<uint32_t>(rec_i32(row, 16));
            // A row counts when it names this element or any element.
            if (names != static_cast<uint32_t>(element) && names != kAnyId) continue;
            const double x = count * static_cast<double>(side_float(row, s));
            const int32_t sign = rec_i32(row, 20);
            if (sign <= 0) z += x;
            if (sign < 0) n += x;
            if (sign > 0) p += x;
        }
    }
    // Rows with a negative sign word weaken the positive ones. Shares of 0.3 (negative), 0.2
    // (zero) and 0.5 (positive) give z 0.5, n 0.3 and p 0.5, so r is 0.5 + 0.7 * 0.5 = 0.85.
    const double r = p != 0.0 ? z + (1.0 - n) * p : z;
    double a = 0.0;
    if (!common && !user_info && defender.raw) {
        const int32_t s = side_index(*defender.raw);
        for (const auto& [row, count] : passives.find(4))
            if (rec_i32(row, 16) == element) a += count * static_cast<double>(side_float(row, s));
    }
    // Boost and resistance are added before scaling: 100 with a 0.1 and r 0.85 gives 25. An r
    // above 1 + a turns the amount negative.
    return amount * (1.0 + a - r);
}

double apply_rate_passive(const passive_source_t& passives, const info::skillinf_t& record, double amount,
                          uint32_t kind) {
    if (!passives.has(kind)) return amount;
    const bool typed = (rec_u8(record, 85) & 0x0C) == 0x0C;
    info::passiveinf_t last;
    for (const auto& [row, n] : passives.find(kind)) {
        if (rec_i32(row, 16) == 1 && !typed) continue;
        // Each accepted row overwrites the one before, so table order decides and the counts play
        // no part. If every row is skipped, last stays null and the amount is returned unchanged.
        last = row;
    }
    if (!last) return amount;
    // A rate of 0.2 and a flat part of 5 turn 100 into 125.
    return amount * (1.0 + rec_f32(last, 36)) + rec_f32(last, 32);
}

double apply_defender_rate_passive(const actor_state_t& defender, double amount, uint32_t kind) {
    if (!defender.raw || !defender.raw->has_passive(kind_of(kind))) return amount;
    info::passiveinf_t last;
    // Same last-row rule as for the attacker, but without the filter on byte 16.
    for (const auto& [row, n] : defender.raw->passives_of_kind(kind_of(kind))) last = row;
    if (!last) return amount;
    return amount * (1.0 + rec_f32(last, 36)) + rec_f32(last, 32);
}

namespace {

// The first multiplier: the attacker's bonuses against the defender's race
// and for the skill's kind, the defender's own, a critical hit's, then the
// skill's rate (not for a raw amount).
double first_multiplier(passive_source_t& passives, const actor_state_t& defender, unit::unit_t& attacker,
                        const damage_request_t& request, bool physical, bool critical, bool raw) {
    const info::skillinf_t& record = request.record;
    const info::skillinf_t& common = request.common;
    const info::unitinf_t& user_info = request.user_info;
    unit::unit_t& def = *defender.raw;
    const uint8_t b32 = rec_u8(record, 32), b34 = rec_u8(record, 34);
    // Bonuses are added to m, not multiplied with one another: 0.2 and 0.3 give 1.5.
    double m = 1.0;
    // A defender with passive 30 gets the fixed race here, even if its record has race 0. The
    // lethal roll and the weapon check use the plain race instead.
    const int32_t race30 = defender_race(def, true);
    if (physical && passives.has(57) && race30 != 0)
        for (const auto& [row, n] : passives.find(57))
            if (rec_i32(row, 16) == race30) m += n * static_cast<double>(rec_f32(row, 36));
    if ((b34 & 0x20) && rec_i32(record, 36) != 0 && rec_i32(record, 36) == race30) m += btConfig::get_double(69, 0.0);
    if (!common && !user_info) {
        // The conditions tested are the attacker's, while the defender's side selects which float
        // of the row is added.
        if (physical && !attacker.fold_kind_passives().empty())
            for (const auto& [row, n] : passives.find(63))
                if (condition_row_matches(row, attacker)) m += side_float(row, defender.side);
        extremes_t e;
        const int32_t skill = record.id();
        for (const auto& [row, n] : passives.find(6)) {
            const uint32_t names = static_cast<uint32_t>(rec_i32(row, 20));
            if (names != kAnyId && static_cast<int32_t>(names) != skill) continue;
            const int32_t type = rec_i32(row, 16);
            // Type 1 rows need bit 0 of byte 32 and type 3 rows need bit 1; other types add
            // nothing. Of the rows that pass, only the largest bonus and the strongest penalty
            // reach m.
            if ((type == 1 && (b32 & 0x01)) || (type == 3 && (b32 & 0x02))) e.add(rec_f32(row, 36));
        }
        m += e.sum();
    }
    {
        extremes_t e;
        for (const auto& [row, n] : def.passives_of_kind(kind_of(7))) e.add(rec_f32(row, 36));
        m += e.sum();
    }
    if (critical) m += btConfig::get_double(151, 0.0);
    if (!raw) {
        const double g = rec_f32(record, 60);
        // Below 1 the rate multiplies, from 1 upward only its excess is added: with m 1.3, a rate
        // of 0.5 gives 0.65 and a rate of 1.5 gives 1.8. The two forms meet at 1, where m is
        // unchanged.
        m = g < 1.0 ? g * m : (g - 1.0) + m;
    }
    return m;
}

// The defender's multiplier against this attacker by name.
double defender_multiplier(unit::unit_t& attacker, unit::unit_t& def) {
    double d = 1.0;
    const int32_t who = attacker.info() ? attacker.info().id() : 0;
    for (const auto& [row, n] : def.passives_of_kind(kind_of(31)))
        for (size_t off = 16; off <= 28; off += 4)
            if (rec_i32(row, off) == who) {
                d += n * static_cast<double>(rec_f32(row, 36));
                // A row has four id words, at bytes 16 to 28; stopping at the first match keeps a
                // row that repeats the attacker's id from counting twice.
                break;
            }
    return d;
}

// The second multiplier: the attacker's and the defender's general rates,
// those of conditions, and those of a fight against an object.
double second_multiplier(passive_source_t& passives, const actor_state_t& defender, unit::unit_t& attacker,
                         const damage_request_t& request, int32_t special) {
    const info::skillinf_t& common = request.common;
    const info::unitinf_t& user_info = request.user_info;
    unit::unit_t& def = *defender.raw;
    double m2 = 1.0;
    // Rows whose byte 16 word is 1 need result.special to be nonzero, so this must run after the
    // base amount step that may set it.
    if (!common && !user_info)
        for (const auto& [row, n] : passives.find(8))
            if (!(rec_i32(row, 16) == 1 && special == 0)) m2 += n * static_cast<double>(rec_f32(row, 36));
    for (const auto& [row, n] : def.passives_of_kind(kind_of(9))) m2 += n * static_cast<double>(rec_f32(row, 36));
    if (!def.fold_kind_passives().empty())
        for (const auto& [row, n] : def.passives_of_kind(kind_of(72)))
            if (condition_row_matches(row, def)) m2 += side_float(row, defender.side);
    if (!user_info) {
        // Both sides use kind 79, but the attacker's share is read from byte 32 and the defender's
        // from byte 36. Each needs its own unit's object_contact above zero, and the count is
        // multiplied in before the extremes are picked.
        if (passives.has(79) && attacker.log().object_contact > 0) {
            extremes_t e;
            for (const auto& [row, n] : passives.find(79)) e.add(n * static_cast<double>(rec_f32(row, 32)));
            m2 += e.sum();
        }
        if (def.has_passive(kind_of(79)) && def.log().object_contact > 0) {
            extremes_t e;
            for (const auto& [row, n] : def.passives_of_kind(kind_of(79)))
                e.add(n * static_cast<double>(rec_f32(row, 36)));
            m2 += e.sum();
        }
    }
    return m2;
}

// The defender's factor for an element (0: none).
double defender_element_factor(unit::unit_t& def, int32_t element) {
    // The sum is itself the factor, not an addition to 1: a single row of 0.5 halves the amount.
    // The caller must therefore treat 0 as no factor.
    double s = 0.0;
    for (const auto& [row, n] : def.passives_of_kind(kind_of(44)))
        if (rec_i32(row, 16) == element) s += n * static_cast<double>(rec_f32(row, 32));
    return s;
}

}  // namespace

bool attack_damage(actor_state_t& source, passive_source_t& passives, actor_state_t& defender,
                   const damage_request_t& request, damage_result_t& result) {
    const info::skillinf_t& record = request.record;
    const info::skillinf_t& common = request.common;
    const info::unitinf_t& user_info = request.user_info;
    double v = 0.0;
    bool lethal = false, critical = false;
    // Without both units nothing is drawn and special keeps the caller's value.
    if (!source.raw || !defender.raw) {
        result.amount = 0.0;
        if (request.want_lethal) result.lethal = false;
        return true;
    }
    unit::unit_t& attacker = *source.raw;
    unit::unit_t& def = *defender.raw;
    const uint8_t b32 = rec_u8(record, 32), b33 = rec_u8(record, 33), b34 = rec_u8(record, 34);
    const bool physical = attack_is_physical(record, &attacker);
    const bool skip_defence = (b32 & 0x80) || static_cast<bool>(common);

    // 1, 2: element and base amount.
    int32_t element = rec_i32(record, 68);
    // An element word of -2 stands for the attacker's own element.
    if (element == -2) element = attacker.attack_info_word();
    if ((b33 & 0x20) && common && request.item && request.item->info) {
        const data::item_t& item = *request.item;
        const std::array<double, 4> values = item.attack_pair(source.passive_modifiers);
        const int32_t type = item.info.type();
        double value = 0.0;
        if (type == 7 && (item.info.stack_or_classes() & 0x10))
            value = values[3];
        else if (data::is_consumable_info(item.info))
            value = values[1];
        else if (type == 8)
            value = values[2];
        // Here the flat part is added before the rate, unlike the parameter path: value 100, flat
        // 10 and rate 1.5 give 165.
        v = (value + rec_f32(record, 56)) * rec_f32(record, 52);
        result.special = 1;
        element = item.info.info_word() == -2 ? -1 : item.info.info_word();
        // From here on the item's passives stand for the attacker's. The source belongs to the
        // caller, so the table is still in place after the return.
        passives.table = std::make_unique<data::passive_table_t>(data::collect_item_passives(item, 0, true));
    } else if (b33 & 0x08) {
        // A placeholder large enough to stay positive through ordinary rescaling; step 15 puts an
        // amount based on the defender's hit points in its place.
        v = static_cast<double>(FLT_MAX);
    } else if (b32 & 0x10) {
        v = rec_f32(record, 56);
    } else {
        v = parameter_amount(source, passives, defender, request, element);
        result.special = rec_u8(record, 84) & 0x80 ? 1 : 0;
    }
    // Evaluated after the item branch, so passive 37 is looked up in the item's table when one was
    // installed.
    const bool raw = (b32 & 0x40) && !passives.has(37);

    // 3: lethal roll.
    if (request.subject && !(b33 & 0x08) && !user_info) {
        lethal = lethal_roll(source, passives, defender, request, physical);
        request.subject->lethal = lethal ? 1 : 0;
    }
    // 4: critical roll.
    if (request.subject && !lethal && request.action && request.action->roll_critical(defender, result.special)) {
        critical = true;
        request.subject->level = 3;
        v += btConfig::get_double(152, 0.0);
    }
    // 5: defence.
    if (!critical && !skip_defence) v -= 0.5 * rule_param(source, defender, 16, 0.0);
    // Defence cannot push the amount below 1, which gives the multipliers a positive number to
    // work on.
    v = std::max(v, 1.0);

    // 6: first multiplier.
    v = std::max(v * first_multiplier(passives, defender, attacker, request, physical, critical, raw), 1.0);

    // 7: defender multiplier.
    if (!user_info) v = std::max(v * defender_multiplier(attacker, def), 0.0);
    // 8: element.
    if (!request.reflected && element >= 0 && element <= 2)
        v = apply_element_modifier(v, element, common, user_info, passives, defender);

    // 9: second multiplier.
    v *= second_multiplier(passives, defender, attacker, request, result.special);

    // 10: last-entry rescalings.
    if (v > 0.0) {
        // Bit 0 takes precedence over bit 1, so a record with both uses kinds 96 and 88 and not 97
        // and 89.
        if (b32 & 0x01)
            v = apply_rate_passive(passives, record, v, 96);
        else if (b32 & 0x02)
            v = apply_rate_passive(passives, record, v, 97);
        // The attacker's flat part can bring the amount to zero or below, so it is tested again
        // before the defender's rows apply.
        if (v > 0.0) {
            if (!def.held_by().expired()) v = apply_defender_rate_passive(defender, v, 75);
            if (b32 & 0x01)
                v = apply_defender_rate_passive(defender, v, 88);
            else if (b32 & 0x02)
                v = apply_defender_rate_passive(defender, v, 89);
        }
    }
    // 11: condition factors.
    if (v > 0.0) {
        double f = 1.0;
        if ((b34 & 0x02) && holds_flagged_condition(attacker)) f = 2.0;
        // The factors multiply: a flagged attacker and a flagged defender give 2 * 1.5 = 3, and
        // the halving bit makes that 1.5.
        if ((rec_u8(record, 35) & 0x01) && holds_flagged_condition(def)) f *= 1.5;
        if (b33 & 0x04) f *= 0.5;
        if (f != 1.0) v *= f;
    }
    // 12: difficulty.
    {
        const info::difficultyinf_t difficulty = attacker.system() ? difficulty_of(*attacker.system())
                                                                   : info::difficultyinf_t{};
        const double f = rec_f32(difficulty, def.enemy_byte() == 0 ? 12 : 16);
        // Passive 101 blocks a factor below 1 but not one above it. A factor of exactly 1 leaves
        // the amount alone, while an applied one also lifts it to at least 1, even from 0.
        if (f > 1.0 || (f < 1.0 && !def.has_passive(kind_of(101)))) v = std::max(v * f, 1.0);
    }
    // 13: element factor of the defender.
    if (v > 0.0 && element >= 0 && element <= 2) {
        const double f = defender_element_factor(def, element);
        if (f != 0.0) v *= f;
    }
    // 14: rounding.
    v = round_damage(v);
    // Set after rounding and before the lethal step, so a lethal hit still replaces this 1.
    if (b33 & 0x40) v = 1.0;
    if (request.want_lethal) result.lethal = lethal;

    // 15: lethal and finishing amounts.
    if (lethal) {
        const double top = std::max({v, defender.hp_cap, request.target_hp});
        // Takes the next power of ten above the largest of the three values: for 250, log10 is
        // about 2.4, its floor 2, and the power 1000. The test on top keeps log10 away from zero.
        // The amount is then the largest double below that power.
        const double power = top > 0.0 ? std::pow(10.0, std::floor(std::log10(top)) + 1.0) : 1.0;
        v = std::nextafter(power, 0.0);
    } else if (b33 & 0x08) {
        const double r = defender.hp_cap;
        // Goes to just under the next whole number: a cap of 250.4 gives a value just below 251.
        // The max keeps it from falling under the cap itself.
        v = std::max(r, std::nextafter(std::floor(r + 1.0), 0.0));
    }
    // 16: survival.
    const info::difficultyinf_t difficulty = attacker.system() ? difficulty_of(*attacker.system()) : info::difficultyinf_t{};
    const uint8_t d192 = rec_u8(difficulty, 192);
    // Comes after the lethal and finishing amounts so that it limits them too. With 50 hit points
    // and an amount of 80, v ends just below 49.
    if (raw || (b34 & 0x01) || ((d192 & 0x04) && def.side_byte() != 0)) {
        // Just less than hT - 1, so that at least a sliver above 1 hit point stays.
        if (request.target_hp - v < 1.0)
            v = std::nextafter(request.target_hp - 1.0, -std::numeric_limits<double>::infinity());
    }
    // Under this difficulty bit a defender with a nonzero side byte takes at most 1, lethal hits
    // included, unless it has passive 101.
    if ((d192 & 0x10) && v > 1.0 && def.side_byte() != 0 && !def.has_passive(kind_of(101))) v = 1.0;
    // 17: no damage.
    if (b32 & 0x20) {
        // Leaving only now means the rolls have been made and the lethal and critical marks set on
        // the subject, although the amount is 0.
        result.amount = 0.0;
        return true;
    }
    // 18: ineffective weapon.
    const int32_t race = defender_race(def, false);
    if (v > 0.0 && physical && race != 0) {
        bool named = false;
        // A kind-67 row naming the defender's race cancels the damage after all caps. The rows
        // come from the passive source, while the player's message looks at the equipped weapon,
        // so damage can be cancelled without a message.
        passives.visit(67, [&](const info::passiveinf_t& row) { return named = rec_i32(row, 16) == race; });
        if (named) {
            v = 0.0;
            if (attacker.is_player()) note_ineffective_weapon(attacker, defender, race);
        }
    }
    result.amount = v;
    return true;
}

}  // namespace dunvel::battle::logic
