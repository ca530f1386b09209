#include "attack_fixture.h"

#include "data/game_data.h"
#include "data/item_list.h"
#include "data/unit_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace attacktest {
namespace {

class AttackDamage : public AttackFixture {};

double below(double x) { return std::nextafter(x, 0.0); }

TEST_F(AttackDamage, AmountsOfTheDamageSteps) {
    struct Case {
        const char* what;
        int32_t skill;
        double defender_hp, defender_max;
        uint32_t defender_type;
        int32_t defender_kind;
        double expected;
    };
    const Case cases[] = {
        {"fixed amount, defence skipped", kFixed10, 20, 20, 0x100, kSmall, 10.0},
        // 2 x parameter 2 (2) + 1 = 5, less half the defender's third parameter (3): 3.5, truncated.
        {"parameter amount less the defence", kParam, 20, 20, 0x100, kReactor, 3.0},
        {"lethal on the race, 345 recorded", kRaceLethal, 345, 345, 0x100, kRaced, below(1000.0)},
        {"lethal on the race, 1000 recorded", kRaceLethal, 1000, 1000, 0x100, kRaced, below(10000.0)},
        {"finishing blow against 57.5", kFinisher, 57.5, 57.5, 0x100, kSmall, below(58.0)},
        {"survival cap at 5", kSurvive, 5, 20, 0x100, kSmall, 3.9999999999999996},
        {"survival cap at 1", kSurvive, 1, 20, 0x100, kSmall, -std::numeric_limits<double>::denorm_min()},
        {"survival cap at 0", kSurvive, 0, 20, 0x100, kSmall, -1.0000000000000002},
        {"survival cap leaves a harmless amount", kSurvive, 500, 500, 0x100, kSmall, 100.0},
        {"no damage", kNoDamage, 20, 20, 0x100, kSmall, 0.0},
        {"a mutant is never hit lethally", kRaceLethal, 345, 345, 0x400, kRaced, 10.0},
        {"a party-side enemy is never hit lethally", kRaceLethal, 345, 345, 0x200, kRaced, 10.0},
        {"a special-state party unit is never hit lethally", kRaceLethal, 345, 345, 0x04, kRaced, 10.0},
    };
    auto actor = plain(0x01, 1, 1, kReactor);
    actor_state_t source(actor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto target = plain(c.defender_type, 2, 1, c.defender_kind);
        set_hp(*target, c.defender_hp, c.defender_max);
        actor_state_t defender(target);
        act::subject_t subject(*target);
        attack_run_t run(actor, skill(c.skill));
        const damage_result_t r = hit(source, defender, c.skill, &subject, &run.attack);
        EXPECT_EQ(r.amount, c.expected);
        EXPECT_EQ(r.lethal, c.skill == kRaceLethal && c.expected > 100.0);
        EXPECT_EQ(subject.lethal != 0, r.lethal);
    }
}

TEST_F(AttackDamage, ChanceSplitWhenTheThreeChancesReachOneHundred) {
    // 30 + 40 + 50 >= 100: lethal 50 / 80; 10 + 20 + 30 < 100: lethal 30 / 100.
    auto actor = plain(0x01, 1, 1);
    auto target = plain(0x100, 2, 1);
    actor_state_t source(actor), defender(target);
    int between = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        for (const auto& [id, p] : {std::pair{kChances, 0.625}, std::pair{kSmallChances, 0.3}}) {
            dungeon_gen(4).set_state(seed * 2654435761u);
            Xorshift::xorshift_t<32> copy = dungeon_gen(4);
            const double u = dunvel::uniform_canonical(copy);
            act::subject_t subject(*target);
            const damage_result_t r = hit(source, defender, id, &subject);
            ASSERT_EQ(r.lethal, u < p) << "seed " << seed << " skill " << id;
            EXPECT_EQ(dungeon_gen(4), copy) << "one draw, seed " << seed;
            if (id == kChances && u >= 0.5 && u < 0.625) ++between;
        }
    }
    EXPECT_GT(between, 0) << "some draw tells 50/80 from 50/100";
}

