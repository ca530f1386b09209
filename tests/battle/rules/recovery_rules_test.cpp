/*
 * Tests the actions that restore or take hit points and satiety, and the verdict on whether a unit
 * is worth healing. Most cases build a skill record in memory, make the action from it inside an
 * execution and apply it to a unit's state; the results are read from the unit, the act's subject
 * and the logged lines. Hit points, satiety and heal blocks must be in place before the action
 * runs. Satiety is set and read through free functions and not on a unit, so the tests that need
 * it set both the value and the configured cap themselves.
 */
#include "more_rules_fixture.h"

#include "battle/floor/player_unit.h"
#include "battle/rules/recovery_rules.h"

#include <cmath>
#include <limits>

namespace ruletest {
namespace recovery_rules_test {

class RecoveryRules : public MoreRulesFixture {
protected:
    // A kind-3 record: target number, source number, a, b, c; byte 84 0x80
    // puts it under the passive-45 entries' seal.
    static record_t repair(int32_t target, int32_t source, float a, float b, float c) {
        return record_t(3).put(36, target).put(40, source).real(52, a).real(56, b).real(60, c).byte(84, 0x80);
    }
    static record_t down(int32_t number, float amount) { return record_t(26).put(32, number).real(52, amount); }
};

TEST_F(RecoveryRules, RepairAmounts) {
    struct case_t {
        const char* what;
        int32_t source;
        float a, b, c;
        int32_t block;  // passive-45 source of the target, 0 none
        double hp, cap, expected;
    };
    // The cases pin the order of steps: an amount below one point is raised to 1, then the block
    // factor applies, then the fraction goes. So 1 * 0.5 gives 0 and not 1, 2.75 gives 2, and the
    // blocked full restore adds 30 * 0.5 = 15 to 2.
    const case_t cases[] = {
        {"half of derived value 1 is raised to one point", 1, 0.5f, 0.0f, 1.0f, 0, 5.0, 10.0, 6.0},
        {"an amount that is not a number counts as one point", 1, std::nanf(""), 0.0f, 1.0f, 0, 5.0, 10.0, 6.0},
        {"the fraction is cut off", 0, 0.0f, 2.75f, 1.0f, 0, 5.0, 10.0, 7.0},
        {"a heal-block factor of 0 leaves the amount", 0, 0.0f, 3.0f, 1.0f, kBlockZero, 5.0, 10.0, 8.0},
        {"a factor of 0.5 on one point gives nothing", 0, 0.0f, 1.0f, 1.0f, kBlockHalf, 5.0, 10.0, 5.0},
        {"a blocked full restore adds half the cap", 27, 0.0f, 0.0f, 0.0f, kBlockHalf, 2.0, 30.0, 17.0},
    };
    for (const case_t& c : cases) {
        auto actor = plain(0x01, 1, 1);
        auto target = plain(0x02, 2, 1);
        target->hp_value = c.hp;
        target->max_hp_value = c.cap;
        if (c.block) grant(*target, c.block);
        execution_t run(actor, skill(kMainSkill));
        run.actor.passive_modifiers[0] = 1.0;
        run.actor.equipment_parameters[0] = 0.0;
        actor_state_t state(target);
        auto action = action_of<repair_t>(run, repair(23, c.source, c.a, c.b, c.c));
        // True even when the factor leaves nothing to add, so the return value does not tell
        // whether the target gained hit points.
        EXPECT_TRUE(action->apply(hit_subject(run, *target), state)) << c.what;
        EXPECT_EQ(target->hp_value, c.expected) << c.what;
    }
}

TEST_F(RecoveryRules, FullRestoreStopsAtThePlayersAndValetsCap) {
    auto actor = plain(0x01, 1, 1);
    auto player = make_player();
    valet_record_at(kValet, 1);
    auto valet = make_valet(kValet, 3, 3);
    for (const std::shared_ptr<unit_t>& unit : {std::shared_ptr<unit_t>(player), std::shared_ptr<unit_t>(valet)}) {
        actor_state_t state(unit);
        const double cap = state.hp_cap;
        // The unit is set to 2 hit points next; with a cap no higher than that there would be
        // nothing to restore.
        ASSERT_GT(cap, 2.0);
        (void)unit->set_hp(2.0, false);
        execution_t run(actor, skill(kMainSkill));
        // Source 27 is the full restore and works with all three amounts at 0. It adds the cap on
        // top of the 2 points, and the unit's own limit cuts the sum back to the cap.
        auto action = action_of<repair_t>(run, repair(23, 27, 0.0f, 0.0f, 0.0f));
        act::subject_t& subject = hit_subject(run, *unit);
        EXPECT_TRUE(action->apply(subject, state));
        EXPECT_EQ(unit->hp(), cap) << "the whole cap was added, the unit kept to it";
        ASSERT_NE(subject.hp, nullptr);
        EXPECT_EQ(subject.hp->change, cap) << "the change records the whole amount";
    }
}

TEST_F(RecoveryRules, RepairLinesAndReactions) {
    struct case_t {
        const char* what;
        double hp;
        float amount;
        int32_t block;
        uint32_t actor_type;
        std::vector<int32_t> reactions;
        std::string line;
    };
    // kBlockNeg turns the heal of 10 into a loss of 10. A fifth of 100 is 20: 25 to 15 crosses it
    // and adds reaction 15, 60 to 50 does not. A target at 5 is already below it, so the fall to 0
    // gives 16 or 17 by the actor's side and no 15.
    const case_t cases[] = {
        {"a heal by an ally of unit type 1", 25.0, 10.0f, 0, 0x01, {37}, "GAIN"},
        {"a fall to 15 of 100 crosses the fifth", 25.0, 10.0f, kBlockNeg, 0x01, {12, 15}, "LOSS"},
        {"a fall that stays above the fifth", 60.0, 10.0f, kBlockNeg, 0x01, {12}, "LOSS"},
        {"a fall to 0 by an ally", 5.0, 10.0f, kBlockNeg, 0x01, {12, 16}, "LOSS"},
        {"a fall to 0 by a foe", 5.0, 10.0f, kBlockNeg, 0x100, {12, 17}, "LOSS"},
    };
    for (const case_t& c : cases) {
        auto actor = plain(c.actor_type, 1, 1);
        auto target = plain(0x02, 2, 1, kTalker);
        target->hp_value = c.hp;
        target->max_hp_value = 100.0;
        if (c.block) grant(*target, c.block);
        execution_t run(actor, skill(kMainSkill));
        actor_state_t state(target);
        auto action = action_of<repair_t>(run, repair(23, 0, 0.0f, c.amount, 1.0f));
        act::subject_t& subject = hit_subject(run, *target);
        EXPECT_TRUE(action->apply(subject, state)) << c.what;
        EXPECT_EQ(subject.voices, c.reactions) << c.what;
        const std::vector<std::string> logged = lines(run.act);
        ASSERT_EQ(logged.size(), 1u) << c.what;
        // rfind limited to position 0 tests how the line starts. The amount is printed without a
        // sign, and as the whole 10 even where the target had 5 points to lose.
        EXPECT_EQ(logged[0].rfind(c.line, 0), 0u) << logged[0];
        EXPECT_NE(logged[0].find(" 10"), std::string::npos) << logged[0];
    }
}

TEST_F(RecoveryRules, RepairRefusesMissedDeadAndObjectTargets) {
    auto actor = plain(0x01, 1, 1);
    auto dead = plain(0x02, 2, 1);
    // Half a point left counts as dead, although the value is above zero.
    dead->hp_value = 0.5;
    auto object = plain(0x02, 3, 1, kObject);
    execution_t run(actor, skill(kMainSkill));
    auto action = action_of<repair_t>(run, repair(23, 0, 0.0f, 5.0f, 1.0f));
    for (const std::shared_ptr<test_unit>& unit : {dead, object}) {
        actor_state_t state(unit);
        const double before = unit->hp_value;
        EXPECT_FALSE(action->apply(hit_subject(run, *unit), state));
        EXPECT_EQ(unit->hp_value, before);
    }
    auto missed = plain(0x02, 4, 1);
    actor_state_t state(missed);
    // Added straight to the act and not through hit_subject, so the subject is not marked as hit
    // and apply refuses it.
    act::subject_t& subject = run.act.subjects.emplace_back(*missed);
    EXPECT_FALSE(action->apply(subject, state));
    EXPECT_TRUE(lines(run.act).empty());
}

TEST_F(RecoveryRules, SatietyAfterDamage) {
    configure({{3, 100.0}, {4, 100.0}});  // the satiety cap
    auto player = make_player();
    auto foe = plain(0x100, 3, 3);
    set_player_satiety(50);
    execution_t run(player, skill(kMainSkill));
    exec_locals_t locals;
    locals.targets.push_back(std::make_unique<actor_state_t>(foe));
    auto action = action_of<add_tp_t>(run, record_t(58).put(32, -7));

    action->after_compute(locals, 2);
    EXPECT_EQ(player_satiety(), 50) << "no target took damage";
    EXPECT_EQ(locals.targets.size(), 1u);
    EXPECT_TRUE(run.act.subjects.empty());

    // Damage to a target is the trigger, but the amount comes from the record: 50 - 7 = 43, not 50
    // - 4.
    locals.targets[0]->damage_taken = 4.0;
    action->after_compute(locals, 2);
    EXPECT_EQ(player_satiety(), 43);
    // The list held the foe alone; the player's state is appended behind it, so the foe keeps
    // index 0.
    ASSERT_EQ(locals.targets.size(), 2u) << "the player's state was made";
    EXPECT_EQ(locals.targets[1]->raw, player.get());
    const act::subject_t& subject = subject_for_unit(run.act, *player);
    ASSERT_NE(subject.gauges, nullptr);
    EXPECT_EQ(subject.gauges->blocks[1].before, 50);
    EXPECT_EQ(subject.gauges->blocks[1].total, -7);
    const std::vector<std::string> logged = lines(run.act);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("HUNGER", 0), 0u) << logged[0];
}

TEST_F(RecoveryRules, SatietyLossReactions) {
    struct case_t {
        int32_t before;
        float amount;
        std::vector<int32_t> reactions;
    };
    configure({{3, 100.0}, {4, 100.0}});  // the satiety cap
    // With a cap of 100 the fifth lies at 20: 25 to 15 crosses it and gives 33, 15 to 12 starts
    // below it and gives nothing, and 5 to 0 gives 34.
    const case_t cases[] = {{25, 10.0f, {33}}, {15, 3.0f, {}}, {5, 5.0f, {34}}};
    for (const case_t& c : cases) {
        auto actor = plain(0x100, 1, 1);
        auto target = plain(0x01, 2, 1, kTalker);
        set_player_satiety(c.before);
        execution_t run(actor, skill(kMainSkill));
        actor_state_t state(target);
        auto action = action_of<down_mtg_t>(run, down(25, c.amount));
        act::subject_t& subject = hit_subject(run, *target);
        EXPECT_TRUE(action->apply(subject, state));
        EXPECT_EQ(player_satiety(), c.before - static_cast<int32_t>(c.amount));
        EXPECT_EQ(subject.voices, c.reactions) << c.before;
        EXPECT_EQ(state.conditions_changed, 1);
    }
}

TEST_F(RecoveryRules, RepairVerdict) {
    configure({{34, 0.9}, {35, 1.5}, {36, 0.0}, {37, 1.0}});
    auto user = plain(0x100, 1, 1);
    auto hurt = plain(0x100, 2, 1);
    hurt->hp_value = 0.0;
    hurt->max_hp_value = 10.0;
    auto whole = plain(0x100, 3, 1);
    auto object = plain(0x100, 4, 1, kObject);
    const record_t heal = repair(23, 0, 0.0f, 5.0f, 1.0f);
    // Verdict 2 means no heal: for an object, a unit at full hit points, the target number 99 or a
    // heal block.
    EXPECT_EQ(repair_target_verdict(*user, *object, heal.view()), 2);
    EXPECT_EQ(repair_target_verdict(*user, *whole, heal.view()), 2) << "at full hit points";
    EXPECT_EQ(repair_target_verdict(*user, *hurt, heal.view()), 0) << "a ratio of 0: a certain chance";
    EXPECT_EQ(repair_target_verdict(*user, *hurt, repair(99, 0, 0.0f, 5.0f, 1.0f).view()), 2);
    // Granted last, as the block stays on the unit and would turn the accepted case above into a
    // refusal.
    grant(*hurt, kBlockHalf);
    EXPECT_EQ(repair_target_verdict(*user, *hurt, heal.view()), 2) << "heal-blocked";
}

}  // namespace recovery_rules_test
}  // namespace ruletest
