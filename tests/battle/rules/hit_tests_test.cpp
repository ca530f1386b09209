/*
 * Calls the hit tests of curses, appraisals, unequipping and attacks directly and pins down what
 * each question costs. A test fills the shared item bag where the rule needs it, makes a user and
 * a target, wraps the user in an execution and asks about a target state. It then compares the
 * answer, where 1 means the target resists, with the states of the two dungeon verdict generators
 * and the action's hit_memo. Generator states persist between calls, so a test saves them before
 * it asks.
 */
#include "more_rules_fixture.h"

#include "battle/rules/attack_rules.h"
#include "battle/rules/hit_tests.h"
#include "battle/rules/level_rules.h"
#include "battle/rules/taking_rules.h"
#include "data/dungeon_body.h"
#include "data/item.h"
#include "data/item_list.h"

#include <cmath>
#include <limits>
#include <memory>

namespace ruletest {
namespace hit_tests_test {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class HitTests : public MoreRulesFixture {
protected:
    // A cursed piece worn by someone: the curse's chance mode has work to do.
    static void wear_cursed_piece() {
        data::item_t piece(info::find_unitinf(kGoods), 2);
        // Bit 0x01 marks the piece as worn and 0x20 as cursed. For a worn piece count_or_owner
        // holds the wearer, not a stack size.
        piece.flags |= 0x21;
        piece.count_or_owner = 1;
        data::items_mut().records.push_back(piece);
    }
    static uint32_t first_state() { return dungeon().verdict[0].state(); }
    static uint32_t second_state() { return dungeon().verdict[1].state(); }
};

TEST_F(HitTests, TheChanceDrawHitsResistsOrDrawsOnce) {
    wear_cursed_piece();
    struct Case {
        float chance;
        int32_t answer;  // -1: drawn, either answer
        bool draws;
    };
    // A chance of 1 or more, or NaN, hits for certain, and 0 or less resists for certain: 7.5
    // gives 0 and -2 gives 1 without a draw. Only 0.5 has to move the generator.
    const Case cases[] = {{kNaN, 0, false}, {1.0f, 0, false}, {7.5f, 0, false},
                          {0.0f, 1, false}, {-2.0f, 1, false}, {0.5f, -1, true}};
    for (const Case& c : cases) {
        auto target = plain(kEnemySide, 1, 1);
        auto user = plain(kPlayerSide, 0, 0);
        execution_t run(user, skill(kMainSkill));
        auto action = action_of<logic::curse_t>(run, record_t(9).real(52, c.chance));
        actor_state_t state(target);
        const uint32_t before = first_state();
        const int32_t answer = logic::curse_resists(*action, state, action->record);
        if (c.answer >= 0) {
            EXPECT_EQ(answer, c.answer) << c.chance;
        }
        EXPECT_EQ(first_state() != before, c.draws) << c.chance;
        // Asked again by the same action: the cached answer, no second draw.
        const uint32_t after = first_state();
        EXPECT_EQ(logic::curse_resists(*action, state, action->record), answer) << c.chance;
        EXPECT_EQ(first_state(), after) << c.chance;
        // The memo is keyed by target id and is filled by certain answers too, not only by drawn
        // ones.
        EXPECT_EQ(action->hit_memo.count(target->id()), 1u) << c.chance;
    }
}

TEST_F(HitTests, AnItemCopyDrawsFromTheSecondGenerator) {
    wear_cursed_piece();
    auto target = plain(kEnemySide, 1, 1);
    auto user = plain(kPlayerSide, 0, 0);
    execution_t run(user, skill(kMainSkill));
    // The item copy on the use moves the draw to the second generator. The chance of 0.5 below
    // matters, because a certain answer would take no draw at all.
    run.use.item_copy = std::make_shared<data::item_t>(info::find_unitinf(kGoods), 2);
    auto action = action_of<logic::curse_t>(run, record_t(9).real(52, 0.5f));
    actor_state_t state(target);
    const uint32_t first = first_state(), second = second_state();
    (void)logic::curse_resists(*action, state, action->record);
    EXPECT_EQ(first_state(), first);
    EXPECT_NE(second_state(), second);
}

TEST_F(HitTests, NotApplicableTargetsResistWithoutDrawOrCache) {
    auto user = plain(kPlayerSide, 0, 0);
    auto target = plain(kEnemySide, 1, 1);
    execution_t run(user, skill(kMainSkill));
    const uint32_t before = first_state();

    // No worn cursed piece: the chance mode has nothing to do.
    auto curse = action_of<logic::curse_t>(run, record_t(9).real(52, 0.5f));
    actor_state_t curse_target(target);
    EXPECT_EQ(logic::curse_resists(*curse, curse_target, curse->record), 1);

    // Every bag item identified: nothing to appraise.
    data::items_mut().records.assign(2, data::item_t(info::find_unitinf(kGoods), 2));
    auto appraise = action_of<logic::appraise_t>(run, record_t(36).real(52, 0.5f));
    actor_state_t appraise_target(target);
    EXPECT_EQ(logic::appraise_resists(*appraise, appraise_target, appraise->record), 1);

    // A target off the player's side keeps its equipment.
    auto unequip = action_of<logic::curse_t>(run, record_t(70).put(32, 7).real(52, 1.0f));
    actor_state_t unequip_target(target);
    EXPECT_EQ(logic::unequip_resists(*unequip, unequip_target, unequip->record), 1);

    // A down target.
    (void)target->set_hp(0.0, false);
    auto nan_curse = action_of<logic::curse_t>(run, record_t(9).real(52, kNaN));
    actor_state_t down(target);
    EXPECT_EQ(logic::curse_resists(*nan_curse, down, nan_curse->record), 1);

    EXPECT_EQ(first_state(), before);
    // A refusal is not remembered, so the same action would test the target afresh if it became
    // eligible later.
    EXPECT_TRUE(curse->hit_memo.empty() && appraise->hit_memo.empty() && unequip->hit_memo.empty() &&
                nan_curse->hit_memo.empty());
}

TEST_F(HitTests, AnAppraisalFindsAnUnknownItemAndDraws) {
    data::items_mut().records.assign(1, data::item_t(info::find_unitinf(kGoods), 2));
    // The unidentified item comes second, so the search has to pass over an identified one to find
    // work.
    data::items_mut().records.emplace_back(info::find_unitinf(kGoods), 1);  // unidentified
    auto user = plain(kPlayerSide, 0, 0);
    auto target = plain(kEnemySide, 1, 1);
    execution_t run(user, skill(kMainSkill));
    auto action = action_of<logic::appraise_t>(run, record_t(36).real(52, 0.5f));
    actor_state_t state(target);
    const uint32_t before = first_state();
    const int32_t answer = logic::appraise_resists(*action, state, action->record);
    EXPECT_NE(first_state(), before);
    EXPECT_EQ(action->hit_memo.at(target->id()), answer);
}

TEST_F(HitTests, AGuardedTargetEvadesWithoutTouchingTheCache) {
    auto user = plain(kPlayerSide, 0, 0);
    auto target = plain(kEnemySide, 1, 1);
    execution_t run(user, skill(kMainSkill));
    auto attack = action_of<logic::attack_t>(run, record_t(1));
    for (const int flag : {0, 1}) {
        // A new state per round keeps the two flags apart: either one alone must be enough to
        // evade.
        actor_state_t state(target);
        (flag == 0 ? state.blocked : state.dodged) = 1;
        EXPECT_TRUE(logic::attack_evades(state, *attack));
    }
    EXPECT_TRUE(attack->hit_memo.empty());
}

}  // namespace hit_tests_test
}  // namespace ruletest