TEST_F(AttackDamage, CriticalHitAddsItsBonusesAndSkipsTheDefence) {
    auto actor = plain(0x01, 1, 1);
    auto target = plain(0x100, 2, 1, kReactor);
    actor_state_t source(actor), defender(target);
    attack_run_t run(actor, skill(kCritical));
    act::subject_t subject(*target);
    subject.level = 2;
    // (10 + 5) x (1 + 0.5) = 22.5; the defence of 1.5 is not subtracted.
    EXPECT_EQ(hit(source, defender, kCritical, &subject, &run.attack).amount, 22.0);
    EXPECT_EQ(subject.level, 3);
    // Without an attack action no critical roll: 10 - 1.5.
    act::subject_t plain_subject(*target);
    EXPECT_EQ(hit(source, defender, kCritical, &plain_subject).amount, 8.0);
    EXPECT_EQ(plain_subject.level, 0);

    // A special-state defender is never lethal, but a critical hit lands.
    auto special = plain(0x400, 3, 1, kRaced);
    actor_state_t special_state(special);
    act::subject_t special_subject(*special);
    EXPECT_EQ(hit(source, special_state, kCritical, &special_subject, &run.attack).amount, 22.0);
    EXPECT_EQ(special_subject.level, 3);
    EXPECT_EQ(special_subject.lethal, 0);
}

TEST_F(AttackDamage, OnlyTheLastRateRowCounts) {
    auto actor = plain(0x01, 1, 1);
    auto target = plain(0x100, 2, 1);
    grant(*actor, kRate96);  // x2, x3, x1.5 in table order
    actor_state_t source(actor), defender(target);
    EXPECT_EQ(hit(source, defender, kFixed10).amount, 15.0);
}

TEST_F(AttackDamage, DifficultyFactorsAndRuleFlags) {
    auto actor = plain(0x100, 1, 1);
    auto enemy = plain(0x100, 2, 1);
    auto member = plain(0x02, 3, 1);
    actor_state_t source(actor), enemy_state(enemy), member_state(member);

    set_difficulty(0.25f, 2.0f, 0);
    EXPECT_EQ(hit(source, enemy_state, kFixed10).amount, 20.0);
    EXPECT_EQ(hit(source, member_state, kFixed10).amount, 2.0);
    grant(*member, kBlock101);  // exempt from reducing factors
    EXPECT_EQ(hit(source, member_state, kFixed10).amount, 10.0);

    // Bit 4: party units take at most 1 (unless they hold passive 101).
    set_difficulty(1.0f, 1.0f, 0x10);
    auto second = plain(0x02, 4, 1);
    actor_state_t second_state(second);
    EXPECT_EQ(hit(source, second_state, kFixed10).amount, 1.0);
    EXPECT_EQ(hit(source, member_state, kFixed10).amount, 10.0);
    EXPECT_EQ(hit(source, enemy_state, kFixed10).amount, 10.0);

    // Bit 2: party units cannot be killed.
    set_difficulty(1.0f, 1.0f, 0x04);
    set_hp(*second, 5, 20);
    actor_state_t weak(second);
    EXPECT_EQ(hit(source, weak, kFixed100).amount, 3.9999999999999996);
    set_hp(*enemy, 5, 20);
    actor_state_t weak_enemy(enemy);
    EXPECT_EQ(hit(source, weak_enemy, kFixed100).amount, 100.0);
}

TEST_F(AttackDamage, ItemDamageReadsTheItemsPassives) {
    auto actor = plain(0x01, 1, 1);
    auto target = plain(0x100, 2, 1);
    grant(*actor, kBigAdd96);  // the thrower's +1000 must not show
    actor_state_t source(actor), defender(target);
    const auto thrown = [&](int32_t kind) {
        passive_source_t passives{nullptr, source.raw};
        damage_request_t request;
        request.record = skill(kThrow);
        request.common = skill(kFixed10);
        request.item = std::make_shared<data::item_t>(info::find_unitinf(kind), 2);
        request.target_hp = defender.hp_figure_clamped();
        damage_result_t result;
        (void)attack_damage(source, passives, defender, request, result);
        EXPECT_EQ(result.special, 1);
        EXPECT_TRUE(passives.table) << "the item's table replaces the unit's passives";
        return result.amount;
    };
    // Goods whose rows come with them: kind 96 doubles the amount.
    const double base = thrown(kGoods);
    EXPECT_GT(base, 0.0);
    EXPECT_EQ(thrown(kThrown), 2.0 * base);
}

TEST_F(AttackDamage, IneffectiveWeaponLeavesALine) {
    auto hero = make_player();
    auto target = plain(0x100, 2, 1, kRaced);
    const int32_t owner = hero->origin_info().id();
    data::item_t blade(info::find_unitinf(kBlade), 2);
    blade.flags |= 0x01;
    blade.count_or_owner = owner;
    data::items().value.records.push_back(blade);
    actor_state_t source(hero), defender(target);
    passive_source_t passives{nullptr, hero.get()};
    passives.table = std::make_unique<data::passive_table_t>(data::collect_item_passives(blade, owner, true));
    damage_request_t request;
    request.record = skill(kFixed10);
    request.target_hp = defender.hp_figure_clamped();
    damage_result_t result;
    (void)attack_damage(source, passives, defender, request, result);
    EXPECT_EQ(result.amount, 0.0);
    ASSERT_EQ(defender.pending_logs.size(), 1u);
    EXPECT_NE(defender.pending_logs[0].str().find("USELESS"), std::string::npos);
}

