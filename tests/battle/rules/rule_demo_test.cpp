// The demo content's poisoning attack, as the build packed its skill,
// condition and passive rows: its records in the order the executor runs
// them, and its condition record poisoning an enemy.
#include "demo_rules_fixture.h"

#include "battle/rules/condition_rules.h"
#include "battle/floor/enemy_unit.h"
#include "battle/rules/rule_action.h"
#include "battle/floor/rule_record.h"
#include "data/dungeon_body.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "engine/archive.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace rule_demo_test {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::logic;

class RuleDemo : public battletest::demo_rules_fixture {};

// The two halves use the packed rows at different levels: first the attack is expanded into
// records, then its second record drives a condition_t built by hand, with no executor in between.
TEST_F(RuleDemo, PoisoningAttack) {
    const info::skillinf_t attack = info::find_skillinf(0x22000007);
    ASSERT_TRUE(attack);
    EXPECT_EQ(attack.action_kind(), 2);
    use_t use(attack, 0, 0, {}, true);
    // The attack's own record comes first and the condition record second. The size check is an
    // ASSERT because records[1] is read right after it.
    const std::vector<info::skillinf_t> records = use_records(use);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id(), 0x22000007);
    const info::skillinf_t poisoning = records[1];
    EXPECT_EQ(poisoning.action_kind(), 4);
    // NaN compares unequal even to itself, so this needs isnan and not an equality check.
    EXPECT_TRUE(std::isnan(rec_f32(poisoning, 56))) << "one rate for every target";

    const info::conditioninf_t poison = data::conditioninf_find(0x24000001);
    ASSERT_TRUE(poison);
    auto actor = unit_of(100, 0);
    auto target = unit_of(100, 3);
    act::action_t act(system.get());
    act.set_user(*actor);
    actor_state_t actor_state(actor), target_state(target);
    shared_ids_t ids;
    // The action gets pointers to act, actor_state, ids and use, so they are declared before it
    // and destroyed after it.
    condition_t action(&act, &actor_state, &ids, &use, poisoning, {});
    act::subject_t& subject = act.subjects.emplace_back(*target);
    // A hit is stored as level 2 and a miss as 0; the check that follows reports a miss apart from
    // a failing apply.
    subject.level = action.is_hit(target_state) ? 2 : 0;
    EXPECT_EQ(subject.level, 2);
    EXPECT_TRUE(action.apply(subject, target_state));
    EXPECT_TRUE(target->kind_has_id(0x24000001));
    double turns = 0;
    // If the target holds nothing, turns stays 0 and the lower bound of 3 fails.
    for (const auto& [kind, held] : *target->condition_passives()) turns = held.remaining;
    EXPECT_GE(turns, 3.0);
    EXPECT_LE(turns, 5.0);

    // The large enemy resists it by half (kind 3, side index 1).
    auto resisting = unit_of(101, 6);
    double resistance = 0;
    // Rows of kind 3 that name another condition add nothing to the sum.
    resisting->visit_passives(info::passive{3}, [&](const info::passiveinf_t& row) {
        if (row.target_id() == 0x24000001) resistance += row.param_b();
        return false;
    });
    // 0.5 has an exact binary form, so plain equality is enough.
    EXPECT_EQ(resistance, 0.5);
}

}  // namespace rule_demo_test
