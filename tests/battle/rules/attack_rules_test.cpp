#include "attack_fixture.h"

#include "battle/floor/enemy_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/unit_hug.h"
#include "data/random_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace attacktest {
namespace {

class AttackRules : public AttackFixture {
protected:
    static bool has_line(const std::vector<std::string>& lines, const std::string& start) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }
    static std::vector<std::string> starts(const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (const std::string& l : lines) out.push_back(l.substr(0, l.find(' ')));
        return out;
    }
};

TEST_F(AttackRules, KnockedOutProtectedNpcTakesNothingMore) {
    auto guarded = make_enemy(kGuarded);
    (void)guarded->set_hp(5.0, false);
    auto hero = plain(0x01, 3, 3, kReactor);
    actor_state_t target(guarded);
    attack_run_t run(hero, skill(kFixed10));
    act::subject_t subject;
    ASSERT_TRUE(run.strike(target, subject));
    EXPECT_EQ(guarded->hp(), 1.0) << "held at 1";
    EXPECT_EQ(guarded->ai().split_depth, 1) << "a dealer that is no NPC gives level 1";
    ASSERT_TRUE(battle().queues.knocked_out);
    EXPECT_EQ(*battle().queues.knocked_out, std::deque<int32_t>{static_cast<int32_t>(guarded->id())});
    ASSERT_TRUE(subject.hp);
    EXPECT_EQ(subject.hp->knock_out, 1);

    // Anyone's later attack: not struck at all.
    auto other = plain(0x100, 4, 3, kReactor);
    attack_run_t later(other, skill(kFixed10));
    actor_state_t again(guarded);
    act::subject_t second;
    EXPECT_FALSE(later.strike(again, second));
    EXPECT_EQ(guarded->hp(), 1.0);
    EXPECT_FALSE(second.hp);

    // Its own attack that would take it below 1: only the down flag.
    attack_run_t own(guarded, skill(kFixed10));
    actor_state_t self(guarded);
    act::subject_t own_subject;
    EXPECT_TRUE(own.strike(self, own_subject));
    EXPECT_EQ(own_subject.down, 1);
    EXPECT_FALSE(own_subject.hp);
    EXPECT_EQ(guarded->hp(), 1.0);
    EXPECT_TRUE(own.lines().empty());
}

TEST_F(AttackRules, TwoKnockOutsKeepTheSmallerLevel) {
    auto deep = make_enemy(kReactor);
    auto shallow = make_enemy(kReactor);
    deep->ai().split_depth = 2;  // knocks out at level 3
    for (const bool deep_first : {true, false}) {
        SCOPED_TRACE(deep_first);
        auto guarded = make_enemy(kGuarded);
        attack_run_t run(deep, skill(kFixed100));
        actor_state_t victim(guarded), deep_state(deep), shallow_state(shallow);
        passive_source_t passives{nullptr, deep.get()};
        for (actor_state_t* dealer : deep_first ? std::array{&deep_state, &shallow_state}
                                                : std::array{&shallow_state, &deep_state}) {
            (void)guarded->set_hp(5.0, false);
            act::subject_t subject(*guarded);
            (void)run.attack.deal_damage(subject, victim, *dealer, passives, 5.0, 100.0, 0, false, false, false,
                                         false);
        }
        EXPECT_EQ(guarded->ai().split_depth, 1);
        EXPECT_EQ(battle().queues.knocked_out->size(), deep_first ? 2u : 4u);
    }
}

TEST_F(AttackRules, HitCounterStopsAtItsLimit) {
    auto foe = make_enemy(kReactor);
    (void)foe->set_hp(1.0e6, false);
    foe->ai().hits_taken = 0x7FFFFFFE;
    auto hero = plain(0x01, 3, 3, kReactor);
    for (int i = 0; i < 2; ++i) {
        attack_run_t run(hero, skill(kFixed10));
        actor_state_t target(foe);
        act::subject_t subject;
        ASSERT_TRUE(run.strike(target, subject));
    }
    EXPECT_EQ(foe->ai().hits_taken, 0x7FFFFFFF);
}