TEST_F(AttackDamage, RollsStepTheirGeneratorOnceMoreUnlessSynchronised) {
    auto actor = plain(0x01, 1, 1);
    auto target = plain(0x100, 2, 1);
    grant(*actor, kLethal20);
    grant(*actor, kCrit21);
    actor_state_t source(actor), defender(target);
    for (const auto& [id, extra] : {std::pair{kFixed10, 1}, std::pair{kSynced, 0}}) {
        SCOPED_TRACE(id);
        attack_run_t run(actor, skill(id));
        const Xorshift::xorshift_t<32> lethal = dungeon_gen(4), critical = dungeon_gen(0);
        act::subject_t subject(*target);
        (void)hit(source, defender, id, &subject, &run.attack);
        // The lethal roll draws two words per uniform; the extra step comes first.
        Xorshift::xorshift_t<32> l = lethal;
        l.discard(static_cast<uint64_t>(extra));
        const bool lethal_hit = data::roll_chance(l, 0.5);
        EXPECT_EQ(dungeon_gen(4), l);
        EXPECT_EQ(subject.lethal != 0, lethal_hit);
        if (!lethal_hit) {
            Xorshift::xorshift_t<32> c = critical;
            c.discard(static_cast<uint64_t>(extra));
            EXPECT_EQ(subject.level == 3, data::roll_chance(c, 0.5));
            EXPECT_EQ(dungeon_gen(0), c);
        } else {
            EXPECT_EQ(dungeon_gen(0), critical) << "a lethal hit rolls no critical";
        }
    }
}

TEST_F(AttackDamage, SameRecordSameOutcomeOverManySeeds) {
    // Random record bytes and seeds: the outcome depends on the dungeon record
    // alone, and the amount is always finite.
    Xorshift::xorshift_t<32> pick(0xC0FFEEu);
    auto actor = plain(0x01, 1, 1);
    auto target = plain(0x100, 2, 1, kRaced);
    grant(*actor, kLethal20);
    grant(*actor, kCrit21);
    grant(*actor, kRate96);
    grant(*target, kDemoFoe);
    std::array<uint8_t, info::skillinf_t::size> bytes{};
    for (int round = 0; round < 300; ++round) {
        for (auto& b : bytes) b = static_cast<uint8_t>(pick.next());
        bytes[28] = 2;
        const uint32_t seed = pick.next() | 1u;
        const info::skillinf_t record(bytes.data());
        double amounts[2];
        uint8_t levels[2];
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < 7; ++i) dungeon_gen(i).set_state(seed + static_cast<uint32_t>(i));
            set_hp(*target, 20, 20);
            actor_state_t source(actor), defender(target);
            attack_run_t run(actor, record);
            act::subject_t subject(*target);
            passive_source_t passives{nullptr, actor.get()};
            damage_request_t request;
            request.record = record;
            request.subject = &subject;
            request.action = &run.attack;
            request.want_lethal = true;
            request.target_hp = 20;
            damage_result_t result;
            (void)attack_damage(source, passives, defender, request, result);
            amounts[pass] = result.amount;
            levels[pass] = static_cast<uint8_t>(subject.level * 2 + subject.lethal);
        }
        ASSERT_TRUE(std::isfinite(amounts[0])) << "round " << round << " seed " << seed;
        ASSERT_EQ(amounts[0], amounts[1]) << "round " << round << " seed " << seed;
        ASSERT_EQ(levels[0], levels[1]) << "round " << round << " seed " << seed;
    }
}

TEST_F(AttackDamage, RoundingKeepsTheSignAndCapsTheMagnitude) {
    EXPECT_EQ(round_damage(12.9), 12.0);
    EXPECT_EQ(round_damage(-12.9), -12.0);
    EXPECT_EQ(round_damage(3.0e12), 2147483648.0);
    EXPECT_EQ(round_damage(-3.0e12), -2147483648.0);
    EXPECT_EQ(round_damage(std::numeric_limits<double>::infinity()), 2147483648.0);
    EXPECT_EQ(round_damage(std::nan("")), 2147483648.0);
}

}  // namespace
}  // namespace attacktest
