/*
 * Runs the actions that add, copy and cure conditions one at a time and checks what each leaves
 * behind. A test places units with plain, gives them passives with grant or conditions with hold,
 * wraps actor and skill in an execution_t and builds the action under test from a small record_t.
 * It then calls before_compute, apply or after_compute by hand, in the order a real skill would
 * need them. Results are read from the units, from the updated byte of the state, and from run.act
 * and run.actor, which the actions write their subjects, log lines and actor changes to.
 */
#include "more_rules_fixture.h"

#include "battle/rules/condition_actions.h"

#include <algorithm>

namespace ruletest {
namespace condition_actions_test {

class ConditionActions : public MoreRulesFixture {
protected:
    // The states of both chance generators. Equal pairs before and after a call prove that neither
    // was drawn from, which the outcome of the call alone could not show.
    std::array<uint32_t, 2> chance_states() { return {dungeon().chance[0].state(), dungeon().chance[1].state()}; }
    // Builds the record for the refresh tests: the condition at offset 32, the flag for the
    // actor's side at 36 and the flag for the other side at 40. The cast keeps the bits, so
    // 0x80000000 goes in as a negative int32_t with the same pattern.
    static record_t refresh(uint32_t condition, int32_t allies, int32_t others) {
        return record_t(5).put(32, static_cast<int32_t>(condition)).put(36, allies).put(40, others);
    }
};

TEST_F(ConditionActions, GreedTriesItsConditionsWithoutAResistanceRoll) {
    auto actor = plain(0x01, 1, 1);
    auto plain_foe = plain(0x100, 2, 1);
    auto greedy = plain(0x100, 3, 1);
    grant(*greedy, kGreedy);
    grant(*greedy, kResistFull);  // poison fully resisted on side 1
    execution_t run(actor, skill(kMainSkill));
    // Offset 32 carries the turns and the candidates start at 36. This record asks for 3 turns of
    // poison, which turns_of reads back below as 3.0.
    const record_t one = record_t(47).put(32, 3).put(36, static_cast<int32_t>(kPoison));
    auto action = action_of<greed_t>(run, one);

    actor_state_t without(plain_foe);
    EXPECT_FALSE(action->apply(hit_subject(run, *plain_foe), without)) << "no passive 78";
    EXPECT_FALSE(plain_foe->kind_has_id(kPoison));

    // Taken right before the call on the greedy unit, so the comparison covers that call alone.
    // Poison has to land although kResistFull would refuse it on the ordinary path.
    const auto before = chance_states();
    actor_state_t with(greedy);
    EXPECT_TRUE(action->apply(hit_subject(run, *greedy), with));
    EXPECT_EQ(turns_of(*greedy, kPoison), 3.0);
    EXPECT_EQ(with.updated, 1);
    EXPECT_EQ(chance_states(), before) << "no resistance draw";

    // Three candidates: exactly one of them is added.
    auto other = plain(0x100, 4, 1);
    grant(*other, kGreedy);
    actor_state_t state(other);
    const record_t three = record_t(47).put(32, 2).put(36, static_cast<int32_t>(kBadA)).put(40, static_cast<int32_t>(kBadB))
                               .put(44, static_cast<int32_t>(kAnswer));
    EXPECT_TRUE(action_of<greed_t>(run, three)->apply(hit_subject(run, *other), state));
    // The three answers add up as 0 or 1 each. Which candidate was drawn is left open, so the test
    // holds for whatever state the generators are in.
    const int held = other->kind_has_id(kBadA) + other->kind_has_id(kBadB) + other->kind_has_id(kAnswer);
    EXPECT_EQ(held, 1);

    // The reaction flag is read when apply runs: the action that succeeded above is refused now,
    // although the new target has the passive it needs.
    run.use.reaction = true;
    auto third = plain(0x100, 5, 1);
    grant(*third, kGreedy);
    actor_state_t during_reaction(third);
    EXPECT_FALSE(action->apply(hit_subject(run, *third), during_reaction));
}

TEST_F(ConditionActions, BadConditionsAnswerWithTheSmallestName) {
    for (const bool two : {true, false}) {
        auto actor = plain(0x01, 1, 1);
        auto target = plain(0x100, 2, 1);
        grant(*target, kBadReact);
        execution_t run(actor, skill(kMainSkill));
        exec_locals_t locals;
        // after_compute is handed the locals and no single target, so the state has to live in
        // their list. The reference below stays good because the list holds a pointer to the state
        // and not the state itself.
        locals.targets.push_back(std::make_unique<actor_state_t>(target));
        actor_state_t& state = *locals.targets[0];
        auto action = action_of<bad_condition_t>(run, record_t(60));
        act::subject_t& subject = hit_subject(run, *target);
        if (two) {
            // kBadB goes in before kBadA on purpose. Gloom belongs to kBadA, as the round with one
            // condition shows, so finding it in the round with two proves that the choice goes by
            // id and not by arrival.
            ASSERT_TRUE(add_condition_default(*action, subject, state, condition(kBadB), kTableDuration, 0, true));
        }
        ASSERT_TRUE(add_condition_default(*action, subject, state, condition(kBadA), kTableDuration, 0, true));
        // Counted after the conditions were added, so that the one extra line expected below can
        // come only from after_compute.
        const size_t logged = lines(run.act).size();

        action->after_compute(locals, 2);
        EXPECT_TRUE(target->kind_has_id(kAnswer));
        const std::vector<std::string> after = lines(run.act);
        ASSERT_EQ(after.size(), logged + 1);
        EXPECT_EQ(after.back().rfind(two ? "BAD2" : "BAD1", 0), 0u) << after.back();
        EXPECT_NE(after.back().find("Gloom"), std::string::npos) << "the smaller id's name: " << after.back();
        EXPECT_EQ(shown(run.act), std::vector<uint32_t>{target->id()});
        EXPECT_EQ(state.updated, 0) << "showing clears the updated byte";
    }
}

TEST_F(ConditionActions, HugReactionLiftsTheActorsSubject) {
    auto actor = plain(0x100, 1, 1);
    grant(*actor, kHugReact);
    execution_t run(actor, skill(kMainSkill));
    exec_locals_t locals;
    auto action = action_of<hug_condition_t>(run, record_t(64));
    // The first call runs with hug_made still unset and must leave no trace. The same action is
    // called again once the byte is set, so nothing but that byte explains the different result.
    action->after_compute(locals, 2);
    EXPECT_FALSE(actor->kind_has_id(kAnswer)) << "no grab was made";
    EXPECT_TRUE(run.act.subjects.empty());

    run.actor.hug_made = 1;
    action->after_compute(locals, 2);
    EXPECT_TRUE(actor->kind_has_id(kAnswer));
    ASSERT_EQ(run.act.subjects.size(), 1u);
    EXPECT_EQ(run.act.subjects[0].unit_id, actor->id());
    EXPECT_EQ(run.act.subjects[0].level, 2) << "level 0 lifted to 2";
    EXPECT_EQ(shown(run.act), std::vector<uint32_t>{actor->id()});
}

TEST_F(ConditionActions, BalloonShowsTheTargetAndOnRequestTheActor) {
    auto actor = plain(0x01, 1, 1);
    auto target = plain(0x100, 2, 1);
    for (const int32_t flag : {0, 1}) {
        execution_t run(actor, skill(kMainSkill));
        actor_state_t state(target);
        EXPECT_TRUE(action_of<balloon_t>(run, record_t(6).put(32, flag))->apply(hit_subject(run, *target), state));
        // The list is compared in order: with the flag set the target is shown first and the actor
        // second.
        const std::vector<uint32_t> expected =
            flag ? std::vector<uint32_t>{target->id(), actor->id()} : std::vector<uint32_t>{target->id()};
        EXPECT_EQ(shown(run.act), expected) << flag;
    }
}

TEST_F(ConditionActions, CopyByTheSideFlags) {
    auto actor = plain(0x01, 1, 1);
    // The actor holds one condition meant for allies and one meant for foes. Each target below
    // must receive its own and stay without the other.
    actor->hold(kAllyCopy);
    actor->hold(kFoeCopy);
    auto ally = plain(0x02, 2, 1);
    auto foe = plain(0x100, 3, 1);
    const record_t copy(61);
    // A verdict of 0 accepts the target and 2 passes it over. The ally is asked about again at the
    // end, when it already holds the one condition it could be given.
    EXPECT_EQ(copy_conditions_target_verdict(*actor, *ally, copy.view()), 0);
    execution_t run(actor, skill(kMainSkill));
    struct case_t {
        std::shared_ptr<test_unit> target;
        uint32_t copied, kept;
    };
    for (const case_t& c : {case_t{ally, kAllyCopy, kFoeCopy}, case_t{foe, kFoeCopy, kAllyCopy}}) {
        actor_state_t state(c.target);
        EXPECT_TRUE(action_of<copy_conditions_t>(run, copy)->apply(hit_subject(run, *c.target), state));
        EXPECT_EQ(turns_of(*c.target, c.copied), 5.0) << "copied with its remaining turns";
        EXPECT_FALSE(c.target->kind_has_id(c.kept));
    }
    EXPECT_EQ(copy_conditions_target_verdict(*actor, *ally, copy.view()), 2) << "nothing left to copy";
    EXPECT_FALSE(action_of<copy_conditions_t>(run, copy)->apply(hit_subject(run, *actor), run.actor)) << "onto itself";
}

TEST_F(ConditionActions, InflictFromPassives) {
    auto actor = plain(0x02, 1, 1);
    grant(*actor, kInflicts);
    grant(*actor, kSelfPoison);
    auto target = plain(0x100, 2, 1);
    execution_t run(actor, skill(kMainSkill));
    exec_locals_t locals;
    auto action = action_of<inflict_t>(run, record_t(28).put(32, 1));
    // before_compute works on the actor before a target is looked at, while apply serves the unit
    // that was struck. Run in this order, each step can be checked through its own state's updated
    // byte.
    EXPECT_TRUE(action->before_compute(locals));
    EXPECT_TRUE(actor->kind_has_id(kPoison)) << "passive 62 poisons the actor itself";
    EXPECT_EQ(run.actor.updated, 1);

    actor_state_t state(target);
    EXPECT_TRUE(action->apply(hit_subject(run, *target), state));
    EXPECT_TRUE(target->kind_has_id(kAnswer));
    EXPECT_EQ(state.updated, 1);
    EXPECT_EQ(action->inflicted.condition, kAnswer);

    auto missed = plain(0x100, 3, 1);
    actor_state_t missed_state(missed);
    // The subject is added bare instead of through hit_subject, so it carries no hit and apply has
    // to refuse it.
    EXPECT_FALSE(action->apply(run.act.subjects.emplace_back(*missed), missed_state));
    EXPECT_FALSE(missed->kind_has_id(kAnswer));
}

TEST_F(ConditionActions, RefreshOnHitTargetsAndAcrossTheFloor) {
    struct case_t {
        int32_t allies, others;
        bool ally_cured, foe_cured, far_foe_cured;
    };
    // With flags {0, 1} apply returns false and leaves the cure to after_compute, which frees the
    // foe and the far foe. The target list then grows from 1 to 1 + 0 + 1 = 2, since the foe was
    // in it from the start.
    const case_t cases[] = {
        {1, 1, true, true, true},
        {0, 1, false, true, true},
        {1, 0, true, false, false},
        {0, 0, false, true, false},  // the hit foe alone, by apply
    };
    for (const case_t& c : cases) {
        // Each case places its units on the same cells, so those of the previous round have to go
        // first or the sweep across the floor could meet them too.
        battle().units.clear();
        auto actor = plain(0x01, 1, 1);
        auto ally = plain(0x02, 2, 1);
        auto foe = plain(0x100, 3, 1);
        auto statue = plain(0x100, 4, 1, kObject);
        auto far_foe = plain(0x100, 9, 9);
        // The actor is left out, so the sweep finds nothing to cure on it and it does not add to
        // the number of targets.
        for (const auto& u : {ally, foe, statue, far_foe}) u->hold(kBadA);
        execution_t run(actor, skill(kMainSkill));
        exec_locals_t locals;
        locals.targets.push_back(std::make_unique<actor_state_t>(foe));
        auto action = action_of<refresh_t>(run, refresh(kBadA, c.allies, c.others));
        const bool applied = action->apply(hit_subject(run, *foe), *locals.targets[0]);
        EXPECT_EQ(applied, c.allies == 0 && c.others == 0);
        action->after_compute(locals, 2);
        const std::string what = std::to_string(c.allies) + "/" + std::to_string(c.others);
        EXPECT_EQ(!ally->kind_has_id(kBadA), c.ally_cured) << what;
        EXPECT_EQ(!foe->kind_has_id(kBadA), c.foe_cured) << what;
        EXPECT_EQ(!far_foe->kind_has_id(kBadA), c.far_foe_cured) << what << ": the sweep goes on past an object";
        EXPECT_TRUE(statue->kind_has_id(kBadA)) << what;
        const size_t swept = static_cast<size_t>(c.ally_cured) + static_cast<size_t>(c.far_foe_cured);
        EXPECT_EQ(locals.targets.size(), 1 + swept) << what << ": the swept units joined the targets";
    }
}

TEST_F(ConditionActions, RefreshEveryRemovableCondition) {
    auto actor = plain(0x01, 1, 1);
    auto target = plain(0x100, 2, 1);
    target->hold(kAllyCopy);  // its row is marked removable
    target->hold(kFoeCopy);   // its row is not
    execution_t run(actor, skill(kMainSkill));
    // Here the condition field holds 0x80000000 instead of one id, which stands for whatever the
    // unit holds that is marked removable. Both flags are 0, so apply does the work on the struck
    // unit itself.
    const record_t all = refresh(0x80000000u, 0, 0);
    EXPECT_EQ(refresh_target_verdict(*actor, *target, all.view()), 0);
    actor_state_t state(target);
    auto action = action_of<refresh_t>(run, all);
    EXPECT_TRUE(action->apply(hit_subject(run, *target), state));
    EXPECT_FALSE(target->kind_has_id(kAllyCopy));
    EXPECT_TRUE(target->kind_has_id(kFoeCopy));
    EXPECT_EQ(state.updated, 1);
    // A cure has to be reported as a change too. The list is checked first because back() on an
    // empty one is undefined.
    ASSERT_FALSE(changes().empty());
    EXPECT_EQ(changes().back().unit, target.get());
    EXPECT_EQ(refresh_target_verdict(*actor, *target, all.view()), 2) << "nothing removable left";
    EXPECT_EQ(refresh_target_verdict(*actor, *target, refresh(kFoeCopy, 1, 0).view()), 2) << "floor-wide";
}

}  // namespace condition_actions_test
}  // namespace ruletest