TEST_F(AttackRules, ReflectedHitsLowerTheAttackerOnceLoggedNeverDrainNorCounter) {
    auto hero = plain(0x100, 3, 3, kReactor);
    set_hp(*hero, 50, 50);
    grant(*hero, kDrain);
    auto mirror = plain(0x100, 4, 3, kReactor);
    set_hp(*mirror, 50, 50);
    grant(*mirror, kBlock101);
    grant(*mirror, kCounters);

    attack_run_t run(hero, skill(kReflectable));
    attack_t second(&run.act, &run.actor, &run.ids, &run.use, skill(kReflectable), info::skillinf_t{});
    for (attack_t* attack : {&run.attack, &second}) {
        actor_state_t target(mirror);
        act::subject_t subject(*mirror);
        subject.level = 2;
        ASSERT_TRUE(attack->compute(subject, target, run.locals));
        EXPECT_EQ(subject.reflected, 1);
    }
    EXPECT_EQ(hero->hp(), 30.0) << "two reflected hits of 10, no drain, no counter";
    EXPECT_EQ(mirror->hp(), 50.0);
    const std::vector<std::string> lines = run.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("REFLECT", 0) == 0; }),
              1);
    EXPECT_FALSE(has_line(lines, "GAIN"));
    EXPECT_EQ(run.act.reflecting.size(), 1u);
}

TEST_F(AttackRules, FallingToOneFifthGivesReaction15) {
    struct Case {
        double hp;
        int32_t skill;
        std::vector<int32_t> reactions;
    };
    // Recorded hit points 1000: 210 -> 200 is 21 % -> 20 %; 200 -> 100 is 20 % -> 10 %.
    const Case cases[] = {
        {210, kFixed10, {12, 15}},
        {200, kFixed100, {12}},
        {10, kFixed100, {12, 17}},  // defeated by the other side
    };
    auto hero = plain(0x01, 3, 3, kReactor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hp);
        auto foe = plain(0x100, 4, 3, kReactor);
        set_hp(*foe, c.hp, 1000);
        attack_run_t run(hero, skill(c.skill));
        actor_state_t target(foe);
        act::subject_t subject;
        ASSERT_TRUE(run.strike(target, subject));
        EXPECT_EQ(subject.voices, c.reactions);
        EXPECT_EQ(target.damaged, 1);
    }
    // The same side: reaction 16.
    auto ally = plain(0x100, 5, 3, kReactor);
    set_hp(*ally, 5, 1000);
    attack_run_t run(plain(0x100, 6, 3, kReactor), skill(kFixed100));
    actor_state_t target(ally);
    act::subject_t subject;
    ASSERT_TRUE(run.strike(target, subject));
    EXPECT_EQ(subject.voices, (std::vector<int32_t>{12, 16}));
}

TEST_F(AttackRules, DamageLines) {
    auto hero = plain(0x01, 3, 3, kReactor);
    // A lethal hit: only message 12.
    auto raced = plain(0x100, 4, 3, kRaced);
    set_hp(*raced, 345, 345);
    attack_run_t lethal(hero, skill(kRaceLethal));
    actor_state_t raced_state(raced);
    act::subject_t s1;
    ASSERT_TRUE(lethal.strike(raced_state, s1));
    EXPECT_EQ(starts(lethal.lines()), std::vector<std::string>{"LETHAL"});
    EXPECT_LT(raced->hp(), 1.0);

    // A critical hit: message 13, then the amount line; a later line hides the earlier one.
    auto foe = plain(0x100, 5, 3, kReactor);
    set_hp(*foe, 100, 100);
    attack_run_t critical(hero, skill(kCritical));
    actor_state_t foe_state(foe);
    act::subject_t s2;
    ASSERT_TRUE(critical.strike(foe_state, s2));
    EXPECT_EQ(starts(critical.lines()), (std::vector<std::string>{"CRIT", "LOSS"}));
    EXPECT_NE(critical.lines()[1].find("22"), std::string::npos);
    const std::shared_ptr<bool> first_flag = foe_state.hidden_line;
    ASSERT_TRUE(first_flag);
    EXPECT_FALSE(*first_flag);
    attack_run_t again(hero, skill(kFixed10));
    act::subject_t s3;
    ASSERT_TRUE(again.strike(foe_state, s3));
    EXPECT_TRUE(*first_flag) << "the earlier line is hidden";
    EXPECT_FALSE(*foe_state.hidden_line);
}

