/*
 * Checks how a condition reaches a unit: whether the unit can receive it, whether a rate or a
 * resistance turns it down, how many turns it lasts and what else changes when it arrives. The
 * early tests ask the steps one by one, through can_receive_condition, rate_verdict,
 * try_add_condition, condition_duration and put_condition; later ones run them together through
 * apply. A rate verdict of 1 passes outright, -1 refuses, and 0 hands the decision to the
 * resistance roll. Chances and durations are drawn from generators shared by the whole dungeon, so
 * several tests compare generator states to prove that a path draws nothing.
 */
#include "rule_fixture.h"

#include "battle/floor/unit_hug.h"
#include "data/item_list.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ruletest {
namespace {

class ConditionRules : public RuleFixture {
protected:
    // The chance pair, as a unit of either side draws from it.
    std::array<uint32_t, 2> chance_states() { return {dungeon().chance[0].state(), dungeon().chance[1].state()}; }
};

TEST_F(ConditionRules, RateVerdictReadsTheNearAndFarRates) {
    auto actor = plain(0x01, 5, 5);
    // The cell (6, 6) touches the actor at (5, 5) by a corner and counts as near; (9, 5) is four
    // cells off and counts as far.
    auto near = plain(0x100, 6, 6);
    auto far = plain(0x100, 9, 5);
    execution_t run(actor, skill(kNanSkill));
    actor_state_t near_state(near), far_state(far);

    // Both rates NaN: no verdict and no draw, the resistance roll alone decides.
    const auto before = chance_states();
    EXPECT_EQ(run.condition_action(skill(kNanSkill))->rate_verdict(far_state, condition(kPoison)), 0);
    EXPECT_EQ(chance_states(), before);
    // With the rates out of play the question goes to the resistance roll, and this target has no
    // resistance, so the condition passes.
    EXPECT_TRUE(run.condition_action(skill(kNanSkill))->try_add_condition(far_state, condition(kPoison), false));

    // Far rate NaN: the near rate serves every target.
    EXPECT_EQ(run.condition_action(skill(kSureSkill))->rate_verdict(far_state, condition(kPoison)), 1);
    // Near 1.0, far 0.0: touching leaves it to the resistance roll, the far target is refused.
    auto near_far = run.condition_action(skill(kNearSkill));
    // A rate of exactly 1 gives 0, while the much larger rate of kSureSkill gave 1 above. Only the
    // latter lets a condition skip the resistance roll as well.
    EXPECT_EQ(near_far->rate_verdict(near_state, condition(kPoison)), 0);
    EXPECT_EQ(near_far->rate_verdict(far_state, condition(kPoison)), -1);
    EXPECT_EQ(chance_states(), before) << "rates of 0 and 1 draw nothing";
    // Near NaN, far 1.0: the adjacent target is refused outright, the far one
    // is left to the resistance roll.
    auto far_only = run.condition_action(skill(kFarSkill));
    EXPECT_EQ(far_only->rate_verdict(near_state, condition(kPoison)), -1);
    EXPECT_FALSE(far_only->try_add_condition(near_state, condition(kPoison), false));
    EXPECT_FALSE(far_only->try_add_condition(near_state, condition(kPoison), true)) << "forced asks the verdict only";
    EXPECT_EQ(far_only->rate_verdict(far_state, condition(kPoison)), 0);
    EXPECT_EQ(chance_states(), before);

    // Passive 100 (factor 2) doubles the unadjusted rate: 0.5 becomes 1.
    auto booster = plain(0x02, 5, 6);
    grant(*booster, kRate100);
    execution_t boosted(booster, skill(kHalfSkill));
    // 0.5 times 2 is 1, and a full rate needs no draw. Had the passive been missed, the plain 0.5
    // would have moved a generator and the comparison below would fail.
    EXPECT_EQ(boosted.condition_action(skill(kHalfSkill))->rate_verdict(far_state, condition(kPoison)), 0);
    EXPECT_EQ(chance_states(), before);
}

TEST_F(ConditionRules, ResistanceAgainstRates) {
    auto actor = plain(0x01);
    auto resisting = plain(0x100, 3, 3);
    grant(*resisting, kResist09);
    execution_t run(actor, skill(kSureSkill));
    actor_state_t target(resisting);
    const auto before = chance_states();
    // The verdict is 1 here, so the question ends before the resistance is read. A verdict of 0
    // would have led on to the 0.9 and to a draw.
    EXPECT_TRUE(run.condition_action(skill(kSureSkill))->try_add_condition(target, condition(kPoison), false))
        << "rate 100 passes a resistance of 0.9 without a roll";
    EXPECT_EQ(chance_states(), before);

    // A single kind-3 entry of 1.0 for the target's side refuses before the rate is read.
    auto immune = plain(0x100, 4, 4);
    grant(*immune, kResistFull);
    actor_state_t immune_state(immune);
    // Immunity has to be asked before the rate. The other way round the unit would still be
    // refused, but a spent draw would shift the results of later rolls from the shared generators.
    EXPECT_FALSE(run.condition_action(skill(kHalfSkill))->try_add_condition(immune_state, condition(kPoison), false));
    EXPECT_EQ(chance_states(), before) << "the 0.5 rate would have drawn";
    // The same entry says 0 for side 0: a party-side unit is not immune.
    auto ally = plain(0x02, 5, 5);
    grant(*ally, kResistFull);
    actor_state_t ally_state(ally);
    EXPECT_TRUE(run.condition_action(skill(kSureSkill))->try_add_condition(ally_state, condition(kPoison), false));

    // Forced asks the rate verdict only.
    EXPECT_TRUE(run.condition_action(skill(kSureSkill))->try_add_condition(immune_state, condition(kPoison), true));
}

TEST_F(ConditionRules, OneCachedVerdictPerUnitWhateverIsAskedLater) {
    auto actor = plain(0x01);
    auto immune = plain(0x100, 2, 2);
    grant(*immune, kResistFull);
    execution_t run(actor, skill(kSureSkill));
    auto action = run.condition_action(skill(kSureSkill));
    actor_state_t target(immune);
    // The memo belongs to the action and keeps one answer for each unit, not for each condition.
    // The order of these two calls matters: had sleep been asked first, its answer would have been
    // the one to stand.
    EXPECT_FALSE(cached_condition_verdict(*action, action->hit_memo, target, condition(kPoison), false));
    EXPECT_FALSE(cached_condition_verdict(*action, action->hit_memo, target, condition(kSleep), false))
        << "sleep meets no resistance, but the unit's first verdict stands";
    // A unit that cannot receive the condition is refused before the cache.
    immune->hp_value = 0.5;
    // A new action starts with an empty memo. With the old one the stored refusal would also
    // answer false and the check would prove nothing.
    auto fresh = run.condition_action(skill(kSureSkill));
    EXPECT_FALSE(cached_condition_verdict(*fresh, fresh->hit_memo, target, condition(kSleep), false));
    // Nothing is stored for a unit refused this way, so a later question about it is judged
    // afresh.
    EXPECT_TRUE(fresh->hit_memo.empty());
}

TEST_F(ConditionRules, WhoCannotReceive) {
    auto actor = plain(0x01);
    execution_t run(actor, skill(kSureSkill));
    auto action = run.condition_action(skill(kSureSkill));
    // Each row is held against the plain enemy of the first. A grant_source of 0 means that no
    // passive is given, and the two kGuard26 rows differ only in the condition, which shows that
    // the guard does not cover them all.
    struct case_t {
        const char* what;
        uint32_t type;
        int32_t info;
        uint32_t condition;
        int32_t grant_source;
        bool expected;
    } cases[] = {
        {"plain enemy", 0x100, kSmall, kPoison, 0, true},
        {"object flag", 0x100, kObject, kPoison, 0, false},
        {"passive 0x26 against byte 52 bit 1", 0x100, kSmall, kBlinded, kGuard26, false},
        {"passive 0x26, other condition", 0x100, kSmall, kPoison, kGuard26, true},
        {"no record", 0x100, kSmall, 0x24000099, 0, false},
        {"item-backed on a non-player", 0x100, kSmall, kItemBacked, 0, false},
    };
    int32_t x = 1;
    for (const case_t& c : cases) {
        // x moves on with each case, so the six units stand on cells 1 to 6 of one row and stay
        // clear of the hug units placed at 10 to 12.
        auto unit = plain(c.type, x++, 0, c.info);
        if (c.grant_source) grant(*unit, c.grant_source);
        actor_state_t state(unit);
        EXPECT_EQ(can_receive_condition(*action, state, condition(c.condition)), c.expected) << c.what;
    }
    // The hug is refused while either side already takes part in one.
    auto a = plain(0x100, 10, 0), b = plain(0x100, 11, 0), c = plain(0x100, 12, 0);
    (void)make_hug(*a, *b);
    // Units a and b are linked and c is free. The checks cover a linked target, then a free target
    // with a free user, then the same free target with b, which is linked, as the user.
    actor_state_t held(a), other(c);
    EXPECT_FALSE(can_receive_condition(*action, held, condition(kHug)));
    EXPECT_TRUE(can_receive_condition(*action, other, condition(kHug)));
    execution_t grabbed(b, skill(kHugSkill));
    EXPECT_FALSE(can_receive_condition(*grabbed.condition_action(skill(kHugSkill)), other, condition(kHug)));
}

TEST_F(ConditionRules, TableDurations) {
    auto source = plain(0x01);
    auto ally = plain(0x02, 1, 0), enemy = plain(0x100, 2, 0), special = plain(0x200, 3, 0);
    auto player = make_player();

    // 3..3 is 3 without a draw.
    const uint32_t durations = dungeon().duration_shuffle.state();
    // kTableDuration asks for the range in the condition's table, while another number in that
    // place is used as the turns themselves. The range depends on the side of the target and on
    // the argument before it: poison is 3..3 for the ally here and 2..5 for the 0x200 unit below.
    EXPECT_TRUE(put_condition(*ally, *source, condition(kPoison), 0, kTableDuration, 0).added);
    EXPECT_EQ(turns_of(*ally, kPoison), 3.0);
    EXPECT_EQ(dungeon().duration_shuffle.state(), durations);
    // 2..5 draws from the duration generator.
    for (int i = 0; i < 20; ++i) {
        const int32_t d = condition_duration(*special, *source, condition(kPoison), 0, kTableDuration, 0);
        EXPECT_GE(d, 2);
        EXPECT_LE(d, 5);
    }
    EXPECT_NE(dungeon().duration_shuffle.state(), durations);
    // A maximum of 0x7FFF is unlimited, and stays so with a modifier, a bonus or the doubling.
    EXPECT_EQ(condition_duration(*enemy, *source, condition(kPoison), 1, kTableDuration, 0), kUnlimitedTurns);
    EXPECT_EQ(condition_duration(*enemy, *source, condition(kPoison), 1, kTableDuration, 7), kUnlimitedTurns);
    // Unlimited is a marker and not a number to reckon with. Doubling it for sleep, or taking 1
    // from it for kBlinded, would leave a different count that no longer reads as unlimited.
    EXPECT_EQ(condition_duration(*enemy, *source, condition(kSleep), 0, kUnlimitedTurns, 7), kUnlimitedTurns);
    EXPECT_EQ(condition_duration(*enemy, *source, condition(kBlinded), 0, kUnlimitedTurns, 0), kUnlimitedTurns);
    // INT32_MAX - 1 + 5 lies 4 past the largest int32_t, and signed overflow is undefined in C++,
    // so the sum has to be caught and turned into unlimited.
    EXPECT_EQ(condition_duration(*enemy, *source, condition(kPoison), 0, INT32_MAX - 1, 5), kUnlimitedTurns)
        << "a sum past the range saturates";

    // Sleep: 4 turns, doubled on everyone but the player.
    EXPECT_TRUE(put_condition(*enemy, *source, condition(kSleep), 0, kTableDuration, 0).added);
    EXPECT_EQ(turns_of(*enemy, kSleep), 8.0);
    EXPECT_EQ(condition_duration(*player, *source, condition(kSleep), 0, kTableDuration, 0), 4);
    EXPECT_EQ(condition_duration(*enemy, *source, condition(kSleep), 0, 0, 0), 0) << "0 doubled";

    // Modifier (sum at least 1), then the bonus for the source's own kind (+2) or another (-1).
    EXPECT_EQ(condition_duration(*enemy, *source, condition(kBlinded), 0, 3, 0), 2);
    EXPECT_EQ(condition_duration(*player, *source, condition(kBlinded), 0, 3, 0), 5);
    EXPECT_EQ(condition_duration(*enemy, *source, condition(kBlinded), 0, 3, -10), 0);
    // The bonus follows the pairing and not the target alone: the same enemy that lost a turn
    // above gains two when the source is of its own kind.
    EXPECT_EQ(condition_duration(*enemy, *enemy, condition(kBlinded), 0, 3, 0), 5) << "an enemy source: enemies are its kind";

    // A valet whose conditions are shortened gets one turn less.
    auto valet = make_valet();
    valet->ai().shortened_conditions = true;
    EXPECT_EQ(condition_duration(*valet, *source, condition(kPoison), 0, 5, 0), 4);
}

// The same rules over a condition table built with 0x20, the flag that keeps the turns of a
// condition fixed.
class ConditionRulesFixed : public RuleFixture {
protected:
    // The base SetUp goes first because it prepares the data this one changes. The reload is asked
    // for after the write, so that the next lookup reads the new table.
    void SetUp() override {
        RuleFixture::SetUp();
        data.write("btCondition", datatest::fld_file(rule_conditions(0x20)));
        info::condition_inf_table().request_reload();
    }
};

TEST_F(ConditionRulesFixed, SleepWithTheFixedFlagIsNotDoubled) {
    auto source = plain(0x01);
    auto enemy = plain(0x100, 2, 0);
    // The modifier of 3 is passed on purpose. The answer is the table's plain 4, so the flag shuts
    // out the modifier as well as the doubling.
    EXPECT_EQ(condition_duration(*enemy, *source, condition(kSleep), 0, kTableDuration, 3), 4);
}

TEST_F(ConditionRules, ArrivalRemovesAndRecords) {
    auto source = plain(0x01);
    auto enemy = plain(0x100, 2, 0);
    ASSERT_TRUE(put_condition(*enemy, *source, condition(kPoison), 0, 3, 0).added);
    // ids_before is a picture taken ahead of the arrival, so it still lists the poison that
    // kBlinded then removes. Callers can compare it with the present conditions to see what
    // changed.
    const put_result_t blinded = put_condition(*enemy, *source, condition(kBlinded), 0, 3, 0);
    EXPECT_TRUE(blinded.added);
    EXPECT_EQ(blinded.ids_before, (std::vector<uint32_t>{kPoison}));
    EXPECT_FALSE(enemy->kind_has_id(kPoison)) << "removed by the arriving condition";
    EXPECT_TRUE(enemy->kind_has_id(kBlinded));
    EXPECT_FALSE(put_condition(*enemy, *source, condition(kNoRows), 0, 3, 0).added) << "nothing to hold";
    // A default-built record is refused in the same way as one without rows, with added left
    // false.
    EXPECT_FALSE(put_condition(*enemy, *source, info::conditioninf_t{}, 0, 3, 0).added);
}

TEST_F(ConditionRules, TheReceiverOfTheHugOwnsTheLink) {
    auto actor = plain(0x02, 1, 1);
    auto target = plain(0x100, 4, 1);
    execution_t run(actor, skill(kHugSkill));
    actor_state_t state(target);
    act::subject_t& subject = emplace_subject(run.act.subjects, *target);
    // The level of 2 marks the subject as hit. It is set by hand because apply is called here
    // without the step that would judge the hit.
    subject.level = 2;
    auto action = run.condition_action(skill(kHugSkill));
    ASSERT_TRUE(action->apply(subject, state));

    // The roles are the reverse of what the skill's direction suggests: the target becomes the
    // receiver and owns the link, while the actor that used the skill is the one held. The actor
    // has only a weak reference, which has to lead to the very same link.
    ASSERT_TRUE(target->own_hug());
    EXPECT_EQ(target->own_hug()->held.unit.lock(), std::static_pointer_cast<unit_t>(actor));
    EXPECT_EQ(lock_weak_member(*actor), target->own_hug());
    EXPECT_TRUE(target->kind_has_id(kHug));
    EXPECT_EQ(run.actor.hug_made, 1);
    // The grabbed actor is carried onto the grabber's cell, and faces it.
    EXPECT_EQ(actor->cell_area().x0, 4);
    EXPECT_EQ(run.act.user.area_after.x0, 4);
    // The first area in moved is the one from before the carry, so it reads 1 although the actor
    // already stands at 4.
    EXPECT_EQ(run.act.moved.at(actor->id()).first.x0, 1);
    EXPECT_EQ(actor->dir(), 2) << "towards positive x";
    EXPECT_EQ(run.act.user.changed, 1);
    // The list mixes suborders of several kinds, so the cast picks out the hugs. Exactly one may
    // name this pair, or the grab would begin twice.
    const auto begins = std::count_if(run.act.suborders.begin(), run.act.suborders.end(), [&](const auto& so) {
        const auto* hug = dynamic_cast<const act::begin_hug_so*>(so.get());
        return hug && hug->carried_id == actor->id() && hug->receiver_id == target->id();
    });
    EXPECT_EQ(begins, 1);
    ASSERT_FALSE(affected_units().empty());
    EXPECT_EQ(affected_units().back().get(), actor.get());
}

TEST_F(ConditionRules, ReportOfAChange) {
    auto actor = plain(0x01);
    auto target = plain(0x100, 2, 0);
    // The facing is fixed beforehand so that a change shows whatever is drawn. A draw of 3 would
    // look like no change, which is why it is replaced by 7.
    target->set_dir(3);
    execution_t run(actor, skill(kConfuseSkill));
    actor_state_t state(target);
    act::subject_t& subject = emplace_subject(run.act.subjects, *target);
    subject.level = 2;
    const uint32_t directions = dungeon().direction.state();
    ASSERT_TRUE(run.condition_action(skill(kConfuseSkill))->apply(subject, state));
    EXPECT_NE(dungeon().direction.state(), directions);
    EXPECT_NE(target->dir(), 3) << "a draw equal to the facing becomes 7";
    // The new facing has to be in the subject as well as on the unit, since the two are stored
    // apart and would otherwise disagree.
    EXPECT_EQ(subject.new_facing, target->dir());
    EXPECT_EQ(state.updated, 1);
    EXPECT_EQ(state.conditions_changed, 1);
    ASSERT_EQ(changes().size(), 1u);
    EXPECT_TRUE(changes()[0].before.empty());
    EXPECT_EQ(changes()[0].current, (std::vector<uint32_t>{kConfused}));
    // Condition and facing both changed, yet the unit may be listed only once.
    EXPECT_EQ(std::count(affected_units().begin(), affected_units().end(), target), 1);

    // Tags: shown when the condition is new or the report flag is set.
    EXPECT_EQ(log_unit_text(*target, kPoison, false, true, false).tag, 19);
    EXPECT_EQ(log_unit_text(*target, kPoison, false, true, true).tag, 0);
    EXPECT_EQ(log_unit_text(*target, kPoison, true, true, true).tag, 19);
    EXPECT_EQ(log_unit_text(*target, kPoison, true, false, true).tag, 0) << "not present: no line";
    // The item-backed condition gets no line here even though it is new and the report flag is
    // set.
    EXPECT_EQ(log_unit_text(*target, kItemBacked, true, true, false).tag, 0);
}

TEST_F(ConditionRules, ReflectionGoesBackToTheActor) {
    auto actor = plain(0x01, 0, 0);
    auto target = plain(0x100, 1, 0);
    grant(*target, kBlocker);
    execution_t run(actor, skill(kReflectSkill));
    actor_state_t state(target);
    act::subject_t& subject = emplace_subject(run.act.subjects, *target);
    auto action = run.condition_action(skill(kReflectSkill));
    // Being blocked does not make the skill a miss: is_hit stays true, and the turn back to the
    // actor takes place inside apply.
    EXPECT_EQ(blocks_added_effects(*action, state), 1);
    EXPECT_TRUE(action->is_hit(state)) << "the target can receive it";
    subject.level = 2;
    // apply reports success even though the target received nothing, because the condition did
    // land, on the actor.
    EXPECT_TRUE(action->apply(subject, state));
    EXPECT_TRUE(actor->kind_has_id(kReflected));
    EXPECT_FALSE(target->kind_has_id(kReflected));
    // The block is kept in two places, on the subject and in the act's own record by unit id, and
    // both have to agree.
    EXPECT_EQ(subject.block, 1);
    EXPECT_EQ(run.act.blocked.count(target->id()), 1u);

    // Exempt: the record without byte 84 bit 0x20.
    execution_t plain_run(actor, skill(kSureSkill));
    // The target still has its blocking passive, so the different answer can come only from the
    // skill's record.
    EXPECT_EQ(blocks_added_effects(*plain_run.condition_action(skill(kSureSkill)), state), 0);
}

TEST_F(ConditionRules, ItemBackedConditionSpendsTheWeapon) {
    auto player = make_player();
    auto enemy = plain(0x100, 3, 3);
    data::item_t weapon(info::find_unitinf(kWeapon), 2);
    weapon.count_or_owner = kHero;
    weapon.set_level_int(2);
    // The backing item lives in the shared item list and not on the unit. It is added before the
    // first question, which would otherwise find nothing to spend.
    data::items_mut().records.push_back(weapon);

    execution_t run(enemy, skill(kSureSkill));
    auto action = run.condition_action(skill(kSureSkill));
    actor_state_t player_state(player), enemy_state(enemy);
    EXPECT_TRUE(can_receive_condition(*action, player_state, condition(kItemBacked)));
    act::subject_t& subject = emplace_subject(run.act.subjects, *player);
    // kItemBacked is passed in directly, so the skill only supplies the action. One arrival takes
    // the item's level from 2 to 1, and the unit's own conditions stay as they were.
    const add_result_t result =
        add_condition(*action, subject, player_state, condition(kItemBacked), 0, 3, 0, true, {}, {});
    EXPECT_EQ(result.added, 1);
    EXPECT_EQ(data::items().value.records.back().level_int(), 1);
    EXPECT_FALSE(player->kind_has_id(kItemBacked)) << "it does not go to the condition table";
    EXPECT_EQ(add_condition(*action, subject, enemy_state, condition(kItemBacked), 0, 3, 0, true, {}, {}).added, 0);

    // A stack spent down to minus configuration 10 (99 when absent) backs nothing.
    data::items_mut().records.back().set_level_int(-99);
    EXPECT_FALSE(can_receive_condition(*action, player_state, condition(kItemBacked)));
}

TEST_F(ConditionRules, NonPlayerVerdict) {
    auto user = plain(0x100, 0, 0);
    auto other_side = plain(0x01, 1, 0);
    auto same_side = plain(0x100, 2, 0);
    grant(*other_side, kResistFull);
    grant(*same_side, kResistFull);
    const info::skillinf_t record = skill(kHalfSkill);
    // A verdict of 0 accepts the target and 2 passes it over.
    EXPECT_EQ(condition_target_verdict(*user, *other_side, record), 0) << "full resistance is not looked at";
    EXPECT_EQ(condition_target_verdict(*user, *same_side, record), 2);
    auto holder = plain(0x01, 3, 0);
    holder->hold(kPoison);
    EXPECT_EQ(condition_target_verdict(*user, *holder, record), 2);
    auto object = plain(0x01, 4, 0, kObject);
    EXPECT_EQ(condition_target_verdict(*user, *object, record), 2);
    // This unit shares its side with the holder and the object but has neither the condition nor
    // the object flag. Its 0 shows that each of those refusals rests on that one difference.
    auto fitting = plain(0x01, 5, 0);
    EXPECT_EQ(condition_target_verdict(*user, *fitting, record), 0);
}

TEST_F(ConditionRules, PassiveValueTestsTheNamedConditions) {
    // Three rows under one passive id are added up, each with its own test. The first counts in
    // any case, the second while the unit holds 0x24000002, the third while it does not hold
    // 0x24000008. That gives 0.25 + 1.0 = 1.25, then 1.75 once poison adds 0.5, then 0.75 once
    // sleep takes the 1.0 away.
    data.write("btPassive", datatest::fld_file(rule_passives() + R"(
0x30000020 1 0 137 0          0          0 0.25 0 0 0
0x30000020 1 0 137 0x24000002 0          0 0.5  0 0 0
0x30000020 1 0 137 0          0x24000008 0 1.0  0 0 0
)"));
    info::passive_inf_table().request_reload();
    auto unit = plain(0x100);
    grant(*unit, 0x30000020);
    EXPECT_DOUBLE_EQ(passive_value(*unit, 137), 1.25);
    unit->hold(kPoison);
    EXPECT_DOUBLE_EQ(passive_value(*unit, 137), 1.75);
    unit->hold(kSleep);
    EXPECT_DOUBLE_EQ(passive_value(*unit, 137), 0.75);
}

// Over many seeds: a dead unit or one with the object flag never changes, and
// every recorded duration lies within the table plus the bonuses, or is unlimited.
TEST_F(ConditionRules, PropertyOverSeeds) {
    auto actor = plain(0x01, 0, 0);
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        // The generators are set from the loop counter, so a seed printed by a failure can be
        // replayed alone. The loop starts at 1 because zero is a state that a xorshift never
        // leaves.
        dungeon().chance = {Xorshift::xorshift_t<32>(seed), Xorshift::xorshift_t<32>(seed * 7 + 1)};
        dungeon().duration_shuffle = Xorshift::xorshift_t<32>(seed * 13 + 5);
        // The side follows the seed modulo 3, the object flag modulo 5 and the low hit points
        // modulo 7. These have no common factor, so each mix turns up within 105 seeds and 300
        // rounds pass through them at least twice.
        const uint32_t type = seed % 3 == 0 ? 0x100 : seed % 3 == 1 ? 0x200 : 0x02;
        auto target = plain(type, 2, 0, seed % 5 == 0 ? kObject : kSmall);
        if (seed % 7 == 0) target->hp_value = 0.5;
        execution_t run(actor, skill(kHalfSkill));
        auto action = run.condition_action(skill(kHalfSkill));
        actor_state_t state(target);
        act::subject_t& subject = emplace_subject(run.act.subjects, *target);
        // The level comes from the action's own judgement here, so apply is tested on misses as
        // well as on hits.
        subject.level = action->is_hit(state) ? 2 : 0;
        const bool added = action->apply(subject, state);
        const bool frozen = seed % 5 == 0 || seed % 7 == 0;
        // For these units the outcome is certain and can be demanded. apply is still called on
        // them, to prove that it changes nothing even then.
        if (frozen) {
            EXPECT_FALSE(added) << seed;
            EXPECT_TRUE(target->fold_kind_passives().empty()) << seed;
            EXPECT_EQ(state.updated, 0) << seed;
            continue;
        }
        // A miss is a proper result at a rate of 0.5, so such a round has no duration to check.
        if (!added) continue;
        const double turns = turns_of(*target, kPoison);
        const int32_t side = side_index(*target);
        // These are the table ranges seen in TableDurations: side 2, the 0x200 units, draws from
        // 2..5, and the other sides get a fixed 3.
        const double lo = side == 2 ? 2 : 3, hi = side == 2 ? 5 : 3;
        EXPECT_TRUE((turns >= lo && turns <= hi) || turns == kUnlimitedTurns) << seed << " " << turns;
    }
}

}  // namespace
}  // namespace ruletest
