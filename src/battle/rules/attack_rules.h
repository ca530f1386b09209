// The attack action (kind 2) and the effects that follow a hit.
//
// Per target the attack decides whether the target is struck (the evasion
// test, remembered per unit), asks the damage computation for the amount,
// lowers the struck unit's hit points (or, when the target reflects, the
// attacker's), and writes the log lines and reaction codes of the outcome.
// After the hit come the effects of the two units' passives: conditions a hit
// removes, the player's satiety drained, the victim's counter skill, the
// attacker's life drain, the split of a badly hurt unit and an NPC's call
// for help.
//
// A protected NPC knocked out once takes no further damage; its id goes to
// the battle system's knocked-out queue. A counter never counters: its
// damage is computed without an attack action and without a subject.
//
// Main thread only.
#pragma once

#include "battle/orders/act_records.h"
#include "battle/rules/attack_damage.h"
#include "battle/rules/rule_action.h"
#include "battle/rules/rule_state.h"

#include <cstdint>
#include <memory>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

class attack_t : public action_t, public has_is_hit_t, public has_global_before_compute_t {
public:
    attack_t(act::action_t* act, actor_state_t* actor, shared_ids_t* shared_ids, const use_t* use,
             info::skillinf_t record, info::skillinf_t common);

    bool compute(act::subject_t& subject, actor_state_t& target, exec_locals_t& locals) override;
    bool is_hit(actor_state_t& target) override;
    bool before_compute(exec_locals_t& locals) override;
    bool reports_effect() const override { return false; }

    // Lowers the victim's hit points by damage and writes the outcome. Always true.
    bool deal_damage(act::subject_t& subject, actor_state_t& victim, actor_state_t& dealer,
                     passive_source_t& passives, double victim_hp, double damage, uint8_t special, bool lethal,
                     bool critical, bool reduced, bool reflected);
    // {effect number, value} of the first accepted row of the kind; {0, 0} without.
    std::pair<int32_t, float> find_effect_passive(uint32_t kind) const;
    [[nodiscard]] bool roll_critical(const actor_state_t& defender, uint8_t special);

    void drain_satiety(act::subject_t& subject, actor_state_t& victim, const passive_source_t& passives,
                       double damage);
    void counter_skill(act::subject_t& subject, actor_state_t& victim, uint8_t special, double damage);
    void drain_life(act::subject_t* subject, actor_state_t& victim, uint8_t special,
                    const passive_source_t& passives, bool reduced, double damage);
    void split_on_hit(actor_state_t& victim, double damage);
    void call_help_on_hit(actor_state_t& victim, double damage);

    // The special flag of the last damage computation.
    uint8_t last_special = 0;
};

// Removes the conditions a hit takes away from the victim, and lets a grabber
// holding the victim let go by chance. `record` (may be null) is the hitting
// record; its byte 34 bit 4 keeps condition 0x24000002.
void cure_conditions_on_hit(act::action_t* act, unit::unit_t& victim, actor_state_t* victim_state,
                            int32_t report_argument, const info::skillinf_t& record);

// The grabber holding the unit, or empty.
std::shared_ptr<unit::unit_t> hug_partner_of(const unit::unit_t& unit);

// False for p <= 0 without a draw; else a roll on the evasion generator.
[[nodiscard]] bool roll_hit_generator(double p);

// Whether the target evades the attack; remembered per target unit in the
// attack's hit memo, and sets the target's shielded, blocked and dodged flags.
[[nodiscard]] bool attack_evades(actor_state_t& target, attack_t& attack);

}  // namespace dunvel::battle::logic