TEST_F(AttackRules, EffectPassivesOfTheAttacker) {
    auto hero = plain(0x100, 3, 3, kReactor);
    grant(*hero, kEffects);
    attack_run_t run(hero, skill(kFixed10));
    EXPECT_TRUE(run.attack.before_compute(run.locals));
    ASSERT_EQ(run.act.suborders.size(), 1u);
    // Kind 59 wins over 58; its first row truncates to 0 and is skipped.
    const auto* effect = dynamic_cast<const act::effect_so*>(run.act.suborders[0].get());
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->effect, 9);
    EXPECT_EQ(effect->value, 0.5f);
    EXPECT_EQ(effect->source_id, hero->id());
    EXPECT_EQ(run.attack.find_effect_passive(58), (std::pair<int32_t, float>{7, 0.25f}));
}

TEST_F(AttackRules, SatietyRunningOutGivesOnlyReaction34) {
    auto hero = make_player();
    set_player_satiety(25);
    ASSERT_EQ(player_satiety(), 25);
    auto foe = plain(0x100, 4, 3, kReactor);
    grant(*foe, kSatiety30);
    attack_run_t run(foe, skill(kFixed10));
    actor_state_t victim(hero);
    act::subject_t subject(*hero);
    subject.info = info::find_unitinf(kReactor);  // a unit record that reacts
    passive_source_t passives{nullptr, foe.get()};
    run.attack.drain_satiety(subject, victim, passives, 10.0);
    EXPECT_EQ(player_satiety(), 0);
    EXPECT_EQ(subject.voices, std::vector<int32_t>{34});
    EXPECT_TRUE(has_line(run.lines(), "S "));
}

TEST_F(AttackRules, CallForHelpChanceGrowsWithTheHits) {
    // m 5, hit count 10 for the second chance, 0.2 -> 0.7: 0.4 after 7 hits, 0.8 after 11.
    uint32_t seed = 0;
    for (uint32_t s = 1; s < 10000 && seed == 0; ++s) {
        Xorshift::xorshift_t<32> g(s * 2246822519u);
        const double u = dunvel::uniform_canonical(g);
        if (u > 0.45 && u < 0.75) seed = s * 2246822519u;
    }
    ASSERT_NE(seed, 0u);
    auto hero = plain(0x01, 3, 3, kReactor);
    for (const auto& [hits, called] : {std::pair{7, false}, std::pair{11, true}}) {
        SCOPED_TRACE(hits);
        auto foe = make_enemy(kReactor);
        const data::passive_table_ptr own = foe->own_passives();
        ASSERT_TRUE(own);
        for (const info::passiveinf_t row : info::passiveinf_equal_range(kHelp)) data::add_passive_row(*own, row, 1);
        foe->ai().hits_taken = hits;
        dungeon_gen(5).set_state(seed);
        attack_run_t run(hero, skill(kFixed10));
        actor_state_t victim(foe);
        run.attack.call_help_on_hit(victim, 10.0);
        EXPECT_EQ(victim.help_order != nullptr, called);
        if (called) {
            ASSERT_EQ(victim.help_order->units.size(), 1u);
            EXPECT_EQ(victim.help_order->units[0].id(), kHelper);
            EXPECT_EQ(victim.help_order->share, 1.0);
            EXPECT_EQ(foe->ai().hits_taken, 0);
        } else {
            EXPECT_EQ(foe->ai().hits_taken, hits);
        }
    }
}

