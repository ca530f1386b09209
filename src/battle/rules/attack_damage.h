// The damage of one attack record on one defender.
//
// The amount starts from the record and the attacker's parameters (or a
// thrown item's damage values), passes the lethal and critical rolls, the
// defence, the attacker's and defender's passive multipliers, elements and
// the difficulty, is rounded, and is finally held back by the caps that keep
// a unit alive. Lowering the hit points is the caller's business.
//
// The attacker's passives are seen through a passive source: the attacking
// unit's own, condition and condition-granted rows, or, once an item's damage
// is taken, the item's own passive table, which then stands for the attacker
// in every later step.
//
// Draws come from the dungeon record's attack generators (critical, lethal);
// each roll steps only the generator named for it. Nothing is cached between
// calls.
//
// Main thread only.
#pragma once

#include "battle/orders/act_records.h"
#include "battle/rules/rule_state.h"
#include "data/passives.h"
#include "data/skill_tables.h"
#include "engine/xorshift.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

class attack_t;

// The attacker's passives as the damage computation sees them.
struct passive_source_t {
    std::unique_ptr<data::passive_table_t> table;
    unit::unit_t* unit = nullptr;

    [[nodiscard]] bool has(uint32_t kind) const;
    // Rows of the kind with their counts, in table order.
    data::passive_counts_t find(uint32_t kind) const;
    // Offers each row of the kind until the predicate answers true.
    bool visit(uint32_t kind, const data::passive_test_t& predicate) const;
};

// The inputs of one computation besides the states.
struct damage_request_t {
    bool reduced = false;                    // reduced chances
    info::skillinf_t record;                 // the attack record
    info::skillinf_t common;                 // the action's common record, or null
    std::shared_ptr<data::item_t> item;      // the used item, or empty
    info::unitinf_t user_info;               // a stand-in record of the attacker, or null
    attack_t* action = nullptr;              // the attack action (critical rolls), or null
    act::subject_t* subject = nullptr;       // the defender's subject (lethal and critical), or null
    bool want_lethal = false;                // whether the lethal result is asked for
    bool reflected = false;
    double target_hp = 0.0;                  // the defender's capped hit points
};

struct damage_result_t {
    double amount = 0.0;
    uint8_t special = 0;  // keeps the caller's value unless a step sets it
    bool lethal = false;  // filled only when asked for
};

// Always true.
bool attack_damage(actor_state_t& source, passive_source_t& passives, actor_state_t& defender,
                   const damage_request_t& request, damage_result_t& result);

// Rescales the amount by the defender's element resistances and the
// attacker's element boosts.
double apply_element_modifier(double amount, int32_t element, const info::skillinf_t& common,
                              const info::unitinf_t& user_info, const passive_source_t& passives,
                              const actor_state_t& defender);
// The last of the attacker's rows of the kind rescales the amount; rows
// whose word at byte 16 is 1 count only when the record's byte 85 has bits 2 and 3.
double apply_rate_passive(const passive_source_t& passives, const info::skillinf_t& record, double amount,
                          uint32_t kind);
// The last of the defender's rows of the kind rescales the amount.
double apply_defender_rate_passive(const actor_state_t& defender, double amount, uint32_t kind);

// Whether the record's attack counts as physical for this attacker: byte 32
// bit 0, or bit 1 when the attacker's unit record has bit 6 of byte 72.
[[nodiscard]] bool attack_is_physical(const info::skillinf_t& record, const unit::unit_t* attacker);

// The dungeon record's attack generators; the record's saved copy goes stale
// with every access, since the caller draws from it.
enum class attack_generator_t { critical, condition0, condition1, drain, lethal, help, evasion };
Xorshift::xorshift_t<32>& attack_generator(attack_generator_t which);

// The amount truncated toward zero with its sign; magnitudes of 2^31 and more
// (and not a number) become 2147483648.
double round_damage(double amount);

}  // namespace dunvel::battle::logic