TEST_F(AttackRules, SplitBelowTheShare) {
    auto hero = plain(0x01, 3, 3, kReactor);
    auto foe = plain(0x100, 4, 3, kReactor);
    grant(*foe, kSplit);
    set_hp(*foe, 40, 100);
    attack_run_t run(hero, skill(kFixed10));
    actor_state_t victim(foe);
    run.attack.split_on_hit(victim, 10.0);
    ASSERT_TRUE(victim.split_order);
    EXPECT_EQ(victim.split_order->units.size(), 2u);
    EXPECT_EQ(victim.split_order->units[0].id(), kPiece);
    EXPECT_DOUBLE_EQ(victim.split_order->share, 0.8);
    // Above the share, or without damage: nothing.
    set_hp(*foe, 60, 100);
    actor_state_t healthy(foe);
    run.attack.split_on_hit(healthy, 10.0);
    run.attack.split_on_hit(victim, 0.0);
    EXPECT_FALSE(healthy.split_order);
}

TEST_F(AttackRules, HitsTakeConditionsAwayAndGrabbersLetGo) {
    auto victim = plain(0x100, 4, 3, kReactor);
    auto grabber = plain(0x100, 5, 3, kReactor);
    (void)put_condition(*victim, *victim, condition(kLostOnHit), 0, 5, 0);
    ASSERT_TRUE(victim->kind_has_id(kLostOnHit));
    grant(*grabber, kLetGo);
    (void)put_condition(*grabber, *grabber, condition(kHug), 0, 5, 0);
    (void)make_hug(*victim, *grabber);
    ASSERT_TRUE(grabber->kind_has_id(kHug));
    ASSERT_EQ(hug_partner_of(*victim), grabber);

    act::action_t act(&battle());
    actor_state_t state(victim);
    changes().clear();
    cure_conditions_on_hit(&act, *victim, &state, 0, skill(kFixed10));
    EXPECT_FALSE(victim->kind_has_id(kLostOnHit)) << "lost on every hit, without passives";
    EXPECT_EQ(state.conditions_changed, 1);
    EXPECT_FALSE(grabber->kind_has_id(kHug)) << "the grabber lets go";
    EXPECT_EQ(changes().size(), 2u);
}

TEST_F(AttackRules, CounterStrikesBackAndRecordsTheKiller) {
    auto hero = plain(0x100, 3, 3, kReactor);
    set_hp(*hero, 3, 50);
    auto thorny = plain(0x100, 4, 3, kReactor);
    set_hp(*thorny, 50, 50);
    grant(*thorny, kCounters);
    attack_run_t run(hero, skill(kFixed10));
    actor_state_t target(thorny);
    act::subject_t subject;
    ASSERT_TRUE(run.strike(target, subject));
    EXPECT_EQ(thorny->hp(), 40.0);
    EXPECT_EQ(hero->hp(), -1.0) << "3 - 4";
    EXPECT_EQ(run.actor.killer, std::static_pointer_cast<unit_t>(thorny));
    ASSERT_TRUE(run.act.user.hp);
    EXPECT_EQ(run.act.user.hp->change, -4.0);
    EXPECT_EQ(run.act.user.voices, std::vector<int32_t>{16});
    EXPECT_EQ(starts(run.lines()), (std::vector<std::string>{"LOSS", "LOSS"}));
}

TEST_F(AttackRules, ACounterThatOnlyAddsAConditionAnnouncesTheVictim) {
    // Both announcements are still hidden when the poison is reported: the
    // first (naming the attacker) is given up, a new one naming the victim
    // follows the report and is shown.
    auto hero = plain(0x00, 3, 3, kRaced);
    set_hp(*hero, 50, 50);
    auto thorny = plain(0x100, 4, 3, kReactor);
    set_hp(*thorny, 50, 50);
    grant(*thorny, kPoisonCounter);
    attack_run_t run(hero, skill(kFixed10));
    actor_state_t target(thorny);
    act::subject_t subject;
    ASSERT_TRUE(run.strike(target, subject));
    EXPECT_TRUE(hero->kind_has_id(kPoison));
    std::vector<std::string> shown;
    for (const auto& so : run.act.suborders)
        if (const auto* line = dynamic_cast<const act::show_log_t<3>*>(so.get()))
            if (line->text.str().rfind("ANN", 0) == 0 && !(line->hidden && *line->hidden))
                shown.push_back(line->text.str());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("Reactor"), std::string::npos) << shown[0];
    EXPECT_EQ(hero->hp(), 50.0) << "no damage record ran";
}

TEST_F(AttackRules, JointAttackWithoutAdjacentValetsIsAnOrdinaryOne) {
    auto hero = plain(0x01, 3, 3, kReactor);
    hero->level_value = 4;
    auto foe = plain(0x100, 4, 3, kReactor);
    set_hp(*foe, 100, 100);
    attack_run_t run(hero, skill(kJoint));
    auto far_valet = plain(0x02, 7, 7, kReactor);
    far_valet->level_value = 9;
    run.locals.targets.push_back(std::make_unique<actor_state_t>(far_valet));
    actor_state_t target(foe);
    act::subject_t subject;
    ASSERT_TRUE(run.strike(target, subject));
    EXPECT_EQ(foe->hp(), 87.0) << "3 x level 4 + 1 from the actor";

    // A valet next to the target deals the joint damage instead: 3 x 9 + 1.
    auto near_valet = plain(0x02, 5, 4, kReactor);
    near_valet->level_value = 9;
    attack_run_t joint(hero, skill(kJoint));
    joint.locals.targets.push_back(std::make_unique<actor_state_t>(near_valet));
    actor_state_t again(foe);
    act::subject_t s2;
    ASSERT_TRUE(joint.strike(again, s2));
    EXPECT_EQ(foe->hp(), 59.0);
}

TEST_F(AttackRules, NegativeAmountsNeverReviveAUnit) {
    auto hero = plain(0x100, 3, 3, kReactor);
    auto fallen = plain(0x100, 4, 3, kReactor);
    set_hp(*fallen, 0.0, 20);
    attack_run_t run(hero, skill(kSurvive));
    actor_state_t victim(fallen), dealer(hero);
    passive_source_t passives{nullptr, hero.get()};
    act::subject_t subject(*fallen);
    // The survival cap against 0 hit points gives -1.0000000000000002.
    (void)run.attack.deal_damage(subject, victim, dealer, passives, 0.0, -1.0000000000000002, 0, false, false,
                                 false, false);
    EXPECT_LT(fallen->hp(), 1.0);
    EXPECT_EQ(subject.down, 1);
}

TEST_F(AttackRules, EvasionByMissChanceIsRememberedPerUnit) {
    auto hero = plain(0x01, 3, 3, kReactor);
    auto foe = plain(0x100, 4, 3, kReactor);
    attack_run_t run(hero, skill(kChances));  // miss chance 40
    actor_state_t target(foe);
    const Xorshift::xorshift_t<32> before = dungeon_gen(6);
    Xorshift::xorshift_t<32> copy = before;
    const bool evades = data::roll_chance32(copy, 0.4);
    EXPECT_EQ(run.attack.is_hit(target), !evades);
    EXPECT_EQ(dungeon_gen(6), copy);
    EXPECT_EQ(run.attack.is_hit(target), !evades) << "the same answer, no new draw";
    EXPECT_EQ(dungeon_gen(6), copy);
    // A finishing blow is never evaded by a living target; a fallen one always evades.
    attack_run_t finisher(hero, skill(kFinisher));
    EXPECT_TRUE(finisher.attack.is_hit(target));
    set_hp(*foe, 0.5, 10);
    actor_state_t fallen(foe);
    attack_run_t late(hero, skill(kFinisher));
    EXPECT_FALSE(late.attack.is_hit(fallen));
}

}  // namespace
}  // namespace attacktest
